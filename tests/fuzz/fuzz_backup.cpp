// Backup, restore and import files, and the merge of an import:
// - the check of a restore (DocumentOfBackup) and the reading of an import (DocumentOfImportFile)
//   never throw; what they take is a connection document (restore) or a JSON container (import,
//   the very value a plain reading gives); what they refuse comes with a reason that quotes no
//   text of the file;
// - a backup made of a connection document passes the restore check and, when the ANSI code page
//   holds its texts, comes back as the same document, through the restore and the import alike
//   (the roots' titles aside: the load puts back their own);
// - the merge only appends: every node of the current document stays where it was with its value
//   (the six device and console switches of PublicParam aside), nothing is nested deeper than a
//   load reads back, a second merge of the same file adds nothing, and taking the changes back
//   gives the document from before, byte for byte.
//
// Input: the first byte picks how the rest is used.
//   bit 0  the file's bytes, read as UTF-8 text, are enciphered the way a backup is written;
//          otherwise they are the file as they are
//   bit 1  the bytes before the first NUL are the current document's text, the rest is the file
//   bit 2  (without bit 1) the file is merged into a copy of its own document
//   otherwise, or when that document has not the shape every load leaves (the roots and
//   PublicParam are objects), the current document is a small one of the program's own (below).

#include "uBackup.h"
#include "uCipherDocument.h"
#include "uCodePage.h"
#include "uEncrypt.h"
#include "uFuzzSupport.h"
#include "uUndoLog.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// A node of the current document as it was before the merge.
struct TNodeBefore
{
    const TJsonNode *Node;
    const TJsonNode *Parent;
    int Index;
    QString Name;
    TJsonNode::Type Type;
    QByteArray Scalar; // a scalar's formatted value
};

// The current document of an ordinary import: the program's fresh document with a folder (a
// server in it), a server at the top level and an ID card, under keys a dictionary can name.
std::unique_ptr<TJsonNode> BuiltInDocument()
{
    auto doc = MakeDefaultDocument();
    TJsonNode *servers = doc->findPath(DocKey::Connections + QStringLiteral(".data"));
    TJsonNode *folder = servers->addObject();
    folder->setStringOf(DocKey::Key, QStringLiteral("{F1}"));
    folder->setIntOf(DocKey::Type, int(ItemType::Folder));
    folder->setStringOf(DocKey::Title, QStringLiteral("Folder"));
    TJsonNode *inFolder = folder->addArray(DocKey::Data)->addObject();
    inFolder->setStringOf(DocKey::Key, QStringLiteral("{S1}"));
    inFolder->setIntOf(DocKey::Type, int(ItemType::Server));
    inFolder->setStringOf(DocKey::Server, QStringLiteral("127.0.0.1"));
    TJsonNode *top = servers->addObject();
    top->setStringOf(DocKey::Key, QStringLiteral("{S2}"));
    top->setIntOf(DocKey::Type, int(ItemType::Server));
    top->setStringOf(DocKey::Server, QStringLiteral("127.0.0.2"));
    TJsonNode *card = doc->findPath(DocKey::IdCards + QStringLiteral(".data"))->addObject();
    card->setStringOf(DocKey::Key, QStringLiteral("{C1}"));
    card->setIntOf(DocKey::Type, int(ItemType::IdCard));
    card->setStringOf(DocKey::User, QStringLiteral("user"));
    return doc;
}

// Whether a document has the shape every load leaves (the roots and PublicParam are objects), as
// the current document of an import always has.
bool HasLoadedShape(const TJsonNode &document)
{
    if (!document.isObject())
        return false;
    for (const QString &name : {DocKey::Connections, DocKey::IdCards, DocKey::PublicParam}) {
        const TJsonNode *member = document.find(name);
        if (!member || !member->isObject())
            return false;
    }
    return true;
}

// Every node below root, root included, in document order (no recursion: documents may be deep).
std::vector<const TJsonNode *> NodesOf(const TJsonNode &root)
{
    std::vector<const TJsonNode *> nodes;
    std::vector<const TJsonNode *> pending{&root};
    while (!pending.empty()) {
        const TJsonNode *node = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        for (auto child = node->end(); child != node->begin();)
            pending.push_back((--child)->get());
    }
    return nodes;
}

