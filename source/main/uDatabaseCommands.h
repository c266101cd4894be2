#pragma once

#include <QObject>
#include <QString>

class QWidget;
class TConnectionDatabase;

// The commands that move the whole connection document in and out: backup (always
// enciphered), restore (checked first, the replaced file kept, then no save until the
// restart) and import (merged into the document and saved). Reading, checking, enciphering and
// writing large files run on a worker (TLongWork); the document changes on this thread only.
class TDatabaseCommands : public QObject
{
    Q_OBJECT

public:
    TDatabaseCommands(QWidget *owner, TConnectionDatabase &database, QObject *parent = nullptr);

    void actBackupExecute();
    void actRestoreExecute();
    void actImportExecute();

private:
    // A file chosen in a dialog, or "" when the user cancels.
    QString chooseFileToSave(const QString &folder, const QString &fileName);
    QString chooseFileToOpen();

    QWidget *FOwner;
    TConnectionDatabase &FDatabase;
};
