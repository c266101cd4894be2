/*
 * Keeps secrets in libsodium's guarded memory. A TSecretBytes owns one sodium_malloc block and
 * releases it with sodium_free. TakeText encodes a QString straight into such a block as UTF-8 and
 * wipes the string; comparison uses sodium_memcmp. Each allocation first passes EnsureSodium.
 */
#include "uSecret.h"

#include <sodium.h>

#include <QChar>

#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

void EnsureSodium()
{
    // The first result is remembered, so after a failed start every later call throws again.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

TSecretBytes::TSecretBytes(std::size_t size)
{
    EnsureSodium();
    // One byte at least: sodium_malloc(0) may give no pointer at all.
    FData = static_cast<unsigned char *>(sodium_malloc(size > 0 ? size : 1));
    if (!FData)
        throw std::bad_alloc();
    FSize = size;
}

TSecretBytes TSecretBytes::Of(QByteArrayView bytes)
{
    TSecretBytes secret(std::size_t(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(secret.FData, bytes.data(), std::size_t(bytes.size()));
    return secret;
}

TSecretBytes TSecretBytes::TakeText(QString &text)
{
    // Encoded straight into guarded memory, without an ordinary buffer in between. UTF-8 takes
    // at most three bytes for each UTF-16 unit.
    TSecretBytes buffer(std::size_t(text.size()) * 3);
    std::size_t used = 0;
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone surrogate becomes U+FFFD, three bytes, which still fits the three reserved for
        // its unit.
        char32_t code = units[i];
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && QChar::isLowSurrogate(units[i + 1]))
            code = QChar::surrogateToUcs4(char16_t(code), units[++i]);
        else if (QChar::isSurrogate(code))
            code = 0xFFFD;
        unsigned char *out = buffer.FData + used;
        // U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29,
        // giving 0xA9.
        if (code < 0x80) {
            out[0] = static_cast<unsigned char>(code);
            used += 1;
        } else if (code < 0x800) {
            out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
            out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            used += 2;
        } else if (code < 0x10000) {
            out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
            out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            used += 3;
        } else {
            // Two UTF-16 units gave room for six bytes.
            out[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
            out[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            used += 4;
        }
    }
    // The text is wiped before the copy, so it is already cleared if the copy fails to allocate.
    WipeText(text);
    // The result has exactly the used size; the oversized buffer is wiped and freed when it goes
    // out of scope.
    TSecretBytes secret = Of(QByteArrayView(reinterpret_cast<const char *>(buffer.FData), qsizetype(used)));
    return secret;
}

void WipeText(QString &text)
{
    if (!text.isEmpty())
        sodium_memzero(const_cast<QChar *>(text.constData()), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

TSecretBytes::~TSecretBytes()
{
    // sodium_free wipes the bytes before it gives the pages back.
    if (FData)
        sodium_free(FData);
}

TSecretBytes::TSecretBytes(TSecretBytes &&other) noexcept
    : FData(std::exchange(other.FData, nullptr))
    , FSize(std::exchange(other.FSize, 0))
{}

TSecretBytes &TSecretBytes::operator=(TSecretBytes &&other) noexcept
{
    if (this != &other) {
        // The old block is freed before this object takes the other's.
        if (FData)
            sodium_free(FData);
        FData = std::exchange(other.FData, nullptr);
        FSize = std::exchange(other.FSize, 0);
    }
    return *this;
}

bool TSecretBytes::operator==(const TSecretBytes &other) const
{
    // Sizes are compared first; two empty values are equal whatever their pointers. Otherwise
    // sodium_memcmp compares the bytes in time that does not depend on their content.
    return FSize == other.FSize && (FSize == 0 || sodium_memcmp(FData, other.FData, FSize) == 0);
}
