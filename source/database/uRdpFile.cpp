/*
 * Translates between Remote Desktop connection files and the program's server items. ReadRdpFile
 * decodes the bytes and splits each line into name, type and value. It looks each name up in
 * kFields and lets applyField check and store the value in a TRdpFileSettings, collecting one
 * problem text per rejected line; WriteRdpFile goes the other way. ServerFromRdpFile turns
 * settings into a new server node with defaults for whatever is unset, and RdpFileFromServer reads
 * a node back, keeping only members of the right JSON type.
 */
#include "uRdpFile.h"

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uDocument.h"
#include "uTranslate.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace {

// Gives this file's tr() calls the translation context RdpFile.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(RdpFile)
};

// ServerFromRdpFile uses these when the file sets no width, height or depth, or sets a depth it
// does not accept.
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;
constexpr int kDefaultColorDepth = 24;

// Bytes 'f', 0, 'u', 0 carry no mark and have a NUL second byte, so they decode as UTF-16LE. An
// empty array falls through to UTF-8 and gives an empty string.
QString decoded(const QByteArray &content)
{
    // By the byte-order mark, which the decoder drops.
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(content)) {
        QStringDecoder decoder(*marked);
        return decoder(content);
    }
    // Without a mark: UTF-16LE when the second byte is NUL (ASCII text in UTF-16), else UTF-8.
    if (content.size() >= 2 && content[0] != '\0' && content[1] == '\0') {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        return decoder(content);
    }
    return QString::fromUtf8(content);
}

// A field of the file, by its name in lower case.
enum class TField {
    FullAddress,
    ServerPort,
    UserName,
    Domain,
    ScreenModeId,
    DesktopWidth,
    DesktopHeight,
    SessionBpp,
    RedirectDrives,
    RedirectPrinters,
    RedirectComPorts,
    RedirectSmartCards,
    RedirectClipboard,
    AudioMode,
    AdministrativeSession,
    DynamicResolution,
};

// One row of kFields: the lower-case name, the field it sets, and the type letter a line must
// carry; a line with another letter is reported, not applied.
struct TFieldName
{
    const char *name;
    TField field;
    QChar type;
};

// Names absent here are passed over without a problem. No row has type b, so a b line with a
// listed name is always reported as a type problem.
const TFieldName kFields[] = {
    {"full address", TField::FullAddress, u's'},
    {"server port", TField::ServerPort, u'i'},
    {"username", TField::UserName, u's'},
    {"domain", TField::Domain, u's'},
    {"screen mode id", TField::ScreenModeId, u'i'},
    {"desktopwidth", TField::DesktopWidth, u'i'},
    {"desktopheight", TField::DesktopHeight, u'i'},
    {"session bpp", TField::SessionBpp, u'i'},
    {"redirectdrives", TField::RedirectDrives, u'i'},
    {"redirectprinters", TField::RedirectPrinters, u'i'},
    {"redirectcomports", TField::RedirectComPorts, u'i'},
    {"redirectsmartcards", TField::RedirectSmartCards, u'i'},
    {"redirectclipboard", TField::RedirectClipboard, u'i'},
    {"audiomode", TField::AudioMode, u'i'},
    {"administrative session", TField::AdministrativeSession, u'i'},
    {"dynamic resolution", TField::DynamicResolution, u'i'},
};

// Linear, case-insensitive search; the returned pointer points into the static table, so it stays
// valid.
const TFieldName *fieldNamed(const QString &name)
{
    for (const TFieldName &field : kFields) {
        if (name.compare(QLatin1String(field.name), Qt::CaseInsensitive) == 0)
            return &field;
    }
    return nullptr;
}

