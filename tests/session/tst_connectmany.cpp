// "连接所有" and "批量连接并排序" on folders of many servers: the question above twenty, a few
// connects at a time, a window that answers meanwhile, and the failures of many sessions told
// in one box. Against servers on loopback: a port where nothing listens and one that never answers.

#include "TMainWindowParts.h"
#include "TManyServers.h"
#include "TRdpClient.h"
#include "TRdpSession.h"
#include "ufrmClient.h"
#include "ufrmMain.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uSessionHost.h"

#include <QAction>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <thread>

using namespace ManyServers;

namespace {

// Measures whether the GUI thread's event loop runs: another thread posts an event, waits until
// it has been handled, and posts the next, as input arriving all the time would.
class TEventLoopProbe : public QObject
{
public:
    // `busy` is asked on the GUI thread at each probe: the probes answered while it holds count.
    explicit TEventLoopProbe(std::function<bool()> busy)
        : FBusy(std::move(busy))
    {
        FThread = std::thread([this] {
            while (!FStop) {
                FAnswered = false;
                FClock.restart();
                QCoreApplication::postEvent(this, new QEvent(kProbe));
                FAnswered.wait(false);
            }
        });
    }
    ~TEventLoopProbe() override
    {
        FStop = true;
        FAnswered = true;
        FAnswered.notify_all();
        FThread.join();
        QCoreApplication::removePostedEvents(this);
    }
    int answeredWhileBusy() const { return FWhileBusy; }
    qint64 longestWaitMs() const { return FLongestMs; }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != kProbe)
            return QObject::event(e);
        FLongestMs = std::max(FLongestMs, FClock.elapsed());
        if (FBusy())
            ++FWhileBusy;
        FAnswered = true;
        FAnswered.notify_all();
        return true;
    }

private:
    static constexpr QEvent::Type kProbe = QEvent::Type(QEvent::User + 1);
    std::function<bool()> FBusy;
    QElapsedTimer FClock; // restarted by the probe thread while no probe is outstanding
    std::atomic<bool> FStop{false};
    std::atomic<bool> FAnswered{false};
    std::thread FThread;
    int FWhileBusy = 0;
    qint64 FLongestMs = 0;
};

} // namespace

class TestConnectMany : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void questionOnlyAboveTwenty_data();
    void questionOnlyAboveTwenty();
    void atMostFourConnectAtOnce();
    void windowAnswersWhileTwoHundredOpen();
    void manyFailuresWithinSecondsShareOneBox_data();
    void manyFailuresWithinSecondsShareOneBox();

private:
    std::unique_ptr<TfrmMain> start(int servers, quint16 port);
    void closeAll(TfrmMain &w);

    std::unique_ptr<QTemporaryDir> FDir;
    QList<TMsgBox> FBoxes;
    bool FConfirm = true;
};

void TestConnectMany::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
    FBoxes.clear();
    FConfirm = true;
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        if (box.kind == TMsgBox::Kind::Confirm)
            return int(FConfirm ? QMessageBox::Yes : QMessageBox::No);
        return int(QMessageBox::Ok);
    });
    TRdpClient::SetCertificateAsker([](const TRdpCertificateQuestion &) { return TRdpCertificateAnswer::Reject; });
}

void TestConnectMany::cleanup()
{
    TRdpClient::SetCertificateAsker({});
    TMsgTools::SetHook(nullptr);
    FDir.reset();
}

std::unique_ptr<TfrmMain> TestConnectMany::start(int servers, quint16 port)
{
    WriteFolder(servers, port);
    auto w = std::make_unique<TfrmMain>();
    w->show();
    // A connect that never gets an answer stays until the test ends it.
    w->sessions().setConnectTimeout(600000);
    TreeView(*w)->setCurrentItem(w->tree().FindNodeByTitle(FolderTitle));
    return w;
}

void TestConnectMany::closeAll(TfrmMain &w)
{
    for (TfrmClient *client : QList<TfrmClient *>(w.sessions().openClients()))
        client->CloseForm();
    QVERIFY(w.sessions().openClients().isEmpty());
    QVERIFY(!w.sessions().opensPending());
}

