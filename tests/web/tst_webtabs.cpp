/*
 * Drives the main window's web tabs end to end, using the real Qt WebEngine and pages served on
 * loopback from a temporary directory. initTestCase writes every page once and starts the site.
 * init gives each test a fresh application directory and a message-box hook that records boxes
 * instead of showing them. cleanup destroys the window and unsets the environment variables that
 * tests set. Each test builds its window through startWindow, which records every tab's caption at
 * the moment the tab becomes current. It then opens tabs through actWeb or openBlankTab and
 * navigates with go and clickPage. These helpers return null or false on a time-out, so the test
 * fails at a QVERIFY instead of hanging.
 */
#include "TChildRun.h"
#include "THttpTestServer.h"
#include "TProcessMaps.h"
#include "ufrmMain.h"
#include "ufrmWeb.h"
#include "uMsgTools.h"
#include "uWebEngine.h"
#include "uWebSandbox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// The engine's first start takes a few seconds on a busy machine; later pages come at once.
constexpr int kPageWaitMs = 20000;

// Whether the Qt WebEngine library is mapped into this process.
bool engineLibraryMapped() { return LibraryMapped("libQt6WebEngineCore"); }

// An absolutely placed block covering the top 400x200 pixels of a page with no margin, so a click
// at (200, 100) always lands on it.
const char *const kBigLink = "style=\"display:block;position:absolute;left:0;top:0;width:400px;height:200px\"";
// The band of the same size just below, hit by a click at (200, 300).
const char *const kLowerLink = "style=\"display:block;position:absolute;left:0;top:200px;width:400px;height:200px\"";

} // namespace

// Web tabs in the main window's page control, over the real engine and pages from a site of
// the test's own on loopback.
class TestWebTabs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void sandboxIsOffOnlyForRoot();
    void actWebOpensBlankTabAndLoadsTheEngineThen();
    void captionIsTheTitlesFirst15Characters_data();
    void captionIsTheTitlesFirst15Characters();
    void enterNavigatesLikeTheGoButton();
    void backAndForwardFollowTheHistory();
    void addressFieldFollowsThePage();
    void pageDialogsAreSuppressed();
    void newWindowLinkOpensItsOwnTab();
    void pageOpensWindowsOnlyForTheUser_data();
    void pageOpensWindowsOnlyForTheUser();
    void closeButtonClosesTheWebTab();
    void startPagesOpenAndCloseThemselvesUnlessBrowsed();

private:
    // Returns null if the window is never exposed; callers QVERIFY the result.
    std::unique_ptr<TfrmMain> startWindow();
    TfrmWeb *formAt(int index) const;
    TfrmWeb *openBlankTab();
    bool go(TfrmWeb *form, const QString &address);
    void writePage(const QString &path, const QByteArray &html);
    bool clickPage(TfrmWeb *form, const QPoint &at);

    // Used as XDG_RUNTIME_DIR for the whole run.
    QTemporaryDir FRuntimeDir;
    // The document root that FSite serves; every page is written here once.
    QTemporaryDir FSiteDir;
    THttpTestServer FSite;
    // Replaced in every init, so each test starts with a new, empty directory behind VORLA_APPDIR.
    std::unique_ptr<QTemporaryDir> FAppDir;
    std::unique_ptr<TfrmMain> FWindow;
    // Boxes that the hook caught during the current test; most tests require it to be empty.
    QList<TMsgBox> FBoxes;
    // Filled by startWindow's currentChanged handler and cleared per test, or mid-test to watch
    // only later changes.
    QStringList FCaptionsWhenCurrent;
};

