// TPing against real ICMP: the machine's loopback, and network namespaces of the test's own
// (unshare -n) for silence, unresolvable names, the two socket kinds and missing privileges.
#include "uIcmpPing.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

namespace {

struct TNamespace
{
    bool IgnoreEcho = false;       // net.ipv4.icmp_echo_ignore_all=1
    bool PingGroupOpen = false;    // net.ipv4.ping_group_range admits every group
    bool DropNetRaw = false;       // the probe runs without CAP_NET_RAW
    bool SilentNeighbour = false;  // 10.9.9.2 on a veth link: routed, never answers
    bool IsolatedResolver = false; // resolver reads only /etc/hosts and a nameserver on our lo
};

struct TProbeOutput
{
    QString Failure; // the namespace or the probe did not run as planned
    bool Skipped = false;
    QString Error; // set when the probe could not be built
    int Result = 0;
    QString Rev;
    QString IP;
    int RetTime = 0;
    QString Kind;
    int ElapsedMs = 0;
    int FloodReplies = 0;
};

constexpr int SkipExit = 77;

} // namespace

Q_DECLARE_METATYPE(TNamespace)

class TestIcmpPing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loopbackAnswers_data();
    void loopbackAnswers();
    void notFound_data();
    void notFound();
    void oneProbeManyThreads();
    void inNamespace_data();
    void inNamespace();

private:
    TProbeOutput RunProbe(const TNamespace &aSetup, const QStringList &aArgs);

    bool FUnshareWorks = false;
    QTemporaryDir FResolverDir;
};

void TestIcmpPing::initTestCase()
{
    QVERIFY(FResolverDir.isValid());
    QFile resolv(FResolverDir.filePath(QStringLiteral("resolv.conf")));
    QVERIFY(resolv.open(QIODevice::WriteOnly));
    resolv.write("nameserver 127.0.0.1\noptions attempts:1 timeout:1\n");
    resolv.close();
    QFile nsswitch(FResolverDir.filePath(QStringLiteral("nsswitch.conf")));
    QVERIFY(nsswitch.open(QIODevice::WriteOnly));
    nsswitch.write("hosts: files dns\n");
    nsswitch.close();

    QProcess check;
    check.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("true")});
    FUnshareWorks = check.waitForFinished(10000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}

void TestIcmpPing::loopbackAnswers_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("answeredBy");
    QTest::newRow("dotted") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("other loopback address") << QStringLiteral("127.0.0.2") << QStringLiteral("127.0.0.2");
    QTest::newRow("short numeric form") << QStringLiteral("127.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("name from /etc/hosts") << QStringLiteral("localhost") << QStringLiteral("127.0.0.1");
}

void TestIcmpPing::loopbackAnswers()
{
    QFETCH(QString, host);
    QFETCH(QString, answeredBy);
    const TPing ping;
    QString rev;
    QString ip;
    int retTime = -1;
    QCOMPARE(ping.PingHost(host, rev, ip, retTime, 2000), 1);
    QCOMPARE(rev, QStringLiteral("Reply from server"));
    QCOMPARE(ip, answeredBy);
    QVERIFY2(retTime >= 0 && retTime <= 2000, qPrintable(QString::number(retTime)));
}

void TestIcmpPing::notFound_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("limited broadcast") << QStringLiteral("255.255.255.255");
    QTest::newRow("empty") << QString();
}

void TestIcmpPing::notFound()
{
    QFETCH(QString, host);
    const TPing ping;
    QString rev;
    QString ip = QStringLiteral("before");
    int retTime = 1234;
    QCOMPARE(ping.PingHost(host, rev, ip, retTime, 300), -1);
    QCOMPARE(rev, QStringLiteral("Cannot find host"));
    QCOMPARE(ip, QStringLiteral("before"));
    QCOMPARE(retTime, 1234);
}

