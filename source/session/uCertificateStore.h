#pragma once

#include <QString>

// FreeRDP keeps the certificates the user chose to remember in <configPath>/known_hosts2 and
// would make that file with the process's umask, readable by everyone. Made here first: the
// folder its owner's alone, the file readable and writable by its owner only, also when they
// were made wider before. A failure is logged; FreeRDP then makes them itself.
void PrepareCertificateStore(const QString &configPath);
