#pragma once

#include <QByteArrayView>
#include <QFile>

// Whether a shared library whose file name contains name is mapped into this process.
inline bool LibraryMapped(QByteArrayView name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}
