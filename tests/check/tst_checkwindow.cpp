// The online check window against real ICMP: loopback answers; silence comes from a network
// namespace of the test's own, where this program re-runs the case with echo replies switched off.

#include "TEchoRequests.h"
#include "TJsonNode.h"
#include "TOwnNetwork.h"
#include "uDocKeys.h"
#include "uDocument.h"
#include "ufrmPing.h"
#include "uMsgTools.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Column indices of lstSvr that the tests read: the key (hidden), the server, the status, the
// description and the probe method.
constexpr int ColKey = 0;
constexpr int ColServer = 1;
constexpr int ColStatus = 3;
constexpr int ColDescription = 4;
constexpr int ColMethod = 7;

// Environment variable name handed to InsideOwnNetwork for the silent-network runs;
// attemptsOfACheck passes a name of its own.
const char *const kInsideEnv = "VORLA_CHECK_SILENT_NETWORK";

// Builds a folder's data of server entries (type 2) from addresses, numbered in order: address i
// gets key {Ki}, title si, user ui and description di, so the second row's key is {K1}. Each %1
// takes i, since arg fills every occurrence of the lowest placeholder.
std::unique_ptr<TJsonNode> folderData(const QStringList &addresses)
{
    QStringList items;
    for (int i = 0; i < addresses.size(); ++i) {
        items << QStringLiteral(R"({"key": "{K%1}", "type": 2, "title": "s%1", "server": "%2", "user": "u%1",
                                   "description": "d%1"})")
                     .arg(i)
                     .arg(addresses[i]);
    }
    return ParseJson(QStringLiteral("[%1]").arg(items.join(QLatin1String(", "))).toUtf8());
}

// A negative interval or retry count leaves that key out, so the window's defaults apply; the
// email is written in every case, an empty one included.
std::unique_ptr<TJsonNode> params(qint64 interval, qint64 retry, const QString &email)
{
    auto p = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    if (interval >= 0)
        p->setIntOf(DocKey::IntervalTime, interval);
    if (retry >= 0)
        p->setIntOf(DocKey::RetryTimes, retry);
    p->setStringOf(DocKey::Email, email);
    return p;
}

// PublicParam with one member given as JSON text; an empty text leaves it out.
std::unique_ptr<TJsonNode> paramsWith(const QString &key, const QByteArray &value)
{
    QByteArray text = R"({"email": "ops@example.invalid")";
    if (!value.isEmpty())
        text += ", \"" + key.toUtf8() + "\": " + value;
    return ParseJson(text + "}");
}

// The limited broadcast address: the probe reports it not found at once, without sending.
const QString kNotFound = QStringLiteral("255.255.255.255");

// One column's texts from top to bottom; the list has top-level rows only.
QStringList column(const TfrmPing &form, int col)
{
    QStringList texts;
    for (int i = 0; i < form.lstSvr->topLevelItemCount(); ++i)
        texts << form.lstSvr->topLevelItem(i)->text(col);
    return texts;
}

QStringList repeated(const QString &text, int n) { return QStringList(n, text); }

// The colours of a row's status cell as drawn: its background near the right edge and
// whether some pixel has the text colour.
struct TDrawnCell
{
    QColor Background;
    bool HasText = false;
};

TDrawnCell drawnStatusCell(TfrmPing &form, int row, const QColor &textColor)
{
    QTreeWidgetItem *item = form.lstSvr->topLevelItem(row);
    // The cell is the row's rectangle cut down to the status section's horizontal extent, in
    // viewport coordinates.
    const QRect cell = form.lstSvr->visualItemRect(item).intersected(
        QRect(form.lstSvr->header()->sectionViewportPosition(ColStatus), 0,
              form.lstSvr->header()->sectionSize(ColStatus), form.lstSvr->viewport()->height()));
    // Grabbing renders the viewport as it is drawn now, the delegate's colours included.
    const QImage image = form.lstSvr->viewport()->grab().toImage();
    TDrawnCell drawn;
    // The background is sampled 3 px inside the cell's right edge, at mid-height.
    drawn.Background = image.pixelColor(cell.right() - 3, cell.center().y());
    // Scans the cell column by column and stops at the first pixel that exactly matches the text
    // colour.
    for (int x = cell.left(); x <= cell.right() && !drawn.HasText; ++x) {
        for (int y = cell.top(); y <= cell.bottom() && !drawn.HasText; ++y)
            drawn.HasText = image.pixelColor(x, y) == textColor;
    }
    return drawn;
}

} // namespace

class TestCheckWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void rowsOfAFolderAndOfTheRoot();
    void loopbackServersAreOnlineInGreen();
    void silentServersAreOfflineInRedOnGreyAndMailed();
    void fewerThanOneAttemptIsOne_data();
    void fewerThanOneAttemptIsOne();
    void silentWithoutAddressMailsNothing();
    void scheduleInterval_data();
    void scheduleInterval();
    void refreshAndConnectNeedASelectedRow();
    void severalWindowsAtOnce();
    void attemptTimeoutFromTheDeployment_data();
    void attemptTimeoutFromTheDeployment();
    void attemptsOfACheck_data();
    void attemptsOfACheck();
    void eachWindowItsOwnTimeOut();
    void closingWaitsForNoProbe();
    void rowsSayTheProbeMethod_data();
    void rowsSayTheProbeMethod();

private:
    // Runs the current test function again inside a network namespace where nothing answers
    // echo requests. Returns true when the caller is that inner run and should do the work.
    bool insideSilentNetwork();
    TfrmPing *open(const QStringList &addresses, const TJsonNode &publicParam);

    QList<QPointer<TfrmPing>> FForms;
    QList<TMsgBox> FBoxes;
};

void TestCheckWindow::init()
{
    // The hook stands in for every message box: it records the box and answers Ok, so no modal
    // dialog blocks the run; closingWaitsForNoProbe checks that none arrived.
    FBoxes.clear();
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return int(QMessageBox::Ok);
    });
}

void TestCheckWindow::cleanup()
{
    // QPointer is null for a window already deleted, since a closed window deletes itself, so only
    // the survivors are closed, which also stops their checks before the next test.
    for (const QPointer<TfrmPing> &form : std::as_const(FForms)) {
        if (form)
            form->close();
    }
    FForms.clear();
    // Cleared last, so boxes raised while the windows close still go to the hook.
    TMsgTools::SetHook(nullptr);
}

bool TestCheckWindow::insideSilentNetwork()
{
    // The command runs inside the new namespace before the case repeats; with echo replies off
    // there, no loopback address answers.
    return InsideOwnNetwork(kInsideEnv, {QStringLiteral("sysctl -q -w net.ipv4.icmp_echo_ignore_all=1")});
}

TfrmPing *TestCheckWindow::open(const QStringList &addresses, const TJsonNode &publicParam)
{
    const auto data = folderData(addresses);
    // Each window is shown without a parent and tracked in FForms for cleanup.
    TfrmPing *form = ShowPingForm(nullptr, *data, &publicParam);
    FForms << form;
    return form;
}

