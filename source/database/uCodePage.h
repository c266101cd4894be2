#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The "ANSI" code page: the single/double-byte code page that the program's older files and
// enciphered texts were written in on the Windows machines that made them. Conversions go
// through glibc iconv and are safe to call from any thread.

// The iconv name of the code page in use; "CP936" (GBK) unless SetAnsiCodePage changed it.
QByteArray AnsiCodePage();

// Switches the code page. Throws std::runtime_error when iconv does not know the name.
void SetAnsiCodePage(const QByteArray &iconvName);

// Text to code page bytes; a character the code page cannot represent becomes '?', and sets
// *replaced when given.
QByteArray ToAnsi(const QString &text, bool *replaced = nullptr);

// ToAnsi of a text in UTF-8, which must be valid and must not start with a byte-order mark, as
// FormatJson writes it. Where the code page keeps ASCII as it is, only the runs of other
// characters go through iconv.
QByteArray Utf8ToAnsi(QByteArrayView utf8, bool *replaced = nullptr);

// Code page bytes to text; a byte sequence that does not decode becomes U+FFFD.
QString FromAnsi(const QByteArray &bytes);

// Text to bytes of the named code page (an iconv name such as "GB2312"), whatever the ANSI code
// page; nullopt when a character has no place in it. Throws std::runtime_error when iconv does
// not know the name.
std::optional<QByteArray> ToCodePage(const QString &text, const QByteArray &iconvName);

// Bytes of the named code page to text; a byte sequence that does not decode becomes U+FFFD.
QString FromCodePage(const QByteArray &bytes, const QByteArray &iconvName);
