#pragma once

#include <QCoreApplication>

// How a unit without a QObject says a text for the user: it names its translation context once,
//   namespace { struct Tr { Q_DECLARE_TR_FUNCTIONS(Backup) }; }
// and then writes Tr::tr("… %1").arg(…). Written this way, lupdate finds the texts and their
// context (translations/vorla_en.ts), which it cannot for a bare tr() outside a class.
