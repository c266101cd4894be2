// The desktop size a session asks for while its area is resized: once per resize, when it is
// over, and within what the Display Control channel accepts.

#include "TRdpDesktopFollower.h"

#include <QSignalSpy>
#include <QTest>

class tst_RdpDesktopFollower : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayControlSize_data();
    void displayControlSize();
    void aDragAsksOnceForItsEnd();
    void noRequestWithoutAChange_data();
    void noRequestWithoutAChange();
    void eachSettledSizeIsAskedFor();
};

void tst_RdpDesktopFollower::displayControlSize_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("desktop");
    QTest::newRow("even width kept") << QSize(1366, 768) << QSize(1366, 768);
    QTest::newRow("odd width made even, odd height kept") << QSize(1367, 705) << QSize(1366, 705);
    QTest::newRow("smallest") << QSize(200, 200) << QSize(200, 200);
    QTest::newRow("below the range") << QSize(120, 50) << QSize(200, 200);
    QTest::newRow("odd width just above the least") << QSize(201, 300) << QSize(200, 300);
    QTest::newRow("empty") << QSize(0, 0) << QSize(200, 200);
    QTest::newRow("largest") << QSize(8192, 8192) << QSize(8192, 8192);
    QTest::newRow("beyond the range") << QSize(9001, 10000) << QSize(8192, 8192);
}

void tst_RdpDesktopFollower::displayControlSize()
{
    QFETCH(QSize, area);
    QFETCH(QSize, desktop);
    QCOMPARE(DisplayControlSize(area), desktop);
}

// Fifty steps of a window edge dragged without a pause: one request, for where the edge stopped.
void tst_RdpDesktopFollower::aDragAsksOnceForItsEnd()
{
    TRdpDesktopFollower follower(QSize(1024, 768));
    follower.setSettleTime(50);
    QSignalSpy wanted(&follower, &TRdpDesktopFollower::desktopSizeWanted);
    for (int step = 1; step <= 50; ++step)
        follower.areaResized(QSize(1024 + 7 * step, 768 + 3 * step));
    QVERIFY(wanted.wait());
    QCOMPARE(wanted.count(), 1);
    QCOMPARE(wanted.at(0).at(0).toSize(), QSize(1374, 918));
    QCOMPARE(follower.lastWanted(), QSize(1374, 918));
}

void tst_RdpDesktopFollower::noRequestWithoutAChange_data()
{
    QTest::addColumn<QList<QSize>>("areas");
    QTest::newRow("back where it started") << QList<QSize>{QSize(1300, 900), QSize(1024, 768)};
    QTest::newRow("an odd pixel more") << QList<QSize>{QSize(1025, 768)};
    QTest::newRow("a hidden area") << QList<QSize>{QSize(0, 0)};
    QTest::newRow("a collapsed area") << QList<QSize>{QSize(1300, 0)};
}

void tst_RdpDesktopFollower::noRequestWithoutAChange()
{
    QFETCH(QList<QSize>, areas);
    TRdpDesktopFollower follower(QSize(1024, 768));
    follower.setSettleTime(50);
    QSignalSpy wanted(&follower, &TRdpDesktopFollower::desktopSizeWanted);
    for (const QSize &area : areas)
        follower.areaResized(area);
    // A second follower, resized after the first, settles after it: once it has asked, the
    // first would have too.
    TRdpDesktopFollower watch(QSize(1024, 768));
    watch.setSettleTime(50);
    QSignalSpy watched(&watch, &TRdpDesktopFollower::desktopSizeWanted);
    watch.areaResized(QSize(800, 600));
    QVERIFY(watched.wait());
    QCOMPARE(wanted.count(), 0);
}

// Two resizes with a pause between them (maximised, then restored): two requests.
void tst_RdpDesktopFollower::eachSettledSizeIsAskedFor()
{
    TRdpDesktopFollower follower(QSize(1024, 768));
    follower.setSettleTime(50);
    QSignalSpy wanted(&follower, &TRdpDesktopFollower::desktopSizeWanted);
    follower.areaResized(QSize(1920, 1050));
    QVERIFY(wanted.wait());
    follower.areaResized(QSize(1024, 768));
    QVERIFY(wanted.wait());
    QCOMPARE(wanted.count(), 2);
    QCOMPARE(wanted.at(0).at(0).toSize(), QSize(1920, 1050));
    QCOMPARE(wanted.at(1).at(0).toSize(), QSize(1024, 768));
}

QTEST_GUILESS_MAIN(tst_RdpDesktopFollower)
#include "tst_rdpdesktopfollower.moc"
