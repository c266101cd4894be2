#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TJsonNode;

// The bulk import dialog: lines typed, pasted or loaded from a text file, one server each,
// imported into the target folder by "导入" (all lines or, on a bad line, none), as often as
// the user likes; "关闭" ends it.
class TfrmImport : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmImport(QWidget *owner);

    // The folder item the servers go into.
    void SetJson(TJsonNode *folder) { FJson = folder; }
    // Whether a run added servers to the folder while the dialog was open.
    bool changed() const { return FChanged; }

    // Replaces the text with a file's lines, read by its byte-order mark (else as UTF-8 when
    // valid, else in the ANSI code page). Throws when the file cannot be read.
    void LoadFile(const QString &path);

    QLineEdit *btnLoad = nullptr;
    QLabel *lblInfo = nullptr;
    QPlainTextEdit *redtClient = nullptr;
    QPushButton *btnImport = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void btnLoadClick();
    void btnImportClick();

    TJsonNode *FJson = nullptr;
    bool FChanged = false;
};

// Shows the dialog over folder; true when servers were added to it.
bool ShowImportForm(QWidget *owner, TJsonNode *folder);
