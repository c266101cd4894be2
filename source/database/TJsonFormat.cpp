// The formatter of the connection document: FormatJson in one go, and TJsonFormatJob a part at a
// time. Our own, so that the text is exactly what the program has always written (two spaces,
// CR LF, non-ASCII as is, numbers in the text they were read from).

#include "TJsonNode.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// ---------------------------------------------------------------- formatting

namespace {

// The letter after the backslash for each ASCII character JSON escapes ('u' for \u00XX), or 0.
constexpr std::array<char, 128> EscapeLetters()
{
    std::array<char, 128> letters{};
    for (int c = 0; c < 0x20; ++c)
        letters[c] = 'u';
    letters['"'] = '"';
    letters['\\'] = '\\';
    letters['\b'] = 'b';
    letters['\f'] = 'f';
    letters['\n'] = 'n';
    letters['\r'] = 'r';
    letters['\t'] = 't';
    return letters;
}
constexpr std::array<char, 128> kEscapeLetters = EscapeLetters();

} // namespace

// The formatted text, written through a pointer into room made ahead: appending byte by byte to
// a QByteArray checks its size and sharing on every byte. The containers being written are
// kept on a stack of their own, so that the writing can stop after any item and go on later.
// With a piece size, the text is written in pieces of about that size instead of one buffer
// that grows: growing a buffer of megabytes copies it over and maps it afresh all at once.
class TJsonFormatter
{
public:
    TJsonFormatter(const TJsonNode &root, qsizetype sizeHint, qsizetype pieceSize = 0)
        : FRoot(root)
        , FPieceSize(pieceSize)
    {
        FOut.resize(qMax<qsizetype>(pieceSize ? pieceSize : sizeHint, 256));
    }

    QByteArray take()
    {
        FOut.truncate(FUsed);
        return std::move(FOut);
    }
    QList<QByteArray> takePieces()
    {
        sealPiece();
        return std::move(FPieces);
    }
    qsizetype size() const { return FSealed + FUsed; }
    int depth() const { return FDepth; }

    // Writes until at least bytes more are written or the text is complete; true when it is.
    bool writeSome(qsizetype bytes)
    {
        const qsizetype stop = size() + bytes;
        if (!FStarted) {
            FStarted = true;
            write(FRoot, 0);
        }
        while (!FOpen.empty()) {
            if (size() >= stop)
                return false;
            TOpenContainer &open = FOpen.back();
            if (open.Next == open.Node->count()) {
                newline(open.Level);
                append(open.Node->isObject() ? '}' : ']');
                FOpen.pop_back();
                continue;
            }
            const TJsonNode &child = *open.Node->child(open.Next);
            if (open.Next++ > 0)
                append(',');
            newline(open.Level + 1);
            if (open.Node->isObject()) {
                writeString(child.name());
                append(": ");
            }
            write(child, open.Level + 1); // may add to FOpen: open is not used after it
        }
        return true;
    }

private:
    struct TOpenContainer
    {
        const TJsonNode *Node;
        int Level;
        int Next; // the child written next
    };

    void write(const TJsonNode &node, int level)
    {
        switch (node.type()) {
        case TJsonNode::Type::Null:
            append("null");
            break;
        case TJsonNode::Type::Bool:
            append(node.toBool() ? QByteArrayView("true") : QByteArrayView("false"));
            break;
        case TJsonNode::Type::Integer:
            if (const QString asRead = node.numberText(); !asRead.isEmpty())
                appendLatin1(asRead);
            else
                writeInteger(node.toInt());
            break;
        case TJsonNode::Type::Float:
            if (const QString asRead = node.numberText(); !asRead.isEmpty())
                appendLatin1(asRead);
            else
                writeFloat(node.toFloat());
            break;
        case TJsonNode::Type::String:
            writeString(node.toString());
            break;
        case TJsonNode::Type::Array:
        case TJsonNode::Type::Object:
            FDepth = std::max(FDepth, level + 1);
            append(node.isObject() ? '{' : '[');
            if (node.count() == 0)
                append(node.isObject() ? '}' : ']');
            else
                FOpen.push_back({&node, level, 0});
            break;
        }
    }

    // Room for at least bytes more; returns where they go.
    char *room(qsizetype bytes)
    {
        if (FOut.size() - FUsed < bytes) {
            if (FPieceSize) {
                sealPiece();
                FOut.resize(qMax(FPieceSize, bytes));
            } else {
                FOut.resize(qMax(FOut.size() * 2, FUsed + bytes));
            }
        }
        return FOut.data() + FUsed;
    }
    void sealPiece()
    {
        FOut.truncate(FUsed);
        FSealed += FUsed;
        FPieces << std::move(FOut);
        FOut = QByteArray();
        FUsed = 0;
    }
    void advanceTo(const char *end) { FUsed = end - FOut.constData(); }

