#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

// Runs the current test function (and data row) again inside a network namespace of its own
// (unshare -n -m), where the loopback device is brought up and the shell commands of aSetup run
// first (as root of that namespace: sysctl, /proc/sys, ip). Returns true inside that run: the
// caller goes on with its test there. Outside, it waits for the inner run, records its outcome
// (passed, failed with its output, or skipped where no namespace can be made) and returns false.
// aInsideFlag names the environment variable by which the inner run knows itself. aWithoutNetRaw
// runs it without CAP_NET_RAW, so it may open ICMP sockets only where ping_group_range admits it.
inline bool InsideOwnNetwork(const char *aInsideFlag, const QStringList &aSetup = {}, bool aWithoutNetRaw = false)
{
    if (qEnvironmentVariableIsSet(aInsideFlag))
        return true;
    QStringList script{QStringLiteral("PATH=\"$PATH:/usr/sbin:/sbin\""), QStringLiteral("ip link set lo up || exit 1")};
    for (const QString &line : aSetup)
        script << line + QStringLiteral(" || exit 1");
    script << (aWithoutNetRaw ? QStringLiteral("exec setpriv --inh-caps=-net_raw --bounding-set=-net_raw \"$0\" \"$@\"")
                              : QStringLiteral("exec \"$0\" \"$@\""));

    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLatin1(tag);
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(aInsideFlag), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 script.join(QLatin1Char('\n')), QCoreApplication::applicationFilePath(), function});
    if (!inner.waitForStarted(10000)) {
        QTest::qSkip("unshare cannot be started here", __FILE__, __LINE__);
        return false;
    }
    if (!inner.waitForFinished(120000)) {
        inner.kill();
        inner.waitForFinished();
        QTest::qFail("the run inside the network namespace did not end", __FILE__, __LINE__);
        return false;
    }
    const QString output = QString::fromLocal8Bit(inner.readAll());
    if (inner.exitCode() != 0 && output.contains(QLatin1String("unshare failed")))
        QTest::qSkip("no network namespace of our own here", __FILE__, __LINE__);
    else if (inner.exitStatus() != QProcess::NormalExit || inner.exitCode() != 0)
        QTest::qFail(qPrintable(QStringLiteral("inside the namespace:\n") + output), __FILE__, __LINE__);
    return false;
}