// The switches of PublicParam that an import takes over; the merge may set them.
bool IsTakenSwitch(const TJsonNode &node, const TJsonNode &document)
{
    const TJsonNode *params = node.parent();
    if (!params || params->parent() != &document || params->name() != DocKey::PublicParam)
        return false;
    return QStringList{DocKey::DiskDevices, DocKey::Printers,      DocKey::SmartCards,
                       DocKey::SerialPorts, DocKey::ServerConsole, DocKey::UseAdmin}
        .contains(node.name());
}

void CheckReason(const char *reader, const QString &reason)
{
    if (reason.isEmpty())
        FuzzFail("a file reader refused a file without a reason", reader);
    // A parser's message quotes what it last read: the file's text, which may hold logins.
    if (reason.contains(QLatin1String("last read")))
        FuzzFail("a reason for refusing a file quotes the file's text", reason.toUtf8());
}

// How the restore or the import reads a file, and what either may take.
struct TFileReader
{
    const char *Name;
    std::unique_ptr<TJsonNode> (*Read)(const QByteArray &, QString *);
    bool (*Takes)(const TJsonNode &);
};

const TFileReader kRestore{"the restore check", &DocumentOfBackup, &IsConnectionDocument};
const TFileReader kImport{"the import's reading", &DocumentOfImportFile,
                          [](const TJsonNode &document) { return document.isContainer(); }};

// A file through a reader: nothing thrown, only what it may take taken, a refusal with a reason.
std::unique_ptr<TJsonNode> ReadFile(const TFileReader &reader, const QByteArray &file)
{
    QString reason;
    std::unique_ptr<TJsonNode> document;
    try {
        document = reader.Read(file, &reason);
    } catch (const std::exception &e) {
        FuzzFail("a file reader threw", reader.Name + QByteArray(": ") + e.what());
    }
    if (document && !reader.Takes(*document))
        FuzzFail("a file reader took what it may not", reader.Name + QByteArray(":\n") + FormatJson(*document));
    if (!document)
        CheckReason(reader.Name, reason);
    return document;
}

// The formatted document, the titles of its roots (top-level members) left out where the code
// page cannot hold them: the cipher keeps no more of them, says nothing (a load puts back the
// roots' own titles), and lossless is the document's text without them.
QByteArray WithoutLostRootTitles(const TJsonNode &document, const TJsonNode &original)
{
    const auto copy = document.copy();
    for (int i = 0; i < copy->count() && i < original.count(); ++i) {
        const TJsonNode &root = *original.child(i);
        for (int j = 0; j < root.count() && j < copy->child(i)->count(); ++j) {
            const TJsonNode &member = *root.child(j);
            if (root.isObject() && member.name() == DocKey::Title && member.type() == TJsonNode::Type::String
                && !ToCodePage(member.toString(), AnsiCodePage()))
                copy->child(i)->child(j)->setString(QString());
        }
    }
    return FormatJson(*copy);
}

// A backup of document, restored and imported: the same document when nothing was lost.
void CheckBackupRoundTrip(const TJsonNode &document)
{
    const QByteArray formatted = WithoutLostRootTitles(document, document);
    const TEncipheredDocument backup = EncipherDocument(document);
    const std::unique_ptr<TJsonNode> restored = ReadFile(kRestore, backup.Content);
    if (!restored)
        FuzzFail("the restore check refused a backup of a connection document", formatted);
    const std::unique_ptr<TJsonNode> imported = ReadFile(kImport, backup.Content);
    if (!imported)
        FuzzFail("a backup of a connection document could not be imported", formatted);
    if (!backup.LossyItems.isEmpty())
        return;
    if (WithoutLostRootTitles(*restored, document) != formatted)
        FuzzFail("a backup that lost nothing restored to another document",
                 "--- document:\n" + formatted + "\n--- restored:\n" + FormatJson(*restored));
    if (WithoutLostRootTitles(*imported, document) != formatted)
        FuzzFail("a backup that lost nothing imported as another document",
                 "--- document:\n" + formatted + "\n--- imported:\n" + FormatJson(*imported));
}

// One merge of a copy of imported (the merge moves what it takes) into current with its own
// log; an exception is a fault (the merge of parsed documents has nothing that may fail).
void Merge(TJsonNode &current, const TJsonNode &imported, TUndoLog &changes)
{
    try {
        const std::unique_ptr<TJsonNode> taken = imported.copy();
        MergeImportedDocument(current, *taken, changes);
    } catch (const std::exception &e) {
        FuzzFail("the merge threw", e.what());
    }
}

