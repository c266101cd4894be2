#include "uCommandLine.h"

#include "TJsonNode.h"
#include "uDeploySettings.h"
#include "uDocKeys.h"
#include "uRdpFile.h"
#include "uTranslate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

// Gives these free functions tr() in the CommandLine translation context.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
};

constexpr qint64 kMaxRdpFileBytes = 1024 * 1024;
constexpr qsizetype kMaxArgumentLength = 4096;

bool isControl(QChar c) { return c.category() == QChar::Other_Control; }

// Each tag includes its trailing space, so "file /a.rdp" is recognised and "file/a.rdp" is not.
const char kFileTag[] = "file ";
const char kAddressTag[] = "address ";

} // namespace

// Scans the raw argv before any Qt object exists, skipping argv[0]; the first help or version flag
// decides, so "vorla --version -h" gives Version.
TCommandLine::Action EarlyAction(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return TCommandLine::Action::Help;
        if (std::strcmp(argv[i], "--version") == 0)
            return TCommandLine::Action::Version;
    }
    return TCommandLine::Action::Run;
}

QString HelpText()
{
    return Tr::tr("用法: vorla [选项] [文件.rdp | rdp://[用户@]主机[:端口]] ...\n"
                  "管理并打开大量远程桌面连接。\n\n"
                  "  文件.rdp                 按连接文件打开一个会话（不加入服务器树）\n"
                  "  rdp://[用户@]主机[:端口]  打开到这个地址的会话\n"
                  "  -h, --help               显示这段说明并退出\n"
                  "  --version                显示版本并退出\n\n"
                  "程序已在运行时，会话在已运行的程序中打开。\n"
                  "环境变量 VORLA_APPDIR 指定程序保存文件的文件夹。\n");
}

QString VersionText() { return QStringLiteral("vorla %1\n").arg(QLatin1String(kProductVersion)); }

std::optional<TRdpAddress> ParseRdpAddress(const QString &text)
{
    static const QString scheme = QStringLiteral("rdp://");
    if (!text.startsWith(scheme, Qt::CaseInsensitive) || text.size() > kMaxArgumentLength)
        return std::nullopt;
    QString rest = text.mid(scheme.size());
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    if (rest.contains(QLatin1Char('/')) || rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#')))
        return std::nullopt;
    TRdpAddress address;
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        // A password in the address ("user:password@") is refused, never used or shown.
        if (rest.left(at).contains(QLatin1Char(':')))
            return std::nullopt;
        address.userName = QUrl::fromPercentEncoding(rest.left(at).toUtf8());
        // The decoded name must be 1 to 256 characters with no control characters, since
        // percent-decoding can produce them, as with %0A.
        if (address.userName.isEmpty() || address.userName.size() > 256
            || std::any_of(address.userName.begin(), address.userName.end(), isControl))
            return std::nullopt;
        rest = rest.mid(at + 1);
    }
    const std::optional<THostPort> hostPort = ParseHostPort(rest);
    // Comparing with the trimmed text refuses a host part that has spaces at either end.
    if (!hostPort || rest.trimmed() != rest)
        return std::nullopt;
    address.host = hostPort->Host;
    address.port = hostPort->Port;
    return address;
}

// Works in two passes: help or version anywhere wins, even over an invalid argument; after that
// each argument is checked in order and the first error stops the parse. The fail lambda empties
// opens, so an Error never carries partial requests.
TCommandLine ParseCommandLine(const QStringList &arguments, const QString &currentDir)
{
    TCommandLine line;
    const auto fail = [&line](const QString &error) {
        line.action = TCommandLine::Action::Error;
        line.error = error;
        line.opens.clear();
        return line;
    };
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.action = TCommandLine::Action::Help;
            return line;
        }
        if (argument == QLatin1String("--version")) {
            line.action = TCommandLine::Action::Version;
            return line;
        }
    }
    for (const QString &argument : arguments) {
        if (argument.size() > kMaxArgumentLength || std::any_of(argument.begin(), argument.end(), isControl))
            return fail(Tr::tr("参数太长或含有控制字符"));
        if (argument.startsWith(QLatin1Char('-')))
            return fail(Tr::tr("未知的选项 %1（vorla --help 显示用法）").arg(argument.left(64)));
        if (argument.startsWith(QLatin1String("rdp:"), Qt::CaseInsensitive)) {
            if (!ParseRdpAddress(argument))
                return fail(Tr::tr("地址 %1 无效：应是 rdp://[用户@]主机[:端口]")
                                .arg(AddressWithoutUserInfo(argument.left(256))));
            line.opens << TOpenRequest{TOpenRequest::Kind::Address, argument};
            continue;
        }
        QString path = argument;
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            // A file URL is taken only when it has no host or names localhost.
            const bool thisHost = url.host().isEmpty() || url.host() == QLatin1String("localhost");
            if (!url.isValid() || !url.isLocalFile() || !thisHost)
                return fail(Tr::tr("%1 不是本机文件的地址").arg(AddressWithoutUserInfo(argument.left(256))));
            path = url.toLocalFile();
        } else if (argument.contains(QLatin1String("://"))) {
            return fail(Tr::tr("只能打开 .rdp 文件或 rdp:// 地址：%1").arg(AddressWithoutUserInfo(argument.left(256))));
        }
        if (!path.endsWith(QLatin1String(".rdp"), Qt::CaseInsensitive))
            return fail(Tr::tr("只能打开 .rdp 文件：%1").arg(path.left(256)));
        // A relative path is resolved against currentDir and cleaned, so "../a.rdp" given in
        // /home/u/x becomes /home/u/a.rdp; whether the file exists is not checked here.
        line.opens << TOpenRequest{TOpenRequest::Kind::File, QDir::cleanPath(QDir(currentDir).absoluteFilePath(path))};
    }
    // The count is checked after every argument has passed, so 33 valid arguments fail as a whole.
    if (line.opens.size() > kMaxOpenRequests)
        return fail(Tr::tr("一次最多打开 %1 个会话").arg(kMaxOpenRequests));
    return line;
}

