/*
 * Tests the update check that runs at startup. Version comparison and control-file parsing are
 * tested as plain functions; the other tests run the whole path, where the main window starts a
 * TUpdateCheck that fetches files/updates/update.inf from a loopback THttpTestServer serving a
 * temporary directory. init points the application at a fresh app directory through environment
 * variables, sets a 1.5 s time-out and names a web plugin file that is never created. It also
 * hooks message boxes so each one is recorded and answered Yes, and cleanup undoes all of this. A
 * test that needs the site publishes the control file, starts the server and sets
 * VORLA_PRODUCTSITE before start() builds the window, because start() can only swap in the
 * recording browser opener when a check object exists. Results are read from the recorded boxes
 * and URLs, the flag of the finished signal, the server's request list and WUPDATE.LOG in the app
 * directory.
 */
#include "THttpTestServer.h"
#include "TMainWindowParts.h"
#include "uDeploySettings.h"
#include "ufrmMain.h"
#include "ufrmWeb.h"
#include "uMsgTools.h"
#include "uUpdateCheck.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

// The update check against a site of the test's own on loopback.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void versionsCompare_data();
    void versionsCompare();
    void controlFile_data();
    void controlFile();
    void newerVersionIsOfferedWithItsPage_data();
    void newerVersionIsOfferedWithItsPage();
    void sameOrOlderVersionSaysNothing_data();
    void sameOrOlderVersionSaysNothing();
    void siteDownOrSlowSaysNothingAndHoldsNothingUp_data();
    void siteDownOrSlowSaysNothingAndHoldsNothingUp();
    void oversizedAnswerIsNotReadPastTheLimit_data();
    void oversizedAnswerIsNotReadPastTheLimit();
    void drippingAnswerEndsAtTheDeadline();
    void noProductSiteNoCheck();
    void startPagesWithoutTheWebEngineStayEmpty();

private:
    void publishControlFile(const QByteArray &content);
    std::unique_ptr<TfrmMain> start();
    QByteArray log() const;

    // Recreated in every init, so each test begins with no WUPDATE.LOG and no leftover settings.
    std::unique_ptr<QTemporaryDir> FAppDir;
    std::unique_ptr<QTemporaryDir> FSiteDir;
    // Serves the contents of FSiteDir; a test starts it only after publishing the control file,
    // and cleanup stops it.
    THttpTestServer FSite;
    // Every box passed to the hook, in the order shown; the tests check kinds and texts by index.
    QList<TMsgBox> FBoxes;
    // Each URL given to the check's openExternalUrl, in order.
    QList<QUrl> FOpened;
    bool FBrowser = true; // whether opening a page in a browser works
};

void TestUpdateCheck::init()
{
    FAppDir = std::make_unique<QTemporaryDir>();
    FSiteDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FAppDir->isValid() && FSiteDir->isValid());
    // These variables are read when the window is built, so they must be set before start().
    qputenv("VORLA_APPDIR", FAppDir->path().toUtf8());
    // A time-out of 1500 ms; the slow row expects the log to say "nothing received for 1.5 s".
    qputenv("VORLA_UPDATETIMEOUTMS", "1500");
    // The start pages open too when a site is set; the web engine is the web tabs' test's.
    qputenv("VORLA_WEB_PLUGIN", FAppDir->filePath(QStringLiteral("no-web-engine.so")).toUtf8());
    FBoxes.clear();
    FOpened.clear();
    FBrowser = true;
    // Answering Yes to every box makes the Confirm box for a newer version lead on to opening its
    // page.
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return int(QMessageBox::Yes);
    });
}

void TestUpdateCheck::cleanup()
{
    // The hook captures this fixture, so it is cleared before the next test's init installs a
    // fresh one.
    TMsgTools::SetHook(nullptr);
    FSite.stop();
    // VORLA_PRODUCTSITE is unset here, so a test that never sets it, such as noProductSiteNoCheck,
    // gets no update check.
    qunsetenv("VORLA_PRODUCTSITE");
    qunsetenv("VORLA_UPDATETIMEOUTMS");
    qunsetenv("VORLA_APPDIR");
    qunsetenv("VORLA_WEB_PLUGIN");
}

