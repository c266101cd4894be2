#pragma once

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uEncrypt.h"

#include <QString>

// A document's formatted text cut off inside a stored password, as a damaged file ends. A
// parser's message about it would quote what it read last: the password's encoding, of which
// ShownIfQuoted is a piece that no message may show.
struct TTextCutInPassword
{
    QString Text;
    QString ShownIfQuoted;
};

// Gives server a password first; server belongs to document.
inline TTextCutInPassword TextCutInPassword(const TJsonNode &document, TJsonNode &server)
{
    const QString encoded = EncodePassword(QStringLiteral("Geheimnis-2024-Geheimnis"));
    server.setStringOf(DocKey::Password, encoded);
    const QString text = QString::fromUtf8(FormatJson(document));
    return {text.left(text.indexOf(encoded) + encoded.size() - 6), encoded.chopped(6).right(16)};
}
