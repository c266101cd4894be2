/*
 * Reads, checks, seals and opens the password container. ReadVaultHeader checks a file's header
 * without any key work. TMasterKey derives a sealing key and a check key from a password with
 * Argon2id and crypto_kdf, writes headers in Seal and proves them in Opens before Open decrypts.
 * UnlockVault combines these, trying a key already held before it asks for passwords. The header
 * fields sit at fixed little-endian offsets that Seal and ReadVaultHeader share, so both must
 * change together.
 */
#include "uVault.h"

#include "uTranslate.h"

#include <QtEndian>

#include <sodium.h>

#include <cstring>
#include <new>

namespace {

// Gives the functions here tr() under the translation context Vault.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vault)
};

const QByteArray kMagic("VorlaVault\n");
constexpr quint16 kFormatVersion = 1;
constexpr qsizetype kSaltSize = crypto_pwhash_SALTBYTES;                       // 16
constexpr qsizetype kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES; // 24
constexpr qsizetype kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;      // 16
constexpr qsizetype kKeyCheckSize = 32;
constexpr qsizetype kChecksumSize = 16;
// Byte offsets of the header fields: each is the previous offset plus that field's size, e.g. the
// salt at 21 plus 16 puts the nonce at 37, and 37 plus 24 puts the body size at 61.
constexpr qsizetype kVersionAt = 11;
constexpr qsizetype kPassesAt = 13;
constexpr qsizetype kMemoryAt = 17;
constexpr qsizetype kSaltAt = 21;
constexpr qsizetype kNonceAt = 37;
constexpr qsizetype kBodySizeAt = 61;
constexpr qsizetype kKeyCheckAt = 69;
constexpr qsizetype kChecksumAt = 101;
// The checksum must end exactly at the header size (101 + 16 = 117), and the key check must end
// where the checksum begins (69 + 32 = 101).
static_assert(kChecksumAt + kChecksumSize == kVaultHeaderSize);
static_assert(kKeyCheckAt + kKeyCheckSize == kChecksumAt);

// The crypto_kdf context holds exactly crypto_kdf_CONTEXTBYTES characters plus the terminating
// zero; with ids 1 and 2 it makes two independent subkeys from one master key.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "VorlaVlt";
constexpr quint64 kSealKeyId = 1;
constexpr quint64 kCheckKeyId = 2;

// The bounds AreAcceptableVaultLimits applies to what a header asks for, before any derivation
// starts.
constexpr quint32 kMaxPasses = 10;
constexpr quint64 kMaxMemoryBytes = quint64(1) << 30;
constexpr quint64 kMaxWork = quint64(4) << 30; // passes times memory

const unsigned char *bytesOf(QByteArrayView view) { return reinterpret_cast<const unsigned char *>(view.data()); }

// Unkeyed BLAKE2b over the header bytes it is given (the first 101 at every call), so a change to
// any of them, the key check included, changes the sum.
QByteArray checksumOf(QByteArrayView headerStart)
{
    QByteArray sum(kChecksumSize, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(sum.data()), std::size_t(sum.size()), bytesOf(headerStart),
                       std::size_t(headerStart.size()), nullptr, 0);
    return sum;
}

// put and get write and read little-endian numbers at a byte offset without bounds checks; every
// offset used lies inside the 117-byte header.
template<class T>
void put(QByteArray &to, qsizetype at, T value)
{
    qToLittleEndian(value, to.data() + at);
}

template<class T>
T get(QByteArrayView from, qsizetype at)
{
    return qFromLittleEndian<T>(from.data() + at);
}

} // namespace

TVaultLimits DefaultVaultLimits()
{
    // Three passes over 128 MiB: each guess costs an attacker that memory for about a quarter of a
    // second on this kind of machine (twice libsodium's interactive memory), and the unlock of
    // 10,000 servers stays within a second even with the machine busy.
    return {3, quint64(128) << 20};
}