void TestUpdateCheck::publishControlFile(const QByteArray &content)
{
    // The site root plus this path yields the request path "/files/updates/update.inf" that the
    // tests expect.
    QVERIFY(QDir(FSiteDir->path()).mkpath(QStringLiteral("files/updates")));
    QFile file(FSiteDir->filePath(QStringLiteral("files/updates/update.inf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file closes when it goes out of scope, so the content is on disk before the caller
    // starts the server.
    file.write(content);
}

std::unique_ptr<TfrmMain> TestUpdateCheck::start()
{
    auto w = std::make_unique<TfrmMain>();
    // updateCheck() is null when no product site is set; then no opener is installed and the
    // window starts without a check.
    if (TUpdateCheck *check = w->updateCheck())
        check->openExternalUrl = [this](const QUrl &url) {
            FOpened << url;
            // Returning false stands for a machine where no browser could open the page.
            return FBrowser;
        };
    w->show();
    return w;
}

QByteArray TestUpdateCheck::log() const
{
    QFile file(FAppDir->filePath(QStringLiteral("WUPDATE.LOG")));
    // A missing log yields an empty array, so the contains checks fail with a message instead of
    // erroring.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestUpdateCheck::versionsCompare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // An order of 2 means CompareVersions returns nullopt; otherwise -1, 0 or 1 as a is older,
    // equal or newer.
    QTest::addColumn<int>("order"); // 2: incomparable
    QTest::newRow("equal") << "3.0"
                           << "3.0" << 0;
    // "3" against "3.0.0" is equal: missing parts count as 0.
    QTest::newRow("missing part is 0") << "3"
                                       << "3.0.0" << 0;
    // The parts compare as numbers, 10 > 9, so "3.10" is newer even though it sorts before "3.9"
    // as text.
    QTest::newRow("numbers, not text") << "3.10"
                                       << "3.9" << 1;
    QTest::newRow("older") << "2.99.1"
                           << "3.0" << -1;
    // Blanks around the whole string are trimmed before parsing.
    QTest::newRow("blanks around") << " 3.1 "
                                   << "3.0" << 1;
    QTest::newRow("not a number") << "3.x"
                                  << "3.0" << 2;
    QTest::newRow("empty part") << "3..1"
                                << "3.0" << 2;
    QTest::newRow("negative") << "3.-1"
                              << "3.0" << 2;
}

void TestUpdateCheck::versionsCompare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const std::optional<int> result = CompareVersions(a, b);
    // A result must be present exactly when the row's order is not 2.
    QCOMPARE(result.has_value(), order != 2);
    if (result)
        QCOMPARE(*result, order);
}

void TestUpdateCheck::controlFile_data()
{
    QTest::addColumn<QByteArray>("text");
    // An empty expected version means ParseUpdateControl must refuse the text.
    QTest::addColumn<QString>("version"); // empty: refused
    QTest::addColumn<QString>("page");
    QTest::newRow("absolute path") << QByteArray("[Update]\nVersion=3.1\nPage=/get/vorla.html\n") << "3.1"
                                   << "https://vorla.test/get/vorla.html";
    // Section and key names match regardless of case, CR LF endings are accepted and blanks around
    // "=" are trimmed; "get.html" resolves under /base/.
    QTest::newRow("relative path") << QByteArray("[update]\r\nversion = 4\r\npage=get.html\r\n") << "4"
                                   << "https://vorla.test/base/get.html";
    // An absolute http address is kept as given rather than resolved against the base.
    QTest::newRow("other http address") << QByteArray("\xEF\xBB\xBF[Update]\nVersion=3.2\nPage=http://127.0.0.1:9/x\n")
                                        << "3.2"
                                        << "http://127.0.0.1:9/x";
    QTest::newRow("other keys ignored") << QByteArray("[Update]\nVersion=3.2\nPage=/x\nNotes=whatever\n[More]\nA=1\n")
                                        << "3.2"
                                        << "https://vorla.test/x";
    QTest::newRow("no version") << QByteArray("[Update]\nPage=/x\n") << ""
                                << "";
    QTest::newRow("version not numbers") << QByteArray("[Update]\nVersion=latest\nPage=/x\n") << ""
                                         << "";
    QTest::newRow("no page") << QByteArray("[Update]\nVersion=3.2\n") << ""
                             << "";
    // The javascript and file rows are refused, while the http and https rows are accepted.
    QTest::newRow("script page") << QByteArray("[Update]\nVersion=3.2\nPage=javascript:alert(1)\n") << ""
                                 << "";
    QTest::newRow("file page") << QByteArray("[Update]\nVersion=3.2\nPage=file:///etc/passwd\n") << ""
                               << "";
    // The page is shown in a box and written to the log: no login may be in it.
    QTest::newRow("page with a login") << QByteArray("[Update]\nVersion=3.2\nPage=https://u:pw@vorla.test/x\n") << ""
                                       << "";
    QTest::newRow("not INI") << QByteArray("<html>Not found</html>") << ""
                             << "";
    // The length of 30 covers the whole literal, so the embedded NUL is kept; without it the array
    // would end at the NUL.
    QTest::newRow("NUL byte") << QByteArray("[Update]\nVersion=3.2\0\nPage=/x\n", 30) << ""
                              << "";
}

void TestUpdateCheck::controlFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, version);
    QFETCH(QString, page);
    QString error;
    // The base URL is the one each row's expected page is resolved against.
    const std::optional<TUpdateControl> control = ParseUpdateControl(text, QUrl("https://vorla.test/base/"), &error);
    QCOMPARE(control.has_value(), !version.isEmpty());
    if (control) {
        QCOMPARE(control->Version, version);
        QCOMPARE(control->Page.toString(), page);
    } else {
        QVERIFY(!error.isEmpty());
        // A refusal must still explain itself, and for the login row it must not repeat the
        // password.
        QVERIFY2(!error.contains("pw"), qPrintable(error));
    }
}