void TestCheckWindow::rowsOfAFolderAndOfTheRoot()
{
    // Type 2 entries are servers and type 3 are folders; the empty folder and the type-1 entry add
    // no row.
    const auto root = ParseJson(R"([
        {"key": "{A}", "type": 2, "server": "127.0.0.1", "user": "ua", "description": "da", "sendmailtimeout": "9",
         "email": "a@example.invalid"},
        {"key": "{F}", "type": 3, "title": "F", "data": [
            {"key": "{B}", "type": 2, "server": "127.0.0.2"}, {"key": "{C}", "type": 2, "server": "127.0.0.3"}]},
        {"key": "{E}", "type": 3, "title": "empty", "data": []},
        {"key": "{I}", "type": 1, "title": "an ID card where none belongs"},
        {"key": "{D}", "type": 2, "server": "127.0.0.4"}])");
    // CheckRowsOf flattens in document order and descends into folders: A at the root, then B and
    // C from F, then D.
    const QList<TCheckRow> rows = CheckRowsOf(*root);
    QStringList servers;
    for (const TCheckRow &row : rows)
        servers << row.Key + QLatin1Char('=') + row.Server;
    QCOMPARE(servers, (QStringList{"{A}=127.0.0.1", "{B}=127.0.0.2", "{C}=127.0.0.3", "{D}=127.0.0.4"}));
    QCOMPARE(rows.first().User, QStringLiteral("ua"));
    QCOMPARE(rows.first().Description, QStringLiteral("da"));
    // The stored sendmailtimeout is carried as text into TimeOut.
    QCOMPARE(rows.first().TimeOut, QStringLiteral("9"));
    QCOMPARE(rows.first().EMail, QStringLiteral("a@example.invalid"));

    // An empty folder: an empty list, and a check posts nothing.
    const auto none = params(5, 3, QString());
    TfrmPing *form = open({}, *none);
    QCOMPARE(form->lstSvr->topLevelItemCount(), 0);
    // CheckAll on no rows starts no job.
    form->CheckAll();
    QCOMPARE(form->jobs()->Running(), 0);
    QCOMPARE(form->windowTitle(), QStringLiteral("检查服务器是否在线"));
    QVERIFY(!form->lstSvr->isColumnHidden(ColServer));
    // The key column is kept but hidden; the server column is shown.
    QVERIFY(form->lstSvr->isColumnHidden(ColKey));
}

void TestCheckWindow::loopbackServersAreOnlineInGreen()
{
    const auto p = params(5, 3, QStringLiteral("ops@example.invalid"));
    int alerts = 0;
    // Outside a namespace the loopback addresses and localhost answer, so all three rows turn
    // Online well within the 10 s allowed.
    TfrmPing *form = open({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("localhost")}, *p);
    form->sendAlert = [&alerts](const QString &, const QString &) { ++alerts; };
    QCOMPARE(column(*form, ColDescription), (QStringList{"d0", "d1", "d2"}));
    QTRY_COMPARE_WITH_TIMEOUT(column(*form, ColStatus), repeated(QStringLiteral("Online"), 3), 10000);
    QCOMPARE(alerts, 0);
    // Online rows are drawn green on the list's normal base colour; row 1 is the one sampled.
    const QColor green(0, 128, 0);
    const TDrawnCell drawn = drawnStatusCell(*form, 1, green);
    QVERIFY(drawn.HasText);
    QCOMPARE(drawn.Background, form->lstSvr->palette().color(QPalette::Base));
}

void TestCheckWindow::silentServersAreOfflineInRedOnGreyAndMailed()
{
    if (!insideSilentNetwork())
        return;
    // Two attempts per server. The email list is passed to sendAlert whole, not split per address.
    const auto p = params(5, 2, QStringLiteral("ops@example.invalid, oncall@example.invalid"));
    QList<QPair<QString, QString>> alerts;
    TfrmPing *form = open({QStringLiteral("127.0.0.7"), QStringLiteral("127.0.0.8")}, *p);
    form->setAttemptTimeoutMs(300);
    form->sendAlert = [&alerts](const QString &to, const QString &server) { alerts << qMakePair(to, server); };
    QTRY_COMPARE_WITH_TIMEOUT(column(*form, ColStatus), repeated(QStringLiteral("Offline"), 2), 10000);
    // One alert per silent server; their order is not fixed, so the servers are sorted before
    // comparing.
    QTRY_COMPARE(alerts.size(), 2);
    QCOMPARE(alerts[0].first, QStringLiteral("ops@example.invalid, oncall@example.invalid"));
    QStringList mailed{alerts[0].second, alerts[1].second};
    mailed.sort();
    QCOMPARE(mailed, (QStringList{"127.0.0.7", "127.0.0.8"}));
    const QColor red(255, 0, 0);
    const TDrawnCell drawn = drawnStatusCell(*form, 0, red);
    QVERIFY(drawn.HasText);
    // Offline rows are drawn red on grey.
    QCOMPARE(drawn.Background, QColor(160, 160, 164));

    // A refresh keeps the old status until the new result arrives, and mails again.
    form->lstSvr->setCurrentItem(form->lstSvr->topLevelItem(1));
    form->setAttemptTimeoutMs(1500);
    form->actRefresh->trigger();
    QTRY_VERIFY(form->jobs()->Running() > 0);
    QCOMPARE(column(*form, ColStatus), repeated(QStringLiteral("Offline"), 2));
    // Both servers are checked again and each adds one alert: four in all.
    QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 4, 10000);
}