bool AreAcceptableVaultLimits(const TVaultLimits &limits, QString *reason)
{
    // The product is computed only when both bounds already hold, so it stays at most 10 times 1
    // GiB. Example: 10 passes over 512 MiB make 5 GiB and are refused, while 4 passes over 1 GiB
    // make exactly 4 GiB and pass.
    const bool acceptable = limits.Passes >= crypto_pwhash_OPSLIMIT_MIN && limits.Passes <= kMaxPasses
                            && limits.MemoryBytes >= crypto_pwhash_MEMLIMIT_MIN && limits.MemoryBytes <= kMaxMemoryBytes
                            && limits.Passes * limits.MemoryBytes <= kMaxWork;
    if (!acceptable && reason)
        *reason = Tr::tr("文件头要求的密钥推导代价（%1 遍、%2 KiB 内存）超出本程序接受的范围（至多 %3 遍、%4 MiB），"
                         "文件已损坏或不是本程序写的。")
                      .arg(limits.Passes)
                      .arg(limits.MemoryBytes / 1024)
                      .arg(kMaxPasses)
                      .arg(kMaxMemoryBytes >> 20);
    return acceptable;
}

bool IsVaultFile(QByteArrayView file)
{
    // A file cut inside the magic line is a container cut short, not some other file.
    return file.startsWith(kMagic) || (!file.isEmpty() && QByteArrayView(kMagic).startsWith(file));
}

TVaultHeader ReadVaultHeader(QByteArrayView file)
{
    // The checks run from the most basic to the most specific: magic, length, checksum, version,
    // limits, body size. A damaged file is therefore reported without running Argon2id.
    if (!IsVaultFile(file))
        throw TVaultDamaged(Tr::tr("文件不以主密码保护文件的标记开头。").toStdString());
    if (file.size() < kVaultHeaderSize)
        throw TVaultDamaged(Tr::tr("文件在文件头之内就结束了：文件不完整。").toStdString());
    const QByteArrayView header = file.first(kVaultHeaderSize);
    // The checksum is checked before the version, so a changed version byte is reported as damage
    // rather than as a newer format.
    if (checksumOf(header.first(kChecksumAt)) != header.sliced(kChecksumAt))
        throw TVaultDamaged(Tr::tr("文件头的校验和不符：文件头已损坏。").toStdString());
    if (const quint16 version = get<quint16>(header, kVersionAt); version != kFormatVersion)
        throw TVaultDamaged(Tr::tr("文件的格式版本是 %1，本程序只能读取版本 %2：它由更新的程序写成。")
                                .arg(version)
                                .arg(kFormatVersion)
                                .toStdString());
    TVaultHeader result;
    // Memory is stored in KiB, so MemoryBytes read here is always a multiple of 1024; it is
    // widened to 64 bits before the multiplication.
    result.Limits = {get<quint32>(header, kPassesAt), quint64(get<quint32>(header, kMemoryAt)) * 1024};
    QString reason;
    if (!AreAcceptableVaultLimits(result.Limits, &reason))
        throw TVaultDamaged(reason.toStdString());
    const quint64 bodySize = get<quint64>(header, kBodySizeAt);
    // The body must hold at least the 16-byte tag and fill the rest of the file exactly. Example:
    // a 100-byte text seals to a 116-byte body, so the file must be 233 bytes.
    if (bodySize < quint64(kTagSize) || bodySize != quint64(file.size() - kVaultHeaderSize))
        throw TVaultDamaged(Tr::tr("文件长度与文件头记录的不符（应有 %1 字节，实有 %2 字节）：文件不完整或已损坏。")
                                .arg(bodySize + quint64(kVaultHeaderSize))
                                .arg(file.size())
                                .toStdString());
    // The whole header is kept because Opens recomputes the key check over its first 69 bytes and
    // Open passes all 117 as additional data.
    result.Bytes = header.toByteArray();
    result.Salt = header.sliced(kSaltAt, kSaltSize).toByteArray();
    result.Nonce = header.sliced(kNonceAt, kNonceSize).toByteArray();
    result.KeyCheck = header.sliced(kKeyCheckAt, kKeyCheckSize).toByteArray();
    return result;
}

