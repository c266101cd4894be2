#pragma once

#include <QString>
#include <QStringList>

class TJsonNode;
class TUndoLog;

// Servers brought in from connection files: ".rdp" files into the folder itself, ".remmina"
// profiles into folders named by their group below it. No password comes in.
struct TFileImportResult
{
    int Imported = 0;
    int SkippedNotRdp = 0; // Remmina profiles of another protocol
    QStringList Problems;  // "<file>: <what>", for files not read and malformed lines

    // What the user is told: how many came in and were skipped, that passwords must be entered
    // at connect, and the problems.
    QString Summary() const;
};

// Appends a server for each usable file to `folder` (or a group folder below it), recorded in
// `undo`. Files larger than 1 MB, unreadable ones and other kinds are problems.
TFileImportResult ImportConnectionFiles(TJsonNode &folder, const QStringList &paths, TUndoLog &undo);

// Whether a path names a file this import reads (by its extension).
bool IsConnectionFile(const QString &path);