void TestUpdateCheck::newerVersionIsOfferedWithItsPage_data()
{
    QTest::addColumn<bool>("browser");
    QTest::newRow("a browser opens the page") << true;
    QTest::newRow("no browser: the address is shown") << false;
}

void TestUpdateCheck::newerVersionIsOfferedWithItsPage()
{
    QFETCH(bool, browser);
    FBrowser = browser;
    publishControlFile("[Update]\nVersion=3.1\nPage=/get.html\n");
    QVERIFY2(FSite.start(FSiteDir->path()), qPrintable(FSite.errorString()));
    // The server's URL, including its port, is only known after it starts, so the product site is
    // set here.
    qputenv("VORLA_PRODUCTSITE", FSite.url().toString().toUtf8());

    auto w = start();
    QVERIFY(w->updateCheck());
    QSignalSpy finished(w->updateCheck(), &TUpdateCheck::finished);
    // QTRY keeps the event loop running for up to 10 s, because the check runs asynchronously
    // after show().
    QTRY_VERIFY_WITH_TIMEOUT(!FBoxes.isEmpty(), 10000);
    QCOMPARE(FBoxes.first().kind, TMsgBox::Kind::Confirm);
    QVERIFY2(FBoxes.first().text.contains(QStringLiteral("3.1")), qPrintable(FBoxes.first().text));
    // The user said yes: the page is opened, nothing else fetched.
    QCOMPARE(FOpened, QList<QUrl>{FSite.url("/get.html")});
    if (browser) {
        QCOMPARE(FBoxes.size(), 1);
    } else {
        // Nothing could show the page: the user is told so and given the address to copy.
        QCOMPARE(FBoxes.size(), 2);
        QCOMPARE(FBoxes[1].kind, TMsgBox::Kind::Notice);
        QVERIFY2(FBoxes[1].text.contains(FSite.url("/get.html").toString()), qPrintable(FBoxes[1].text));
    }
    // finished reports true in both rows: failing to open the page still counts as a completed
    // check.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    // Only the control file was requested; the page itself went to the opener and was never
    // fetched by the check.
    QCOMPARE(FSite.requests(), QStringList{"/files/updates/update.inf"});
    QVERIFY2(log().contains("newer version 3.1"), log().constData());
}

