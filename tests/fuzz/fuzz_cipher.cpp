// The text cipher and the password encoding over any text, read from the input as Latin-1 and as
// UTF-8:
// - deciphering never fails and never yields a NUL (the plain bytes end at the first one);
// - a password decodes when its pairs are hexadecimal, and only then (a refusal is a
//   std::runtime_error), and encodes back to those pairs in upper case;
// - a text the ANSI code page holds, with no NUL in it, comes back unchanged from EncryptText
//   through DecryptText, and the cipher text is whole blocks of upper-case hexadecimal digits.

#include "uCodePage.h"
#include "uEncrypt.h"
#include "uFuzzSupport.h"

#include <algorithm>
#include <stdexcept>

namespace {

bool IsUpperHex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

bool IsHex(QChar c) { return IsUpperHex(c) || (c >= u'a' && c <= u'f'); }

// "U+0074 U+E0001 ...": the characters of a text, readable whatever they are.
QByteArray CodePoints(const QString &text)
{
    QByteArray out;
    for (char32_t c : text.toUcs4())
        out += "U+" + QByteArray::number(uint(c), 16).toUpper().rightJustified(4, '0') + ' ';
    return out.trimmed();
}

void CheckDecrypt(const QString &text)
{
    const QString plain = DecryptText(text);
    if (plain.contains(QChar(u'\0')))
        FuzzFail("a deciphered text holds a NUL", text.toUtf8());
}

void CheckPassword(const QString &text)
{
    // DecodePassword reads whole pairs; an odd last character is not read.
    const QStringView pairs = QStringView(text).first(text.size() & ~qsizetype(1));
    const bool hex = std::all_of(pairs.begin(), pairs.end(), IsHex);
    QString password;
    try {
        password = DecodePassword(text);
    } catch (const std::runtime_error &e) {
        if (hex)
            FuzzFail("a password of hexadecimal pairs was refused", text.toUtf8() + "\n" + e.what());
        return;
    }
    if (!hex)
        FuzzFail("a password with a pair that is not hexadecimal was decoded", text.toUtf8());
    if (password.size() != pairs.size() / 2)
        FuzzFail("a decoded password is not one character a pair", text.toUtf8());
    const QString encoded = EncodePassword(password);
    if (encoded != pairs.toString().toUpper())
        FuzzFail("a decoded password does not encode back to its pairs",
                 text.toUtf8() + "\n--- encoded again:\n" + encoded.toUtf8());
}

void CheckRoundTrip(const QString &text)
{
    if (text.contains(QChar(u'\0')) || !ToCodePage(text, AnsiCodePage()))
        return;
    const QString cipher = EncryptText(text);
    if (cipher.isEmpty() || cipher.size() % 16 != 0 || !std::all_of(cipher.begin(), cipher.end(), IsUpperHex))
        FuzzFail("a cipher text is not whole blocks of upper-case hexadecimal digits",
                 text.toUtf8() + "\n--- cipher text:\n" + cipher.toUtf8());
    const QString back = DecryptText(cipher);
    if (back != text)
        FuzzFail("a text of the ANSI code page without NUL does not come back through the cipher",
                 "text:       " + CodePoints(text) + "\ndeciphered: " + CodePoints(back));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    for (const QString &text : {QString::fromLatin1(bytes), QString::fromUtf8(bytes)}) {
        CheckDecrypt(text);
        CheckPassword(text);
        CheckRoundTrip(text);
    }
    return 0;
}