// Reading rejects user and domain values with control characters rather than stripping them, so
// the line is reported.
bool hasControlCharacters(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Applies one known field; a problem text (without the line) when the value does not fit.
QString applyField(TField field, const QString &value, TRdpFileSettings &s)
{
    // The address may carry its own port: "srv:3390" sets Host srv and Port 3390, while "srv"
    // leaves Port as it was.
    if (field == TField::FullAddress) {
        const std::optional<THostPort> address = ParseHostPort(value);
        if (!address)
            return Tr::tr("地址无效");
        s.Host = address->Host;
        if (address->Port)
            s.Port = address->Port;
        return {};
    }
    if (field == TField::UserName || field == TField::Domain) {
        if (hasControlCharacters(value))
            return Tr::tr("含有控制字符");
        (field == TField::UserName ? s.UserName : s.Domain) = value;
        return {};
    }
    // Every field not handled above is an integer, so a non-numeric value is rejected here before
    // any field-specific check.
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    if (!isNumber)
        return Tr::tr("值不是整数");
    // Shared check for the on/off fields: only 0 and 1 are accepted; any other number leaves the
    // target unset and returns the problem.
    const auto flag = [number](std::optional<bool> &target) {
        if (number != 0 && number != 1)
            return Tr::tr("值应是 0 或 1");
        target = number == 1;
        return QString();
    };
    switch (field) {
    case TField::ServerPort:
        if (number < 1 || number > 65535)
            return Tr::tr("端口应在 1 到 65535 之间");
        // In either order the address port wins: "server port" 3390 followed by "full address"
        // srv:4000 ends at 4000 because the address overwrites; with the address first, this line
        // is skipped.
        if (s.Port == 0)
            s.Port = number; // a port in the address wins
        return {};
    // Screen mode, size and depth are stored unchecked; ServerFromRdpFile later decides what to do
    // with them.
    case TField::ScreenModeId:
        s.ScreenModeId = number;
        return {};
    case TField::DesktopWidth:
        s.DesktopWidth = number;
        return {};
    case TField::DesktopHeight:
        s.DesktopHeight = number;
        return {};
    case TField::SessionBpp:
        s.SessionBpp = number;
        return {};
    case TField::AudioMode:
        if (number < 0 || number > 2)
            return Tr::tr("值应是 0、1 或 2");
        s.AudioMode = number;
        return {};
    case TField::RedirectDrives:
        return flag(s.RedirectDrives);
    case TField::RedirectPrinters:
        return flag(s.RedirectPrinters);
    case TField::RedirectComPorts:
        return flag(s.RedirectComPorts);
    case TField::RedirectSmartCards:
        return flag(s.RedirectSmartCards);
    case TField::RedirectClipboard:
        return flag(s.RedirectClipboard);
    case TField::AdministrativeSession:
        return flag(s.AdministrativeSession);
    case TField::DynamicResolution:
        return flag(s.DynamicResolution);
    // Fields handled before the switch never get here.
    default:
        return {};
    }
}

// A server port (1 to 65535), or 0.
int portOf(const TJsonNode &server)
{
    // Out-of-range stored ports come back as 0, which WriteRdpFile takes as no port and leaves
    // out.
    const qint64 port = server.intOf(DocKey::Port);
    return port >= 1 && port <= 65535 ? int(port) : 0;
}

// CR and LF are control characters, so stripping them keeps each written value on its own line.
QString withoutControlCharacters(QString text)
{
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text;
}

} // namespace

std::optional<THostPort> ParseHostPort(const QString &text)
{
    // Only the outer blanks are cut; a blank inside the host rejects it below.
    const QString trimmed = text.trimmed();
    THostPort result;
    QString portText;
    // "[fe80::1]:3390" gives Host fe80::1 and port text 3390. Anything after the closing bracket
    // other than ":port" is rejected.
    if (trimmed.startsWith(QLatin1Char('['))) {
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        result.Host = trimmed.mid(1, close - 1);
        const QString rest = trimmed.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            portText = rest.mid(1);
        }
    } else if (trimmed.count(QLatin1Char(':')) == 1) {
        result.Host = trimmed.section(QLatin1Char(':'), 0, 0);
        portText = trimmed.section(QLatin1Char(':'), 1);
    } else {
        result.Host = trimmed; // a name, an IPv4 address or a bare IPv6 address
    }
    if (result.Host.isEmpty() || result.Host.size() > 255)
        return std::nullopt;
    for (QChar c : std::as_const(result.Host)) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'/' || c == u'@' || c == u'[' || c == u']')
            return std::nullopt;
    }
    // portText stays null when no port part was split off, so Port keeps 0.
    if (!portText.isNull()) {
        bool isNumber = false;
        const int port = portText.toInt(&isNumber);
        // The plus check rejects "+3390", which toInt would otherwise accept.
        if (!isNumber || port < 1 || port > 65535 || portText.startsWith(QLatin1Char('+')))
            return std::nullopt;
        result.Port = port;
    }
    return result;
}