void TestUpdateCheck::sameOrOlderVersionSaysNothing_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::newRow("same") << QByteArray(kProductVersion);
    // Appending ".0" still compares equal under the missing-part rule, so no box appears.
    QTest::newRow("same, written longer") << QByteArray(kProductVersion) + ".0";
    QTest::newRow("older") << QByteArray("2.9");
}

void TestUpdateCheck::sameOrOlderVersionSaysNothing()
{
    QFETCH(QByteArray, version);
    publishControlFile("[Update]\nVersion=" + version + "\nPage=/get.html\n");
    QVERIFY2(FSite.start(FSiteDir->path()), qPrintable(FSite.errorString()));
    qputenv("VORLA_PRODUCTSITE", FSite.url().toString().toUtf8());

    auto w = start();
    QSignalSpy finished(w->updateCheck(), &TUpdateCheck::finished);
    // wait runs the event loop until the signal arrives or 10 s pass.
    QVERIFY(finished.wait(10000));
    // true here means the check succeeded even though it found nothing to offer.
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(FBoxes.size(), 0);
    QCOMPARE(FOpened.size(), 0);
    QVERIFY2(log().contains("up to date"), log().constData());
}

void TestUpdateCheck::siteDownOrSlowSaysNothingAndHoldsNothingUp_data()
{
    QTest::addColumn<bool>("slow"); // false: nobody listens at all
    QTest::addColumn<QString>("cause");
    QTest::newRow("down") << false << "refused";
    QTest::newRow("slow") << true << "nothing received for 1.5 s";
}

void TestUpdateCheck::siteDownOrSlowSaysNothingAndHoldsNothingUp()
{
    QFETCH(bool, slow);
    QFETCH(QString, cause);
    publishControlFile("[Update]\nVersion=9.0\nPage=/get.html\n");
    // Slower than the time-out of 1.5 s; or a port nobody listens on once the server is gone.
    QVERIFY2(FSite.start(FSiteDir->path(), slow ? 30 : 0), qPrintable(FSite.errorString()));
    // In the down row the URL is taken before the server stops, so it names a port where nobody
    // listens.
    const QUrl site = FSite.url();
    if (!slow)
        QVERIFY(FSite.stop());
    qputenv("VORLA_PRODUCTSITE", site.toString().toUtf8());

    auto w = start();
    // The window is up while the check is still under way: it never waits for the site.
    QVERIFY(w->isVisible());
    QVERIFY(w->updateCheck()->isRunning());
    QSignalSpy finished(w->updateCheck(), &TUpdateCheck::finished);
    // The failure must still end with finished, carrying false, and without any box.
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(FBoxes.size(), 0);
    // The log must name both the failure and the row's cause, "refused" or the 1.5 s silence.
    QVERIFY2(log().contains("failed: ") && log().contains(cause.toUtf8()), log().constData());
}

void TestUpdateCheck::oversizedAnswerIsNotReadPastTheLimit_data()
{
    QTest::addColumn<qint64>("length"); // -1: endless, no length announced
    QTest::addColumn<QString>("cause");
    // With no length announced, the check must stop once the body passes 65536 bytes.
    QTest::newRow("endless") << qint64(-1) << "larger than 65536 bytes";
    // 2147483648 is 2^31, one past the largest signed 32-bit value; the announced length alone
    // must be enough to refuse the answer.
    QTest::newRow("2 GiB announced") << qint64(2147483648) << "announces 2147483648 bytes";
}