    void append(QByteArrayView text)
    {
        char *p = room(text.size());
        memcpy(p, text.data(), size_t(text.size()));
        advanceTo(p + text.size());
    }
    void append(char c)
    {
        *room(1) = c;
        ++FUsed;
    }
    void appendLatin1(const QString &text)
    {
        char *p = room(text.size());
        for (QChar c : text)
            *p++ = char(c.unicode());
        advanceTo(p);
    }

    void newline(int level)
    {
        const qsizetype indent = qsizetype(level) * 2;
        char *p = room(2 + indent);
        *p++ = '\r';
        *p++ = '\n';
        memset(p, ' ', size_t(indent));
        advanceTo(p + indent);
    }

    void writeInteger(qint64 v)
    {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        append(QByteArrayView(buf, res.ptr - buf));
    }

    void writeFloat(double v)
    {
        if (!std::isfinite(v)) {
            append("null"); // JSON has no NaN or infinity
            return;
        }
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, v);
        QByteArrayView text(buf, res.ptr - buf);
        append(text);
        // Keep the value a float when read back.
        if (!text.contains('.') && !text.contains('e') && !text.contains('E'))
            append(".0");
    }

    // The text in UTF-8 between quotes, as QString::toUtf8 encodes it (a lone surrogate becomes
    // '?'), with the escapes JSON needs.
    void writeString(QStringView s)
    {
        // Six bytes is the most one UTF-16 unit becomes ("\u001f"); a pair becomes four.
        char *p = room(s.size() * 6 + 2);
        *p++ = '"';
        const char16_t *c = s.utf16();
        const char16_t *const end = c + s.size();
        while (c != end) {
            const char16_t u = *c++;
            if (u < 0x80)
                p = writeAscii(p, char(u));
            else if (u < 0x800)
                p = writeUtf8(p, u, 2);
            else if (!QChar::isSurrogate(u))
                p = writeUtf8(p, u, 3);
            else if (QChar::isHighSurrogate(u) && c != end && QChar::isLowSurrogate(*c))
                p = writeUtf8(p, QChar::surrogateToUcs4(u, *c++), 4);
            else
                *p++ = '?';
        }
        *p++ = '"';
        advanceTo(p);
    }

    static char *writeAscii(char *p, char c)
    {
        static const char hex[] = "0123456789abcdef";
        const char letter = kEscapeLetters[uchar(c)];
        if (!letter) {
            *p++ = c;
            return p;
        }
        *p++ = '\\';
        *p++ = letter;
        if (letter == 'u') {
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[uchar(c) >> 4];
            *p++ = hex[uchar(c) & 0xF];
        }
        return p;
    }

    // One code point of length bytes (2 to 4) in UTF-8.
    static char *writeUtf8(char *p, char32_t code, int length)
    {
        static constexpr uchar kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
        for (int i = length - 1; i > 0; --i) {
            p[i] = char(0x80 | (code & 0x3F));
            code >>= 6;
        }
        p[0] = char(kLead[length] | code);
        return p + length;
    }

    const TJsonNode &FRoot;
    const qsizetype FPieceSize;
    QList<QByteArray> FPieces;
    qsizetype FSealed = 0; // bytes in FPieces
    bool FStarted = false;
    std::vector<TOpenContainer> FOpen;
    int FDepth = 0;
    QByteArray FOut;
    qsizetype FUsed = 0;
};

QByteArray FormatJson(const TJsonNode &node, qsizetype sizeHint)
{
    // Room for the whole text ahead: growing a text of megabytes step by step copies it over.
    TJsonFormatter f(node, sizeHint);
    f.writeSome(std::numeric_limits<qsizetype>::max() / 2);
    return f.take();
}

TJsonFormatJob::TJsonFormatJob(const TJsonNode &node)
    : FFormatter(std::make_unique<TJsonFormatter>(node, 0, 1024 * 1024))
{}

TJsonFormatJob::~TJsonFormatJob() = default;

bool TJsonFormatJob::Step(qsizetype bytes) { return FFormatter->writeSome(bytes); }

qsizetype TJsonFormatJob::size() const { return FFormatter->size(); }

int TJsonFormatJob::depth() const { return FFormatter->depth(); }

QList<QByteArray> TJsonFormatJob::TakePieces() { return FFormatter->takePieces(); }
