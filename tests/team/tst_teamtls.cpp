/*
 * Checks that TTeamStore opens PostgreSQL connections in the TLS mode its address asks for, and
 * that refused connections fail with a message naming the host, the port and the reason.
 * initTestCase starts one server for the whole run, with TLS on, a role that must use TLS, and the
 * superuser's database. Each row builds its address through address(), opens a fresh store and
 * waits on its opened or failed signal. The open test confirms the mode from the server's side by
 * finding its own connection in pg_stat_ssl through a unique application_name.
 */
#include "TPgTestServer.h"
#include "uTeamStore.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Upper bound on the wait for either signal in both tests; a refusal or a success normally ends
// the wait well before it.
constexpr int kOpenMs = 15000;

// Created in initTestCase; any row that leaves the user empty connects as the superuser to this
// database.
const QString kDatabase = QStringLiteral("team");
// A role the server admits over TLS only; it has a database of its own name.
const QString kTlsOnlyRole = QStringLiteral("tlsonly");

} // namespace

// The team database over TLS, against a server whose certificate a private CA signed for
// localhost and 127.0.0.1.
class TestTeamTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void connectionsOpenWithTheModeTheyAsk_data();
    void connectionsOpenWithTheModeTheyAsk();
    void refusedConnectionsSayWhichServerAndWhy_data();
    void refusedConnectionsSayWhichServerAndWhy();

private:
    // The address of user's database (the superuser's: kDatabase) at host (127.0.0.1 or localhost) with query appended;
    // <ca> and <other-ca> in it become the two CA files.
    QString address(const QString &user, const QString &host, const QString &query) const;

    // One server for every row and both tests, set up once in initTestCase.
    TPgTestServer FServer;
    // Bumped once per opened connection, so application names stay distinct across rows of the
    // same run.
    int FConnections = 0;
};

void TestTeamTls::initTestCase()
{
    // A skip, not a failure, where the server binaries are absent.
    if (!TPgTestServer::binariesPresent())
        QSKIP("PostgreSQL 15 is not installed (scripts/install-deps.sh installs it)");
    QVERIFY2(FServer.start(), qPrintable(FServer.errorString()));
    // The server log is added to the message, since a failed TLS start leaves its reason there
    // rather than in errorString.
    QVERIFY2(FServer.enableTls(), qPrintable(FServer.errorString() + FServer.log()));
    // Run against the postgres database because the role's own database does not exist yet.
    QVERIFY2(FServer.psql(QStringLiteral("postgres"), QStringLiteral("CREATE ROLE %1 LOGIN").arg(kTlsOnlyRole)),
             qPrintable(FServer.errorString()));
    // The database takes the role's name because address() uses a named user's name as the
    // database.
    QVERIFY2(FServer.psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1 OWNER %1").arg(kTlsOnlyRole)),
             qPrintable(FServer.errorString()));
    QVERIFY2(FServer.createDatabase(kDatabase), qPrintable(FServer.errorString()));
    // Runs after the role and its database exist.
    QVERIFY2(FServer.requireTls(kTlsOnlyRole), qPrintable(FServer.errorString()));
}

QString TestTeamTls::address(const QString &user, const QString &host, const QString &query) const
{
    QString parameters = query;
    parameters.replace(QLatin1String("<other-ca>"), FServer.otherCaFile());
    parameters.replace(QLatin1String("<ca>"), FServer.caFile());
    return QStringLiteral("postgresql://%1@%2:%3/%4?%5")
        .arg(user.isEmpty() ? FServer.superUser() : user, host)
        .arg(FServer.port())
        .arg(user.isEmpty() ? kDatabase : user, parameters);
}

void TestTeamTls::connectionsOpenWithTheModeTheyAsk_data()
{
    QTest::addColumn<QString>("user"); // empty: the superuser, admitted with or without TLS
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("tls"); // whether the server sees the connection encrypted

    const QString v4 = QStringLiteral("127.0.0.1");
    const QString name = QStringLiteral("localhost");
    QTest::newRow("verify-full, IP in the certificate")
        << QString() << v4 << QStringLiteral("sslmode=verify-full&sslrootcert=<ca>") << true;
    QTest::newRow("verify-full, name in the certificate")
        << QString() << name << QStringLiteral("sslmode=verify-full&sslrootcert=<ca>") << true;
    // require encrypts without checking the certificate, so this row needs no sslrootcert.
    QTest::newRow("require checks nothing") << QString() << v4 << QStringLiteral("sslmode=require") << true;
    QTest::newRow("TLS-only role over verify-full")
        << kTlsOnlyRole << v4 << QStringLiteral("sslmode=verify-full&sslrootcert=<ca>") << true;
    // The superuser is admitted without TLS, so disable opens a plain connection.
    QTest::newRow("disable, where the server allows it")
        << QString() << v4 << QStringLiteral("sslmode=disable") << false;
}

