#include "uCodePage.h"

#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>
#include <string>

namespace {

constexpr char kDefaultCodePage[] = "CP936";
constexpr char kUtf8[] = "UTF-8";

QMutex g_codePageLock;
QByteArray g_codePage = kDefaultCodePage;

// One iconv descriptor per conversion: descriptors carry shift state and must not be
// shared between threads.
class TIconv
{
public:
    TIconv(const QByteArray &to, const QByteArray &from)
        : FCd(iconv_open(to.constData(), from.constData()))
    {}
    ~TIconv()
    {
        if (valid())
            iconv_close(FCd);
    }
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;

    bool valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return FCd; }

private:
    iconv_t FCd;
};

[[noreturn]] void ThrowUnknownCodePage(const QByteArray &name)
{
    throw std::runtime_error("Unknown ANSI code page \"" + name.toStdString()
                             + "\": expected a character set name that iconv knows, such as CP936");
}

// Length of the UTF-8 sequence that starts with lead byte c (1 for a stray byte).
int Utf8SequenceLength(unsigned char c)
{
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    if (c >= 0xE0)
        return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2)
        return 2;
    return 1;
}

enum class TBadInput { Utf8Sequence, SingleByte };

// Runs the whole input through cd and appends the result to out. On input that cannot be
// converted the replacement bytes are written instead, the offending character (a whole UTF-8
// sequence, or one byte of code page input) is skipped and *replaced (when given) is set.
// Returns how many of the bytes appended came from returning to the initial state at the end.
qsizetype AppendConverted(iconv_t cd, QByteArrayView input, QByteArrayView replacement, TBadInput badInput,
                          QByteArray &out, bool *replaced = nullptr)
{
    qsizetype written = out.size();
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = size_t(input.size());

    const auto ensureRoom = [&](qsizetype need) {
        if (out.size() - written < need)
            out.resize(written + qMax(need, qsizetype(inLeft) * 2 + 16));
    };

    bool flushing = false;
    qsizetype writtenBeforeFlush = 0;
    for (;;) {
        ensureRoom(16);
        char *dst = out.data() + written;
        size_t outLeft = size_t(out.size() - written);
        const size_t rc =
            flushing ? iconv(cd, nullptr, nullptr, &dst, &outLeft) : iconv(cd, &in, &inLeft, &dst, &outLeft);
        const int error = errno;
        written = dst - out.constData();
        if (rc != size_t(-1)) {
            if (flushing)
                break;
            flushing = true;
            writtenBeforeFlush = written;
            continue;
        }
        if (error == E2BIG) {
            out.resize(written + 2 * (out.size() - written));
            continue;
        }
        if (flushing)
            break;
        // EILSEQ (cannot be converted) or EINVAL (incomplete sequence at the end).
        if (replaced)
            *replaced = true;
        ensureRoom(replacement.size());
        memcpy(out.data() + written, replacement.constData(), size_t(replacement.size()));
        written += replacement.size();
        if (error == EINVAL && badInput == TBadInput::SingleByte) {
            inLeft = 0;
            continue;
        }
        size_t skip =
            badInput == TBadInput::Utf8Sequence ? size_t(Utf8SequenceLength(static_cast<unsigned char>(*in))) : 1;
        skip = qMin(skip, inLeft);
        in += skip;
        inLeft -= skip;
    }
    out.truncate(written);
    return written - writtenBeforeFlush;
}

QByteArray Convert(iconv_t cd, QByteArrayView input, QByteArrayView replacement, TBadInput badInput,
                   bool *replaced = nullptr)
{
    QByteArray out;
    AppendConverted(cd, input, replacement, badInput, out, replaced);
    return out;
}

// The tag characters U+E0000..U+E007F: glibc's iconv drops them without an error, so they
// are replaced here like any other character the code page lacks.
bool IsTagCharacter(char32_t c) { return c >= 0xE0000 && c <= 0xE007F; }

QString WithoutTagCharacters(const QString &text, bool *replaced)
{
    // Tag characters are surrogate pairs whose high half is U+DB40.
    if (!text.contains(QChar(0xDB40)))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
            && IsTagCharacter(QChar::surrogateToUcs4(c, text.at(i + 1)))) {
            out += QLatin1Char('?');
            ++i;
            if (replaced)
                *replaced = true;
            continue;
        }
        out += c;
    }
    return out;
}

// The same for UTF-8 text: a tag character is F3 A0 80 xx or F3 A0 81 xx.
QByteArray Utf8WithoutTagCharacters(QByteArrayView utf8, bool *replaced)
{
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const QByteArrayView rest = utf8.sliced(i);
        if (rest.size() >= 4 && (rest.startsWith("\xF3\xA0\x80") || rest.startsWith("\xF3\xA0\x81"))) {
            out += '?';
            i += 3;
            if (replaced)
                *replaced = true;
            continue;
        }
        out += utf8[i];
    }
    return out;
}

QByteArray ToCodePageReplacing(const QString &text, const QByteArray &iconvName, bool *replaced)
{
    if (text.isEmpty())
        return {};
    TIconv cd(iconvName, kUtf8);
    if (!cd.valid())
        ThrowUnknownCodePage(iconvName);
    return Convert(cd.handle(), WithoutTagCharacters(text, replaced).toUtf8(), QByteArrayLiteral("?"),
                   TBadInput::Utf8Sequence, replaced);
}

