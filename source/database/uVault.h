#pragma once

#include "uSecret.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// The container a master password puts around the database file and the backups: a header
// (magic line, format version, the Argon2id limits and salt, the nonce, the body's size, a key
// check and a checksum of the header), then the file as it would be without the password,
// sealed with XChaCha20-Poly1305 under a key derived from the password. All through libsodium.
//
//   offset size
//        0   11  "VorlaVault\n"
//       11    2  format version, 1 (little-endian, as all numbers here)
//       13    4  Argon2id passes (opslimit)
//       17    4  Argon2id memory in KiB (memlimit / 1024)
//       21   16  salt
//       37   24  nonce
//       61    8  size of the body (the sealed text and its 16-byte tag)
//       69   32  key check: BLAKE2b keyed with the check key, over bytes 0-68
//      101   16  header checksum: BLAKE2b over bytes 0-100
//      117       body: XChaCha20-Poly1305 (IETF) of the text, bytes 0-116 as additional data
//
// Argon2id gives 32 bytes; crypto_kdf makes the sealing key (1) and the check key (2) of them.
// The checksum tells a damaged header from a wrong password before any derivation; the key
// check tells a wrong password from a damaged body.

inline constexpr qsizetype kVaultHeaderSize = 117;

// The key derivation's cost: passes over the memory, and the memory in bytes.
struct TVaultLimits
{
    quint32 Passes = 0;
    quint64 MemoryBytes = 0;
    bool operator==(const TVaultLimits &) const = default;
};

// What a new password is derived with: 3 passes over 128 MiB (about a quarter of a second here).
TVaultLimits DefaultVaultLimits();
// The most a file may ask for before it is refused without any work: 10 passes, 1 GiB, and
// 4 GiB of passes in all (about 16 times the default's work).
bool AreAcceptableVaultLimits(const TVaultLimits &limits, QString *reason = nullptr);

// A container that cannot be opened whatever the password: what() says why, for the user (it
// never names the file; the caller does).
class TVaultDamaged : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The header of a container, checked: magic line, size, checksum, version, limits and the
// body's size against the file's. Throws TVaultDamaged otherwise (before any derivation).
struct TVaultHeader
{
    QByteArray Bytes; // the whole header as read
    TVaultLimits Limits;
    QByteArray Salt;
    QByteArray Nonce;
    QByteArray KeyCheck;
};
TVaultHeader ReadVaultHeader(QByteArrayView file);

// Whether a file's bytes start with the container's magic line (or are a beginning of it).
bool IsVaultFile(QByteArrayView file);

// The keys derived from a master password, in guarded memory, with the salt and limits they
// were derived with (a save under the same key writes them again, with a fresh nonce).
class TMasterKey
{
public:
    // A new password: a fresh random salt.
    static std::shared_ptr<const TMasterKey> Derive(const TSecretBytes &password,
                                                    const TVaultLimits &limits = DefaultVaultLimits());
    // The key of a container's header: its salt and limits.
    static std::shared_ptr<const TMasterKey> DeriveFor(const TSecretBytes &password, const TVaultHeader &header);

    // Whether this is the key a header was written with (same salt, limits and key check).
    bool Opens(const TVaultHeader &header) const;
    // Whether password gives this very key (same salt and limits).
    bool IsDerivedFrom(const TSecretBytes &password) const;

    const TVaultLimits &limits() const { return FLimits; }
    const QByteArray &salt() const { return FSalt; }

    // The container of text: the header and the body, text sealed in place.
    QList<QByteArray> Seal(QByteArray text) const;
    // The text of a container: nullopt when this is not its key (a wrong password); throws
    // TVaultDamaged when the header is damaged, or the key is right and the body is not.
    std::optional<QByteArray> Open(QByteArrayView file) const;

    TMasterKey(TSecretBytes sealKey, TSecretBytes checkKey, QByteArray salt, TVaultLimits limits);

private:
    QByteArray keyCheckOf(QByteArrayView headerStart) const;

    TSecretBytes FSealKey;
    TSecretBytes FCheckKey;
    QByteArray FSalt;
    TVaultLimits FLimits;
};

// The question for a container's password: the file, and whether the last answer was wrong.
// nullopt from the prompt: the user cancelled.
struct TPasswordQuestion
{
    QString File;
    bool WrongBefore = false;
};
using TPasswordPrompt = std::function<std::optional<TSecretBytes>(const TPasswordQuestion &question)>;

// A container opened: its text and the key that opened it.
struct TUnlockedVault
{
    QByteArray Text;
    std::shared_ptr<const TMasterKey> Key;
};

// Opens a container: with known when it is its key, otherwise with the passwords prompt
// gives until one opens it (each derived with the header's salt and limits). nullopt when the
// user cancelled; throws TVaultDamaged.
std::optional<TUnlockedVault> UnlockVault(QByteArrayView file, const QString &path,
                                          const std::shared_ptr<const TMasterKey> &known,
                                          const TPasswordPrompt &prompt);