void TestTeamTls::connectionsOpenWithTheModeTheyAsk()
{
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(QString, query);
    QFETCH(bool, tls);
    // The server tells connections apart by the name the address gives.
    const QString application = QStringLiteral("vorla_tls_%1").arg(++FConnections);
    TTeamStore store;
    QString error;
    // Every query in the rows has at least sslmode, so the appended "&application_name=" always
    // follows an existing parameter.
    QVERIFY2(store.setAddress(address(user, host, query + QStringLiteral("&application_name=") + application), &error),
             qPrintable(error));
    QSignalSpy opened(&store, &TTeamStore::opened);
    QSignalSpy failed(&store, &TTeamStore::failed);
    store.open();
    // Waits for whichever signal comes first, so a failure ends the wait at once.
    QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty() || !failed.isEmpty(), kOpenMs);
    // A failure's first signal argument is its message; it is printed if the open failed.
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    QVERIFY(store.isOpen());

    QString seen;
    // Joining pg_stat_ssl to pg_stat_activity on pid finds this test's own connection by its
    // application name. The second column is true only when a TLS version was negotiated.
    QVERIFY2(
        FServer.psql(QStringLiteral("postgres"),
                     QStringLiteral("SELECT s.ssl, s.version IS NOT NULL FROM pg_stat_ssl s JOIN pg_stat_activity a"
                                    " USING (pid) WHERE a.application_name = '%1'")
                         .arg(application),
                     &seen),
        qPrintable(FServer.errorString()));
    // psql returns the two columns joined by '|'. An encrypted connection gives "t|t" and a plain
    // one "f|f".
    QCOMPARE(seen, tls ? QStringLiteral("t|t") : QStringLiteral("f|f"));
}

void TestTeamTls::refusedConnectionsSayWhichServerAndWhy_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("says"); // libpq's or the server's words for why

    const QString v4 = QStringLiteral("127.0.0.1");
    // Both verify-full and verify-ca reject a server certificate that the other CA did not sign,
    // and the rows expect the same words for either.
    const QStringList untrusted{QStringLiteral("certificate verify failed")};
    QTest::newRow("another CA, by IP") << QString() << v4
                                       << QStringLiteral("sslmode=verify-full&sslrootcert=<other-ca>") << untrusted;
    QTest::newRow("another CA, by name") << QString() << QStringLiteral("localhost")
                                         << QStringLiteral("sslmode=verify-full&sslrootcert=<other-ca>") << untrusted;
    QTest::newRow("verify-ca with another CA")
        << QString() << v4 << QStringLiteral("sslmode=verify-ca&sslrootcert=<other-ca>") << untrusted;
    // The server's rules turn the role away on a plain connection; its message should name the
    // role and say that no encryption was used.
    QTest::newRow("TLS-only role without TLS")
        << kTlsOnlyRole << v4 << QStringLiteral("sslmode=disable")
        << QStringList{QStringLiteral("rejects connection"), kTlsOnlyRole, QStringLiteral("no encryption")};
}

void TestTeamTls::refusedConnectionsSayWhichServerAndWhy()
{
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(QString, query);
    QFETCH(QStringList, says);
    TTeamStore store;
    QString error;
    QVERIFY2(store.setAddress(address(user, host, query), &error), qPrintable(error));
    QSignalSpy opened(&store, &TTeamStore::opened);
    QSignalSpy failed(&store, &TTeamStore::failed);
    store.open();
    // Refused at once, well before the connect time-out would end a hang.
    QVERIFY(failed.wait(kOpenMs));
    QVERIFY(opened.isEmpty());
    // A refused open leaves the store Closed, not in some half-open state.
    QCOMPARE(store.state(), TTeamStore::TState::Closed);
    const QString message = failed.first().first().toString();
    // The signal's message and the store's errorString must be one and the same text.
    QCOMPARE(message, store.errorString());
    QVERIFY2(message.contains(QStringLiteral("%1:%2").arg(host).arg(FServer.port())), qPrintable(message));
    for (const QString &words : says)
        QVERIFY2(message.contains(words), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestTeamTls)
#include "tst_teamtls.moc"
