#include "uEncrypt.h"

#include "uCodePage.h"

#include <nettle/des.h>

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
constexpr qsizetype kBlockSize = DES_BLOCK_SIZE;
static_assert(DES_KEY_SIZE == 8 && DES_BLOCK_SIZE == 8);

// Value of a hex digit, or -1.
constexpr int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Value of one or two hex digits, or -1 when any of them is not one.
int HexValue(QStringView digits)
{
    if (digits.isEmpty())
        return -1;
    int value = 0;
    for (QChar c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// Values of the hex digit bytes; -1 for every other byte.
constexpr std::array<qint8, 256> kHexDigitValues = [] {
    std::array<qint8, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[c] = qint8(HexDigit(QChar(char16_t(c))));
    return values;
}();

// The byte that the pair of hex digits at pairs[index] stands for: a lone last digit is a pair
// of its own, and a pair with anything but hex digits in it gives 0.
quint8 HexPairValue(QByteArrayView pairs, qsizetype index)
{
    const qsizetype at = 2 * index;
    if (at >= pairs.size())
        return 0; // no digits at all still make one byte
    const int high = kHexDigitValues[quint8(pairs[at])];
    if (at + 1 == pairs.size())
        return quint8(qMax(0, high));
    const int low = kHexDigitValues[quint8(pairs[at + 1])];
    return high < 0 || low < 0 ? 0 : quint8(high * 16 + low);
}

void AppendHex(QString &out, quint8 byte)
{
    out += QLatin1Char(kUpperHexDigits[byte >> 4]);
    out += QLatin1Char(kUpperHexDigits[byte & 0x0F]);
}

class TDesContext
{
public:
    explicit TDesContext(const TDesKey &key)
    {
        // des_set_key ignores the parity bits; its result only reports a weak key, whose
        // schedule it has set up all the same.
        des_set_key(&FCtx, key.data());
    }
    TDesContext(const TDesContext &) = delete;
    TDesContext &operator=(const TDesContext &) = delete;

    des_ctx *get() { return &FCtx; }

private:
    des_ctx FCtx;
};

void CheckBlocks(const QByteArray &blocks)
{
    if (blocks.size() % kBlockSize != 0)
        throw std::invalid_argument("DES input of " + std::to_string(blocks.size())
                                    + " bytes is not a whole number of 8-byte blocks");
}

TDesKey CipherKey(const QString &key) { return FoldKey(key.isEmpty() ? QString::fromLatin1(kDefaultCipherKey) : key); }

// Pads with zero bytes to whole blocks; nothing at all still makes one block.
void PadToBlocks(QByteArray &bytes)
{
    const qsizetype blocks = qMax<qsizetype>(1, (bytes.size() + kBlockSize - 1) / kBlockSize);
    bytes.append(blocks * kBlockSize - bytes.size(), '\0');
}

// Blocks a part of a large text is cut into whole multiples of.
constexpr qsizetype kStretchBlocks = 4096;

void DesEncryptInPlace(const TDesKey &key, uchar *data, qsizetype blocks)
{
    TDesContext ctx(key);
    des_encrypt(ctx.get(), size_t(blocks * kBlockSize), data, data);
}

void WriteUpperHex(const uchar *bytes, qsizetype count, char *hex)
{
    for (qsizetype i = 0; i < count; ++i) {
        *hex++ = kUpperHexDigits[bytes[i] >> 4];
        *hex++ = kUpperHexDigits[bytes[i] & 0x0F];
    }
}

// Enciphers blocks in place and writes their hex digits to hex, a stretch at a time so that
// the bytes are still in the cache when their digits are written.
void EncipherToHex(const TDesKey &key, uchar *blocks, qsizetype count, char *hex)
{
    for (qsizetype done = 0; done < count; done += kStretchBlocks) {
        const qsizetype n = qMin(kStretchBlocks, count - done);
        DesEncryptInPlace(key, blocks + done * kBlockSize, n);
        WriteUpperHex(blocks + done * kBlockSize, n * kBlockSize, hex + 2 * done * kBlockSize);
    }
}

// Runs work(0) .. work(parts - 1), each but the first on a thread of its own, and waits for
// them; a part whose thread cannot be started runs here.
void RunParts(qsizetype parts, const std::function<void(qsizetype)> &work)
{
    std::vector<std::jthread> helpers;
    for (qsizetype part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back(work, part);
        } catch (const std::system_error &) {
            work(part);
        }
    }
    work(0);
}

// Large texts are enciphered and deciphered on all processors: electronic-codebook blocks are
// independent.
qsizetype PartsFor(qsizetype blocks)
{
    constexpr qsizetype kMinBlocksPerPart = 16 * 1024;
    const qsizetype processors = std::clamp<qsizetype>(std::thread::hardware_concurrency(), 1, 8);
    return std::clamp<qsizetype>(blocks / kMinBlocksPerPart, 1, processors);
}

} // namespace

