#include "TChildRun.h"
#include "uAppDir.h"
#include "uProgramPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class TestAppDir : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void overrideWins();
    void buildFolderKeepsItsFiles();
    void folderDecision_data();
    void folderDecision();
    void readOnlyMountIsNoProgramFolder();
    void dataFolderIsMadeOwnerOnly_data();
    void dataFolderIsMadeOwnerOnly();
    void installedPluginsAreFoundBesideTheProgram();

private:
    QByteArray FOldAppDir, FOldDataHome, FOldHome;
};

void TestAppDir::init()
{
    FOldAppDir = qgetenv("VORLA_APPDIR");
    FOldDataHome = qgetenv("XDG_DATA_HOME");
    FOldHome = qgetenv("HOME");
    qunsetenv("VORLA_APPDIR");
}

void TestAppDir::cleanup()
{
    const auto restore = [](const char *name, const QByteArray &value) {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    };
    restore("VORLA_APPDIR", FOldAppDir);
    restore("XDG_DATA_HOME", FOldDataHome);
    restore("HOME", FOldHome);
}

void TestAppDir::overrideWins()
{
    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", (dir.path() + "/sub/../here").toUtf8());
    QCOMPARE(AppDir(), dir.path() + "/here/");
    QCOMPARE(AppFile("SvrDB.json"), dir.path() + "/here/SvrDB.json");
}

void TestAppDir::buildFolderKeepsItsFiles()
{
    // This test runs from the build folder, as the program does during development.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCOMPARE(AppDir(), QCoreApplication::applicationDirPath() + '/');
    QVERIFY(!QFileInfo::exists(data.filePath("vorla")));
}

void TestAppDir::folderDecision_data()
{
    QTest::addColumn<QString>("layout"); // how the executable's folder "bin" is prepared
    QTest::addColumn<bool>("isAppDir");
    QTest::newRow("writable folder of the user") << "plain" << true;
    QTest::newRow("installed: plugin folder beside it") << "installed" << false;
    QTest::newRow("owned by another user") << "foreign" << false;
    QTest::newRow("no write permission") << "no-write" << false;
    QTest::newRow("missing") << "missing" << false;
}

void TestAppDir::folderDecision()
{
    QFETCH(QString, layout);
    QFETCH(bool, isAppDir);
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    if (layout != "missing")
        QVERIFY(QDir().mkpath(bin));
    if (layout == "installed")
        QVERIFY(QDir().mkpath(prefix.filePath("lib/vorla")));
    if (layout == "foreign") {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QCOMPARE(::chown(QFile::encodeName(bin).constData(), 65534, 65534), 0);
    }
    if (layout == "no-write") {
        QCOMPARE(::chmod(QFile::encodeName(bin).constData(), 0555), 0);
        // Root passes the permission check; the ownership rule alone cannot tell, so the
        // permission case means something only for other users.
        if (::geteuid() == 0)
            QSKIP("root may write into a folder without write permission");
    }
    QCOMPARE(ExecutableFolderIsAppDir(bin), isAppDir);
}

void TestAppDir::readOnlyMountIsNoProgramFolder()
{
    if (::geteuid() != 0)
        QSKIP("a mount of its own needs root");
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(ExecutableFolderIsAppDir(bin));
    const QByteArray path = QFile::encodeName(bin);
    // In a mount namespace of a child's own, so that the mount goes with it.
    const int code = RunInChild([&path] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 90;
        if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return 91;
        if (::access(path.constData(), W_OK) == 0)
            return 92; // the mount is not read-only after all

        return ExecutableFolderIsAppDir(QFile::decodeName(path)) ? 1 : 0;
    });
    QCOMPARE(code, 0);
}

void TestAppDir::dataFolderIsMadeOwnerOnly_data()
{
    QTest::addColumn<QString>("dataHome"); // "<tmp>" replaced by the temporary folder; empty: unset
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_DATA_HOME") << "<tmp>/data"
                                   << "<tmp>/data/vorla";
    QTest::newRow("unset: under HOME") << ""
                                       << "<tmp>/home/.local/share/vorla";
    QTest::newRow("relative: ignored") << "rel/data"
                                       << "<tmp>/home/.local/share/vorla";
}

void TestAppDir::dataFolderIsMadeOwnerOnly()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    const auto filled = [&tmp](QString text) { return text.replace("<tmp>", tmp.path()); };
    qputenv("HOME", filled("<tmp>/home").toUtf8());
    dataHome.isEmpty() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", filled(dataHome).toUtf8());
    const mode_t oldMask = ::umask(022);
    const QString dir = UserDataAppDir();
    ::umask(oldMask);
    QCOMPARE(dir, filled(expected));
    struct stat info
    {};
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
    // An existing folder is the user's own business: not changed.
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0750), 0);
    QCOMPARE(UserDataAppDir(), dir);
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0750));
}

void TestAppDir::installedPluginsAreFoundBesideTheProgram()
{
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(prefix.filePath("lib/vorla")));
    qunsetenv("VORLA_TEST_PLUGIN");
    // Neither: the name beside the executable, so the error names where it was looked for.
    QCOMPARE(ProgramPluginPath("VORLA_TEST_PLUGIN", "libx.so", bin), bin + "/libx.so");
    QFile installed(prefix.filePath("lib/vorla/libx.so"));
    QVERIFY(installed.open(QIODevice::WriteOnly));
    installed.close();
    QCOMPARE(ProgramPluginPath("VORLA_TEST_PLUGIN", "libx.so", bin), prefix.filePath("lib/vorla/libx.so"));
    QFile built(bin + "/libx.so");
    QVERIFY(built.open(QIODevice::WriteOnly));
    built.close();
    QCOMPARE(ProgramPluginPath("VORLA_TEST_PLUGIN", "libx.so", bin), bin + "/libx.so");
    qputenv("VORLA_TEST_PLUGIN", "/elsewhere/liby.so");
    QCOMPARE(ProgramPluginPath("VORLA_TEST_PLUGIN", "libx.so", bin), QStringLiteral("/elsewhere/liby.so"));
    qunsetenv("VORLA_TEST_PLUGIN");
}

QTEST_GUILESS_MAIN(TestAppDir)
#include "tst_appdir.moc"
