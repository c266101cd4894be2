#include "TPeerProcess.h"
#include "TRdpTestServer.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The program itself, started as a user starts it: its command line, a .rdp file against our
// RDP test server, and a second start handing its session over to the first.
class TestLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void badArgumentsAreRefused();
    void rdpFileOpensASession();
    void secondStartHandsOverToTheFirst();

private:
    QProcessEnvironment environment() const;
    // Pins the test server's certificate in the program folder's store, as a user's earlier yes.
    void trustServer(const TRdpTestServer &server) const;
    // The running instance's socket in the test's runtime folder, or "".
    QString socket() const;

    std::unique_ptr<QTemporaryDir> FDir;
};

void TestLaunch::init() { FDir = std::make_unique<QTemporaryDir>(); }

QProcessEnvironment TestLaunch::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLA_APPDIR", FDir->filePath("app"));
    env.insert("XDG_RUNTIME_DIR", FDir->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

void TestLaunch::trustServer(const TRdpTestServer &server) const
{
    QVERIFY(QDir().mkpath(FDir->filePath("app/freerdp")));
    QFile store(FDir->filePath("app/freerdp/known_hosts2"));
    QVERIFY(store.open(QIODevice::WriteOnly));
    const QString fingerprint = server.fingerprint().mid(QStringLiteral("sha256:").size()).toLower();
    const QByteArray name = QByteArray("CN = localhost").toBase64();
    store.write(QStringLiteral("%1 %2 %3 ").arg(server.host()).arg(server.port()).arg(fingerprint).toUtf8() + name + ' '
                + name + '\n');
}

void TestLaunch::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("language"); // VORLA_LANG; empty: not set (on the C locale)
    QTest::addColumn<QString>("expected");
    QTest::newRow("help") << "--help" << QString() << "用法: vorla [选项] [文件.rdp | rdp://[用户@]主机[:端口]] ...\n";
    QTest::newRow("help in Chinese") << "--help"
                                     << "zh"
                                     << "管理并打开大量远程桌面连接。\n";
    QTest::newRow("help in English") << "--help"
                                     << "en"
                                     << "Usage: vorla [options] [file.rdp | rdp://[user@]host[:port]] ...\n";
    QTest::newRow("version") << "--version" << QString() << "vorla 3.0";
}

void TestLaunch::helpAndVersionNeedNoDisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QProcess program;
    QProcessEnvironment env = environment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb"); // would fail at once if the GUI started
    env.insert("LC_ALL", "C.UTF-8");
    env.remove("VORLA_LANG");
    if (!language.isEmpty())
        env.insert("VORLA_LANG", language);
    program.setProcessEnvironment(env);
    program.start(VORLA_PROGRAM, {option});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(output.contains(expected), qPrintable(output + program.readAllStandardError()));
    QVERIFY(!QFile::exists(FDir->filePath("app/SvrDB.json")));
}

void TestLaunch::badArgumentsAreRefused()
{
    QProcess program;
    program.setProcessEnvironment(environment());
    program.start(VORLA_PROGRAM, {"rdp://anna:secret@srv"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(error.contains("rdp://srv"), qPrintable(error));
    QVERIFY(!error.contains("secret"));
}

void TestLaunch::rdpFileOpensASession()
{
    TRdpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    trustServer(server);
    const QString file = FDir->filePath("Mailed by a colleague.rdp");
    QFile rdp(file);
    QVERIFY(rdp.open(QIODevice::WriteOnly));
    // As the system's client writes it: UTF-16LE with a mark.
    const QString text = QStringLiteral("screen mode id:i:1\r\ndesktopwidth:i:1280\r\ndesktopheight:i:720\r\n"
                                        "full address:s:%1:%2\r\nusername:s:anna\r\n")
                             .arg(server.host())
                             .arg(server.port());
    rdp.write("\xFF\xFE");
    rdp.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    rdp.close();

    TPeerProcess program;
    QProcessEnvironment env = environment();
    qputenv("VORLA_APPDIR", env.value("VORLA_APPDIR").toUtf8());
    qputenv("XDG_RUNTIME_DIR", env.value("XDG_RUNTIME_DIR").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QVERIFY2(program.start(VORLA_PROGRAM, {file}), qPrintable(program.errorString()));
    QVERIFY2(server.waitForLine("ACTIVATED 1 1280x720", 60000),
             qPrintable(server.outputLines().join('\n') + program.errorOutput()));
    // Opened without becoming part of the tree: the saved document knows no such server.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(FDir->filePath("app/SvrDB.json")), 30000);
    QFile saved(FDir->filePath("app/SvrDB.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(!saved.readAll().contains("Mailed by a colleague"));
    program.kill();
}

QString TestLaunch::socket() const
{
    QDir runtime(FDir->path());
    const QStringList sockets = runtime.entryList({"vorla-*.sock"}, QDir::System);
    return sockets.isEmpty() ? QString() : runtime.filePath(sockets.first());
}

void TestLaunch::secondStartHandsOverToTheFirst()
{
    TRdpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    trustServer(server);
    qputenv("VORLA_APPDIR", FDir->filePath("app").toUtf8());
    qputenv("XDG_RUNTIME_DIR", FDir->path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");

    TPeerProcess first;
    QVERIFY2(first.start(VORLA_PROGRAM, {}), qPrintable(first.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!socket().isEmpty(), 60000);
    // Owner-only, as the channel promises.
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QVERIFY(!(QFile::permissions(socket()) & others));

    QProcess second;
    second.start(VORLA_PROGRAM, {QStringLiteral("rdp://anna@%1:%2").arg(server.host()).arg(server.port())});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 0);
    // The first instance opens the session; the second has ended already.
    QVERIFY2(server.waitForLine("ACTIVATED 1 1024x768", 60000),
             qPrintable(server.outputLines().join('\n') + first.errorOutput()));
    QVERIFY(first.isRunning());
    first.kill();
}

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