TRdpFileRead ReadRdpFile(const QByteArray &content)
{
    TRdpFileRead read;
    // Splitting at LF and trimming each line also drops the CR of CR LF endings. Line numbers
    // count blank lines too, so they match the file.
    const QStringList lines = decoded(content).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const int number = i + 1;
        // Only the first two colons split the line, so the value keeps any later ones, as an IPv6
        // address needs.
        const qsizetype first = line.indexOf(QLatin1Char(':'));
        const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(':'), first + 1);
        // With no colon, left(-1) gives the whole line, so even a malformed line that mentions a
        // password is skipped before it could be reported.
        const QString name = line.left(first).trimmed();
        // Whatever form a stored password takes, it stays out of the program and its messages.
        if (name.contains(QLatin1String("password"), Qt::CaseInsensitive))
            continue;
        if (second < 0) {
            read.Problems << Tr::tr("第 %1 行不是“名称:类型:值”的形式").arg(number);
            continue;
        }
        // The type is compared in lower case; the message shows at most eight characters of it.
        const QString type = line.mid(first + 1, second - first - 1).trimmed().toLower();
        if (type != QLatin1String("s") && type != QLatin1String("i") && type != QLatin1String("b")) {
            read.Problems << Tr::tr("第 %1 行的类型“%2”未知（应是 s、i 或 b）").arg(number).arg(type.left(8));
            continue;
        }
        const TFieldName *field = fieldNamed(name);
        // An unknown name with a valid type is skipped silently.
        if (!field)
            continue;
        if (type != field->type) {
            read.Problems
                << Tr::tr("第 %1 行：%2 的类型应是 %3").arg(number).arg(QLatin1String(field->name), field->type);
            continue;
        }
        if (const QString problem = applyField(field->field, line.mid(second + 1), read.Settings); !problem.isEmpty())
            read.Problems << Tr::tr("第 %1 行（%2）：%3").arg(number).arg(QLatin1String(field->name), problem);
    }
    return read;
}

QByteArray WriteRdpFile(const TRdpFileSettings &s)
{
    QStringList lines;
    // "full address" and "username" are written even when empty; "domain" only when set.
    const auto text = [&lines](const char *name, const QString &value) {
        lines << QStringLiteral("%1:s:%2").arg(QLatin1String(name), withoutControlCharacters(value));
    };
    const auto number = [&lines](const char *name, std::optional<int> value) {
        if (value)
            lines << QStringLiteral("%1:i:%2").arg(QLatin1String(name)).arg(*value);
    };
    // Flags are written as type i lines with 0 or 1, the type kFields expects when reading them
    // back.
    const auto flag = [&number](const char *name, std::optional<bool> value) {
        if (value)
            number(name, *value ? 1 : 0);
    };
    // A host holding a colon is an IPv6 address and gets brackets, so ParseHostPort reads it back
    // as one host and not as host:port.
    text("full address", s.Host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(s.Host) : s.Host);
    if (s.Port)
        number("server port", s.Port);
    text("username", s.UserName);
    if (!s.Domain.isEmpty())
        text("domain", s.Domain);
    number("screen mode id", s.ScreenModeId);
    number("desktopwidth", s.DesktopWidth);
    number("desktopheight", s.DesktopHeight);
    number("session bpp", s.SessionBpp);
    flag("redirectdrives", s.RedirectDrives);
    flag("redirectprinters", s.RedirectPrinters);
    flag("redirectcomports", s.RedirectComPorts);
    flag("redirectsmartcards", s.RedirectSmartCards);
    flag("redirectclipboard", s.RedirectClipboard);
    number("audiomode", s.AudioMode);
    flag("administrative session", s.AdministrativeSession);
    flag("dynamic resolution", s.DynamicResolution);
    // CR LF follows every line, including the last. FF FE is the UTF-16LE byte-order mark that
    // decoded() recognises.
    const QString joined = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray bytes("\xFF\xFE");
    QStringEncoder encoder(QStringConverter::Utf16LE);
    bytes += encoder(joined);
    return bytes;
}