std::unique_ptr<TJsonNode> ServerForRequest(const TOpenRequest &request, QString *problem)
{
    TRdpFileSettings settings;
    QString title;
    if (request.kind == TOpenRequest::Kind::Address) {
        // The address is parsed again because the request may have come from a handed-over line
        // rather than from ParseCommandLine.
        const std::optional<TRdpAddress> address = ParseRdpAddress(request.value);
        if (!address) {
            *problem = Tr::tr("地址无效");
            return nullptr;
        }
        settings.Host = address->host;
        settings.Port = address->port;
        settings.UserName = address->userName;
    } else {
        const QFileInfo info(request.value);
        QFile file(request.value);
        if (!info.isFile() || info.size() > kMaxRdpFileBytes || !file.open(QIODevice::ReadOnly)) {
            *problem = info.isFile() && info.size() > kMaxRdpFileBytes
                           ? Tr::tr("连接文件 %1 太大").arg(request.value)
                           : Tr::tr("无法读取连接文件 %1：%2").arg(request.value, file.errorString());
            return nullptr;
        }
        // The read is limited as well, in case the file grew after its size was checked.
        const TRdpFileRead read = ReadRdpFile(file.read(kMaxRdpFileBytes));
        // Lines that cannot be used only set a problem and the server is still built; if the
        // address is missing, this message is replaced.
        if (!read.Problems.isEmpty())
            *problem =
                Tr::tr("连接文件 %1 中有无法使用的行：\n%2").arg(request.value, read.Problems.join(QLatin1Char('\n')));
        if (read.Settings.Host.isEmpty()) {
            *problem = Tr::tr("连接文件 %1 中没有服务器地址（full address）").arg(request.value);
            return nullptr;
        }
        settings = read.Settings;
        title = info.completeBaseName();
    }
    // The title stays empty for an address request.
    std::unique_ptr<TJsonNode> server = ServerFromRdpFile(settings, title);
    // Shown in a tab of the window, whatever the file says about full screen.
    server->setBoolOf(DocKey::FullScreen, false);
    return server;
}

QByteArray RequestLine(const TOpenRequest &request)
{
    // The value was checked for control characters when it was parsed, so the newline only ends
    // the line and cannot split a request.
    return (request.kind == TOpenRequest::Kind::File ? QByteArray(kFileTag) : QByteArray(kAddressTag))
           + request.value.toUtf8() + '\n';
}

std::optional<TOpenRequest> RequestFromLine(const QByteArray &line)
{
    QByteArray text = line;
    // Only one trailing newline is removed; any other control character fails the check at the
    // end.
    if (text.endsWith('\n'))
        text.chop(1);
    TOpenRequest request;
    if (text.startsWith(kFileTag)) {
        request.kind = TOpenRequest::Kind::File;
        request.value = QString::fromUtf8(text.mid(int(std::strlen(kFileTag))));
        // Only what the command line itself would have asked for.
        if (!QDir::isAbsolutePath(request.value) || !request.value.endsWith(QLatin1String(".rdp"), Qt::CaseInsensitive))
            return std::nullopt;
    } else if (text.startsWith(kAddressTag)) {
        request.kind = TOpenRequest::Kind::Address;
        request.value = QString::fromUtf8(text.mid(int(std::strlen(kAddressTag))));
        if (!ParseRdpAddress(request.value))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The length and control-character limits are checked after the kind is known and apply to
    // both kinds.
    if (request.value.size() > kMaxArgumentLength || std::any_of(request.value.begin(), request.value.end(), isControl))
        return std::nullopt;
    return request;
}
