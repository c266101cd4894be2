#include "uTeamAddress.h"

#include <QTest>

class TestTeamAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void malformedAddressesAreExplainedWithoutThePassword_data();
    void malformedAddressesAreExplainedWithoutThePassword();
    void remoteHostsCheckTheCertificate_data();
    void remoteHostsCheckTheCertificate();
    void defaultsBoundTheConnect();
};

void TestTeamAddress::malformedAddressesAreExplainedWithoutThePassword_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("says"); // a part of the message naming what is wrong
    QTest::newRow("empty") << QString() << QStringLiteral("地址是空的");
    QTest::newRow("another scheme") << QStringLiteral("mysql://desk:Geheim-42@127.0.0.1/team")
                                    << QStringLiteral("postgresql://");
    QTest::newRow("no host") << QStringLiteral("postgresql://desk:Geheim-42@/team") << QStringLiteral("主机");
    QTest::newRow("no database") << QStringLiteral("postgresql://desk:Geheim-42@127.0.0.1:5432")
                                 << QStringLiteral("数据库名");
    QTest::newRow("port out of range") << QStringLiteral("postgresql://desk:Geheim-42@127.0.0.1:70000/team")
                                       << QStringLiteral("70000");
    QTest::newRow("port not a number") << QStringLiteral("postgresql://desk:Geheim-42@127.0.0.1:abc/team")
                                       << QStringLiteral("abc");
    QTest::newRow("unknown parameter") << QStringLiteral("postgresql://desk:Geheim-42@127.0.0.1/team?colour=blue")
                                       << QStringLiteral("colour");
    QTest::newRow("unclosed bracket") << QStringLiteral("postgresql://desk:Geheim-42@[::1/team")
                                      << QStringLiteral("[::1");
    QTest::newRow("password as a parameter")
        << QStringLiteral("postgresql://127.0.0.1/?user=desk&password=Geheim-42") << QStringLiteral("数据库名");
}

void TestTeamAddress::malformedAddressesAreExplainedWithoutThePassword()
{
    QFETCH(QString, address);
    QFETCH(QString, says);
    TTeamAddress parsed;
    QString error;
    QVERIFY(!ParseTeamAddress(address, &parsed, &error));
    QVERIFY2(error.contains(says), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("Geheim-42")), qPrintable(error));
}

void TestTeamAddress::remoteHostsCheckTheCertificate_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("sslMode");
    // Parsing resolves nothing: these names are never looked up.
    QTest::newRow("remote host") << QStringLiteral("postgresql://desk@db.example.org/team")
                                 << QStringLiteral("verify-full");
    QTest::newRow("remote address") << QStringLiteral("postgresql://desk@192.0.2.7:5433/team")
                                    << QStringLiteral("verify-full");
    QTest::newRow("address chooses") << QStringLiteral("postgresql://desk@db.example.org/team?sslmode=require")
                                     << QStringLiteral("require");
    QTest::newRow("loopback v4") << QStringLiteral("postgresql://desk@127.0.0.1/team") << QString();
    QTest::newRow("loopback v6") << QStringLiteral("postgresql://desk@[::1]/team") << QString();
    QTest::newRow("localhost") << QStringLiteral("postgresql://desk@localhost/team") << QString();
    QTest::newRow("Unix socket folder") << QStringLiteral("postgresql://desk@%2Fvar%2Frun%2Fpostgresql/team")
                                        << QString();
    QTest::newRow("one of two hosts remote")
        << QStringLiteral("postgresql://desk@127.0.0.1,db.example.org/team") << QStringLiteral("verify-full");
}

void TestTeamAddress::remoteHostsCheckTheCertificate()
{
    QFETCH(QString, address);
    QFETCH(QString, sslMode);
    TTeamAddress parsed;
    QString error;
    QVERIFY2(ParseTeamAddress(address, &parsed, &error), qPrintable(error));
    QCOMPARE(parsed.SslMode, sslMode);
    QCOMPARE(QString::fromUtf8(parsed.Value("sslmode")), sslMode);
}

void TestTeamAddress::defaultsBoundTheConnect()
{
    TTeamAddress parsed;
    QString error;
    QVERIFY2(ParseTeamAddress(QStringLiteral("postgresql://desk:Geheim-42@127.0.0.1:6543/team"), &parsed, &error),
             qPrintable(error));
    QCOMPARE(parsed.ConnectTimeoutSeconds, kTeamConnectTimeoutSeconds);
    QCOMPARE(parsed.Value("connect_timeout"), QByteArray::number(kTeamConnectTimeoutSeconds));
    QVERIFY(parsed.HasPassword);
    QCOMPARE(parsed.Display(), QStringLiteral("desk@127.0.0.1:6543/team"));
    QCOMPARE(RedactedTeamAddress(QStringLiteral("postgresql://desk:Geheim-42@127.0.0.1:6543/team")),
             QStringLiteral("postgresql://desk:***@127.0.0.1:6543/team"));

    QVERIFY(ParseTeamAddress(QStringLiteral("postgresql://desk@127.0.0.1/team?connect_timeout=3"), &parsed, &error));
    QCOMPARE(parsed.ConnectTimeoutSeconds, 3);
    QCOMPARE(parsed.Value("connect_timeout"), QByteArray("3"));
}

QTEST_GUILESS_MAIN(TestTeamAddress)
#include "tst_teamaddress.moc"
