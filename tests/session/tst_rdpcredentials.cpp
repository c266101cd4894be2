// The credential question against FreeRDP's shadow server with NLA: what is missing is asked,
// a refused logon is asked again (at most three times in a row), and declining ends the session.

#include "TRdpClient.h"
#include "TRdpCredentialDialog.h"
#include "TRdpSession.h"
#include "TShadowServer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Every wait for a connect or a disconnect uses this. Tests that expect several refusals wait a
// multiple of it.
constexpr int ConnectMs = 20000; // a refused NLA logon is retried once by FreeRDP itself

// Builds an answer for the asker with the server's user name and an empty domain. The result is
// optional because the asker returns nullopt to decline.
std::optional<TRdpCredentials> typed(const QString &password, bool remember = false)
{
    return TRdpCredentials{TShadowServer::userName(), QString(), password, remember};
}

} // namespace

// One NLA shadow server serves every test. Each test gets a fresh application directory and fresh
// askers that record every question and answer from FAnswers.
class tst_RdpCredentials : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void missingCredentialsAreAskedThenConnect_data();
    void missingCredentialsAreAskedThenConnect();
    void domainBeforeTheUserNameLogsOn();
    void refusedLogonIsAskedAgainUntilCancelled();
    void askedAtMostThreeTimesInARow();
    void rememberedOnlyAfterASuccessfulLogon_data();
    void rememberedOnlyAfterASuccessfulLogon();
    void dialogStartsWhereTheGapIs_data();
    void dialogStartsWhereTheGapIs();
    void dialogAnswersWithEnterAndEscape();

private:
    std::unique_ptr<TRdpClient> newClient(const QString &user, const QString &password);

    TShadowServer FServer;
    // Recreated in init so that VORLA_APPDIR names an empty directory for every test.
    std::unique_ptr<QTemporaryDir> FAppDir;
    // Every credential question the asker received, in the order it was asked.
    QList<TRdpCredentialQuestion> FQuestions;
    QList<std::optional<TRdpCredentials>> FAnswers; // taken in turn; the last one repeats
};

void tst_RdpCredentials::initTestCase()
{
    // QSKIP here skips every test in the class when the server tool is not installed.
    if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
    QVERIFY2(FServer.start(TShadowServer::Nla), qPrintable(FServer.errorString()));
}

void tst_RdpCredentials::init()
{
    FAppDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FAppDir->isValid());
    // The variable is set before any client of the test exists.
    qputenv("VORLA_APPDIR", FAppDir->path().toLocal8Bit());
    FQuestions.clear();
    FAnswers.clear();
    // Certificates are always accepted, so only credential questions reach the test.
    TRdpClient::SetCertificateAsker([](const TRdpCertificateQuestion &) { return TRdpCertificateAnswer::AcceptOnce; });
    TRdpClient::SetCredentialAsker([this](const TRdpCredentialQuestion &q) {
        FQuestions.append(q);
        // With FAnswers {A, nullopt}, the first call takes A because the size is 2, and every
        // later call returns value(0), which is nullopt. An empty list also gives nullopt, so the
        // asker declines.
        return FAnswers.size() > 1 ? FAnswers.takeFirst() : FAnswers.value(0);
    });
}

void tst_RdpCredentials::cleanup()
{
    // Both askers are set through static calls and the credential asker captures this, so they are
    // cleared before the next test installs its own.
    TRdpClient::SetCertificateAsker({});
    TRdpClient::SetCredentialAsker({});
}

std::unique_ptr<TRdpClient> tst_RdpCredentials::newClient(const QString &user, const QString &password)
{
    // Only the given user name and password are set, and whatever is left empty is for the asker
    // to fill.
    auto client = std::make_unique<TRdpClient>();
    client->Server = FServer.host();
    client->AdvancedSettings().RDPPort = FServer.port();
    client->UserName = user;
    client->AdvancedSettings().ClearTextPassword = password;
    client->DesktopWidth = 800;
    client->DesktopHeight = 600;
    return client;
}

void tst_RdpCredentials::missingCredentialsAreAskedThenConnect_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("refused");

    QTest::newRow("no password") << TShadowServer::userName() << QString() << false;
    QTest::newRow("no user name, no password") << QString() << QString() << false;
    // Refused is true only in this row, where a password was given and the server rejected it. In
    // the other rows the credentials were simply missing.
    QTest::newRow("wrong password") << TShadowServer::userName() << QStringLiteral("wrong") << true;
}