void TestConnectMany::questionOnlyAboveTwenty_data()
{
    QTest::addColumn<int>("servers");
    QTest::addColumn<bool>("floating");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("opened");

    QTest::newRow("20 in tabs: no question") << 20 << false << true << 20;
    QTest::newRow("21 in tabs, confirmed") << 21 << false << true << 21;
    QTest::newRow("21 in tabs, declined") << 21 << false << false << 0;
    QTest::newRow("20 floating: no question") << 20 << true << true << 20;
    QTest::newRow("25 floating, confirmed") << 25 << true << true << 25;
    QTest::newRow("25 floating, declined") << 25 << true << false << 0;
}

void TestConnectMany::questionOnlyAboveTwenty()
{
    QFETCH(int, servers);
    QFETCH(bool, floating);
    QFETCH(bool, confirm);
    QFETCH(int, opened);
    TSilentServer silent;
    QVERIFY(silent.port() != 0);
    auto w = start(servers, silent.port());
    QVERIFY(w);
    FConfirm = confirm;
    (floating ? w->actions().actBatchOpenSorted : w->actions().actConnectAllClient)->trigger();

    QList<TMsgBox> questions;
    std::copy_if(FBoxes.cbegin(), FBoxes.cend(), std::back_inserter(questions),
                 [](const TMsgBox &box) { return box.kind == TMsgBox::Kind::Confirm; });
    if (servers > TSessionHost::ConfirmAbove) {
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().text, QStringLiteral("确定连接 %1 个服务器?").arg(servers));
    } else {
        QVERIFY(questions.isEmpty());
    }
    QTRY_COMPARE(w->sessions().openClients().size(), opened);
    QVERIFY(!w->sessions().opensPending());
    QCOMPARE(Pages(*w)->count(), floating ? 0 : opened);
    closeAll(*w);
    QCOMPARE(FBoxes.size(), questions.size()); // closing them says nothing
}

void TestConnectMany::atMostFourConnectAtOnce()
{
    TSilentServer silent;
    QVERIFY(silent.port() != 0);
    constexpr int servers = 10;
    auto w = start(servers, silent.port());
    QVERIFY(w);
    w->actions().actConnectAllClient->trigger();
    QTRY_COMPARE(Pages(*w)->count(), servers);
    QTRY_COMPARE_WITH_TIMEOUT(silent.accepted(), 4, 20000);

    // The others wait their turn, and say so: they have no connection yet.
    const auto waiting = [&w] {
        const QList<TfrmClient *> &clients = w->sessions().openClients();
        return std::count_if(clients.cbegin(), clients.cend(), [](TfrmClient *c) { return c->client()->Waiting(); });
    };
    QTRY_COMPARE(waiting(), servers - 4);
    for (TfrmClient *c : w->sessions().openClients())
        QCOMPARE(c->client()->Connected(), 2); // each is connecting, as far as its window knows

    // A connect that ends hands its turn on: one after another, each server is tried, never
    // more than four at the same moment.
    for (int next = 5; next <= servers; ++next) {
        const QList<TfrmClient *> &clients = w->sessions().openClients();
        const auto connecting =
            std::find_if(clients.cbegin(), clients.cend(), [](TfrmClient *c) { return !c->client()->Waiting(); });
        QVERIFY(connecting != clients.cend());
        (*connecting)->CloseForm();
        QTRY_COMPARE_WITH_TIMEOUT(silent.accepted(), next, 20000);
        QCOMPARE(waiting(), servers - next);
    }
    QCOMPARE(silent.mostOpenAtOnce(), 4);
    QTRY_COMPARE(silent.openNow(), 4);
    closeAll(*w);
    QTRY_COMPARE(silent.openNow(), 0);
    QVERIFY(FBoxes.isEmpty()); // our own closes say nothing
}

