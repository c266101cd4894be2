// Alert mails from a check window opened in the main window, through a real SMTP server over
// STARTTLS with a login, and a failed mail reported in the error box.

#include "TMainWindowParts.h"
#include "TSmtpTestServer.h"
#include "uDocument.h"
#include "ufrmMain.h"
#include "ufrmPing.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uServerTreeView.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

const QString kUser = QStringLiteral("alerts@example.invalid");
const QString kPassword = QStringLiteral("Mail#Pw1");

// Two servers in a folder, two spellings of the limited broadcast address, which the probe
// reports as not found without sending anything: every check reports both silent at once.
const QByteArray kDocument =
    R"({"ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "title": "用户",
    "data": []},
  "Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4, "title": "服务器", "data": [
    {"key": "{FA}", "type": 3, "title": "A", "data": [
      {"key": "{S1}", "type": 2, "title": "a1", "server": "255.255.255.255"},
      {"key": "{S2}", "type": 2, "title": "a2", "server": "4294967295"}]}]},
  "PublicParam": {"audioredirectionmode": 0, "performanceflags": 0, "retrytimes": 1,
    "email": "ops@example.invalid, oncall@example.invalid"}})";

} // namespace

class TestCheckAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void alertsAreMailedAndFailuresShown();
};

void TestCheckAlerts::alertsAreMailedAndFailuresShown()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    QFile db(dir.filePath(QStringLiteral("SvrDB.json")));
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write(kDocument);
    db.close();

    TSmtpTestServer smtp({TSmtpPeerTls::StartTls, kUser, kPassword});
    QVERIFY2(smtp.start(), qPrintable(smtp.errorString()));
    qputenv("VORLA_SMTPHOST", "127.0.0.1");
    qputenv("VORLA_SMTPPORT", QByteArray::number(smtp.port()));
    qputenv("VORLA_SMTPUSER", kUser.toUtf8());
    qputenv("VORLA_SMTPPASSWORD", kPassword.toUtf8());
    qputenv("VORLA_SMTPTLS", "starttls");
    qputenv("VORLA_SMTPCAFILE", smtp.caFile().toUtf8());

    QList<TMsgBox> boxes;
    TMsgTools::SetHook([&boxes](const TMsgBox &box) {
        boxes << box;
        return int(QMessageBox::Ok);
    });

    auto w = std::make_unique<TfrmMain>();
    TreeView(*w)->setCurrentItem(w->tree().FindTreeNodeByKey(QStringLiteral("{FA}")));
    const QDateTime started = QDateTime::currentDateTime();
    w->actions().actPing->trigger();
    TfrmPing *form = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<TfrmPing *>(top); candidate && candidate->isVisible())
            form = candidate;
    }
    QVERIFY(form);

    QTRY_COMPARE_WITH_TIMEOUT(smtp.receivedMails().size(), 2, 15000);
    const QDateTime received = QDateTime::currentDateTime();
    for (const TReceivedMail &mail : smtp.receivedMails()) {
        // Dated when it was sent (to the second), not at midnight.
        const QRegularExpression dateField(QStringLiteral("(?:^|\r\n)Date: ([^\r\n]+)"));
        const QRegularExpressionMatch date = dateField.match(QString::fromLatin1(mail.Data));
        QVERIFY2(date.hasMatch(), mail.Data.constData());
        const QDateTime sentAt = QDateTime::fromString(date.captured(1), Qt::RFC2822Date);
        QVERIFY2(sentAt.isValid() && sentAt >= started.addSecs(-1) && sentAt <= received, qPrintable(date.captured(1)));
        QVERIFY(mail.Tls);
        QCOMPARE(mail.Login, kUser);
        QCOMPARE(mail.RcptTos, (QStringList{"ops@example.invalid", "oncall@example.invalid"}));
        QVERIFY2(mail.Data.contains("charset=\"gb2312\"") || mail.Data.contains("charset=gb2312"),
                 mail.Data.constData());
    }
    QVERIFY(boxes.isEmpty());

    // The server goes away: the next check's mails fail, and the box names server and cause.
    QVERIFY(smtp.stop());
    form->lstSvr->setCurrentItem(form->lstSvr->topLevelItem(0));
    form->actRefresh->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QString all;
            for (const TMsgBox &b : boxes)
                all += b.text;
            return all.contains(QStringLiteral("255.255.255.255")) && all.contains(QStringLiteral("4294967295"));
        }(),
        20000);
    for (const TMsgBox &box : boxes) {
        QCOMPARE(box.kind, TMsgBox::Kind::Error);
        QVERIFY2(!box.text.contains(kPassword), "the password reached a box");
        QVERIFY2(box.text.contains(QString::number(smtp.port())), qPrintable(box.text));
    }
    form->close();
    TMsgTools::SetHook(nullptr);
}

QTEST_MAIN(TestCheckAlerts)
#include "tst_checkalerts.moc"