QString EncodePassword(const QString &text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto low = static_cast<quint8>(text.at(i).unicode() & 0xFF);
        AppendHex(out, low ^ kPasswordTable[i % kPasswordTable.size()]);
    }
    return out;
}

QString DecodePassword(const QString &hex)
{
    const qsizetype pairs = hex.size() / 2;
    QString out;
    out.reserve(pairs);
    for (qsizetype k = 0; k < pairs; ++k) {
        const int value = HexValue(QStringView(hex).mid(2 * k, 2));
        if (value < 0)
            throw std::runtime_error("Stored password of " + std::to_string(hex.size())
                                     + " characters is not hexadecimal text (characters " + std::to_string(2 * k + 1)
                                     + " and " + std::to_string(2 * k + 2) + ")");
        out += QChar(char16_t(value ^ kPasswordTable[k % kPasswordTable.size()]));
    }
    return out;
}

std::array<quint8, 8> FoldKey(const QString &key)
{
    TDesKey folded{};
    const QByteArray bytes = ToAnsi(key);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        quint8 &k = folded[(i + 1) % folded.size()];
        k = static_cast<quint8>(k + static_cast<quint8>(bytes.at(i)));
    }
    return folded;
}

QByteArray DesEcbEncrypt(const TDesKey &key, QByteArray blocks)
{
    CheckBlocks(blocks);
    DesEncryptInPlace(key, reinterpret_cast<uchar *>(blocks.data()), blocks.size() / kBlockSize);
    return blocks;
}

QByteArray DesEcbDecrypt(const TDesKey &key, QByteArray blocks)
{
    CheckBlocks(blocks);
    TDesContext ctx(key);
    auto *data = reinterpret_cast<uint8_t *>(blocks.data());
    des_decrypt(ctx.get(), size_t(blocks.size()), data, data);
    return blocks;
}

QString EncryptText(const QString &text, const QString &key) { return EncryptAnsiText(ToAnsi(text), key); }

QString EncryptAnsiText(QByteArray bytes, const QString &key)
{
    return QString::fromLatin1(EncryptAnsiTextHex(std::move(bytes), key));
}

QByteArray EncryptAnsiTextHex(QByteArray bytes, const QString &key)
{
    PadToBlocks(bytes);
    const TDesKey desKey = CipherKey(key);
    const qsizetype blocks = bytes.size() / kBlockSize;
    QByteArray hex(bytes.size() * 2, Qt::Uninitialized);
    // Both detached here, before any thread writes to them.
    auto *data = reinterpret_cast<uchar *>(bytes.data());
    char *digits = hex.data();
    const qsizetype parts = PartsFor(blocks);
    // Each part but the last a whole number of stretches.
    const qsizetype perPart = (blocks / parts + kStretchBlocks - 1) / kStretchBlocks * kStretchBlocks;
    RunParts(parts, [&](qsizetype part) {
        const qsizetype first = qMin(blocks, part * perPart);
        const qsizetype count = qMin(blocks - first, perPart);
        EncipherToHex(desKey, data + first * kBlockSize, count, digits + 2 * first * kBlockSize);
    });
    return hex;
}

QString DecryptText(const QString &hex, const QString &key)
{
    try {
        // A character outside Latin-1 becomes '?', which is no hex digit either.
        return FromAnsi(DecryptHexToAnsi(hex.toLatin1(), key));
    } catch (const std::exception &) {
        return {};
    }
}

QByteArray DecryptHexToAnsi(QByteArrayView hex, const QString &key)
{
    // Pairs from the start; a lone last character is a pair of its own, and even an empty text
    // gives one byte. A pair that is not hex (a line break, say) gives 0.
    const qsizetype count = qMax<qsizetype>(1, (hex.size() + 1) / 2);
    const qsizetype blocks = (count + kBlockSize - 1) / kBlockSize;
    QByteArray plain(blocks * kBlockSize, '\0');
    auto *data = reinterpret_cast<uchar *>(plain.data()); // detached here, before any thread writes
    const TDesKey desKey = CipherKey(key);
    const qsizetype parts = PartsFor(blocks);
    const qsizetype perPart = (blocks + parts - 1) / parts;
    RunParts(parts, [&](qsizetype part) {
        const qsizetype first = qMin(blocks, part * perPart);
        const qsizetype partBlocks = qMin(blocks - first, perPart);
        const qsizetype end = qMin(count, (first + partBlocks) * kBlockSize);
        for (qsizetype k = first * kBlockSize; k < end; ++k)
            data[k] = HexPairValue(hex, k);
        TDesContext ctx(desKey);
        des_decrypt(ctx.get(), size_t(partBlocks * kBlockSize), data + first * kBlockSize, data + first * kBlockSize);
    });
    const qsizetype end = plain.indexOf('\0');
    if (end >= 0)
        plain.truncate(end);
    return plain;
}