void TestCheckWindow::fewerThanOneAttemptIsOne_data()
{
    QTest::addColumn<QByteArray>("stored"); // retrytimes as JSON; empty: missing
    QTest::addColumn<int>("attempts");
    // Anything below one becomes one, missing or null gives the default of three, and counts above
    // ten are capped at ten.
    QTest::newRow("0") << QByteArray("0") << 1;
    QTest::newRow("negative") << QByteArray("-1") << 1;
    QTest::newRow("most negative") << QByteArray("-9223372036854775808") << 1;
    // 4294967297 is 2^32 + 1: a count cut to 32 bits would read 1, so the expected 10 shows that
    // the whole value is clamped.
    QTest::newRow("beyond 32 bits, low part 1") << QByteArray("4294967297") << 10;
    QTest::newRow("missing") << QByteArray() << 3;
    QTest::newRow("null") << QByteArray("null") << 3;
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("10") << QByteArray("10") << 10;
    QTest::newRow("11") << QByteArray("11") << 10;
}

// A stored retry count below one still probes once: loopback answers, so no row turns
// "Offline" and nothing is mailed. Above the range the count is capped.
void TestCheckWindow::fewerThanOneAttemptIsOne()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, attempts);
    const auto p = paramsWith(DocKey::RetryTimes, stored);
    QStringList mailed;
    TfrmPing *form = open({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}, *p);
    form->sendAlert = [&mailed](const QString &, const QString &server) { mailed << server; };
    QTRY_COMPARE_WITH_TIMEOUT(column(*form, ColStatus), repeated(QStringLiteral("Online"), 2), 10000);
    QTRY_COMPARE(form->jobs()->Running(), 0);
    // Waiting for no running job and then processing events lets late alerts arrive before the
    // test asserts that there were none.
    QCoreApplication::processEvents();
    QVERIFY(mailed.isEmpty());
    // retryTimes reports the clamped count.
    QCOMPARE(form->retryTimes(), attempts);
}

