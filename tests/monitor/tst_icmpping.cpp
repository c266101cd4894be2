// The probe engine's checks against real ICMP: the machine's loopback, and network namespaces of
// the test's own (unshare -n) for silence, unresolvable names, the two socket kinds, missing
// privileges, and the attempts and time-out of a check.
#include "TReplyCollector.h"
#include "uHostAddress.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Describes the namespace RunProbe builds before starting the probe: each true flag adds shell
// steps to its script, and the default, all false, is a namespace with only loopback up that
// answers echo requests.
struct TNamespace
{
    bool IgnoreEcho = false;       // net.ipv4.icmp_echo_ignore_all=1
    bool PingGroupOpen = false;    // net.ipv4.ping_group_range admits every group
    bool DropNetRaw = false;       // the probe runs without CAP_NET_RAW
    bool SilentNeighbour = false;  // 10.9.9.2 on a veth link: routed, never answers
    bool IsolatedResolver = false; // resolver reads only /etc/hosts and a nameserver on our lo
};

// Parsed from the probe's standard output by RunProbe. Failure and Skipped stop a row before any
// comparison; otherwise either Error holds the text after an error line, or the seven fields
// result, address, round trip, socket kind, elapsed time, flood replies and requests are filled in
// that order.
struct TProbeOutput
{
    QString Failure; // the namespace or the probe did not run as planned
    bool Skipped = false;
    QString Error; // set when the probe could not be built
    QString Result;
    QString IP;
    int RetTime = 0;
    QString Kind;
    int ElapsedMs = 0;
    int FloodReplies = 0;
    int Requests = 0; // echo requests the namespace received during the check
};

// Renders a reply's numeric address through IcmpSocket::AddressText, so rows can name expected
// addresses as dotted text.
QString AddressOf(const TProbeReply &aReply) { return IcmpSocket::AddressText(aReply.Address); }

// Exit code the namespace script uses when a veth pair cannot be made; RunProbe turns it into a
// skip and any other non-zero code into a failure.
constexpr int SkipExit = 77;

} // namespace

// Lets TNamespace be a QTest data column and be read back with QFETCH.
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
    void manyChecksAtOnce();
    void inNamespace_data();
    void inNamespace();

private:
    // Runs the probe program in a fresh network and mount namespace set up as aSetup asks, passing
    // aArgs, and parses what it prints.
    TProbeOutput RunProbe(const TNamespace &aSetup, const QStringList &aArgs);

    // Set once by initTestCase; every inNamespace row skips when it is false.
    bool FUnshareWorks = false;
    // Holds resolv.conf and nsswitch.conf written in initTestCase; RunProbe bind-mounts them over
    // /etc when IsolatedResolver is set, so the directory has to last as long as the test object.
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
    // Hosts come from files first, then DNS, so localhost still resolves while other names go to
    // the nameserver above.
    nsswitch.write("hosts: files dns\n");
    nsswitch.close();

    QProcess check;
    // A trial run of unshare with new network and mount namespaces; it must end within ten
    // seconds, normally and with code 0, or no namespace row can run.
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
    const std::shared_ptr<TProbeEngine> engine = TProbeEngine::Shared();
    const auto collector = std::make_shared<TReplyCollector>();
    // 2000 ms per attempt; the reply is awaited for up to ten seconds, and a round trip outside 0
    // to 2000 ms fails below.
    const auto id = TReplyCollector::Check(*engine, collector, host, 2000);
    const std::optional<TProbeReply> reply = collector->Wait(id, std::chrono::seconds(10));
    QVERIFY(reply);
    QCOMPARE(reply->Result, TProbeResult::Answered);
    QCOMPARE(AddressOf(*reply), answeredBy);
    QVERIFY2(reply->RoundTripMs >= 0 && reply->RoundTripMs <= 2000, qPrintable(QString::number(reply->RoundTripMs)));
    QCOMPARE(collector->Reads(), 0); // a check brings its text along
}

void TestIcmpPing::notFound_data()
{
    QTest::addColumn<QString>("host");
    // Neither the limited broadcast address nor an empty host is accepted as a target: both must
    // end as NotFound with address 0 and no round trip, even with three attempts of 300 ms
    // allowed.
    QTest::newRow("limited broadcast") << QStringLiteral("255.255.255.255");
    QTest::newRow("empty") << QString();
}