// One probe object serves many threads at once; each must see the reply from its own address.
void TestIcmpPing::oneProbeManyThreads()
{
    const TPing ping;
    constexpr int Threads = 64;
    constexpr int Rounds = 5;
    std::vector<QStringList> seen(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&ping, &seen, t] {
            const QString host = QStringLiteral("127.0.%1.1").arg(t);
            for (int round = 0; round < Rounds; ++round) {
                QString rev;
                QString ip;
                int retTime = 0;
                const int result = ping.PingHost(host, rev, ip, retTime, 2000);
                seen[t] << QStringLiteral("%1 %2").arg(result).arg(ip);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t) {
        const QString expected = QStringLiteral("1 127.0.%1.1").arg(t);
        for (const QString &result : seen[t])
            QCOMPARE(result, expected);
    }
}

void TestIcmpPing::inNamespace_data()
{
    QTest::addColumn<TNamespace>("setup");
    QTest::addColumn<QStringList>("args"); // host, timeout, optional flood host
    // result|aRev|aIP|aRetTime|kind; aRetTime * = any. Or error|part|part...: the probe could not be
    // built, and its message holds every part.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("minElapsed");
    QTest::addColumn<int>("maxElapsed"); // 0 = no upper bound

    const QStringList loopback{QStringLiteral("127.0.0.1"), QStringLiteral("300")};
    TNamespace answering;
    TNamespace silent;
    silent.IgnoreEcho = true;
    TNamespace open = answering;
    open.PingGroupOpen = true;
    TNamespace openSilent = silent;
    openSilent.PingGroupOpen = true;

    QTest::newRow("raw socket, answered")
        << answering << loopback << QStringLiteral("1|Reply from server|127.0.0.1|*|raw") << 0 << 0;
    QTest::newRow("datagram socket, answered")
        << open << loopback << QStringLiteral("1|Reply from server|127.0.0.1|*|dgram") << 0 << 0;
    // The raw socket also sees our own request (same identifier and sequence): not an answer.
    QTest::newRow("raw socket, echo ignored")
        << silent << loopback << QStringLiteral("0|Server is offline|127.0.0.1|0|raw") << 300 << 2999;
    QTest::newRow("datagram socket, echo ignored")
        << openSilent << loopback << QStringLiteral("0|Server is offline|127.0.0.1|0|dgram") << 300 << 2999;
    QTest::newRow("timeout 0 waits 3000 ms") << silent << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("0")}
                                             << QStringLiteral("0|Server is offline|127.0.0.1|0|raw") << 3000 << 0;

    TNamespace isolated = silent;
    isolated.IsolatedResolver = true;
    QTest::newRow("unresolvable name") << isolated
                                       << QStringList{QStringLiteral("no-such-host.invalid"), QStringLiteral("300")}
                                       << QStringLiteral("-1|Cannot find host|unset|-7|raw") << 0 << 0;

    TNamespace unprivileged;
    unprivileged.DropNetRaw = true;
    // Says what is wrong here and what to do: the group and the namespace's own range (the
    // kernel's default "1 0", which admits nobody), the capability, and both remedies.
    QTest::newRow("no ICMP socket allowed")
        << unprivileged << loopback
        << QStringLiteral(
               "error|组 0 |net.ipv4.ping_group_range|现为 1 0|CAP_NET_RAW|sysctl -w net.ipv4.ping_group_range="
               "\"0 2147483647\"|setcap cap_net_raw+ep " VORLA_PINGPROBE)
        << 0 << 0;
    TNamespace unprivilegedOpen = unprivileged;
    unprivilegedOpen.PingGroupOpen = true;
    QTest::newRow("unprivileged datagram socket")
        << unprivilegedOpen << loopback << QStringLiteral("1|Reply from server|127.0.0.1|*|dgram") << 0 << 0;

    // While the probe of a silent address waits, other threads get replies from loopback.
    const QStringList flooded{QStringLiteral("10.9.9.2"), QStringLiteral("1500"), QStringLiteral("127.0.0.1")};
    TNamespace neighbour;
    neighbour.SilentNeighbour = true;
    QTest::newRow("raw socket, foreign replies ignored")
        << neighbour << flooded << QStringLiteral("0|Server is offline|10.9.9.2|0|raw") << 1500 << 0;
    neighbour.PingGroupOpen = true;
    QTest::newRow("datagram socket, foreign replies ignored")
        << neighbour << flooded << QStringLiteral("0|Server is offline|10.9.9.2|0|dgram") << 1500 << 0;
}