void tst_RdpCredentials::missingCredentialsAreAskedThenConnect()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, refused);

    // The list holds a single answer, so it repeats every time the asker is called.
    FAnswers = {typed(TShadowServer::password())};
    auto client = newClient(user, password);
    QSignalSpy connected(client.get(), &TRdpClient::OnConnected);
    QSignalSpy asked(client.get(), &TRdpClient::credentialQuestionStarted);
    QSignalSpy answered(client.get(), &TRdpClient::credentialQuestionFinished);
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    client->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(client->Connected(), 1, ConnectMs);
    QCOMPARE(connected.count(), 1);
    QCOMPARE(disconnected.count(), 0);
    // In every row, exactly one question leads to a session.
    QCOMPARE(FQuestions.size(), 1);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(answered.count(), 1);
    const TRdpCredentialQuestion &q = FQuestions.first();
    QCOMPARE(q.Host, FServer.host());
    QCOMPARE(q.Port, FServer.port());
    // The question carries the user name as the client had it, which is empty in the second row.
    QCOMPARE(q.UserName, user);
    QCOMPARE(q.Refused, refused);
    client->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, ConnectMs);
}

void tst_RdpCredentials::domainBeforeTheUserNameLogsOn()
{
    // The server knows "testuser" in any domain, not a user named "CORP\\testuser".
    auto client = newClient(QStringLiteral("CORP\\") + TShadowServer::userName(), TShadowServer::password());
    client->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(client->Connected(), 1, ConnectMs);
    QVERIFY(FQuestions.isEmpty());
    // The spy is created after Connect, so it counts only the disconnect that follows.
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    client->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, ConnectMs);
}

void tst_RdpCredentials::refusedLogonIsAskedAgainUntilCancelled()
{
    // The first answer is refused by the server, and the second declines.
    FAnswers = {typed(QStringLiteral("still wrong")), std::nullopt};
    auto client = newClient(TShadowServer::userName(), QString());
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    client->Connect();
    // This allows two logon attempts' worth of time.
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 2 * ConnectMs);
    // The first argument of OnDisconnected is the reason: declining gives LogonCancelled.
    QCOMPARE(disconnected.first().first().toInt(), RdpClientReason::LogonCancelled);
    QVERIFY(!client->DisconnectCause().isEmpty());
    QCOMPARE(FQuestions.size(), 2);
    QVERIFY(!FQuestions[0].Refused); // nothing had been tried yet
    QVERIFY(FQuestions[1].Refused);
    QCOMPARE(FQuestions[1].UserName, TShadowServer::userName());
}

void tst_RdpCredentials::askedAtMostThreeTimesInARow()
{
    // The same wrong answer repeats, so only the client's limit of three questions in a row ends
    // the attempts.
    FAnswers = {typed(QStringLiteral("wrong"))};
    auto client = newClient(TShadowServer::userName(), QStringLiteral("wrong too"));
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    client->Connect();
    // The wait covers the initial attempt and three asked retries.
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 5 * ConnectMs);
    // The asker never declined, so the reason is AuthenticationFailed and not LogonCancelled.
    QCOMPARE(disconnected.first().first().toInt(), RdpClientReason::AuthenticationFailed);
    QCOMPARE(FQuestions.size(), 3);
    // All three questions are refused ones, because the initial wrong password had already failed.
    for (const TRdpCredentialQuestion &q : std::as_const(FQuestions))
        QVERIFY(q.Refused);
}

void tst_RdpCredentials::rememberedOnlyAfterASuccessfulLogon_data()
{
    QTest::addColumn<QList<std::optional<TRdpCredentials>>>("answers");
    QTest::addColumn<bool>("remembered");

    QTest::newRow("ticked, right") << QList{typed(TShadowServer::password(), true)} << true;
    QTest::newRow("not ticked") << QList{typed(TShadowServer::password(), false)} << false;
    // The box is ticked here, but the logon fails and is then declined, so nothing may be
    // remembered.
    QTest::newRow("ticked, refused, then cancelled")
        << QList{typed(QStringLiteral("wrong"), true), std::optional<TRdpCredentials>()} << false;
}

