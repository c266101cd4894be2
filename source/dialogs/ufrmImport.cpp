#include "ufrmImport.h"

#include "TJsonNode.h"
#include "uBulkImport.h"
#include "uDatabase.h"
#include "uMsgTools.h"
#include "uUndoLog.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

#include <stdexcept>

TfrmImport::TfrmImport(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(QStringLiteral("批量导入文本形式的服务器信息"));

    btnLoad = new QLineEdit(this);
    btnLoad->setObjectName(QStringLiteral("btnLoad"));
    btnLoad->setReadOnly(true);
    QAction *browse = btnLoad->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("btnLoadButton"));
    browse->setToolTip(QStringLiteral("..."));
    connect(browse, &QAction::triggered, this, [this] { TMsgTools::RunGuarded([this] { btnLoadClick(); }); });
    btnLoad->installEventFilter(this);

    lblInfo = new QLabel(
        QStringLiteral(
            "*可导入.txt文本也可一行一行输入.请严格按照服务器名称，IP,用户名,密码,端口,备注次序一个个添加. "),
        this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setWordWrap(true);
    lblInfo->setStyleSheet(QStringLiteral("color: green;"));
    const QStringList samples{QStringLiteral("如:数据库服务器，192.168.0.2,administrator,Passw0rd,3389，备注"),
                              QStringLiteral("应用服务器，192.168.0.3,administrator,Passw0rd,3389，备注"),
                              QStringLiteral("文件服务器，192.168.0.4,administrator,Passw0rd,3389，备注")};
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

    btnImport = new QPushButton(QStringLiteral("导入"), this);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnImport->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("关闭"), this);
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
    if (const QWidget *owner = parentWidget())
        move(owner->window()->frameGeometry().center() - rect().center());
}

void TfrmImport::btnLoadClick()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgClient"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    LoadFile(dialog.selectedFiles().first());
}

void TfrmImport::LoadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(tr("无法读取 %1：%2").arg(path, file.errorString()).toStdString());
    btnLoad->setText(path);
    redtClient->setPlainText(QString::fromUtf8(DecodeOldListText(file.readAll())));
}

void TfrmImport::btnImportClick()
{
    if (!FJson)
        return;
    const QStringList lines = ImportLinesOf(redtClient->toPlainText());
    TUndoLog changes;
    const TBulkImportResult result = BulkImport(lines, *FJson, changes);
    if (result.BadRow >= 0) {
        selectLine(result.BadRow);
        throw std::runtime_error(
            QStringLiteral("Error in Row %1\n%2").arg(result.BadRow).arg(result.Problem).toStdString());
    }
    if (result.Added == 0)
        return;
    if (FCommit) {
        try {
            FCommit();
        } catch (const std::exception &e) {
            changes.Undo();
            throw std::runtime_error(tr("没有导入任何服务器：保存失败，这次导入已撤回。\n%1")
                                         .arg(QString::fromUtf8(e.what()))
                                         .toStdString());
        }
    }
    FChanged = true;
    TMsgTools::ShowINfo(tr("%1\n已导入 %2 台服务器。").arg(QStringLiteral("bulk import success")).arg(result.Added));
}

void TfrmImport::selectLine(int row)
{
    // Positions in the text box are those of its plain text; lines are what the import counts.
    const QString text = redtClient->toPlainText();
    qsizetype start = 0;
    for (int i = 0; i < row; ++i) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), start);
        if (lineEnd < 0)
            return;
        start = lineEnd + 1;
    }
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    QTextCursor cursor = redtClient->textCursor();
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    redtClient->setTextCursor(cursor);
    redtClient->setFocus();
}

bool ShowImportForm(QWidget *owner, TJsonNode *folder, std::function<void()> commit)
{
    TfrmImport form(owner);
    form.SetJson(folder);
    form.SetCommit(std::move(commit));
    form.exec();
    return form.changed();
}
