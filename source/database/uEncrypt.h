#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>

// Two ways of hiding stored text. Both use fixed built-in values that define the file
// format: files written with other values cannot be read back.
//
// The password encoding (every stored password): each 16-bit character keeps its low
// 8 bits, XORed with a repeating 8-byte table, written as two upper-case hex digits.
//
// The text cipher (enciphered database and backup files): DES in electronic-codebook mode
// over the text's bytes in the ANSI code page, written as upper-case hex digits.

// Bytes of the password XOR table, used in order and repeated.
inline constexpr std::array<quint8, 8> kPasswordTable = {0x5A, 0x3C, 0x96, 0x0F, 0xE1, 0x78, 0x2D, 0xB4};
// Cipher key used whenever a caller passes an empty key.
inline constexpr char kDefaultCipherKey[] = "vrdesk";

using TDesKey = std::array<quint8, 8>;

QString EncodePassword(const QString &text);

// Throws std::runtime_error when a character pair is not hexadecimal. The message gives the
// position of the pair but none of the stored text: it may be a password kept in clear.
QString DecodePassword(const QString &hex);

QString EncryptText(const QString &text, const QString &key = QString());
// The same for a text already in the ANSI code page.
QString EncryptAnsiText(QByteArray ansiText, const QString &key = QString());
// The same hex digits as Latin-1 bytes.
QByteArray EncryptAnsiTextHex(QByteArray ansiText, const QString &key = QString());

// Never throws: a text enciphered with another key, or no cipher text at all, gives the
// empty text or a meaningless one.
QString DecryptText(const QString &hex, const QString &key = QString());
// The deciphered text of hex digits given as Latin-1 bytes, still in the ANSI code page (cut at
// its first zero byte): DecryptText without the detour through QString, for large texts.
QByteArray DecryptHexToAnsi(QByteArrayView hex, const QString &key = QString());

// The DES key of a key text: the text's code page bytes are added, modulo 256, onto eight
// zero bytes, the first byte going to position 1, the eighth to 0, the ninth to 1 again.
// The lowest bit of every byte is the DES parity bit and is ignored.
std::array<quint8, 8> FoldKey(const QString &key);

// The DES block layer, FIPS 46-3, electronic-codebook mode: byte 0 of a key or block is its
// most significant byte. Weak keys are used like any other. Throws std::invalid_argument
// when the size of blocks is not a multiple of 8.
QByteArray DesEcbEncrypt(const TDesKey &key, QByteArray blocks);
QByteArray DesEcbDecrypt(const TDesKey &key, QByteArray blocks);
