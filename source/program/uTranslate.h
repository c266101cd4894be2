#pragma once

#include <QCoreApplication>
#include <QString>

// How a unit without a QObject says a text for the user: it names its translation context once,
//   namespace { const TTranslator tr{"Backup"}; }
// and then writes tr("… %1").arg(…) as a QObject would.
struct TTranslator
{
    const char *Context;

    QString operator()(const char *text, const char *disambiguation = nullptr, int n = -1) const
    {
        return QCoreApplication::translate(Context, text, disambiguation, n);
    }
};