void TestIcmpPing::notFound()
{
    QFETCH(QString, host);
    const std::shared_ptr<TProbeEngine> engine = TProbeEngine::Shared();
    const auto collector = std::make_shared<TReplyCollector>();
    const auto id = TReplyCollector::Check(*engine, collector, host, 300, 3);
    const std::optional<TProbeReply> reply = collector->Wait(id, std::chrono::seconds(10));
    QVERIFY(reply);
    QCOMPARE(reply->Result, TProbeResult::NotFound);
    QCOMPARE(reply->Address, 0U);
    QCOMPARE(reply->RoundTripMs, 0);
}

// Many checks share the engine's one socket at once; each must see the reply from its own address.
void TestIcmpPing::manyChecksAtOnce()
{
    const std::shared_ptr<TProbeEngine> engine = TProbeEngine::Shared();
    const auto collector = std::make_shared<TReplyCollector>();
    constexpr int Checks = 64;
    constexpr int Rounds = 5;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<TProbeEngine::TargetId> ids;
        for (int c = 0; c < Checks; ++c)
            ids.push_back(TReplyCollector::Check(*engine, collector, QStringLiteral("127.0.%1.1").arg(c), 2000));
        for (int c = 0; c < Checks; ++c) {
            const std::optional<TProbeReply> reply = collector->Wait(ids[c], std::chrono::seconds(10));
            QVERIFY(reply);
            // Result and address are compared as one string, so a mismatch in either is reported
            // with both in one message.
            QCOMPARE(QStringLiteral("%1 %2").arg(int(reply->Result)).arg(AddressOf(*reply)),
                     QStringLiteral("%1 127.0.%2.1").arg(int(TProbeResult::Answered)).arg(c));
        }
    }
}