TMasterKey::TMasterKey(TSecretBytes sealKey, TSecretBytes checkKey, QByteArray salt, TVaultLimits limits)
    : FSealKey(std::move(sealKey))
    , FCheckKey(std::move(checkKey))
    , FSalt(std::move(salt))
    , FLimits(limits)
{}

namespace {

std::shared_ptr<const TMasterKey> deriveKey(const TSecretBytes &password, const QByteArray &salt,
                                            const TVaultLimits &limits)
{
    EnsureSodium();
    TSecretBytes master(crypto_kdf_KEYBYTES);
    // The same password, salt and limits always give the same master key, which is how DeriveFor
    // recovers the key of an existing container.
    if (crypto_pwhash(master.data(), master.size(), reinterpret_cast<const char *>(password.data()), password.size(),
                      bytesOf(salt), limits.Passes, std::size_t(limits.MemoryBytes), crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::bad_alloc(); // the only way it fails within the accepted limits
    // The master key stays inside this function; only the two subkeys made from it go into the
    // TMasterKey.
    TSecretBytes sealKey(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    TSecretBytes checkKey(kKeyCheckSize);
    crypto_kdf_derive_from_key(sealKey.data(), sealKey.size(), kSealKeyId, kKdfContext, master.data());
    crypto_kdf_derive_from_key(checkKey.data(), checkKey.size(), kCheckKeyId, kKdfContext, master.data());
    return std::make_shared<const TMasterKey>(std::move(sealKey), std::move(checkKey), salt, limits);
}

} // namespace

std::shared_ptr<const TMasterKey> TMasterKey::Derive(const TSecretBytes &password, const TVaultLimits &limits)
{
    EnsureSodium();
    // Each new password gets 16 fresh random bytes of salt, so choosing the same password twice
    // gives different keys.
    QByteArray salt(kSaltSize, Qt::Uninitialized);
    randombytes_buf(salt.data(), std::size_t(salt.size()));
    return deriveKey(password, salt, limits);
}

std::shared_ptr<const TMasterKey> TMasterKey::DeriveFor(const TSecretBytes &password, const TVaultHeader &header)
{
    return deriveKey(password, header.Salt, header.Limits);
}

QByteArray TMasterKey::keyCheckOf(QByteArrayView headerStart) const
{
    QByteArray check(kKeyCheckSize, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(check.data()), std::size_t(check.size()), bytesOf(headerStart),
                       std::size_t(headerStart.size()), FCheckKey.data(), FCheckKey.size());
    return check;
}

bool TMasterKey::Opens(const TVaultHeader &header) const
{
    // Salt and limits are compared first, so a key made for other ones is refused without the
    // keyed hash; sodium_memcmp then compares in time that does not depend on where the bytes
    // differ.
    if (header.Salt != FSalt || !(header.Limits == FLimits))
        return false;
    const QByteArray check = keyCheckOf(QByteArrayView(header.Bytes).first(kKeyCheckAt));
    return sodium_memcmp(check.constData(), header.KeyCheck.constData(), std::size_t(kKeyCheckSize)) == 0;
}

bool TMasterKey::IsDerivedFrom(const TSecretBytes &password) const
{
    // Runs the whole Argon2id derivation again, so this costs as much as an unlock.
    const std::shared_ptr<const TMasterKey> again = deriveKey(password, FSalt, FLimits);
    return again->FCheckKey == FCheckKey && again->FSealKey == FSealKey;
}

QList<QByteArray> TMasterKey::Seal(QByteArray text) const
{
    // The header is filled in the order the checks need: every field up to byte 68, then the key
    // check over those bytes, then the checksum over everything before it, the key check included.
    QByteArray header(kVaultHeaderSize, '\0');
    std::memcpy(header.data(), kMagic.constData(), std::size_t(kMagic.size()));
    put<quint16>(header, kVersionAt, kFormatVersion);
    put<quint32>(header, kPassesAt, FLimits.Passes);
    put<quint32>(header, kMemoryAt, quint32(FLimits.MemoryBytes / 1024));
    std::memcpy(header.data() + kSaltAt, FSalt.constData(), std::size_t(kSaltSize));
    // A fresh nonce for every container: 24 random bytes never repeat in practice.
    randombytes_buf(header.data() + kNonceAt, std::size_t(kNonceSize));
    // The recorded body size includes the tag, i.e. the text size plus 16.
    put<quint64>(header, kBodySizeAt, quint64(text.size() + kTagSize));
    const QByteArray check = keyCheckOf(QByteArrayView(header).first(kKeyCheckAt));
    std::memcpy(header.data() + kKeyCheckAt, check.constData(), std::size_t(kKeyCheckSize));
    const QByteArray sum = checksumOf(QByteArrayView(header).first(kChecksumAt));
    std::memcpy(header.data() + kChecksumAt, sum.constData(), std::size_t(kChecksumSize));

    // The text is sealed in place: its buffer grows by the 16-byte tag, the ciphertext overwrites
    // the text and the tag follows it. The complete header is the additional data, so a change to
    // any header byte makes Open fail.
    const qsizetype textSize = text.size();
    text.resize(textSize + kTagSize);
    unsigned char *body = reinterpret_cast<unsigned char *>(text.data());
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
        body, body + textSize, nullptr, body, std::size_t(textSize), bytesOf(header), std::size_t(header.size()),
        nullptr, bytesOf(QByteArrayView(header).sliced(kNonceAt, kNonceSize)), FSealKey.data());
    return {header, text};
}

std::optional<QByteArray> TMasterKey::Open(QByteArrayView file) const
{
    const TVaultHeader header = ReadVaultHeader(file);
    if (!Opens(header))
        return std::nullopt;
    // textSize is never negative here, because ReadVaultHeader refused any body shorter than the
    // tag.
    const QByteArrayView body = file.sliced(kVaultHeaderSize);
    const qsizetype textSize = body.size() - kTagSize;
    QByteArray text(textSize, Qt::Uninitialized);
    // The key check has already matched at this point, so a failing tag means the stored bytes
    // changed, not that the password was wrong.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
            reinterpret_cast<unsigned char *>(text.data()), nullptr, bytesOf(body), std::size_t(textSize),
            bytesOf(body.sliced(textSize)), bytesOf(header.Bytes), std::size_t(header.Bytes.size()),
            bytesOf(header.Nonce), FSealKey.data())
        != 0)
        throw TVaultDamaged(Tr::tr("密码正确，但文件内容未通过完整性验证：文件内容已损坏或被改动。").toStdString());
    return text;
}