void TestWebTabs::initTestCase()
{
    QVERIFY(FRuntimeDir.isValid() && FSiteDir.isValid());
    // Set before any window or engine starts in this process.
    qputenv("XDG_RUNTIME_DIR", FRuntimeDir.path().toUtf8());
    const QByteArray link(kBigLink);
    writePage(QStringLiteral("long.html"), "<title>A page title that is longer than fifteen characters</title>");
    // The meta charset makes the engine read the title's bytes as UTF-8.
    writePage(QStringLiteral("wide.html"),
              "<meta charset=\"utf-8\"><title>\xC3\x9Cn\xC3\xAF"
              "code "
              "\xF0\x9F\x8C\x90\xF0\x9F\x8C\x90\xF0\x9F\x8C\x90\xF0\x9F\x8C\x90\xF0\x9F\x8C\x90\xF0\x9F\x8C\x90"
              "\xF0\x9F\x8C\x90\xF0\x9F\x8C\x90\xF0\x9F\x8C\x90 end</title>");
    writePage(QStringLiteral("short.html"), "<title>Short</title>");
    writePage(QStringLiteral("a.html"), "<title>Page A</title><p>a</p>");
    writePage(QStringLiteral("b.html"), "<title>Page B</title><p>b</p>");
    // The title changes only after the load handler has got past all three dialogs. The new title
    // records what confirm and prompt returned.
    writePage(QStringLiteral("dialogs.html"),
              "<title>loading</title><script>window.addEventListener('load', function () {"
              " alert('a'); var c = confirm('c'); var p = prompt('p', 'd');"
              " document.title = 'dialogs:' + c + ':' + p; });</script>");
    writePage(QStringLiteral("opener.html"),
              "<title>Opener</title><body style=\"margin:0\"><a target=\"_blank\" href=\"b.html\" " + link
                  + ">b in a new window</a></body>");
    // A hundred windows asked for: as the page loads, or at one click on the top half. A link on
    // the lower half opens b.html in a new window.
    const QByteArray hundred = "for (var i = 0; i < 100; ++i) window.open('a.html?' + i);";
    const QByteArray lowerLink = "<a target=\"_blank\" href=\"b.html\" " + QByteArray(kLowerLink) + ">b</a>";
    // The title is set only after the loop, so a test that waits for it knows the hundred requests
    // were already made.
    writePage(QStringLiteral("popups-on-load.html"), "<title>Popups</title><body style=\"margin:0\">" + lowerLink
                                                         + "<script>window.addEventListener('load', function () { "
                                                         + hundred
                                                         + " document.title = 'Popups asked'; });</script></body>");
    // This page's title is "Popups asked" from the start, so waiting for it only means the page
    // loaded; the windows are asked for at the click.
    writePage(QStringLiteral("popups-on-click.html"), "<title>Popups asked</title><body style=\"margin:0\"><div " + link
                                                          + " onclick=\"" + hundred + "\">click</div>" + lowerLink
                                                          + "</body>");
    // The first start page is requested with a query appended; the test later checks that this
    // request reached the site.
    writePage(QStringLiteral("start.php"), "<title>Start page number one</title><p>one</p>");
    // A nested path; writePage creates the start directory first.
    writePage(QStringLiteral("start/2"),
              "<title>Start two</title><body style=\"margin:0\"><a href=\"/a.html\" " + link + ">a</a></body>");
    QVERIFY2(FSite.start(FSiteDir.path()), qPrintable(FSite.errorString()));
}

void TestWebTabs::init()
{
    FAppDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FAppDir->isValid());
    qputenv("VORLA_APPDIR", FAppDir->path().toUtf8());
    FBoxes.clear();
    FCaptionsWhenCurrent.clear();
    // Every box is recorded and answered Ok without being shown, so no box can block a test.
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return int(QMessageBox::Ok);
    });
}

void TestWebTabs::cleanup()
{
    // The window goes first, while the hook is still set, so boxes raised during teardown are
    // still caught.
    FWindow.reset();
    TMsgTools::SetHook(nullptr);
    qunsetenv("VORLA_PRODUCTSITE");
    qunsetenv("VORLA_STARTPAGELIFETIMEMS");
    qunsetenv("VORLA_APPDIR");
}

// Writes one page under the site root and wraps the fragment in a doctype and html. The head is
// left open, so title, meta and script tags sit in it and body content follows.
void TestWebTabs::writePage(const QString &path, const QByteArray &html)
{
    const QString file = FSiteDir.filePath(path);
    // Creates subdirectories that a path such as start/2 needs.
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("<!doctype html><html><head>" + html + "</html>");
}

