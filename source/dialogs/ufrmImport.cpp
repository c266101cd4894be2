/*
 * Bulk import dialog: lines are typed, pasted or loaded into a plain text box, and the import
 * button parses them on a TLongWork, appends the servers to the folder given by SetJson and then
 * runs the commit callback given by SetCommit. The read-only path field acts as the load button
 * through its trailing icon and through an event filter on mouse presses. A failing commit is
 * rolled back with a TUndoLog, and FChanged records a successful run so ShowImportForm can report
 * it after the dialog closes.
 */
#include "ufrmImport.h"

#include "TJsonNode.h"
#include "uBulkImport.h"
#include "uLongWork.h"
#include "uMsgTools.h"
#include "uUndoLog.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <stdexcept>

TfrmImport::TfrmImport(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(tr("批量导入文本形式的服务器信息"));

    btnLoad = new QLineEdit(this);
    btnLoad->setObjectName(QStringLiteral("btnLoad"));
    btnLoad->setReadOnly(true);
    QAction *browse = btnLoad->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("btnLoadButton"));
    browse->setToolTip(QStringLiteral("..."));
    connect(browse, &QAction::triggered, this, [this] { TMsgTools::RunGuarded([this] { btnLoadClick(); }); });
    // The field is read-only and shows the chosen path; with this filter, a press anywhere on it
    // opens the file dialog, not only a press on the icon.
    btnLoad->installEventFilter(this);

    lblInfo = new QLabel(
        tr("*可导入.txt文本也可一行一行输入.请严格按照服务器名称，IP,用户名,密码,端口,备注次序一个个添加. "), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setWordWrap(true);
    lblInfo->setStyleSheet(QStringLiteral("color: green;"));
    const QStringList samples{tr("如:数据库服务器，192.168.0.2,administrator,Passw0rd,3389，备注"),
                              tr("应用服务器，192.168.0.3,administrator,Passw0rd,3389，备注"),
                              tr("文件服务器，192.168.0.4,administrator,Passw0rd,3389，备注")};
    QList<QLabel *> sampleLabels;
    for (int i = 0; i < samples.size(); ++i) {
        auto *label = new QLabel(samples[i], this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        sampleLabels << label;
    }

    redtClient = new QPlainTextEdit(this);
    redtClient->setObjectName(QStringLiteral("redtClient"));
    redtClient->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    redtClient->setLineWrapMode(QPlainTextEdit::NoWrap);

    btnImport = new QPushButton(tr("导入"), this);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnImport->setDefault(true);
    btnCancel = new QPushButton(tr("关闭"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnImport, &QPushButton::clicked, this, [this] { TMsgTools::RunGuarded([this] { btnImportClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnImport);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(btnLoad);
    layout->addWidget(lblInfo);
    for (QLabel *label : sampleLabels)
        layout->addWidget(label);
    layout->addWidget(redtClient, 1);
    layout->addLayout(buttons);
    resize(620, 420);
    redtClient->setFocus();
}

bool TfrmImport::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == btnLoad && event->type() == QEvent::MouseButtonPress) {
        TMsgTools::RunGuarded([this] { btnLoadClick(); });
        // Returning true means the line edit never receives the press.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmImport::keyPressEvent(QKeyEvent *event)
{
    // The text box keeps its keys (Enter starts a line); elsewhere Enter imports, Esc closes.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        btnImport->click();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmImport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres the dialog on the owner's top-level window once its size is known: a 620x420 dialog
    // has rect().center() (309,209), so over a frame centred at (800,450) it moves to (491,241).
    if (const QWidget *owner = parentWidget())
        move(owner->window()->frameGeometry().center() - rect().center());
}

void TfrmImport::btnLoadClick()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgClient"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Cancelling, or a selection with no file, leaves the field and the text as they were.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    LoadFile(dialog.selectedFiles().first());
}

void TfrmImport::LoadFile(const QString &path)
{
    TLongWork work(this, windowTitle());
    const TImportFileText file = work.Run([path](TWorkProgress &progress) { return ReadImportFile(path, &progress); });
    // The path and the text are set only after Run returns, so a read that throws changes neither.
    btnLoad->setText(path);
    showText(work, file.Text);
    // A non-empty Note from ReadImportFile is shown after the text, with the path in native
    // separators.
    if (!file.Note.isEmpty())
        TMsgTools::ShowNotice(QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), file.Note));
}

void TfrmImport::showText(TLongWork &work, const QString &text)
{
    // Laid out a part at a time: a whole large text in one go keeps the window waiting for seconds.
    constexpr qsizetype kSliceChars = 64 * 1024;
    QTextDocument *document = redtClient->document();
    // Undo is off while the slices go in, so the load is not recorded as undo steps; the guard
    // turns it back on even when a slice throws.
    const auto undo = qScopeGuard([document] { document->setUndoRedoEnabled(true); });
    document->setUndoRedoEnabled(false);
    redtClient->clear();
    // The stage's total is the character count, and SetDone below reports the characters shown so
    // far.
    work.progress().BeginStage(tr("正在显示 %1 个字符").arg(text.size()), text.size(), false);
    QTextCursor cursor(document);
    qsizetype shown = 0;
    work.RunSlices([&](TWorkProgress &progress) {
        qsizetype end = std::min(text.size(), shown + kSliceChars);
        // Whole lines, so that CR LF stays one line break.
        if (end < text.size()) {
            // Example: with 200,000 characters and the last newline before index 65,536 at 65,500,
            // the first slice is 65,501 characters; with no newline since shown, the slice is cut
            // at the 64 KiB mark as it is.
            const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), end - 1);
            if (lineEnd >= shown)
                end = lineEnd + 1;
        }
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.sliced(shown, end - shown));
        shown = end;
        progress.SetDone(shown);
        return shown >= text.size();
    });
    // Returns the cursor to the start so the box opens on the first line.
    redtClient->moveCursor(QTextCursor::Start);
}