void TestIcmpPing::inNamespace_data()
{
    QTest::addColumn<TNamespace>("setup");
    QTest::addColumn<QStringList>("args"); // host, timeout, optional attempts and flood host
    // result|address|round trip|kind; round trip * = any. Or error|part|part...: the engine could
    // not be made, and its message holds every part.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("minElapsed");
    QTest::addColumn<int>("maxElapsed"); // 0 = no upper bound
    QTest::addColumn<int>("requests");   // echo requests the check sent; -1 = not counted

    // Loopback target with a 300 ms time-out and no attempts argument, shared by most rows.
    const QStringList loopback{QStringLiteral("127.0.0.1"), QStringLiteral("300")};
    TNamespace answering;
    TNamespace silent;
    // Silent has the kernel ignore echo requests; open admits every group to datagram ICMP
    // sockets, which the rows expect to switch the socket kind from raw to dgram.
    silent.IgnoreEcho = true;
    TNamespace open = answering;
    open.PingGroupOpen = true;
    TNamespace openSilent = silent;
    openSilent.PingGroupOpen = true;

    QTest::newRow("raw socket, answered")
        << answering << loopback << QStringLiteral("answered|127.0.0.1|*|raw") << 0 << 0 << 1;
    QTest::newRow("datagram socket, answered")
        << open << loopback << QStringLiteral("answered|127.0.0.1|*|dgram") << 0 << 0 << 1;
    // The raw socket also sees our own request (same identifier and sequence): not an answer.
    QTest::newRow("raw socket, echo ignored")
        << silent << loopback << QStringLiteral("no answer|127.0.0.1|0|raw") << 300 << 2999 << 1;
    // Echo ignored: one attempt of 300 ms, so at least 300 ms pass, the 2999 ms bound catches a
    // wait far beyond the time-out, and the one request counted is the check's own.
    QTest::newRow("datagram socket, echo ignored")
        << openSilent << loopback << QStringLiteral("no answer|127.0.0.1|0|dgram") << 300 << 2999 << 1;
    // A time-out of 0 means waiting 3000 ms: at least that much must pass, with no upper bound.
    QTest::newRow("timeout 0 waits 3000 ms") << silent << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("0")}
                                             << QStringLiteral("no answer|127.0.0.1|0|raw") << 3000 << 0 << 1;

    // A check's attempts follow each other without a pause, each waiting the check's time-out.
    const QStringList threeAttempts{QStringLiteral("127.0.0.1"), QStringLiteral("300"), QStringLiteral("3")};
    // Three attempts of 300 ms each give at least 900 ms and three requests seen by the namespace.
    QTest::newRow("three attempts, raw socket, silent")
        << silent << threeAttempts << QStringLiteral("no answer|127.0.0.1|0|raw") << 900 << 8999 << 3;
    QTest::newRow("three attempts, datagram socket, silent")
        << openSilent << threeAttempts << QStringLiteral("no answer|127.0.0.1|0|dgram") << 900 << 8999 << 3;
    // An answer to the first attempt ends the check, so only one request is sent.
    QTest::newRow("three attempts, answered at the first")
        << answering << threeAttempts << QStringLiteral("answered|127.0.0.1|*|raw") << 0 << 0 << 1;
    // Zero attempts is raised to one: one request, at least 300 ms.
    QTest::newRow("fewer than one attempt is one")
        << silent << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("300"), QStringLiteral("0")}
        << QStringLiteral("no answer|127.0.0.1|0|raw") << 300 << 2999 << 1;

    TNamespace isolated = silent;
    isolated.IsolatedResolver = true;
    // Based on silent, so nothing would answer anyway; the name cannot resolve, so the address
    // prints as -, no echo request leaves and no minimum time applies.
    QTest::newRow("unresolvable name") << isolated
                                       << QStringList{QStringLiteral("no-such-host.invalid"), QStringLiteral("300")}
                                       << QStringLiteral("not found|-|0|raw") << 0 << 0 << 0;

    TNamespace unprivileged;
    // Without CAP_NET_RAW and with the namespace's default group range, the probe must print an
    // error instead of a result; the request count is not checked for it.
    unprivileged.DropNetRaw = true;
    // Says what is wrong here and what to do: the group and the namespace's own range (the
    // kernel's default "1 0", which admits nobody), the capability, and both remedies.
    QTest::newRow("no ICMP socket allowed")
        << unprivileged << loopback
        << QStringLiteral(
               "error|组 0 |net.ipv4.ping_group_range|现为 1 0|CAP_NET_RAW|sysctl -w net.ipv4.ping_group_range="
               "\"0 2147483647\"|setcap cap_net_raw+ep " VORLA_PINGPROBE)
        << 0 << 0 << -1;
    // Same lack of the capability, but an open group range lets the datagram socket work
    // unprivileged.
    TNamespace unprivilegedOpen = unprivileged;
    unprivilegedOpen.PingGroupOpen = true;
    QTest::newRow("unprivileged datagram socket")
        << unprivilegedOpen << loopback << QStringLiteral("answered|127.0.0.1|*|dgram") << 0 << 0 << 1;

    // While the check of a silent address waits, other checks get replies from loopback.
    const QStringList flooded{QStringLiteral("10.9.9.2"), QStringLiteral("1500"), QStringLiteral("1"),
                              QStringLiteral("127.0.0.1")};
    TNamespace neighbour;
    neighbour.SilentNeighbour = true;
    QTest::newRow("raw socket, foreign replies ignored")
        << neighbour << flooded << QStringLiteral("no answer|10.9.9.2|0|raw") << 1500 << 0 << -1;
    // Changed after the raw row was streamed; QTest keeps a copy per row, so this affects only the
    // datagram row.
    neighbour.PingGroupOpen = true;
    QTest::newRow("datagram socket, foreign replies ignored")
        << neighbour << flooded << QStringLiteral("no answer|10.9.9.2|0|dgram") << 1500 << 0 << -1;
}

void TestIcmpPing::inNamespace()
{
    QFETCH(TNamespace, setup);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QFETCH(int, minElapsed);
    QFETCH(int, maxElapsed);
    QFETCH(int, requests);
    if (!FUnshareWorks)
        QSKIP("unshare -n -m is not permitted here: no network namespace of our own");

    const TProbeOutput out = RunProbe(setup, args);
    // Skipped means the veth pair could not be created; Failure means the namespace script or the
    // probe itself went wrong.
    if (out.Skipped)
        QSKIP("veth links cannot be created in a network namespace here");
    if (!out.Failure.isEmpty())
        QFAIL(qPrintable(out.Failure));
    if (!out.Error.isEmpty()) {
        // An engine error is only right for rows expecting one; each part after error must appear
        // in the message, and the message must not mention icmp.dll.
        QVERIFY2(expected.startsWith(QLatin1String("error|")), qPrintable(out.Error));
        for (const QString &part : expected.split(QLatin1Char('|')).mid(1))
            QVERIFY2(out.Error.contains(part), qPrintable(part + QStringLiteral(" not in: ") + out.Error));
        QVERIFY2(!out.Error.contains(QLatin1String("icmp.dll")), qPrintable(out.Error));
        return;
    }
    // Fields: result, address, round trip, socket kind; a * round trip accepts anything from 0 to
    // the row's time-out argument.
    const QStringList want = expected.split(QLatin1Char('|'));
    QCOMPARE(out.Result, want[0]);
    QCOMPARE(out.IP, want[1]);
    if (want[2] == QLatin1String("*"))
        QVERIFY2(out.RetTime >= 0 && out.RetTime <= args[1].toInt(), qPrintable(QString::number(out.RetTime)));
    else
        QCOMPARE(out.RetTime, want[2].toInt());
    QCOMPARE(out.Kind, want[3]);
    QVERIFY2(out.ElapsedMs >= minElapsed, qPrintable(QString::number(out.ElapsedMs)));
    if (maxElapsed > 0)
        QVERIFY2(out.ElapsedMs <= maxElapsed, qPrintable(QString::number(out.ElapsedMs)));
    // Rows with a flood host count only if the flood actually got replies.
    if (args.size() > 3)
        QVERIFY2(out.FloodReplies > 0, "the flood produced no replies, so the case proves nothing");
    // -1 skips the request count, as the error and flood rows do.
    if (requests >= 0)
        QCOMPARE(out.Requests, requests);
}