void CheckMerge(TJsonNode &current, const TJsonNode &imported)
{
    const QByteArray before = FormatJson(current);
    const int depthBefore = JsonDepth(current);
    std::vector<TNodeBefore> nodes;
    for (const TJsonNode *node : NodesOf(current)) {
        nodes.push_back({node, node->parent(), node->index(), node->name(), node->type(),
                         node->isContainer() ? QByteArray() : FormatJson(*node)});
    }

    TUndoLog changes;
    Merge(current, imported, changes);
    const QByteArray after = FormatJson(current);
    for (const TNodeBefore &was : nodes) {
        const TJsonNode &node = *was.Node;
        if (node.parent() != was.Parent || node.index() != was.Index || node.name() != was.Name)
            FuzzFail("the merge moved a node of the current document",
                     was.Name.toUtf8() + " at " + QByteArray::number(was.Index) + "\n--- document after:\n" + after);
        if (IsTakenSwitch(node, current))
            continue;
        if (node.type() != was.Type || (!node.isContainer() && FormatJson(node) != was.Scalar))
            FuzzFail("the merge changed a value of the current document",
                     was.Name.toUtf8() + ": " + was.Scalar + " became " + FormatJson(node));
    }
    if (JsonDepth(current) > std::max(depthBefore, kMaxJsonDepth))
        FuzzFail("the merge nested the document deeper than a load reads back", after);

    // Every top-level entry of the file is there now, when the server root can take entries.
    const TJsonNode *root = current.find(DocKey::Connections);
    const TJsonNode *rootData = root ? root->find(DocKey::Data) : nullptr;
    const TJsonNode *incoming = imported.isObject() ? imported.find(DocKey::Connections) : nullptr;
    incoming = incoming ? incoming->find(DocKey::Data) : nullptr;
    if (rootData && rootData->isArray() && incoming && incoming->isArray()) {
        for (const auto &entry : *incoming) {
            if (!FindTopItemByKey(current, entry->stringOf(DocKey::Key)))
                FuzzFail("an entry of the file is not at the top level after the merge", FormatJson(*entry));
        }
    }

    TUndoLog again;
    Merge(current, imported, again);
    if (FormatJson(current) != after)
        FuzzFail("a second merge of the same file changed the document",
                 "--- after the first:\n" + after + "\n--- after the second:\n" + FormatJson(current));
    again.Undo();
    changes.Undo();
    if (FormatJson(current) != before)
        FuzzFail("taking the merge back did not give the document from before",
                 "--- before:\n" + before + "\n--- taken back:\n" + FormatJson(current));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    QByteArray rest = FuzzBytes(data + 1, size - 1);
    std::unique_ptr<TJsonNode> current;
    if (mode & 2) {
        const qsizetype nul = rest.indexOf('\0');
        const QByteArray currentText = nul < 0 ? QByteArray() : rest.first(nul);
        rest = nul < 0 ? rest : rest.sliced(nul + 1);
        current = TryParseJson(currentText);
        if (current && !HasLoadedShape(*current))
            current.reset();
    }
    const QByteArray file = mode & 1 ? EncryptText(QString::fromUtf8(rest)).toLatin1() + "\r\n" : rest;

    if (const std::unique_ptr<TJsonNode> restored = ReadFile(kRestore, file))
        CheckBackupRoundTrip(*restored);
    const std::unique_ptr<TJsonNode> imported = ReadFile(kImport, file);
    if (!imported)
        return 0;
    // What the plain reading of the text gives is what an import takes.
    if (const auto plain = TryParseJson(DecodeOldListText(file)); plain && plain->isContainer()) {
        if (FormatJson(*plain) != FormatJson(*imported))
            FuzzFail("an import file that is plain JSON was read as something else");
    }
    if (IsConnectionDocument(*imported))
        CheckBackupRoundTrip(*imported);

    if (!current && (mode & 6) == 4 && HasLoadedShape(*imported))
        current = imported->copy();
    if (!current)
        current = BuiltInDocument();
    CheckMerge(*current, *imported);
    return 0;
}
