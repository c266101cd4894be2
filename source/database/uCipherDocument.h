#pragma once

#include "TJsonNode.h"

#include <QByteArray>
#include <QStringList>

// The enciphered form of a whole document, as the database file and backups keep it: one line
// of cipher text and CR LF. The cipher works on the text in the ANSI code page, so a character
// the code page lacks becomes "?" in the file; the document itself is never changed.
struct TEncipheredDocument
{
    QByteArray Content;
    // Items (servers, folders, ID cards) with a text the code page cannot hold, as the user
    // knows them: "title (address)" for a server, the title otherwise. Empty when nothing is lost.
    QStringList LossyItems;
    // Of the formatted text that was enciphered: a size hint for the next formatting.
    qsizetype FormattedSize = 0;
};

TEncipheredDocument EncipherDocument(const TJsonNode &document, qsizetype sizeHint = 0);

// The enciphered form of a document's formatted text (FormatJson), without the document, so
// that it may be made on another thread. lostText: whether some text became "?" (the document's
// ItemsWithTextOutsideAnsi then say which items).
QByteArray EncipherFormattedText(QByteArray formatted, bool *lostText);

// Whether a text can be the enciphered form: hexadecimal digits, broken into lines at most
// (any ASCII white space, \t \n \v \f \r and the blank, may stand between them).
bool IsCipherText(QByteArrayView text);

// The JSON value of enciphered text (the white space between the digits is no part of it), or
// nullptr and where the deciphered text stops being JSON.
std::unique_ptr<TJsonNode> DecipherJson(QByteArrayView cipherText, TJsonParseFailure *failure = nullptr);

// What is wrong with a text that is no document (parsed: its value when it is JSON but not an
// object or array), for the user. It gives the byte position only, never the text: the text
// holds logins, and a parser's message quotes what it read last.
QString DocumentTextFault(const TJsonNode *parsed, const TJsonParseFailure &failure);

// The items of document holding a text the ANSI code page cannot hold (see LossyItems). A text
// outside every item counts for "PublicParam" and the like under their member name.
QStringList ItemsWithTextOutsideAnsi(const TJsonNode &document);

// What the user is told about such items: which ones, what happens, and the ways around it.
enum class TCipherFile { Database, Backup };
QString CipherLossMessage(const QStringList &lossyItems, TCipherFile file);