void TfrmImport::btnImportClick()
{
    // With no folder set, the click does nothing.
    if (!FJson)
        return;
    TLongWork work(this, windowTitle());
    // The box's text is copied into the lambda here, so the work parses a copy instead of reading
    // the widget.
    TImportedServers servers = work.Run([text = redtClient->toPlainText()](TWorkProgress &progress) {
        return ServersOfLines(ImportLinesOf(text), &progress);
    });
    // A negative BadRow means every line parsed; otherwise the bad line is selected in the box and
    // the run ends with an error before anything is added to the folder.
    if (servers.BadRow >= 0) {
        selectLine(servers.BadRow);
        throw std::runtime_error(
            QStringLiteral("Error in Row %1\n%2").arg(servers.BadRow).arg(servers.Problem).toStdString());
    }
    // Records what AppendImportedServers changes in the folder, so a failing commit can take it
    // back.
    TUndoLog changes;
    const int added = AppendImportedServers(std::move(servers.Servers), *FJson, changes);
    // When no servers were added, there is no commit, no change flag and no message.
    if (added == 0)
        return;
    if (FCommit) {
        try {
            FCommit(work);
        } catch (const std::exception &e) {
            // The folder is restored before the error is raised, so it holds no uncommitted
            // servers.
            changes.Undo();
            throw std::runtime_error(tr("没有导入任何服务器：保存失败，这次导入已撤回。\n%1")
                                         .arg(QString::fromUtf8(e.what()))
                                         .toStdString());
        }
    }
    // Set only after the commit succeeded, or when no commit is set.
    FChanged = true;
    TMsgTools::ShowINfo(tr("%1\n已导入 %2 台服务器。").arg(QStringLiteral("bulk import success")).arg(added));
}

void TfrmImport::selectLine(int row)
{
    // The import's lines are the box's lines (blocks).
    const QTextBlock line = redtClient->document()->findBlockByNumber(row);
    if (!line.isValid())
        return;
    QTextCursor cursor(line);
    // The anchor stays at the line's start and the cursor moves to its end, so the whole line is
    // selected without its line break.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    redtClient->setTextCursor(cursor);
    redtClient->setFocus();
}

bool ShowImportForm(QWidget *owner, TJsonNode *folder, std::function<void(TLongWork &)> commit)
{
    TfrmImport form(owner);
    form.SetJson(folder);
    form.SetCommit(std::move(commit));
    // The exec result is ignored: the dialog closes through reject, yet runs made before that may
    // already have imported servers, which changed() reports.
    form.exec();
    return form.changed();
}
