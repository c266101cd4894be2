#pragma once

// What the fuzz targets share: a failed check that stops the process loudly (also where asserts
// are compiled out), the input as bytes, and a program folder of its own for every input.

#include "uDatabase.h"
#include "uDocument.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Prints what went wrong, with the text it concerns (cut to a readable length), and aborts, so
// libFuzzer keeps the input as a crash and a replay test fails.
[[noreturn]] inline void FuzzFail(const char *what, const QByteArray &detail = QByteArray())
{
    constexpr qsizetype kShown = 2000;
    std::fprintf(stderr, "\nFUZZ CHECK FAILED: %s\n", what);
    if (!detail.isEmpty()) {
        std::fprintf(stderr, "%s%s\n", detail.left(kShown).constData(), detail.size() > kShown ? "\n[... cut]" : "");
    }
    std::fflush(stderr);
    std::abort();
}

// The input as a byte array over libFuzzer's buffer (no copy: reads past the end stay visible
// to AddressSanitizer).
inline QByteArray FuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The program folder the core uses (VORLA_APPDIR), made once per process and emptied on every
// call, so each input starts from a folder holding nothing but what it writes.
inline QDir FreshAppDir()
{
    static QTemporaryDir dir;
    static const bool set = [] {
        if (!dir.isValid())
            FuzzFail("cannot make a temporary program folder", dir.errorString().toUtf8());
        qputenv("VORLA_APPDIR", dir.path().toUtf8());
        return true;
    }();
    Q_UNUSED(set);
    QDir folder(dir.path());
    const auto entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed)
            FuzzFail("cannot empty the temporary program folder", entry.filePath().toUtf8());
    }
    return folder;
}

// Writes bytes as the file name in folder; a failed write is a failure of the set-up.
inline void FuzzWriteFile(const QDir &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        FuzzFail("cannot write a file into the temporary program folder", file.fileName().toUtf8());
}

// What every load must leave, whatever it read: an object that starts with the ID-card root and the
// server root, each an item of its kind, and holds a PublicParam object.
inline void CheckUsableDocument(const TConnectionDatabase &db, const QStringList &errors)
{
    const QByteArray messages = errors.join(QLatin1Char('\n')).toUtf8();
    if (db.isLoading())
        FuzzFail("the load flag is still set after the load");
    const TJsonNode &doc = db.document();
    if (!doc.isObject())
        FuzzFail("the loaded document is not an object", FormatJson(doc));
    const auto checkRoot = [&](const QString &name, ItemType type, int position) {
        const TJsonNode *root = doc.find(name);
        const QByteArray what = name.toUtf8();
        if (!root)
            FuzzFail("the loaded document lacks a root", what + "\n--- messages:\n" + messages);
        if (!root->isObject() || !IsItemType(*root, type))
            FuzzFail("a root of the loaded document is not an item of its kind", what + "\n" + FormatJson(*root));
        if (root->index() != position)
            FuzzFail("a root of the loaded document is out of place",
                     what + " at " + QByteArray::number(root->index()));
    };
    checkRoot(DocKey::IdCards, ItemType::IdCardRoot, 0);
    checkRoot(DocKey::Connections, ItemType::ServerRoot, 1);
    const TJsonNode *publicParam = doc.find(DocKey::PublicParam);
    if (!publicParam || !publicParam->isObject())
        FuzzFail("the loaded document has no PublicParam object", "--- messages:\n" + messages);
}

// Runs the start-up load; an exception out of it is a failure (the load reports, never throws).
inline QStringList FuzzLoad(TConnectionDatabase &db)
{
    try {
        return db.LoadDatabase();
    } catch (const std::exception &e) {
        FuzzFail("the load threw", e.what());
    } catch (...) {
        FuzzFail("the load threw something that is no std::exception");
    }
}