std::optional<TUnlockedVault> UnlockVault(QByteArrayView file, const QString &path,
                                          const std::shared_ptr<const TMasterKey> &known, const TPasswordPrompt &prompt)
{
    // The header is read once, so a damaged file throws before any key is tried or any password is
    // asked for.
    const TVaultHeader header = ReadVaultHeader(file);
    // A key already held is tried first, which costs no derivation when it opens the header.
    if (known && known->Opens(header)) {
        if (std::optional<QByteArray> text = known->Open(file))
            return TUnlockedVault{std::move(*text), known};
    }
    TPasswordQuestion question{path, false};
    // An empty prompt gives nullopt at once; otherwise each wrong answer leads to another question
    // with WrongBefore set, until a password opens the file or the user cancels.
    while (prompt) {
        std::optional<TSecretBytes> password = prompt(question);
        if (!password)
            return std::nullopt;
        std::shared_ptr<const TMasterKey> key = TMasterKey::DeriveFor(*password, header);
        // The password is dropped as soon as the key is derived, before the body is decrypted.
        password.reset();
        // Open throws TVaultDamaged when the password is right but the body fails its tag, and
        // that exception ends the loop.
        if (std::optional<QByteArray> text = key->Open(file))
            return TUnlockedVault{std::move(*text), std::move(key)};
        question.WrongBefore = true;
    }
    return std::nullopt;
}
