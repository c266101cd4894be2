// The start-up load of the database file, plain or enciphered: whatever SvrDB.json holds, the
// load returns (with messages at most) and leaves a usable document, and no message quotes what
// deciphering gave (the parser quotes what it last read: that may be a password).
//
// Input: the lowest bit of the first byte picks the form of the file; the other bytes are its
// content. 0: the bytes are the file as they are. 1: the bytes, read as UTF-8 text, are
// enciphered the way the program writes an enciphered database, so the deciphered text reaches
// the parser.

#include "uEncrypt.h"
#include "uFuzzSupport.h"

#include <algorithm>
#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const bool enciphered = size > 0 && (data[0] & 1) != 0;
    const QByteArray content = size > 0 ? FuzzBytes(data + 1, size - 1) : QByteArray();
    const QDir folder = FreshAppDir();
    FuzzWriteFile(folder, QStringLiteral("SvrDB.json"),
                  enciphered ? EncryptText(QString::fromUtf8(content)).toLatin1() + "\r\n" : content);

    TConnectionDatabase db;
    const QStringList errors = FuzzLoad(db);
    CheckUsableDocument(db, errors);
    // Hexadecimal digits, with ASCII white space (line breaks and the like) between them, are read
    // as cipher text, whichever way they came: refused, they are called a damaged enciphered file,
    // never a file that is not JSON.
    const bool deciphered =
        enciphered || std::all_of(content.cbegin(), content.cend(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) || std::isspace(static_cast<unsigned char>(c));
        });
    if (deciphered) {
        const QString notJson =
            QStringLiteral("数据库文件 %1 不是有效的 JSON：").arg(folder.filePath(QStringLiteral("SvrDB.json")));
        for (const QString &error : errors) {
            if (error.contains(QLatin1String("last read")))
                FuzzFail("a message quotes deciphered text", error.toUtf8());
            if (error.contains(notJson))
                FuzzFail("cipher text was refused as a plain file that is not JSON", error.toUtf8());
        }
    }
    return 0;
}