void tst_RdpCredentials::rememberedOnlyAfterASuccessfulLogon()
{
    QFETCH(QList<std::optional<TRdpCredentials>>, answers);
    QFETCH(bool, remembered);

    FAnswers = answers;
    auto client = newClient(TShadowServer::userName(), QString());
    QList<TRdpCredentials> accepted;
    int connectedWhenAccepted = -1;
    // Connected() is read at the moment the signal fires, to show when it fires.
    connect(client.get(), &TRdpClient::credentialsAccepted, this, [&](const TRdpCredentials &c) {
        accepted << c;
        connectedWhenAccepted = client->Connected();
    });
    QSignalSpy disconnected(client.get(), &TRdpClient::OnDisconnected);
    QSignalSpy connected(client.get(), &TRdpClient::OnConnected);
    client->Connect();
    // The wait ends on whichever comes first, the connect or the disconnect.
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() == 1 || disconnected.count() == 1, 2 * ConnectMs);
    // A session comes up only when the right password was the single answer, which covers the
    // first two rows.
    QCOMPARE(connected.count() == 1, remembered || answers.size() == 1);
    if (connected.count() == 1) {
        client->Disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, ConnectMs);
    }
    // The credentials are accepted only when the box was ticked and the logon succeeded.
    QCOMPARE(accepted.size(), remembered ? 1 : 0);
    if (remembered) {
        QCOMPARE(connectedWhenAccepted, 1); // not before the logon succeeded
        QCOMPARE(accepted.first().Password, TShadowServer::password());
        QCOMPARE(accepted.first().UserName, TShadowServer::userName());
    }
}

void tst_RdpCredentials::dialogStartsWhereTheGapIs_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("focused");

    QTest::newRow("user known") << QStringLiteral("alice") << false << QStringLiteral("password");
    QTest::newRow("no user") << QString() << false << QStringLiteral("userName");
    QTest::newRow("refused") << QStringLiteral("alice") << true << QStringLiteral("password");
}

void tst_RdpCredentials::dialogStartsWhereTheGapIs()
{
    QFETCH(QString, user);
    QFETCH(bool, refused);
    QFETCH(QString, focused);

    // The fields are host, port, user name, domain and refused.
    const TRdpCredentialQuestion q{QStringLiteral("127.0.0.1"), 3390, user, QStringLiteral("CORP"), refused};
    TRdpCredentialDialog dialog(q, QStringLiteral("Build server"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Focus starts at the first field still to fill: the password when the user is known,
    // otherwise the user name.
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    QVERIFY(dialog.windowTitle().contains(QStringLiteral("Build server")));
    QVERIFY(dialog.windowTitle().contains(QStringLiteral("127.0.0.1:3390")));
    QCOMPARE(dialog.findChild<QLineEdit *>("userName")->text(), user);
    QCOMPARE(dialog.findChild<QLineEdit *>("domain")->text(), QStringLiteral("CORP"));
    QVERIFY(dialog.findChild<QLineEdit *>("password")->text().isEmpty());
    auto *remember = dialog.findChild<QCheckBox *>("remember");
    // The remember box is unticked by default, and the message contains 拒绝 only when the question
    // is marked refused.
    QCOMPARE(remember->text(), QStringLiteral("记住密码"));
    QVERIFY(!remember->isChecked());
    QCOMPARE(dialog.findChild<QLabel *>("message")->text().contains(QStringLiteral("拒绝")), refused);
}

void tst_RdpCredentials::dialogAnswersWithEnterAndEscape()
{
    const TRdpCredentialQuestion q{QStringLiteral("127.0.0.1"), 3389, QStringLiteral("alice"), QString(), false};
    {
        TRdpCredentialDialog dialog(q, QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The user is known, so focus is on the password field. The space shows that the password
        // is taken exactly as typed.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("p w"));
        dialog.findChild<QCheckBox *>("remember")->setChecked(true);
        // Return in the password field accepts the dialog, with the box ticked.
        QTest::keyClick(dialog.findChild<QLineEdit *>("password"), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const std::optional<TRdpCredentials> c = dialog.credentials();
        QVERIFY(c.has_value());
        QCOMPARE(c->UserName, QStringLiteral("alice"));
        QCOMPARE(c->Password, QStringLiteral("p w"));
        QVERIFY(c->Remember);
    }
    {
        TRdpCredentialDialog dialog(q, QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret"));
        // Escape rejects the dialog, and the password typed before it is not returned.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.credentials().has_value());
    }
}

QTEST_MAIN(tst_RdpCredentials)
#include "tst_rdpcredentials.moc"