void TestConnectMany::windowAnswersWhileTwoHundredOpen()
{
    constexpr int servers = 200;
    const quint16 port = ClosedPort();
    QVERIFY(port != 0);
    auto w = start(servers, port);
    QVERIFY(w);
    TSessionHost &host = w->sessions();
    // Busy while sessions asked for are still to be made or wait for their turn to connect.
    TEventLoopProbe probe([&host] {
        const QList<TfrmClient *> &clients = host.openClients();
        return host.opensPending()
               || std::any_of(clients.cbegin(), clients.cend(), [](TfrmClient *c) { return c->client()->Waiting(); });
    });
    w->actions().actConnectAllClient->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!host.opensPending() && host.openClients().isEmpty() && !host.sessionEndsPending(),
                             120000);
    // The event loop ran all along: input would have been handled, not held up by the opening.
    qInfo("%d probes answered while the sessions opened; the longest waited %lld ms", probe.answeredWhileBusy(),
          probe.longestWaitMs());
    QVERIFY2(probe.answeredWhileBusy() >= 10, qPrintable(QString::number(probe.answeredWhileBusy())));
    // Every server said why, in a few gathered boxes rather than two hundred.
    QString told;
    int endBoxes = 0;
    for (const TMsgBox &box : std::as_const(FBoxes)) {
        if (box.kind != TMsgBox::Kind::Confirm) {
            told += box.text;
            ++endBoxes;
        }
    }
    for (int i = 0; i < servers; ++i)
        QVERIFY2(told.contains(ServerTitle(i) + QStringLiteral(" (127.0.0.1:%1): ").arg(port)),
                 qPrintable(ServerTitle(i)));
    QVERIFY2(endBoxes <= 5, qPrintable(QString::number(endBoxes)));
}

void TestConnectMany::manyFailuresWithinSecondsShareOneBox_data()
{
    QTest::addColumn<int>("servers");
    QTest::addColumn<bool>("gathered");
    QTest::newRow("three: a box each") << 3 << false;
    QTest::newRow("five: a box each") << 5 << false;
    QTest::newRow("six: one box") << 6 << true;
    QTest::newRow("twelve: one box") << 12 << true;
}

void TestConnectMany::manyFailuresWithinSecondsShareOneBox()
{
    QFETCH(int, servers);
    QFETCH(bool, gathered);
    const quint16 port = ClosedPort();
    QVERIFY(port != 0);
    auto w = start(servers, port);
    QVERIFY(w);
    w->actions().actConnectAllClient->trigger();
    TSessionHost &host = w->sessions();
    QTRY_VERIFY_WITH_TIMEOUT(!host.opensPending() && host.openClients().isEmpty() && !host.sessionEndsPending(), 30000);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    if (!gathered) {
        // As ever: a box each, naming its server after the message and its cause.
        QCOMPARE(FBoxes.size(), servers);
        for (int i = 0; i < servers; ++i) {
            const QString last = QStringLiteral("\n服务器: ") + ServerTitle(i);
            const auto said = [&last](const TMsgBox &box) {
                return box.caption == QStringLiteral("RD") && box.text.startsWith(QStringLiteral("已断开连接.\n"))
                       && box.text.endsWith(last) && box.text.count(QLatin1Char('\n')) == 2;
            };
            QVERIFY2(std::count_if(FBoxes.cbegin(), FBoxes.cend(), said) == 1, qPrintable(ServerTitle(i)));
        }
        return;
    }
    // One box: how many, then a line per server with its address and why it ended.
    QCOMPARE(FBoxes.size(), 1);
    const TMsgBox &box = FBoxes.first();
    QCOMPARE(box.caption, QStringLiteral("RD"));
    const QStringList lines = box.text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), servers + 1);
    QCOMPARE(lines.first(), QStringLiteral("%1 个会话已结束:").arg(servers));
    for (int i = 0; i < servers; ++i) {
        const QString start = QStringLiteral("%1 (%2): 已断开连接. ").arg(ServerTitle(i), address);
        const auto names = [&start](const QString &line) {
            return line.startsWith(start) && line.size() > start.size();
        };
        QVERIFY2(std::count_if(lines.cbegin(), lines.cend(), names) == 1, qPrintable(box.text));
    }
}

QTEST_MAIN(TestConnectMany)
#include "tst_connectmany.moc"