TProbeOutput TestIcmpPing::RunProbe(const TNamespace &aSetup, const QStringList &aArgs)
{
    // Extends PATH with the sbin directories so ip, sysctl and mount are found; loopback starts
    // down in a new network namespace and has to be brought up first.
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
        // Bind mounts stay inside the new mount namespace from -m, so the host's resolver files
        // are untouched; an empty tmpfs over /run/nscd, when that directory exists, hides its
        // contents from the probe too.
        script << QStringLiteral("mount --bind '%1' /etc/resolv.conf || exit 1")
                      .arg(FResolverDir.filePath(QStringLiteral("resolv.conf")))
               << QStringLiteral("mount --bind '%1' /etc/nsswitch.conf || exit 1")
                      .arg(FResolverDir.filePath(QStringLiteral("nsswitch.conf")))
               << QStringLiteral("if [ -d /run/nscd ]; then mount -t tmpfs none /run/nscd || exit 1; fi");
    }
    // exec replaces the shell with the probe, so the exit code and output are the probe's own;
    // with DropNetRaw, setpriv first removes net_raw from the inheritable and bounding sets.
    script << (aSetup.DropNetRaw
                   ? QStringLiteral("exec setpriv --inh-caps=-net_raw --bounding-set=-net_raw \"$0\" \"$@\"")
                   : QStringLiteral("exec \"$0\" \"$@\""));

    QProcess probe;
    // sh -c takes the script, then VORLA_PINGPROBE as $0 and aArgs as $@, which the last line of
    // the script passes on to exec.
    probe.start(QStringLiteral("unshare"),
                QStringList{QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                            script.join(QLatin1Char('\n')), QStringLiteral(VORLA_PINGPROBE)}
                    + aArgs);
    TProbeOutput out;
    // On a hang the process is killed and waited for, so it does not outlive the test.
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        out.Failure = QStringLiteral("the probe did not end");
        return out;
    }
    // Checked before reading output: exit 77 comes from the script itself, before the probe ever
    // runs.
    if (probe.exitCode() == SkipExit) {
        out.Skipped = true;
        return out;
    }
    // Trimmed so the trailing newline does not end up in the last field.
    const QString text = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    if (probe.exitCode() != 0 || text.isEmpty()) {
        out.Failure = QStringLiteral("probe failed (%1): %2")
                          .arg(probe.exitCode())
                          .arg(QString::fromUtf8(probe.readAllStandardError()));
        return out;
    }
    const QStringList fields = text.split(QLatin1Char('|'));
    // An error line keeps its remaining text whole, joining back the parts that were split on |.
    if (fields.value(0) == QLatin1String("error")) {
        out.Error = fields.mid(1).join(QLatin1Char('|'));
        return out;
    }
    // Exactly seven fields: result, address, round trip, kind, elapsed ms, flood replies,
    // requests.
    if (fields.size() != 7) {
        out.Failure = QStringLiteral("unexpected output: ") + text;
        return out;
    }
    out.Result = fields[0];
    out.IP = fields[1];
    out.RetTime = fields[2].toInt();
    out.Kind = fields[3];
    out.ElapsedMs = fields[4].toInt();
    out.FloodReplies = fields[5].toInt();
    out.Requests = fields[6].toInt();
    return out;
}

QTEST_GUILESS_MAIN(TestIcmpPing)
#include "tst_icmpping.moc"