std::unique_ptr<TfrmMain> TestWebTabs::startWindow()
{
    auto w = std::make_unique<TfrmMain>();
    // Replaced with a lambda that does nothing, so nothing the window runs through it reaches the
    // test process.
    w->exitProcess = [] {};
    // What a tab is called at the moment it becomes the current page.
    connect(w->pgcntrl1, &QTabWidget::currentChanged, this, [this, pages = w->pgcntrl1](int index) {
        // currentChanged sends -1 when the last tab goes away; that is not a caption to record.
        if (index != -1)
            FCaptionsWhenCurrent << pages->tabText(index);
    });
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    return w;
}

TfrmWeb *TestWebTabs::formAt(int index) const
{
    // Null for a page that is not a TcxCustomTabSheet or has no web form.
    auto *tab = qobject_cast<TcxCustomTabSheet *>(FWindow->pgcntrl1->widget(index));
    return tab ? tab->webForm() : nullptr;
}

TfrmWeb *TestWebTabs::openBlankTab()
{
    FWindow->actWeb->trigger();
    TfrmWeb *form = formAt(FWindow->pgcntrl1->currentIndex());
    // Waits for the new tab's first page, about:blank. Returns null on a time-out, and returns a
    // null form unchanged.
    if (form && !QTest::qWaitFor([form] { return form->wbMain->LocationURL() == QUrl("about:blank"); }, kPageWaitMs))
        return nullptr;
    return form;
}

// Types an address into the form's address field and presses Enter; waits for the page.
bool TestWebTabs::go(TfrmWeb *form, const QString &address)
{
    form->edtWeb->setText(address);
    QTest::keyClick(form->edtWeb, Qt::Key_Return);
    const QUrl expected = QUrl::fromUserInput(address);
    return QTest::qWaitFor([&] { return form->wbMain->LocationURL() == expected; }, kPageWaitMs);
}

// A mouse click into the page, where the render widget of the view takes it.
bool TestWebTabs::clickPage(TfrmWeb *form, const QPoint &at)
{
    QWidget *view = form->wbMain->widget();
    // The render widget exists only once the view has made it, and it becomes the view's focus
    // proxy. Mouse events must go to that widget.
    if (!QTest::qWaitFor([view] { return view->focusProxy() != nullptr; }, kPageWaitMs))
        return false;
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, at);
    return true;
}

// Each check runs in a child process, so setuid and the variable set by PrepareWebSandbox never
// touch this process, whose engine has not started yet.
void TestWebTabs::sandboxIsOffOnlyForRoot()
{
    // In children: the variable must not reach this process, whose engine is yet to start.
    const auto sandboxAfterPrepare = [](uid_t uid) {
        return RunInChild([uid] {
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
            // 90 marks a failed setuid, kept apart from the 0 and 1 answers.
            if (uid != 0 && setuid(uid) != 0)
                return 90;
            PrepareWebSandbox();
            // 1 means PrepareWebSandbox turned the sandbox off; 0 means it left the sandbox on.
            return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ? 1 : 0;
        });
    };
    if (geteuid() != 0)
        QSKIP("needs root, to run the check both as root and as another user");
    QCOMPARE(sandboxAfterPrepare(0), 1);
    // A uid other than 0, so the child runs as a user that is not root.
    QCOMPARE(sandboxAfterPrepare(65534), 0);
}

