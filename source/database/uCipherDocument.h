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

// The items of document holding a text the ANSI code page cannot hold (see LossyItems). A text
// outside every item counts for "PublicParam" and the like under their member name.
QStringList ItemsWithTextOutsideAnsi(const TJsonNode &document);

// What the user is told about such items: which ones, what happens, and the ways around it.
enum class TCipherFile { Database, Backup };
QString CipherLossMessage(const QStringList &lossyItems, TCipherFile file);