void TestCheckWindow::silentWithoutAddressMailsNothing()
{
    const auto p = params(5, 1, QStringLiteral("ops@example.invalid"));
    QStringList mailed;
    // kNotFound fails at once, so this runs without a silent network; with one attempt the row
    // goes Offline and its server is mailed.
    TfrmPing *form = open({kNotFound}, *p);
    form->sendAlert = [&mailed](const QString &, const QString &server) { mailed << server; };
    QTRY_COMPARE_WITH_TIMEOUT(column(*form, ColStatus), QStringList{"Offline"}, 10000);
    QTRY_COMPARE(mailed, QStringList{kNotFound});

    // Without an address nothing is mailed, and the row still turns "Offline".
    const auto silentMail = params(5, 1, QStringLiteral("  "));
    int calls = 0;
    TfrmPing *quiet = open({kNotFound}, *silentMail);
    quiet->sendAlert = [&calls](const QString &, const QString &) { ++calls; };
    QTRY_COMPARE_WITH_TIMEOUT(column(*quiet, ColStatus), QStringList{"Offline"}, 10000);
    QTRY_COMPARE(quiet->jobs()->Running(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
}

void TestCheckWindow::scheduleInterval_data()
{
    QTest::addColumn<QByteArray>("stored"); // intervaltime as JSON; empty: missing
    QTest::addColumn<int>("minutes");
    // Zero, one, four, negative or missing all give the minimum of five minutes; more than a day
    // gives a day.
    QTest::newRow("0") << QByteArray("0") << 5;
    QTest::newRow("1") << QByteArray("1") << 5;
    QTest::newRow("4") << QByteArray("4") << 5;
    QTest::newRow("negative") << QByteArray("-10") << 5;
    QTest::newRow("missing") << QByteArray() << 5;
    QTest::newRow("10") << QByteArray("10") << 10;
    QTest::newRow("a day") << QByteArray("1440") << 1440;
    QTest::newRow("more than a day") << QByteArray("1441") << 1440;
    // 40,000 minutes are 2,400,000,000 ms: beyond an int.
    QTest::newRow("milliseconds beyond an int") << QByteArray("40000") << 1440;
    // 4294967306 is 2^32 + 10: cut to 32 bits it would read 10, yet the whole value is capped at
    // 1440.
    QTest::newRow("beyond 32 bits, low part 10") << QByteArray("4294967306") << 1440;
}

void TestCheckWindow::scheduleInterval()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, minutes);
    const auto p = paramsWith(DocKey::IntervalTime, stored);
    TfrmPing *form = open({QStringLiteral("127.0.0.1")}, *p);
    QVERIFY(form->schedule()->isActive());
    QCOMPARE(form->schedule()->interval(), 1000); // the first check, a second after showing
    QCOMPARE(form->interval(), minutes);
    // After the first check the timer is re-armed with the interval in milliseconds; example: 10
    // minutes give 600,000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(form->schedule()->interval(), minutes * 60 * 1000, 5000);
    QVERIFY(form->schedule()->isActive());
}

