// Floating session windows on a screen of 1366 x 768 under a window manager (openbox on an Xvfb
// of the test's own): every frame, title bar included, lies inside the screen's available
// geometry, batch-opened windows cascade, and "平铺" lays the frames out in a grid.

#include "TMainWindowParts.h"
#include "TManyServers.h"
#include "TRdpClient.h"
#include "ufrmClient.h"
#include "ufrmMain.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uSessionHost.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace ManyServers;

namespace {

constexpr QSize kScreen(1366, 768);

// An X server of its own (Xvfb, the display number of its choosing) with openbox managing it.
class TManagedDisplay
{
public:
    ~TManagedDisplay()
    {
        for (pid_t pid : {FWindowManager, FServer}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    bool start(QSize size)
    {
        for (const char *tool : {"Xvfb", "openbox"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                FError = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                return false;
            }
        }
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return false;
        const QByteArray fd = QByteArray::number(pipeFds[1]);
        const QByteArray screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()).toLatin1();
        FServer = spawn(
            {"Xvfb", "-displayfd", fd.constData(), "-noreset", "-screen", "0", screen.constData(), "-nolisten", "tcp"});
        ::close(pipeFds[1]);
        // Xvfb writes the display number once it accepts clients.
        QByteArray number;
        pollfd wait{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (FServer > 0 && ::poll(&wait, 1, 10000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (number.isEmpty()) {
            FError = QStringLiteral("Xvfb did not start");
            return false;
        }
        FName = ":" + number;
        qputenv("DISPLAY", FName);
        FWindowManager = spawn({"openbox", "--sm-disable"});
        if (FWindowManager <= 0) {
            FError = QStringLiteral("openbox did not start");
            return false;
        }
        return true;
    }

    QString error() const { return FError; }

private:
    static pid_t spawn(std::initializer_list<const char *> arguments)
    {
        std::vector<char *> argv;
        for (const char *a : arguments)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        pid_t pid = 0;
        return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
    }

    pid_t FServer = -1;
    pid_t FWindowManager = -1;
    QByteArray FName;
    QString FError;
};

// A window's frame as the window system has it now (QWidget::frameGeometry() may be older).
QRect frameOf(const QWidget &w) { return w.windowHandle() ? w.windowHandle()->frameGeometry() : QRect(); }

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What xwininfo says of an X window.
QString windowInfo(const QStringList &arguments)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), arguments);
    return info.waitForFinished(10000) ? QString::fromLocal8Bit(info.readAllStandardOutput()) : QString();
}

// The frame of a window as the X server has it: the window manager's frame window, which it made
// the parent of ours.
QRect frameOnTheServer(const QWidget &w)
{
    const QString tree = windowInfo({QStringLiteral("-children"), QStringLiteral("-id"), QString::number(w.winId())});
    const QString parent =
        QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)")).match(tree).captured(1);
    if (parent.isEmpty())
        return {};
    const QString text = windowInfo({QStringLiteral("-id"), parent});
    const auto value = [&text](const char *name) {
        return QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)))
            .match(text)
            .captured(1)
            .toInt();
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
}

} // namespace

class TestFloatingWindows : public QObject
{
    Q_OBJECT

public:
    explicit TestFloatingWindows(QString unavailable)
        : FUnavailable(std::move(unavailable))
    {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void floatingWindowFrameLiesInsideTheScreen_data();
    void floatingWindowFrameLiesInsideTheScreen();
    void batchOpenedWindowsCascade();
    void tileLaysFramesInAGrid();

private:
    std::unique_ptr<TfrmMain> start(int servers, QSize sessionSize);
    QList<TfrmClient *> openFloating(TfrmMain &w, int count);
    void checkFrame(const TfrmClient &client);

    QString FUnavailable;
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TSilentServer> FSilent;
    QRect FAvailable;
};

void TestFloatingWindows::initTestCase()
{
    if (!FUnavailable.isEmpty())
        QSKIP(qPrintable(FUnavailable));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), kScreen);
    FAvailable = QGuiApplication::primaryScreen()->availableGeometry();
    // The window manager is at work once it frames a window.
    QWidget probe;
    probe.resize(200, 100);
    probe.show();
    QTRY_VERIFY_WITH_TIMEOUT(probe.windowHandle() && !probe.windowHandle()->frameMargins().isNull(), 60000);
}

void TestFloatingWindows::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
    FSilent = std::make_unique<TSilentServer>();
    TMsgTools::SetHook([](const TMsgBox &box) {
        qWarning("unexpected box: %s", qPrintable(box.text));
        return int(QMessageBox::Ok);
    });
}

void TestFloatingWindows::cleanup()
{
    TMsgTools::SetHook(nullptr);
    FSilent.reset();
    FDir.reset();
}

std::unique_ptr<TfrmMain> TestFloatingWindows::start(int servers, QSize sessionSize)
{
    WriteFolder(servers, FSilent->port(), sessionSize);
    auto w = std::make_unique<TfrmMain>();
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    // A connect that never gets an answer stays until the test ends.
    w->sessions().setConnectTimeout(600000);
    TreeView(*w)->setCurrentItem(w->tree().FindNodeByTitle(FolderTitle));
    return w;
}

