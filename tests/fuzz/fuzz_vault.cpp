// The master password's container, read from any bytes, under a fixed key:
// - the first byte 0: the rest is a file. Its header is checked or refused without a question
//   for the password (no derivation before the header passed its checks); a header that passes
//   asks for limits within the accepted ones and a body of the size the file has. Opening it
//   with the key gives a text, or says it is not the key, or that it is damaged, and never
//   crashes; a text it gives goes through the database file's reader.
// - otherwise: the rest is a text, sealed under the key and opened again: it comes back as it
//   was; with the byte at (first byte × 7) flipped, the container never opens.

#include "uFuzzSupport.h"
#include "uVault.h"

#include <sodium.h>

namespace {

// A key made of fixed bytes rather than derived: the seeds are sealed under it.
const TMasterKey &FixedKey()
{
    static const TMasterKey key = [] {
        EnsureSodium();
        return TMasterKey(TSecretBytes::Of(QByteArray(32, 'k')), TSecretBytes::Of(QByteArray(32, 'c')),
                          QByteArray(16, 's'), TVaultLimits{1, 8192});
    }();
    return key;
}

void CheckFile(const QByteArray &file)
{
    std::optional<TVaultHeader> header;
    try {
        header = ReadVaultHeader(file);
    } catch (const TVaultDamaged &) {
    }
    if (header) {
        if (!AreAcceptableVaultLimits(header->Limits))
            FuzzFail("a header with limits out of range passed", file.toHex());
        if (header->Bytes.size() != kVaultHeaderSize || file.size() < kVaultHeaderSize + 16)
            FuzzFail("a header passed without a whole header and tag");
    }
    // Without a header that passed, no password is asked for.
    bool asked = false;
    const TPasswordPrompt prompt = [&asked](const TPasswordQuestion &) -> std::optional<TSecretBytes> {
        asked = true;
        return std::nullopt;
    };
    try {
        UnlockVault(file, QStringLiteral("fuzz"), nullptr, prompt);
    } catch (const TVaultDamaged &) {
    }
    if (asked && !header)
        FuzzFail("a password was asked for a header that did not pass", file.toHex());

    std::optional<QByteArray> text;
    try {
        text = FixedKey().Open(file);
    } catch (const TVaultDamaged &) {
        return;
    }
    if (!text)
        return;
    if (!header)
        FuzzFail("a file without a valid header opened", file.toHex());
    TJsonNode doc;
    try {
        ReadDatabaseText(file, QStringLiteral("fuzz"), doc, &FixedKey());
    } catch (const TDatabaseError &) {
    }
}

void CheckSealed(const QByteArray &text, uint8_t flipSeed)
{
    const QList<QByteArray> parts = FixedKey().Seal(text);
    const QByteArray container = parts.value(0) + parts.value(1);
    const std::optional<QByteArray> opened = FixedKey().Open(container);
    if (!opened || *opened != text)
        FuzzFail("a sealed text did not come back", text.toHex());
    QByteArray flipped = container;
    const qsizetype at = (qsizetype(flipSeed) * 7) % flipped.size();
    flipped[at] = char(flipped[at] ^ 0x01);
    try {
        if (FixedKey().Open(flipped))
            FuzzFail("a container with a flipped byte opened", QByteArray::number(at));
    } catch (const TVaultDamaged &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest = FuzzBytes(data + 1, size - 1);
    if (data[0] == 0)
        CheckFile(QByteArray(rest.constData(), rest.size()));
    else
        CheckSealed(QByteArray(rest.constData(), rest.size()), data[0]);
    return 0;
}
