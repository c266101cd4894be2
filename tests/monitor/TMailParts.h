#pragma once

// Reads back what ComposeAlertMail writes, independently of it: header fields (unfolded),
// RFC 2047 "B" encoded words and a base64 body in a named charset.

#include "uCodePage.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct TMailParts
{
    bool Valid = false; // the blank line between header and body was found
    QList<QPair<QByteArray, QByteArray>> Fields;
    QByteArray Body;
    QByteArray HeaderText; // as received, folded

    QList<QByteArray> Values(const QByteArray &name) const
    {
        QList<QByteArray> values;
        for (const auto &field : Fields) {
            if (field.first.compare(name, Qt::CaseInsensitive) == 0)
                values << field.second;
        }
        return values;
    }
    QByteArray Value(const QByteArray &name) const
    {
        const QList<QByteArray> values = Values(name);
        return values.size() == 1 ? values.first() : QByteArray();
    }
};

inline TMailParts SplitMail(const QByteArray &message)
{
    TMailParts parts;
    const qsizetype end = message.indexOf("\r\n\r\n");
    if (end < 0)
        return parts;
    parts.Valid = true;
    parts.HeaderText = message.left(end + 2);
    parts.Body = message.mid(end + 4);
    for (const QByteArray &line : message.left(end).split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (!text.isEmpty() && (text.at(0) == ' ' || text.at(0) == '\t') && !parts.Fields.isEmpty()) {
            parts.Fields.last().second += text; // unfolding keeps the blank
            continue;
        }
        const qsizetype colon = text.indexOf(':');
        parts.Fields.append({text.left(colon), colon < 0 ? QByteArray() : text.mid(colon + 1).trimmed()});
    }
    return parts;
}

// Decodes every "=?charset?B?...?=" word of value (blanks between words dropped); charset
// receives the charset of the words (the last one).
inline QString DecodeEncodedWords(const QByteArray &value, QByteArray *charset = nullptr)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?[Bb]\\?([A-Za-z0-9+/=]*)\\?="));
    QString text;
    auto it = word.globalMatch(QString::fromLatin1(value));
    while (it.hasNext()) {
        const auto match = it.next();
        const QByteArray name = match.captured(1).toLatin1().toLower();
        if (charset)
            *charset = name;
        const QByteArray bytes = QByteArray::fromBase64(match.captured(2).toLatin1());
        text += name == "utf-8" ? QString::fromUtf8(bytes) : FromCodePage(bytes, name);
    }
    return text;
}

inline QString DecodeBase64Body(const QByteArray &body, const QByteArray &charset)
{
    const QByteArray bytes = QByteArray::fromBase64(QByteArray(body).replace("\r\n", ""));
    return charset.toLower() == "utf-8" ? QString::fromUtf8(bytes) : FromCodePage(bytes, charset);
}

// "text/plain; charset=gb2312" -> "gb2312"
inline QByteArray CharsetOf(const QByteArray &contentType)
{
    static const QRegularExpression pattern(QStringLiteral("charset=\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(QString::fromLatin1(contentType)).captured(1).toLatin1().toLower();
}

// The addresses of a To field: "a@x.cn, b@y.cn" -> {"a@x.cn", "b@y.cn"}
inline QStringList AddressesOf(const QByteArray &field)
{
    QStringList addresses;
    for (const QByteArray &part : field.split(','))
        addresses << QString::fromLatin1(part.trimmed());
    return addresses;
}