// Waits until the window manager has framed each floating window and it has settled.
QList<TfrmClient *> TestFloatingWindows::openFloating(TfrmMain &w, int count)
{
    const QList<TfrmClient *> &clients = w.sessions().openClients();
    if (!QTest::qWaitFor([&] { return clients.size() == count; }, 20000)) {
        qWarning("%d windows of %d", int(clients.size()), count);
        return {};
    }
    for (TfrmClient *c : clients) {
        const auto settled = [c] {
            return c->isWindow() && !c->FrameMargins().isNull() && frameOf(*c) == frameOnTheServer(*c);
        };
        if (!QTest::qWaitFor(settled, 15000)) {
            qWarning("not framed or not settled: %s here, %s on the server", qPrintable(describe(frameOf(*c))),
                     qPrintable(describe(frameOnTheServer(*c))));
            return {};
        }
    }
    return clients;
}

void TestFloatingWindows::checkFrame(const TfrmClient &client)
{
    const QRect frame = frameOf(client);
    QVERIFY2(FAvailable.contains(frame),
             qPrintable(describe(frame) + QStringLiteral(" outside ") + describe(FAvailable)));
    // The title bar is above the client area, on the screen.
    QVERIFY2(client.geometry().top() - frame.top() >= 10, qPrintable(describe(client.geometry())));
}

void TestFloatingWindows::floatingWindowFrameLiesInsideTheScreen_data()
{
    QTest::addColumn<QSize>("sessionSize");
    QTest::newRow("smaller than the screen") << QSize(800, 600);
    QTest::newRow("as large as the screen") << kScreen;
    QTest::newRow("larger than the screen") << QSize(1600, 1000);
}

void TestFloatingWindows::floatingWindowFrameLiesInsideTheScreen()
{
    QFETCH(QSize, sessionSize);
    auto w = start(1, sessionSize);
    QVERIFY(w);
    w->sessions().OpenSessionInWindow(w->tree().FindNodeByTitle(ServerTitle(0)));
    const QList<TfrmClient *> clients = openFloating(*w, 1);
    QCOMPARE(clients.size(), 1);
    checkFrame(*clients.first());
    // The size asked for with its frame, shrunk to the screen where it does not fit, centred.
    const QRect frame = frameOf(*clients.first());
    QCOMPARE(frame.size(), sessionSize.grownBy(clients.first()->FrameMargins()).boundedTo(FAvailable.size()));
    QVERIFY2(qAbs(frame.center().x() - FAvailable.center().x()) <= 1
                 && qAbs(frame.center().y() - FAvailable.center().y()) <= 1,
             qPrintable(describe(frame)));
    QCOMPARE(clients.first()->client()->DesktopWidth, sessionSize.width()); // the remote desktop keeps its size
    clients.first()->CloseForm();
}

void TestFloatingWindows::batchOpenedWindowsCascade()
{
    constexpr int servers = 6;
    auto w = start(servers, QSize(900, 560));
    QVERIFY(w);
    w->actions().actBatchOpenSorted->trigger();
    const QList<TfrmClient *> clients = openFloating(*w, servers);
    QCOMPARE(clients.size(), servers);
    // Each a title bar's height right of and below the one before, none at the same spot.
    const int step = frameOf(*clients[1]).top() - frameOf(*clients[0]).top();
    QVERIFY2(step >= 10, qPrintable(QString::number(step)));
    for (int i = 0; i < servers; ++i) {
        checkFrame(*clients[i]);
        QCOMPARE(frameOf(*clients[i]).topLeft(), frameOf(*clients[0]).topLeft() + QPoint(i * step, i * step));
    }
    for (TfrmClient *c : clients)
        c->CloseForm();
}

void TestFloatingWindows::tileLaysFramesInAGrid()
{
    constexpr int servers = 5;
    auto w = start(servers, QSize(1600, 1000));
    QVERIFY(w);
    w->actions().actBatchOpenSorted->trigger();
    QList<TfrmClient *> clients = openFloating(*w, servers);
    QCOMPARE(clients.size(), servers);
    w->actions().actTile->trigger();
    // 3 x 3 cells over the page control: each frame fills its cell, all on the screen.
    const QRect area = QRect(Pages(*w)->mapToGlobal(QPoint(0, 0)), Pages(*w)->size()).intersected(FAvailable);
    const QSize cell(area.width() / 3, area.height() / 3);
    for (int i = 0; i < servers; ++i) {
        const QRect expected(area.topLeft() + QPoint((i % 3) * cell.width(), (i / 3) * cell.height()), cell);
        TfrmClient *c = clients[i];
        QTRY_COMPARE(frameOf(*c), expected);
        QTRY_COMPARE(frameOnTheServer(*c), expected);
        checkFrame(*c);
    }
    for (TfrmClient *c : clients)
        c->CloseForm();
}

int main(int argc, char **argv)
{
    TManagedDisplay display;
    const bool managed = display.start(kScreen);
    if (managed)
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestFloatingWindows test(managed ? QString() : display.error());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_floatingwindows.moc"