void TestWebTabs::actWebOpensBlankTabAndLoadsTheEngineThen()
{
    FWindow = startWindow();
    QVERIFY(FWindow);
    // No product site: no start pages, and a start without web tabs never loads the engine.
    QCOMPARE(FWindow->pgcntrl1->count(), 0);
    // Both the wrapper's flag and the mapped library are checked: the engine must not be loaded at
    // all before a web tab is made.
    QVERIFY(!WebEngine::isLoaded());
    QVERIFY(!engineLibraryMapped());

    FWindow->actWeb->trigger();
    QCOMPARE(FWindow->pgcntrl1->count(), 1);
    // A tab from actWeb is current at once, and its caption at that moment is "A New Tab".
    QCOMPARE(FCaptionsWhenCurrent, QStringList{QStringLiteral("A New Tab")});
    auto *tab = qobject_cast<TcxCustomTabSheet *>(FWindow->pgcntrl1->currentWidget());
    QVERIFY(tab);
    QVERIFY(!FWindow->pgcntrl1->tabIcon(0).isNull());
    TfrmWeb *form = tab->webForm();
    QVERIFY2(form, "the web form was not made (see the warning above)");
    QVERIFY(WebEngine::isLoaded());
    QVERIFY(engineLibraryMapped());

    QTRY_COMPARE_WITH_TIMEOUT(form->wbMain->LocationURL(), QUrl("about:blank"), kPageWaitMs);
    // Once the blank page loads, the caption becomes its address.
    QTRY_COMPARE_WITH_TIMEOUT(tab->caption(), QStringLiteral("about:blank"), kPageWaitMs);
    QVERIFY(form->edtWeb->text().isEmpty());
    QVERIFY(!form->FAutoOpen);
    QVERIFY(!tab->FCustomTimer->isActive()); // only start pages close themselves
    // Only one page is in the history, so both buttons start disabled.
    QVERIFY(!form->btnBack->isEnabled());
    QVERIFY(!form->btnForward->isEnabled());
    QVERIFY(FBoxes.isEmpty());
}

void TestWebTabs::captionIsTheTitlesFirst15Characters_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::newRow("long title") << "long.html"
                                << "A page title th"
                                << "A page title that is longer than fifteen characters";
    // The caption is 15 characters: "Ünïcode " makes 8 and seven globes make 15. Each globe is two
    // UTF-16 units, so cutting by QString length would split one.
    QTest::newRow("characters outside the BMP are never cut in half")
        << "wide.html" << QStringLiteral("Ünïcode 🌐🌐🌐🌐🌐🌐🌐") << QStringLiteral("Ünïcode 🌐🌐🌐🌐🌐🌐🌐🌐🌐 end");
    QTest::newRow("short title") << "short.html"
                                 << "Short"
                                 << "Short";
}

void TestWebTabs::captionIsTheTitlesFirst15Characters()
{
    QFETCH(QString, page);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    FWindow = startWindow();
    QVERIFY(FWindow);
    TfrmWeb *form = openBlankTab();
    QVERIFY(form);
    QVERIFY(go(form, FSite.url(QLatin1Char('/') + page).toString()));
    // The title arrives after the address, so the test waits for the hint, the full title, before
    // checking the caption, which is cut from the same title.
    QTRY_COMPARE_WITH_TIMEOUT(form->tab()->hint(), hint, kPageWaitMs);
    QCOMPARE(form->tab()->caption(), caption);
}