void TestUpdateCheck::oversizedAnswerIsNotReadPastTheLimit()
{
    QFETCH(qint64, length);
    QFETCH(QString, cause);
    const QString path = QStringLiteral("/files/updates/update.inf");
    // The third argument makes the server stream an answer of the given length for this path, with
    // -1 meaning no length is announced.
    QVERIFY2(FSite.start(FSiteDir->path(), 0, {path, length}), qPrintable(FSite.errorString()));

    // A bare TUpdateCheck without a window; the path is served by the stream settings, not by a
    // file in FSiteDir.
    TUpdateCheck check;
    QSignalSpy finished(&check, &TUpdateCheck::finished);
    // The 10 s time-out is long, so it is the size limit, not the timer, that must end this check.
    check.Start(FSite.url(), QLatin1String(kProductVersion), 10000);
    // The request goes out once this thread's events flow.
    QTRY_VERIFY_WITH_TIMEOUT(FSite.requests().contains(path), 10000);
    // Then this thread is busy, as at a start that loads a large tree: nothing the reply says is
    // handled meanwhile. The server gets on only as far as the client takes the answer in.
    const THttpStreamEvent busy = FSite.waitForStream({"SENT", "STALLED", "END"}, 30000, TPeerProcess::TEvents::Hold);
    // STALLED means the server could write no further while this thread was held; END means the
    // answer had already been cut off.
    QVERIFY2(busy.Event == "STALLED" || busy.Event == "END",
             qPrintable(QStringLiteral("%1 %2").arg(busy.Event).arg(busy.Bytes)));

    // The signal may already have been recorded before this point, so waiting happens only if the
    // spy is still empty.
    QVERIFY(!finished.isEmpty() || finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), false);
    const THttpStreamEvent end = FSite.waitForStream({"END"}, 10000);
    QCOMPARE(end.Event, QStringLiteral("END"));
    // The server sent under 64 MiB in total, which shows the client stopped reading instead of
    // draining the endless body.
    QVERIFY2(end.Bytes < 64 * 1024 * 1024, qPrintable(QString::number(end.Bytes)));
    QVERIFY2(log().contains(cause.toUtf8()), log().constData());
}

void TestUpdateCheck::drippingAnswerEndsAtTheDeadline()
{
    // A byte every 0.2 s: never silent for the time-out of 0.5 s, never done either.
    const QString path = QStringLiteral("/files/updates/update.inf");
    // No length announced and one byte every 0.2 s, as the comment above describes.
    QVERIFY2(FSite.start(FSiteDir->path(), 0, {path, -1, 0.2}), qPrintable(FSite.errorString()));

    TUpdateCheck check;
    QSignalSpy finished(&check, &TUpdateCheck::finished);
    // With a 500 ms silence time-out the log names an overall deadline of 2 s, which ends the
    // check although bytes keep coming.
    check.Start(FSite.url(), QLatin1String(kProductVersion), 500);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), false);
    // After finished the check reports itself as no longer running.
    QVERIFY(!check.isRunning());
    // The server's stream ends once the client has dropped the connection.
    QCOMPARE(FSite.waitForStream({"END"}, 10000).Event, QStringLiteral("END"));
    QVERIFY2(log().contains("no complete answer within 2 s"), log().constData());
}

void TestUpdateCheck::noProductSiteNoCheck()
{
    auto w = start();
    // Without VORLA_PRODUCTSITE no check object is created and no log file is written.
    QVERIFY(!w->updateCheck());
    QVERIFY(!QFile::exists(FAppDir->filePath(QStringLiteral("WUPDATE.LOG"))));
}

void TestUpdateCheck::startPagesWithoutTheWebEngineStayEmpty()
{
    publishControlFile("[Update]\nVersion=" + QByteArray(kProductVersion) + "\nPage=/get.html\n");
    QVERIFY2(FSite.start(FSiteDir->path()), qPrintable(FSite.errorString()));
    qputenv("VORLA_PRODUCTSITE", FSite.url().toString().toUtf8());

    // The engine's plugin is missing: the start goes on with two empty start-page tabs and
    // without a box.
    auto w = start();
    QSignalSpy finished(w->updateCheck(), &TUpdateCheck::finished);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The start pages open too when a site is set; with the engine missing there are two tabs and
    // the second is current.
    QTRY_COMPARE(Pages(*w)->count(), 2);
    QCOMPARE(Pages(*w)->currentIndex(), 1);
    for (int i = 0; i < 2; ++i) {
        auto *tab = qobject_cast<TcxCustomTabSheet *>(Pages(*w)->widget(i));
        QVERIFY(tab);
        // No web form is attached, because the plugin file named in init does not exist.
        QVERIFY(!tab->webForm());
        QCOMPARE(tab->caption(), QStringLiteral("A New Tab"));
    }
    // The check still runs to its end, and at the current version it produces no box.
    QVERIFY(!finished.isEmpty() || finished.wait(10000));
    // Neither the missing engine nor the check produces a message box.
    QCOMPARE(FBoxes.size(), 0);
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