void TestCheckWindow::refreshAndConnectNeedASelectedRow()
{
    const auto p = params(5, 1, QString());
    QStringList opened;
    TfrmPing *form = open({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}, *p);
    form->openClientFormKey = [&opened](const QString &key) { opened << key; };
    QTRY_COMPARE_WITH_TIMEOUT(column(*form, ColStatus), repeated(QStringLiteral("Online"), 2), 10000);
    QTRY_COMPARE(form->jobs()->Running(), 0);
    // The statuses are blanked by hand so that any new check shows up.
    form->lstSvr->topLevelItem(0)->setText(ColStatus, QString());
    form->lstSvr->topLevelItem(1)->setText(ColStatus, QString());

    // The window must be active for the key presses below to reach its actions.
    form->activateWindow();
    // With no current row, neither Refresh (F5) nor Connect (F3) does anything.
    QTest::keyClick(form->lstSvr, Qt::Key_F5);
    QTest::keyClick(form->lstSvr, Qt::Key_F3);
    QCoreApplication::processEvents();
    QCOMPARE(column(*form, ColStatus), repeated(QString(), 2));
    QVERIFY(opened.isEmpty());

    form->lstSvr->setCurrentItem(form->lstSvr->topLevelItem(1));
    QTest::keyClick(form->lstSvr, Qt::Key_F3);
    // Connect hands the selected row's key, {K1} for the second address, to openClientFormKey.
    QCOMPARE(opened, QStringList{"{K1}"});
    QTest::keyClick(form->lstSvr, Qt::Key_F5);
    // Every row is checked again, not only the selected one.
    QTRY_COMPARE_WITH_TIMEOUT(column(*form, ColStatus), repeated(QStringLiteral("Online"), 2), 10000);
    QStringList entries;
    // Separators are listed as "-".
    for (QAction *a : form->pmLv->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(entries, (QStringList{"&Connect", "-", "&Refresh"}));
}

void TestCheckWindow::severalWindowsAtOnce()
{
    const auto p = params(5, 3, QString());
    // Both windows use the same parameters but check separately; closing the first must not
    // disturb the second.
    TfrmPing *first = open({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.3")}, *p);
    TfrmPing *second = open({QStringLiteral("127.0.0.2")}, *p);
    QTRY_COMPARE_WITH_TIMEOUT(column(*first, ColStatus), repeated(QStringLiteral("Online"), 2), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(column(*second, ColStatus), QStringList{"Online"}, 10000);
    first->close();
    // The closed window deletes itself, which the QPointer in FForms shows.
    QTRY_VERIFY(!FForms.first());
    second->actRefresh->trigger(); // nothing selected: nothing happens, and nothing breaks
    QVERIFY(second->isVisible());
}

void TestCheckWindow::attemptTimeoutFromTheDeployment_data()
{
    QTest::addColumn<QByteArray>("setting"); // VORLA_CHECKTIMEOUTMS; empty: not set
    QTest::addColumn<int>("timeoutMs");
    // Unset gives 1000 ms; values are clamped into 10 ms to 30 s, so the largest int gives 30000
    // and zero gives 10.
    QTest::newRow("not set") << QByteArray() << 1000;
    QTest::newRow("in range") << QByteArray("2500") << 2500;
    QTest::newRow("largest int") << QByteArray("2147483647") << 30000;
    QTest::newRow("zero") << QByteArray("0") << 10;
}

// One attempt waits what the deployment says, within 10 ms to 30 s.
void TestCheckWindow::attemptTimeoutFromTheDeployment()
{
    QFETCH(QByteArray, setting);
    QFETCH(int, timeoutMs);
    if (setting.isEmpty())
        qunsetenv("VORLA_CHECKTIMEOUTMS");
    else
        qputenv("VORLA_CHECKTIMEOUTMS", setting);
    const auto p = params(5, 1, QString());
    TfrmPing *form = open({QStringLiteral("127.0.0.1")}, *p);
    // Read when the window opens, so it is unset at once to keep later tests at the default.
    qunsetenv("VORLA_CHECKTIMEOUTMS");
    QCOMPARE(form->attemptTimeoutMs(), timeoutMs);
}

// Each server gets as many echo requests as the check's attempts (within their range), one
// after the other, each waiting the window's time-out; an answer ends the check. One alert per
// silent server and check, however many attempts it took.
void TestCheckWindow::attemptsOfACheck_data()
{
    QTest::addColumn<QByteArray>("stored"); // retrytimes as JSON
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("requests"); // per server
    // A silent server is asked the clamped number of attempts (0 becomes 1, 11 becomes 10); an
    // answering one is asked once.
    QTest::newRow("silent, 3") << QByteArray("3") << true << 3;
    QTest::newRow("silent, 0") << QByteArray("0") << true << 1;
    QTest::newRow("silent, 1") << QByteArray("1") << true << 1;
    QTest::newRow("silent, 11") << QByteArray("11") << true << 10;
    QTest::newRow("answering, 3") << QByteArray("3") << false << 1;
}

void TestCheckWindow::attemptsOfACheck()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, silent);
    QFETCH(int, requests);
    // The answering rows also run in a namespace of their own, only without the setup command.
    const QStringList setup =
        silent ? QStringList{QStringLiteral("sysctl -q -w net.ipv4.icmp_echo_ignore_all=1")} : QStringList();
    if (!InsideOwnNetwork("VORLA_CHECK_OWN_NETWORK", setup))
        return;
    constexpr int TimeOutMs = 100;
    const QStringList servers{QStringLiteral("127.0.0.5"), QStringLiteral("127.0.0.6")};
    // The request count is taken before the window opens and compared as a difference.
    const qint64 before = EchoRequestsReceived();
    QVERIFY(before >= 0);
    const auto p = paramsWith(DocKey::RetryTimes, stored);
    QStringList mailed;
    QElapsedTimer sinceShown;
    sinceShown.start();
    TfrmPing *form = open(servers, *p);
    form->setAttemptTimeoutMs(TimeOutMs);
    form->sendAlert = [&mailed](const QString &, const QString &server) { mailed << server; };
    const QString status = silent ? QStringLiteral("Offline") : QStringLiteral("Online");
    QTRY_COMPARE_WITH_TIMEOUT(column(*form, ColStatus), repeated(status, 2), 10000);
    const qint64 tookMs = sinceShown.elapsed();
    QTRY_COMPARE(form->jobs()->Running(), 0);
    QCoreApplication::processEvents();
    // Example: silent with 3 attempts gives 3 × 2 = 6 requests.
    QCOMPARE(EchoRequestsReceived() - before, requests * servers.size());
    mailed.sort();
    QCOMPARE(mailed, silent ? servers : QStringList());
    // The first check comes a second after showing (a coarse timer may fire up to 5 % early),
    // then each attempt waits out its time-out.
    if (silent)
        QVERIFY2(tookMs >= 950 + requests * TimeOutMs, qPrintable(QString::number(tookMs)));
}

// Two windows check at the same time, each with its own time-out and attempts: the short checks
// end while the long one still waits, and each sends its own number of requests.
void TestCheckWindow::eachWindowItsOwnTimeOut()
{
    if (!insideSilentNetwork())
        return;
    const qint64 before = EchoRequestsReceived();
    QVERIFY(before >= 0);
    const auto twice = params(5, 2, QString());
    const auto once = params(5, 1, QString());
    // quick sends two 200 ms attempts to each of two servers; slow sends one 8 s attempt to a
    // single server.
    TfrmPing *quick = open({QStringLiteral("127.0.0.5"), QStringLiteral("127.0.0.6")}, *twice);
    quick->setAttemptTimeoutMs(200);
    TfrmPing *slow = open({QStringLiteral("127.0.0.7")}, *once);
    slow->setAttemptTimeoutMs(8000);
    QTRY_COMPARE_WITH_TIMEOUT(column(*quick, ColStatus), repeated(QStringLiteral("Offline"), 2), 10000);
    // When quick is done, after about 1.4 s, slow still waits for its first reply and its status
    // is still empty.
    QCOMPARE(column(*slow, ColStatus), QStringList{QString()});
    QTRY_COMPARE_WITH_TIMEOUT(column(*slow, ColStatus), QStringList{"Offline"}, 20000);
    // 2 servers × 2 attempts + 1 = 5 requests.
    QCOMPARE(EchoRequestsReceived() - before, 2 * 2 + 1);
}

// Closing returns at once while every server's check waits out a long time-out: the checks are
// cancelled, the window is gone long before their first attempt could end, and nothing of them
// reaches the freed window (no result, no alert, no box).
void TestCheckWindow::rowsSayTheProbeMethod_data()
{
    QTest::addColumn<QByteArray>("method"); // probemethod as JSON; empty: missing
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("replies"); // "*" stands for the round trip

    // Echo requests go unanswered here; the first server's port accepts, the second's refuses.
    QTest::newRow("missing: ICMP") << QByteArray() << QStringList{"Offline", "Offline"}
                                   << QStringList{"ICMP 无应答", "ICMP 无应答"};
    // Value 1 probes the port only and 2 probes both; a missing value probes by ICMP alone, so
    // neither server is found.
    QTest::newRow("port") << QByteArray("1") << QStringList{"Online", "Offline"}
                          << QStringList{"远程桌面端口 * ms", "远程桌面端口 无应答"};
    // With both methods, a refused port still leaves the row Offline, since ICMP is silent too.
    QTest::newRow("both") << QByteArray("2") << QStringList{"Online", "Offline"}
                          << QStringList{"远程桌面端口 * ms", "两者 无应答"};
}

void TestCheckWindow::rowsSayTheProbeMethod()
{
    QFETCH(QByteArray, method);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, replies);
    if (!insideSilentNetwork())
        return;
    // Counts incoming connections and drops each socket; a connection shows that the port probe
    // ran for the first server.
    QTcpServer accepting;
    QVERIFY(accepting.listen(QHostAddress::LocalHost));
    int accepted = 0;
    connect(&accepting, &QTcpServer::newConnection, &accepting, [&] {
        while (QTcpSocket *socket = accepting.nextPendingConnection()) {
            ++accepted;
            socket->deleteLater();
        }
    });
    // Listening and then closing at once yields a local port that is now free, so connecting to it
    // is refused.
    QTcpServer refusing;
    QVERIFY(refusing.listen(QHostAddress::LocalHost));
    const quint16 closedPort = refusing.serverPort();
    refusing.close();

    const auto data = ParseJson(QStringLiteral(R"([
        {"key": "{A}", "type": 2, "server": "127.0.0.1", "port": %1},
        {"key": "{B}", "type": 2, "server": "127.0.0.1", "port": %2}])")
                                    .arg(accepting.serverPort())
                                    .arg(closedPort)
                                    .toUtf8());
    const auto p = paramsWith(DocKey::ProbeMethod, method);
    TfrmPing *form = ShowPingForm(nullptr, *data, p.get());
    FForms << form;
    form->setAttemptTimeoutMs(500);
    QVERIFY(!form->lstSvr->isColumnHidden(ColMethod));
    QTRY_COMPARE_WITH_TIMEOUT(column(*form, ColStatus), statuses, 10000);
    const QStringList shown = column(*form, ColMethod);
    // Each expected reply is matched exactly or, when it holds a '*', by prefix and suffix with an
    // unsigned integer in between. Example: the pattern "X * ms" accepts "X 12 ms" but not "X fast
    // ms".
    for (int i = 0; i < replies.size(); ++i) {
        const QStringList parts = replies[i].split(QLatin1Char('*'));
        bool matches = shown[i] == replies[i];
        if (parts.size() == 2 && shown[i].startsWith(parts[0]) && shown[i].endsWith(parts[1])) {
            const QString roundTrip = shown[i].mid(parts[0].size()).chopped(parts[1].size());
            // toUInt writes false into matches when the middle is not a number.
            roundTrip.toUInt(&matches);
        }
        QVERIFY2(matches, qPrintable(shown[i]));
    }
    // The port was connected to exactly when the first row is Online, so the ICMP-only row opens
    // no connection.
    QCOMPARE(accepted > 0, statuses.first() == QStringLiteral("Online"));
}