// Whether cd writes every ASCII character as that same byte and adds nothing before or after.
bool KeepsAscii(iconv_t cd)
{
    char ascii[128];
    for (int c = 0; c < 128; ++c)
        ascii[c] = char(c);
    const QByteArrayView all(ascii, sizeof ascii);
    bool replaced = false;
    return Convert(cd, all, "?", TBadInput::Utf8Sequence, &replaced) == all && !replaced;
}

// Appends one run of non-ASCII text converted from the initial state. False when the run leaves
// the code page in another state (a shift to leave, a character held back): then converting run
// by run could give other bytes than converting the whole text.
bool AppendRun(iconv_t cd, QByteArrayView run, QByteArray &out, bool *replaced)
{
    const bool mayHoldTags = run.indexOf("\xF3\xA0") >= 0;
    const QByteArray withoutTags = mayHoldTags ? Utf8WithoutTagCharacters(run, replaced) : QByteArray();
    const QByteArrayView text = mayHoldTags ? QByteArrayView(withoutTags) : run;
    return AppendConverted(cd, text, "?", TBadInput::Utf8Sequence, out, replaced) == 0;
}

// Where the run of ASCII bytes (or, with ascii false, of other bytes) that starts at from ends.
qsizetype EndOfRun(QByteArrayView utf8, qsizetype from, bool ascii)
{
    // Eight bytes at a time through ASCII, the bulk of the text.
    constexpr quint64 kHighBits = 0x8080808080808080ull;
    if (ascii) {
        for (quint64 word; from + 8 <= utf8.size(); from += 8) {
            memcpy(&word, utf8.data() + from, 8);
            if (word & kHighBits)
                break;
        }
    }
    while (from < utf8.size() && (uchar(utf8[from]) < 0x80) == ascii)
        ++from;
    return from;
}

// ASCII copied as it is, every other run through iconv; nullopt where the code page does not
// allow that.
std::optional<QByteArray> ToCodePageByRuns(QByteArrayView utf8, const QByteArray &iconvName, bool *replaced)
{
    TIconv cd(iconvName, kUtf8);
    if (!cd.valid())
        ThrowUnknownCodePage(iconvName);
    if (!KeepsAscii(cd.handle()))
        return std::nullopt;
    QByteArray out;
    out.reserve(utf8.size());
    qsizetype from = 0;
    while (from < utf8.size()) {
        const qsizetype asciiEnd = EndOfRun(utf8, from, true);
        out += utf8.sliced(from, asciiEnd - from);
        const qsizetype runEnd = EndOfRun(utf8, asciiEnd, false);
        if (runEnd > asciiEnd && !AppendRun(cd.handle(), utf8.sliced(asciiEnd, runEnd - asciiEnd), out, replaced))
            return std::nullopt;
        from = runEnd;
    }
    return out;
}

} // namespace

QByteArray AnsiCodePage()
{
    QMutexLocker lock(&g_codePageLock);
    return g_codePage;
}

void SetAnsiCodePage(const QByteArray &iconvName)
{
    // Suffixes such as "//TRANSLIT" would change what happens to unmappable characters.
    if (iconvName.isEmpty() || iconvName.contains('/'))
        ThrowUnknownCodePage(iconvName);
    if (!TIconv(iconvName, kUtf8).valid() || !TIconv(kUtf8, iconvName).valid())
        ThrowUnknownCodePage(iconvName);
    QMutexLocker lock(&g_codePageLock);
    g_codePage = iconvName;
}

QByteArray ToAnsi(const QString &text, bool *replaced)
{
    if (replaced)
        *replaced = false;
    return ToCodePageReplacing(text, AnsiCodePage(), replaced);
}

QByteArray Utf8ToAnsi(QByteArrayView utf8, bool *replaced)
{
    if (replaced)
        *replaced = false;
    const QByteArray codePage = AnsiCodePage();
    if (std::optional<QByteArray> bytes = ToCodePageByRuns(utf8, codePage, replaced))
        return std::move(*bytes);
    if (replaced)
        *replaced = false;
    return ToCodePageReplacing(QString::fromUtf8(utf8), codePage, replaced);
}

QString FromAnsi(const QByteArray &bytes) { return FromCodePage(bytes, AnsiCodePage()); }

std::optional<QByteArray> ToCodePage(const QString &text, const QByteArray &iconvName)
{
    bool replaced = false;
    QByteArray bytes = ToCodePageReplacing(text, iconvName, &replaced);
    if (replaced)
        return std::nullopt;
    return bytes;
}

QString FromCodePage(const QByteArray &bytes, const QByteArray &iconvName)
{
    if (bytes.isEmpty())
        return {};
    TIconv cd(kUtf8, iconvName);
    if (!cd.valid())
        ThrowUnknownCodePage(iconvName);
    return QString::fromUtf8(Convert(cd.handle(), bytes, QByteArrayLiteral("\xEF\xBF\xBD"), TBadInput::SingleByte));
}
