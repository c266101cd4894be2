#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TJsonNode;
class TLongWork;

// The bulk import dialog: lines typed, pasted or loaded from a text file, one server each,
// imported into the target folder by "导入" (all lines or, on a bad line, none), as often as
// the user likes; "关闭" ends it. A bad line is named, with what is wrong, and selected.
class TfrmImport : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmImport(QWidget *owner);

    // The folder item the servers go into.
    void SetJson(TJsonNode *folder) { FJson = folder; }
    // Called after each run has added its servers to the folder, to keep them for good (save
    // them, show them), with the run's long work for what takes long. When it throws, the run's
    // servers are taken out of the folder again and the user is told that nothing was imported.
    void SetCommit(std::function<void(TLongWork &)> commit) { FCommit = std::move(commit); }
    // Whether a run added servers to the folder while the dialog was open.
    bool changed() const { return FChanged; }

    // Replaces the text with a file's lines (ReadImportFile: by its byte-order mark, else as
    // UTF-16 or UTF-8 where it is, else in the ANSI code page, which the user is told). The
    // file is read on a worker and shown in slices, so the window answers meanwhile. Throws,
    // leaving the text as it was, when the file cannot be read or is no list of lines.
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
    void selectLine(int row);
    void showText(TLongWork &work, const QString &text);

    TJsonNode *FJson = nullptr;
    std::function<void(TLongWork &)> FCommit;
    bool FChanged = false;
};

// Shows the dialog over folder; true when servers were added to it (and committed, see SetCommit).
bool ShowImportForm(QWidget *owner, TJsonNode *folder, std::function<void(TLongWork &)> commit = {});