void TestCheckWindow::closingWaitsForNoProbe()
{
    if (!insideSilentNetwork())
        return;
    QStringList addresses;
    // Twenty loopback addresses, each with its own check.
    for (int i = 1; i <= 20; ++i)
        addresses << QStringLiteral("127.0.1.%1").arg(i);
    const qint64 before = EchoRequestsReceived();
    const auto p = params(5, 3, QStringLiteral("ops@example.invalid"));
    int alerts = 0;
    QPointer<TfrmPing> form = open(addresses, *p);
    // Attempts of 30 s last far longer than anything the test waits for, so any result, alert or
    // box would have to come from a check that was not cancelled.
    form->setAttemptTimeoutMs(30000);
    form->sendAlert = [&alerts](const QString &, const QString &) { ++alerts; };
    // The job set is held through a shared pointer so that it can be inspected after the window is
    // gone.
    const std::shared_ptr<const TCheckJobs> jobs = form->jobs();
    QTRY_COMPARE_WITH_TIMEOUT(jobs->Running(), int(addresses.size()), 10000);
    // Every server's first request is out: the checks wait for replies that never come.
    QTRY_COMPARE(EchoRequestsReceived() - before, addresses.size());

    form->close();
    QVERIFY(!form->isVisible());
    // close returns with the jobs already stopped and none counted as running, while the first
    // attempts are still 30 s from timing out.
    QVERIFY(jobs->Stopped());
    QCOMPARE(jobs->Running(), 0);
    // The window then deletes itself.
    QTRY_VERIFY(!form);

    QCOMPARE(jobs->Results().size(), 0);
    QCOMPARE(jobs->Alerts().size(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(alerts, 0);
    QCOMPARE(FBoxes.size(), 0);
    // The request count is unchanged: no second attempt went out after closing.
    QCOMPARE(EchoRequestsReceived() - before, addresses.size());
}

QTEST_MAIN(TestCheckWindow)
#include "tst_checkwindow.moc"
