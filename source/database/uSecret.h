#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>

// Makes libsodium ready once per process; throws std::runtime_error when it cannot start.
void EnsureSodium();

// Bytes that must not outlive their use: a typed password or a derived key. They live in
// libsodium's guarded memory (locked, left out of core dumps, guard pages around it) and are
// wiped when freed. Movable, not copyable.
class TSecretBytes
{
public:
    TSecretBytes() = default;
    explicit TSecretBytes(std::size_t size);
    // A copy of bytes in guarded memory.
    static TSecretBytes Of(QByteArrayView bytes);
    // The text as UTF-8 in guarded memory; the text's own characters are wiped and it is left
    // empty. The text must not share its characters with a copy still in use elsewhere.
    static TSecretBytes TakeText(QString &text);
    ~TSecretBytes();

    TSecretBytes(TSecretBytes &&other) noexcept;
    TSecretBytes &operator=(TSecretBytes &&other) noexcept;
    TSecretBytes(const TSecretBytes &) = delete;
    TSecretBytes &operator=(const TSecretBytes &) = delete;

    unsigned char *data() { return FData; }
    const unsigned char *data() const { return FData; }
    std::size_t size() const { return FSize; }
    bool isEmpty() const { return FSize == 0; }
    bool operator==(const TSecretBytes &other) const;

private:
    unsigned char *FData = nullptr;
    std::size_t FSize = 0;
};

// Wipes the characters of a string (all its copies share them) and leaves it empty.
void WipeText(QString &text);
