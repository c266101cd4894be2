#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

// Runs this benchmark again inside a network namespace of its own (unshare -n -m, so root),
// where loopback is up and echo requests go unanswered, and returns its exit code. The inner run
// knows itself by the environment variable aInsideFlag. aSetup: further shell commands run there
// first.
inline int RunInSilentNetwork(const char *aInsideFlag, int argc, char **argv, const QStringList &aSetup = {})
{
    QStringList args{
        QStringLiteral("-n"),
        QStringLiteral("-m"),
        QStringLiteral("sh"),
        QStringLiteral("-c"),
        QStringLiteral("PATH=\"$PATH:/usr/sbin:/sbin\"; ip link set lo up && "
                       "sysctl -q -w net.ipv4.icmp_echo_ignore_all=1 && %1exec \"$0\" \"$@\"")
            .arg(aSetup.isEmpty() ? QString() : aSetup.join(QLatin1String(" && ")) + QLatin1String(" && ")),
        QCoreApplication::applicationFilePath()};
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(aInsideFlag), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::ForwardedChannels);
    inner.start(QStringLiteral("unshare"), args);
    if (!inner.waitForFinished(-1) || inner.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "the run inside a network namespace failed (unshare -n -m needs root)\n");
        return 1;
    }
    return inner.exitCode();
}