std::unique_ptr<TJsonNode> ServerFromRdpFile(const TRdpFileSettings &s, const QString &title)
{
    auto server = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    // Each call makes a fresh key, so importing the same file twice gives two separate items.
    server->setStringOf(DocKey::Key, NewGuid());
    server->setIntOf(DocKey::Type, int(ItemType::Server));
    server->setStringOf(DocKey::Title, title.isEmpty() ? s.Host : title);
    server->setStringOf(DocKey::Server, s.Host);
    server->setIntOf(DocKey::Port, s.Port ? s.Port : 3389);
    server->setStringOf(DocKey::User, s.UserName);
    server->setStringOf(DocKey::Password, QString());
    server->setStringOf(DocKey::Domain, s.Domain);
    server->setIntOf(DocKey::Width, s.DesktopWidth.value_or(kDefaultWidth));
    server->setIntOf(DocKey::Height, s.DesktopHeight.value_or(kDefaultHeight));
    // Only mode 2 means full screen; an unset or any other mode id gives a window.
    server->setBoolOf(DocKey::FullScreen, s.ScreenModeId == 2);
    const int depth = s.SessionBpp.value_or(kDefaultColorDepth);
    // A file depth of 30 is not in this set and becomes 24; an unset depth is also 24.
    const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    server->setIntOf(DocKey::ColorDepth, knownDepth ? depth : kDefaultColorDepth);
    server->setStringOf(DocKey::Description, QString());
    // Data is a JSON null member. The password is always stored empty.
    server->add(TJsonNode::Type::Null, DocKey::Data);
    server->setBoolOf(DocKey::Connected, false);
    // These four members are always written, false when the file is silent. The ones below are set
    // only when the file gave them.
    server->setBoolOf(DocKey::DiskDevices, s.RedirectDrives.value_or(false));
    server->setBoolOf(DocKey::Printers, s.RedirectPrinters.value_or(false));
    server->setBoolOf(DocKey::SmartCards, s.RedirectSmartCards.value_or(false));
    server->setBoolOf(DocKey::SerialPorts, s.RedirectComPorts.value_or(false));
    if (s.RedirectClipboard)
        server->setBoolOf(DocKey::Clipboard, *s.RedirectClipboard);
    if (s.AudioMode)
        server->setIntOf(DocKey::AudioRedirectionMode, *s.AudioMode);
    if (s.AdministrativeSession)
        server->setBoolOf(DocKey::UseAdmin, *s.AdministrativeSession);
    if (s.DynamicResolution)
        server->setBoolOf(DocKey::FitWindow, *s.DynamicResolution);
    return server;
}

TRdpFileSettings RdpFileFromServer(const TJsonNode &server)
{
    TRdpFileSettings s;
    s.Host = server.stringOf(DocKey::Server).trimmed();
    s.Port = portOf(server);
    s.UserName = server.stringOf(DocKey::User).trimmed();
    s.Domain = server.stringOf(DocKey::Domain).trimmed();
    // ScreenModeId is always set here, so an exported file always carries "screen mode id".
    s.ScreenModeId = server.boolOf(DocKey::FullScreen) ? 2 : 1;
    // Only Integer members count. A missing or differently typed member leaves the setting unset,
    // and WriteRdpFile then leaves its line out; the flag lambda works the same way for Bool.
    const auto number = [&server](const QString &key) -> std::optional<int> {
        const TJsonNode *node = server.find(key);
        if (!node || (node->type() != TJsonNode::Type::Integer))
            return std::nullopt;
        return int(node->toInt());
    };
    const auto flag = [&server](const QString &key) -> std::optional<bool> {
        const TJsonNode *node = server.find(key);
        if (!node || node->type() != TJsonNode::Type::Bool)
            return std::nullopt;
        return node->toBool();
    };
    s.DesktopWidth = number(DocKey::Width);
    s.DesktopHeight = number(DocKey::Height);
    s.SessionBpp = number(DocKey::ColorDepth);
    s.RedirectDrives = flag(DocKey::DiskDevices);
    s.RedirectPrinters = flag(DocKey::Printers);
    s.RedirectComPorts = flag(DocKey::SerialPorts);
    s.RedirectSmartCards = flag(DocKey::SmartCards);
    s.RedirectClipboard = flag(DocKey::Clipboard);
    s.AudioMode = number(DocKey::AudioRedirectionMode);
    s.AdministrativeSession = flag(DocKey::UseAdmin);
    s.DynamicResolution = flag(DocKey::FitWindow);
    return s;
}