void TestIcmpPing::inNamespace()
{
    QFETCH(TNamespace, setup);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QFETCH(int, minElapsed);
    QFETCH(int, maxElapsed);
    if (!FUnshareWorks)
        QSKIP("unshare -n -m is not permitted here: no network namespace of our own");

    const TProbeOutput out = RunProbe(setup, args);
    if (out.Skipped)
        QSKIP("veth links cannot be created in a network namespace here");
    if (!out.Failure.isEmpty())
        QFAIL(qPrintable(out.Failure));
    if (!out.Error.isEmpty()) {
        QVERIFY2(expected.startsWith(QLatin1String("error|")), qPrintable(out.Error));
        for (const QString &part : expected.split(QLatin1Char('|')).mid(1))
            QVERIFY2(out.Error.contains(part), qPrintable(part + QStringLiteral(" not in: ") + out.Error));
        QVERIFY2(!out.Error.contains(QLatin1String("icmp.dll")), qPrintable(out.Error));
        return;
    }
    const QStringList want = expected.split(QLatin1Char('|'));
    QCOMPARE(out.Result, want[0].toInt());
    QCOMPARE(out.Rev, want[1]);
    QCOMPARE(out.IP, want[2]);
    if (want[3] == QLatin1String("*"))
        QVERIFY2(out.RetTime >= 0 && out.RetTime <= args[1].toInt(), qPrintable(QString::number(out.RetTime)));
    else
        QCOMPARE(out.RetTime, want[3].toInt());
    QCOMPARE(out.Kind, want[4]);
    QVERIFY2(out.ElapsedMs >= minElapsed, qPrintable(QString::number(out.ElapsedMs)));
    if (maxElapsed > 0)
        QVERIFY2(out.ElapsedMs <= maxElapsed, qPrintable(QString::number(out.ElapsedMs)));
    if (args.size() > 2)
        QVERIFY2(out.FloodReplies > 0, "the flood produced no replies, so the case proves nothing");
}

TProbeOutput TestIcmpPing::RunProbe(const TNamespace &aSetup, const QStringList &aArgs)
{
    QStringList script{QStringLiteral("PATH=\"$PATH:/usr/sbin:/sbin\""), QStringLiteral("ip link set lo up || exit 1")};
    if (aSetup.IgnoreEcho)
        script << QStringLiteral("sysctl -q -w net.ipv4.icmp_echo_ignore_all=1 || exit 1");
    if (aSetup.PingGroupOpen)
        script << QStringLiteral("sysctl -q -w net.ipv4.ping_group_range='0 2147483647' || exit 1");
    if (aSetup.SilentNeighbour)
        script << QStringLiteral("ip link add vorla0 type veth peer name vorla1 || exit %1").arg(SkipExit)
               << QStringLiteral("ip addr add 10.9.9.1/24 dev vorla0 && ip link set vorla0 up && "
                                 "ip link set vorla1 up || exit 1");
    if (aSetup.IsolatedResolver) {
        script << QStringLiteral("mount --bind '%1' /etc/resolv.conf || exit 1")
                      .arg(FResolverDir.filePath(QStringLiteral("resolv.conf")))
               << QStringLiteral("mount --bind '%1' /etc/nsswitch.conf || exit 1")
                      .arg(FResolverDir.filePath(QStringLiteral("nsswitch.conf")))
               << QStringLiteral("if [ -d /run/nscd ]; then mount -t tmpfs none /run/nscd || exit 1; fi");
    }
    script << (aSetup.DropNetRaw
                   ? QStringLiteral("exec setpriv --inh-caps=-net_raw --bounding-set=-net_raw \"$0\" \"$@\"")
                   : QStringLiteral("exec \"$0\" \"$@\""));

    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                QStringList{QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                            script.join(QLatin1Char('\n')), QStringLiteral(VORLA_PINGPROBE)}
                    + aArgs);
    TProbeOutput out;
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        out.Failure = QStringLiteral("the probe did not end");
        return out;
    }
    if (probe.exitCode() == SkipExit) {
        out.Skipped = true;
        return out;
    }
    const QString text = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    if (probe.exitCode() != 0 || text.isEmpty()) {
        out.Failure = QStringLiteral("probe failed (%1): %2")
                          .arg(probe.exitCode())
                          .arg(QString::fromUtf8(probe.readAllStandardError()));
        return out;
    }
    const QStringList fields = text.split(QLatin1Char('|'));
    if (fields.value(0) == QLatin1String("error")) {
        out.Error = fields.mid(1).join(QLatin1Char('|'));
        return out;
    }
    if (fields.size() != 7) {
        out.Failure = QStringLiteral("unexpected output: ") + text;
        return out;
    }
    out.Result = fields[0].toInt();
    out.Rev = fields[1];
    out.IP = fields[2];
    out.RetTime = fields[3].toInt();
    out.Kind = fields[4];
    out.ElapsedMs = fields[5].toInt();
    out.FloodReplies = fields[6].toInt();
    return out;
}

QTEST_GUILESS_MAIN(TestIcmpPing)
#include "tst_icmpping.moc"