void TestWebTabs::enterNavigatesLikeTheGoButton()
{
    FWindow = startWindow();
    QVERIFY(FWindow);
    TfrmWeb *form = openBlankTab();
    QVERIFY(form);
    // As typed: no scheme, the browser makes it an http address.
    const QString typedA = QStringLiteral("127.0.0.1:%1/a.html").arg(FSite.port());
    form->edtWeb->setText(typedA);
    QTest::keyClick(form->edtWeb, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(form->wbMain->LocationURL(), FSite.url(QStringLiteral("/a.html")), kPageWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(form->tab()->caption(), QStringLiteral("Page A"), kPageWaitMs);

    form->edtWeb->setText(QStringLiteral("127.0.0.1:%1/b.html").arg(FSite.port()));
    // The Go button must reach the same result as Enter did above.
    QTest::mouseClick(form->btnBrowse, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->wbMain->LocationURL(), FSite.url(QStringLiteral("/b.html")), kPageWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(form->tab()->caption(), QStringLiteral("Page B"), kPageWaitMs);
    // Confirms that the site really served both pages, and that the addresses did not just change.
    const QStringList requests = FSite.requests();
    QVERIFY2(requests.contains(QStringLiteral("/a.html")) && requests.contains(QStringLiteral("/b.html")),
             qPrintable(requests.join(QLatin1Char(' '))));
}

void TestWebTabs::backAndForwardFollowTheHistory()
{
    FWindow = startWindow();
    QVERIFY(FWindow);
    TfrmWeb *form = openBlankTab();
    QVERIFY(form);
    const QUrl a = FSite.url(QStringLiteral("/a.html"));
    const QUrl b = FSite.url(QStringLiteral("/b.html"));
    QVERIFY(go(form, a.toString()));
    QVERIFY(go(form, b.toString()));
    // about:blank, a, b
    QTRY_VERIFY_WITH_TIMEOUT(form->btnBack->isEnabled(), kPageWaitMs);
    // At the newest entry, forward stays disabled.
    QVERIFY(!form->btnForward->isEnabled());

    QTest::mouseClick(form->btnBack, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->wbMain->LocationURL(), a, kPageWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(form->btnForward->isEnabled(), kPageWaitMs);
    QVERIFY(form->btnBack->isEnabled());

    QTest::mouseClick(form->btnBack, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->wbMain->LocationURL(), QUrl("about:blank"), kPageWaitMs);
    // Back at the first entry, back disables and forward stays enabled.
    QTRY_VERIFY_WITH_TIMEOUT(!form->btnBack->isEnabled(), kPageWaitMs);
    QVERIFY(form->btnForward->isEnabled());

    QTest::mouseClick(form->btnForward, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->wbMain->LocationURL(), a, kPageWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(form->btnBack->isEnabled() && form->btnForward->isEnabled(), kPageWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(form->tab()->caption(), QStringLiteral("Page A"), kPageWaitMs);
}

void TestWebTabs::addressFieldFollowsThePage()
{
    FWindow = startWindow();
    QVERIFY(FWindow);
    TfrmWeb *form = openBlankTab();
    QVERIFY(form);
    QVERIFY(form->edtWeb->text().isEmpty());
    // Typed without a scheme: the field shows the address the browser made of it.
    const QUrl start = FSite.url(QStringLiteral("/start/2"));
    QVERIFY(go(form, QStringLiteral("127.0.0.1:%1/start/2").arg(FSite.port())));
    QTRY_COMPARE_WITH_TIMEOUT(form->edtWeb->text(), start.toString(), kPageWaitMs);
    // A link in the page.
    QVERIFY(clickPage(form, QPoint(200, 100)));
    const QUrl a = FSite.url(QStringLiteral("/a.html"));
    QTRY_COMPARE_WITH_TIMEOUT(form->wbMain->LocationURL(), a, kPageWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(form->edtWeb->text(), a.toString(), kPageWaitMs);
    // Back through the history.
    QTest::mouseClick(form->btnBack, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->wbMain->LocationURL(), start, kPageWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(form->edtWeb->text(), start.toString(), kPageWaitMs);
    // An address being typed is not overwritten by the page.
    FWindow->activateWindow();
    form->edtWeb->setFocus();
    QTRY_VERIFY(form->edtWeb->hasFocus());
    // Selecting all makes the typed text replace the shown address.
    form->edtWeb->selectAll();
    QTest::keyClicks(form->edtWeb, QStringLiteral("half typed"));
    QTest::mouseClick(form->btnForward, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->wbMain->LocationURL(), a, kPageWaitMs);
    // The page changed, but the field keeps the text the user was typing.
    QCOMPARE(form->edtWeb->text(), QStringLiteral("half typed"));
}

void TestWebTabs::pageDialogsAreSuppressed()
{
    FWindow = startWindow();
    QVERIFY(FWindow);
    TfrmWeb *form = openBlankTab();
    QVERIFY(form);
    // A dialog that did show would hold the page up: record and close whatever modal window
    // appears, so that the test fails instead of hanging.
    QStringList shown;
    QTimer watchdog;
    connect(&watchdog, &QTimer::timeout, this, [&shown] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown << modal->metaObject()->className();
            modal->close();
        }
    });
    // Checks for a modal window every 50 ms while the page loads.
    watchdog.start(50);
    form->edtWeb->setText(FSite.url(QStringLiteral("/dialogs.html")).toString());
    // Calls the Go button's handler directly rather than clicking the button.
    form->btnBrowseClick();
    // The script goes on only once every dialog has been answered: confirm and prompt with Cancel.
    QTRY_COMPARE_WITH_TIMEOUT(form->tab()->hint(), QStringLiteral("dialogs:false:null"), kPageWaitMs);
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char(' '))));
    QVERIFY(FBoxes.isEmpty());
}

void TestWebTabs::newWindowLinkOpensItsOwnTab()
{
    FWindow = startWindow();
    QVERIFY(FWindow);
    TfrmWeb *opener = openBlankTab();
    QVERIFY(opener);
    QVERIFY(go(opener, FSite.url(QStringLiteral("/opener.html")).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(opener->tab()->caption(), QStringLiteral("Opener"), kPageWaitMs);
    // Cleared so that only the caption of the tab the click opens is recorded.
    FCaptionsWhenCurrent.clear();

    QVERIFY(clickPage(opener, QPoint(200, 100)));
    QTRY_COMPARE_WITH_TIMEOUT(FWindow->pgcntrl1->count(), 2, kPageWaitMs);
    QCOMPARE(FWindow->pgcntrl1->currentIndex(), 1);
    // A tab opened by a page is current at once, and its caption then is "A new TAB", spelled
    // unlike the "A New Tab" of actWeb.
    QCOMPARE(FCaptionsWhenCurrent, QStringList{QStringLiteral("A new TAB")});
    TfrmWeb *opened = formAt(1);
    QVERIFY(opened);
    QVERIFY(!opened->FAutoOpen);
    QTRY_COMPARE_WITH_TIMEOUT(opened->wbMain->LocationURL(), FSite.url(QStringLiteral("/b.html")), kPageWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(opened->tab()->caption(), QStringLiteral("Page B"), kPageWaitMs);
    QCOMPARE(opened->tab()->hint(), QStringLiteral("Page B"));
    QCOMPARE(opened->edtWeb->text(), FSite.url(QStringLiteral("/b.html")).toString());
    // The opened tab is not a start page: it has no running lifetime timer and no default address.
    QVERIFY(!opened->tab()->FCustomTimer->isActive());
    QVERIFY(opened->tab()->FDefaultUrl.isEmpty());
    // Equal cache keys show that the new tab reuses the opener's icon.
    QCOMPARE(FWindow->pgcntrl1->tabIcon(1).cacheKey(), FWindow->pgcntrl1->tabIcon(0).cacheKey());
    // The opener stays where it was.
    QCOMPARE(opener->wbMain->LocationURL(), FSite.url(QStringLiteral("/opener.html")));
}

void TestWebTabs::pageOpensWindowsOnlyForTheUser_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("click"); // the user clicks where the page asks for its windows
    QTest::newRow("as the page loads") << "/popups-on-load.html" << false;
    QTest::newRow("at one click") << "/popups-on-click.html" << true;
}

void TestWebTabs::pageOpensWindowsOnlyForTheUser()
{
    QFETCH(QString, page);
    QFETCH(bool, click);
    FWindow = startWindow();
    QVERIFY(FWindow);
    QTabWidget *pages = FWindow->pgcntrl1;
    TfrmWeb *opener = openBlankTab();
    QVERIFY(opener);
    QVERIFY(go(opener, FSite.url(page).toString()));
    // The title tells that the page loaded; for the on-load page, it also tells that its hundred
    // requests were made.
    QTRY_COMPARE_WITH_TIMEOUT(opener->wbMain->LocationName(), QStringLiteral("Popups asked"), kPageWaitMs);
    // Only the opener's own tab is expected at first; none of the page's own requests may add a
    // tab.
    QStringList expected{FSite.url(page).toString()};
    if (click) {
        // The click is the user's: it opens one window, the first the page asks for.
        QVERIFY(clickPage(opener, QPoint(200, 100)));
        // The user's click opens one window. The opener is then made current again, so that its
        // view takes the next click.
        QTRY_VERIFY_WITH_TIMEOUT(pages->count() >= 2, kPageWaitMs);
        pages->setCurrentWidget(opener->tab());
        // Of the hundred requests made by one click, only the first, query 0, should get a tab.
        expected << FSite.url(QStringLiteral("/a.html?0")).toString();
    }
    // A window the user opens after that comes after whatever the page asked for before.
    QVERIFY(clickPage(opener, QPoint(200, 300)));
    const QUrl b = FSite.url(QStringLiteral("/b.html"));
    // Waits until the last tab shows b.html, opened by the link in the lower band.
    QTRY_VERIFY_WITH_TIMEOUT(formAt(pages->count() - 1) && formAt(pages->count() - 1)->wbMain->LocationURL() == b,
                             kPageWaitMs);
    expected << b.toString();
    const auto shown = [this, pages] {
        QStringList addresses;
        for (int i = 0; i < pages->count(); ++i)
            addresses << (formAt(i) ? formAt(i)->wbMain->LocationURL().toString() : QString());
        return addresses;
    };
    // Tab addresses in tab order. Any extra popup would add an entry, and a wrong order would swap
    // entries.
    QTRY_COMPARE_WITH_TIMEOUT(shown(), expected, kPageWaitMs);
}

void TestWebTabs::closeButtonClosesTheWebTab()
{
    FWindow = startWindow();
    QVERIFY(FWindow);
    // Two web tabs: the first from actWeb and the second from openBlankTab, which becomes index 1.
    FWindow->actWeb->trigger();
    TfrmWeb *first = openBlankTab();
    QVERIFY(first);
    QCOMPARE(FWindow->pgcntrl1->count(), 2);
    QPointer<TfrmWeb> form = first;
    QPointer<QWidget> tab = first->tab();

    QWidget *closeButton = FWindow->pgcntrl1->tabBar()->tabButton(1, QTabBar::RightSide);
    QVERIFY(closeButton);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    QCOMPARE(FWindow->pgcntrl1->count(), 1);
    // The form and the tab may be deleted after the removal, so the test waits for both pointers
    // to clear. The first tab must survive.
    QTRY_VERIFY(form.isNull() && tab.isNull());
    QVERIFY(formAt(0));
}

void TestWebTabs::startPagesOpenAndCloseThemselvesUnlessBrowsed()
{
    // A product site makes the window open start pages on its own at start.
    qputenv("VORLA_PRODUCTSITE", FSite.url(QStringLiteral("/")).toString().toUtf8());
    // Far longer than the test: no tick comes before the test brings it on. A lifetime short
    // enough to wait for would race a slow machine's click.
    constexpr int kLifetimeMs = 3'600'000;
    qputenv("VORLA_STARTPAGELIFETIMEMS", QByteArray::number(kLifetimeMs));
    FWindow = startWindow();
    QVERIFY(FWindow);
    QTabWidget *pages = FWindow->pgcntrl1;
    // Two start pages appear, and the last one opened is current.
    QTRY_COMPARE_WITH_TIMEOUT(pages->count(), 2, kPageWaitMs);
    QCOMPARE(pages->currentIndex(), 1);
    // Each start page was current as it opened, both times captioned "A New Tab".
    QCOMPARE(FCaptionsWhenCurrent, (QStringList{QStringLiteral("A New Tab"), QStringLiteral("A New Tab")}));
    QPointer<TfrmWeb> one = formAt(0);
    QPointer<TfrmWeb> two = formAt(1);
    QVERIFY(one && two);
    QPointer<TcxCustomTabSheet> tabOne = one->tab();
    QPointer<TcxCustomTabSheet> tabTwo = two->tab();
    // The application adds the query wnd=1&v=3.0 to the first start page's address.
    const QUrl urlOne = FSite.url(QStringLiteral("/start.php?wnd=1&v=3.0"));
    const QUrl urlTwo = FSite.url(QStringLiteral("/start/2"));
    QCOMPARE(tabOne->FDefaultUrl, urlOne.toString());
    QCOMPARE(tabTwo->FDefaultUrl, urlTwo.toString());
    for (const TcxCustomTabSheet *tab : {tabOne.data(), tabTwo.data()}) {
        // Both lifetime timers run, with the interval taken from VORLA_STARTPAGELIFETIMEMS.
        QVERIFY(tab->FCustomTimer->isActive());
        QCOMPARE(tab->FCustomTimer->interval(), kLifetimeMs);
    }

    // Both load at once, and keep their caption while their titles come in.
    QTRY_COMPARE_WITH_TIMEOUT(one->wbMain->LocationName(), QStringLiteral("Start page number one"), kPageWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(two->wbMain->LocationName(), QStringLiteral("Start two"), kPageWaitMs);
    QVERIFY(FSite.requests().contains(QStringLiteral("/start.php?wnd=1&v=3.0")));
    // Even the current start page keeps "A New Tab" after its title has loaded.
    QCOMPARE(tabOne->caption(), QStringLiteral("A New Tab"));
    QCOMPARE(tabTwo->caption(), QStringLiteral("A New Tab"));

    // Switched to, a start page shows its title.
    pages->setCurrentIndex(0);
    // Becoming current switches the caption to the title, cut to 15 characters; the hint keeps the
    // whole title.
    QCOMPARE(tabOne->caption(), QStringLiteral("Start page numb"));
    QCOMPARE(tabOne->hint(), QStringLiteral("Start page number one"));
    QCOMPARE(tabTwo->caption(), QStringLiteral("A New Tab"));

    // The user follows a link in the second start page: it is theirs now.
    pages->setCurrentIndex(1);
    QCOMPARE(tabTwo->caption(), QStringLiteral("Start two"));
    // A tab of the user's own, which the lifetime ticks must leave alone.
    FWindow->actWeb->trigger();
    QPointer<TcxCustomTabSheet> userTab = qobject_cast<TcxCustomTabSheet *>(pages->currentWidget());
    QVERIFY(userTab);
    pages->setCurrentWidget(tabTwo);
    // Follows the full-width link on start/2, which turns the start page into a browsed one.
    QVERIFY(clickPage(two, QPoint(200, 100)));
    QTRY_COMPARE_WITH_TIMEOUT(two->wbMain->LocationURL(), FSite.url(QStringLiteral("/a.html")), kPageWaitMs);
    // FCurrentUrl follows the page to its new address.
    QCOMPARE(tabTwo->FCurrentUrl, FSite.url(QStringLiteral("/a.html")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(tabTwo->caption(), QStringLiteral("Page A"), kPageWaitMs);

    // Their time runs out: the untouched one closes at its tick; the browsed one and the user's
    // own tab stay.
    QVERIFY(tabOne->FCustomTimer->isActive() && tabTwo->FCustomTimer->isActive());
    // Restarting at 0 fires both ticks on the next event loop pass instead of after an hour.
    tabOne->FCustomTimer->start(0);
    tabTwo->FCustomTimer->start(0);
    QTRY_VERIFY_WITH_TIMEOUT(tabOne.isNull(), kPageWaitMs);
    // The browsed tab either goes away or has its timer stopped; the next checks require that it
    // stayed.
    QTRY_VERIFY_WITH_TIMEOUT(!tabTwo || !tabTwo->FCustomTimer->isActive(), kPageWaitMs);
    QVERIFY(one.isNull());
    QVERIFY(tabTwo && two);
    QVERIFY(userTab);
    // Two tabs remain: the browsed start page and the user's own tab.
    QCOMPARE(pages->count(), 2);
    QCOMPARE(two->wbMain->LocationURL(), FSite.url(QStringLiteral("/a.html")));
    QVERIFY(FBoxes.isEmpty());
}

QTEST_MAIN(TestWebTabs)
#include "tst_webtabs.moc"
