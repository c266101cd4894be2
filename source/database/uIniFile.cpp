#include "uIniFile.h"

#include "uCodePage.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

#include <ini.h>

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

// libinih, as Debian builds it, reads at most 199 bytes of a line at a time and parses the
// rest as a line of its own, which could open a section or add a key. Longer lines are cut
// here, on a character boundary, before the parser sees them.
constexpr qsizetype kMaxLineBytes = 198;

QString DecodeText(const QByteArray &content)
{
    const auto startsWith = [&](const char *bom) { return content.startsWith(bom); };
    if (startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(content.sliced(3));
    if (startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(content.sliced(2));
    if (startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(content.sliced(2));
    return FromAnsi(content);
}

QByteArray CutUtf8(QByteArray line)
{
    if (line.size() <= kMaxLineBytes)
        return line;
    qsizetype end = kMaxLineBytes;
    while (end > 0 && (static_cast<unsigned char>(line.at(end)) & 0xC0) == 0x80)
        --end; // do not split a multi-byte character
    line.truncate(end);
    return line;
}

std::string Utf8(const QString &text) { return text.toStdString(); }

// Section and key names compare without regard to ASCII case, as in the Windows reader.
std::string Folded(std::string name)
{
    for (char &c : name) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return name;
}

std::string ValueKey(const std::string &section, const std::string &key) { return Folded(section) + '=' + Folded(key); }

} // namespace

struct TIniValues
{
    std::unordered_map<std::string, std::string> Values; // by ValueKey
    std::unordered_set<std::string> Sections;            // folded names of sections with a key

    // The parser's callback for each key: the first value of a key counts, as in the Windows reader.
    static int Keep(void *user, const char *section, const char *key, const char *value)
    {
        auto *self = static_cast<TIniValues *>(user);
        self->Values.try_emplace(ValueKey(section, key), value ? value : "");
        self->Sections.insert(Folded(section));
        return 1;
    }
};

TIniFile::TIniFile(const QByteArray &content, const QString &fileName)
    : FFileName(fileName)
{
    // The parser would take an indented line for the continuation of the value above it;
    // the Windows reader takes it for a line of its own, so the indent goes.
    const QString text = DecodeText(content);
    // The parser reads a C string: it would end at a NUL, and every section after it vanish.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) {
        const qsizetype line = QStringView(text).first(nul).count(u'\n') + 1;
        throw std::runtime_error(QCoreApplication::translate("TIniFile", "%1 第 %2 行含有 NUL 字符，文件可能已损坏")
                                     .arg(fileName.isEmpty() ? QStringLiteral("INI") : fileName)
                                     .arg(line)
                                     .toStdString());
    }
    QByteArray buffer;
    buffer.reserve(content.size() * 3 / 2 + 16);
    for (QStringView line : QStringView(text).tokenize(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            if (close > 0) {
                const QString name = line.sliced(1, close - 1).toString();
                if (!FSectionNames.contains(name, Qt::CaseInsensitive))
                    FSectionNames.append(name);
            }
        }
        buffer += CutUtf8(line.toUtf8());
        buffer += '\n';
    }
    FValues = std::make_unique<TIniValues>();
    // The parser stops at nothing but the end of the text; its complaints about a line are the
    // Windows reader's silence: that line is skipped.
    ini_parse_string(buffer.constData(), &TIniValues::Keep, FValues.get());
}

TIniFile TIniFile::FromFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return TIniFile(QByteArray(), path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read " + Utf8(path) + ": " + Utf8(file.errorString()));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read " + Utf8(path) + ": " + Utf8(file.errorString()));
    return TIniFile(content, path);
}

TIniFile::~TIniFile() = default;
TIniFile::TIniFile(TIniFile &&) noexcept = default;
TIniFile &TIniFile::operator=(TIniFile &&) noexcept = default;

bool TIniFile::SectionExists(const QString &section) const
{
    return FValues->Sections.count(Folded(Utf8(section))) > 0;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const auto found = FValues->Values.find(ValueKey(Utf8(section), Utf8(key)));
    if (found == FValues->Values.end())
        return defaultValue;
    QString value = QString::fromStdString(found->second);
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
        value = value.sliced(1, value.size() - 2);
    return value;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    QString text = ReadString(section, key).trimmed();
    int base = 10;
    if (text.startsWith(u'$')) {
        text.remove(0, 1);
        base = 16;
    } else if (text.size() > 2 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text.remove(0, 2);
        base = 16;
    }
    bool ok = false;
    const int value = text.toInt(&ok, base);
    return ok ? value : defaultValue;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}
