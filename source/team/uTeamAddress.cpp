/*
 * Checks a libpq URI address before anything connects. PQconninfoParse splits it into options, and
 * every option with a value goes into Params as a keyword/value pair. The fields the program reads
 * are filled from those options, the result is checked, and then defaults are added. Every message
 * shows the address only through RedactedTeamAddress, and a parse message from libpq has the
 * user-info password masked. Whether every host is loopback decides if sslmode gets a default.
 */
#include "uTeamAddress.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <memory>

namespace {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(TeamAddress)
};

struct TConninfoFree
{
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};

bool IsLoopbackHost(const QString &host)
{
    if (host.startsWith(u'/') || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    static const QRegularExpression ipv4Loopback(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    return host == QLatin1String("::1") || host == QLatin1String("0:0:0:0:0:0:0:1")
           || ipv4Loopback.match(host).hasMatch();
}

} // namespace

QByteArray TTeamAddress::Value(const QByteArray &keyword) const
{
    // The first matching pair wins. An absent keyword and an empty value both give an empty array,
    // so setDefault treats them alike.
    for (const auto &param : Params)
        if (param.first == keyword)
            return param.second;
    return {};
}

QString TTeamAddress::Display() const
{
    QString text;
    if (!User.isEmpty())
        text += User + u'@';
    text += Hosts.join(u',');
    if (!Port.isEmpty())
        text += u':' + Port;
    // For example, user "u", hosts a and b, port "5433" and database "d" give "u@a,b:5433/d". The
    // password has no field here, so it never appears.
    return text + u'/' + Database;
}

bool IsTeamAddress(const QString &setting)
{
    const QString text = setting.trimmed();
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
           || text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString RedactedTeamAddress(const QString &text)
{
    static const QRegularExpression userInfo(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://[^:/@?]*):[^@/?]*@"));
    static const QRegularExpression parameter(QStringLiteral("([?&]password=)[^&]*"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString redacted = text;
    redacted.replace(userInfo, QStringLiteral("\\1:***@"));
    redacted.replace(parameter, QStringLiteral("\\1***"));
    return redacted;
}

bool ParseTeamAddress(const QString &text, TTeamAddress *address, QString *error)
{
    const QString trimmed = text.trimmed();
    const QString shown = RedactedTeamAddress(trimmed);
    // Every check below returns through fail, so error must not be null. The message always uses
    // the redacted form of the trimmed text.
    auto fail = [&](const QString &why) {
        *error = Tr::tr("团队数据库的地址“%1”不可用：%2").arg(shown, why);
        return false;
    };
    if (trimmed.isEmpty())
        return fail(Tr::tr("地址是空的"));
    if (!IsTeamAddress(trimmed))
        return fail(Tr::tr("地址应以 postgresql:// 开头"));

    char *message = nullptr;
    // The deleter frees the option array on every return path, including the failures after
    // parsing.
    const std::unique_ptr<PQconninfoOption, TConninfoFree> options(
        PQconninfoParse(trimmed.toUtf8().constData(), &message));
    if (!options) {
        QString why = message ? QString::fromUtf8(message).trimmed() : Tr::tr("内存不足");
        PQfreemem(message);
        // libpq quotes parts of the address; a password among them must not be shown.
        const QRegularExpression password(QStringLiteral("://[^:/@?]*:([^@/?]*)@"));
        const QString secret = password.match(trimmed).captured(1);
        if (!secret.isEmpty())
            why.replace(secret, QStringLiteral("***"));
        return fail(why);
    }

    TTeamAddress parsed;
    // The array ends at an entry whose keyword is null.
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option) {
        if (!option->val)
            continue;
        const QByteArray keyword(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        parsed.Params.append(qMakePair(keyword, QByteArray(option->val)));
        // Host replaces Hosts whenever it is seen, but hostaddr fills Hosts only while it is
        // empty. Host therefore wins whichever order the two come in.
        if (keyword == "host")
            parsed.Hosts = value.split(u',', Qt::SkipEmptyParts);
        else if (keyword == "hostaddr" && parsed.Hosts.isEmpty())
            parsed.Hosts = value.split(u',', Qt::SkipEmptyParts);
        else if (keyword == "port")
            parsed.Port = value;
        else if (keyword == "dbname")
            parsed.Database = value;
        else if (keyword == "user")
            parsed.User = value;
        else if (keyword == "sslmode")
            parsed.SslMode = value;
        else if (keyword == "password")
            parsed.HasPassword = !value.isEmpty();
        else if (keyword == "connect_timeout")
            parsed.ConnectTimeoutSeconds = value.toInt();
    }

    if (parsed.Hosts.isEmpty())
        return fail(Tr::tr("没有写服务器的主机名或地址"));
    if (parsed.Database.isEmpty())
        return fail(Tr::tr("没有写数据库名（主机和端口后面的 /数据库名）"));
    // There may be one port per host, as in "5432,5433", and each is checked. An empty Port
    // passes.
    for (const QString &port : parsed.Port.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = port.toInt(&ok);
        if (!ok || number < 1 || number > 65535)
            return fail(Tr::tr("端口“%1”不是 1 到 65535 之间的数").arg(port));
    }
    if (parsed.ConnectTimeoutSeconds < 0)
        return fail(Tr::tr("connect_timeout 不能是负数"));

    bool remote = false;
    // One host that is not loopback is enough: "localhost,h2" counts as remote.
    for (const QString &host : parsed.Hosts)
        remote = remote || !IsLoopbackHost(host);
    // This adds a pair only when the address gave no non-empty value for the keyword, so anything
    // the user wrote is kept.
    auto setDefault = [&parsed](const QByteArray &keyword, const QByteArray &value) {
        if (parsed.Value(keyword).isEmpty())
            parsed.Params.append(qMakePair(keyword, value));
    };
    // An sslmode the user chose stays even for a remote host. An address whose hosts are all
    // loopback gets no default.
    if (parsed.SslMode.isEmpty() && remote) {
        parsed.SslMode = QStringLiteral("verify-full");
        setDefault("sslmode", "verify-full");
    }
    if (parsed.ConnectTimeoutSeconds == 0) {
        parsed.ConnectTimeoutSeconds = kTeamConnectTimeoutSeconds;
        setDefault("connect_timeout", QByteArray::number(kTeamConnectTimeoutSeconds));
    }
    setDefault("application_name", "Vorla");
    // A server that vanishes from the network (no reset) is noticed within about half a minute.
    setDefault("keepalives_idle", "10");
    setDefault("keepalives_interval", "5");
    setDefault("tcp_user_timeout", "10000");
    *address = std::move(parsed);
    return true;
}
