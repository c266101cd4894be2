// The bulk import's text: its lines, the fields of each line and the whole run into a folder.
// - Lines: none holds a line feed; there is one more line than line feeds unless the text ends
//   with one; joined again with CR LF (or LF, when no line ends in CR), and one at the end, they
//   split into the same lines.
// - Fields: blanks before a line change nothing; the fields written back quoted (a double quote
//   doubled), separated by commas, split into the same fields, and so do fields that need no
//   quotes when written with single blanks or commas between them.
// - A line is a server exactly when it has six fields: then the server item holds them (the
//   password encoded so that it decodes to the field, as far as the stored form holds it: the low
//   eight bits of each character; port 3389 when the field is no number);
//   otherwise the line's problem names its row.
// - The run is all or nothing: stopped at the first bad line it leaves the document as it was;
//   otherwise every line became a server with a key of its own, appended in order behind what
//   the folder held, and the document formats to a text that parses back to it. Taking the
//   changes back gives the document from before.
//
// Input: the lowest bit of the first byte picks how the rest becomes text. 0: as UTF-8, the text
// typed or pasted into the dialog; 1: as a loaded file is read (by its byte-order mark, UTF-8
// when valid, else the ANSI code page).

#include "uBulkImport.h"
#include "uEncrypt.h"
#include "uFuzzSupport.h"
#include "uUndoLog.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <exception>

namespace {

constexpr int kFields = 6;

bool IsBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

// A list of texts, readable whatever they hold (control characters as escapes).
QByteArray Shown(const QStringList &list)
{
    QByteArray out;
    for (const QString &item : list) {
        out += '[';
        for (const char c : item.toUtf8())
            out += static_cast<unsigned char>(c) < 32 ? "\\x" + QByteArray::number(uchar(c), 16) : QByteArray(1, c);
        out += "] ";
    }
    return out;
}

void CheckLines(const QString &text, const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line.contains(u'\n'))
            FuzzFail("a line of the import holds a line feed", line.toUtf8());
    }
    const qsizetype expected = text.isEmpty() ? 0 : text.count(u'\n') + (text.endsWith(u'\n') ? 0 : 1);
    if (lines.size() != expected)
        FuzzFail("the import text has another number of lines than its line feeds say",
                 QByteArray::number(lines.size()) + " lines, " + QByteArray::number(expected) + " expected");
    if (lines.isEmpty())
        return;
    // A line that ends in CR keeps it only when CR LF ends it.
    const bool endsInCr =
        std::any_of(lines.begin(), lines.end(), [](const QString &line) { return line.endsWith(u'\r'); });
    for (const QString &lineBreak : {QStringLiteral("\r\n"), QStringLiteral("\n")}) {
        if (endsInCr && lineBreak == QLatin1String("\n"))
            continue;
        const QStringList again = ImportLinesOf(lines.join(lineBreak) + lineBreak);
        if (again != lines)
            FuzzFail("the lines joined again split into other lines",
                     "--- lines:\n" + Shown(lines) + "\n--- again:\n" + Shown(again));
    }
}

QString Quoted(const QString &field)
{
    QString escaped = field;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

void CheckFields(const QString &line, const QStringList &fields)
{
    if (fields.size() > line.size() + 1)
        FuzzFail("a line gave more fields than it has characters", line.toUtf8());
    if (SplitImportLine(QStringLiteral(" \t") + line) != fields)
        FuzzFail("blanks before a line changed its fields", line.toUtf8());

    QStringList quoted;
    for (const QString &field : fields)
        quoted << Quoted(field);
    const QString written = quoted.join(u',');
    if (SplitImportLine(written) != fields)
        FuzzFail("fields written back in quotes split into other fields",
                 "--- line:\n" + line.toUtf8() + "\n--- fields:\n" + Shown(fields) + "\n--- written:\n"
                     + written.toUtf8() + "\n--- split:\n" + Shown(SplitImportLine(written)));

    const bool plain = std::all_of(fields.begin(), fields.end(), [](const QString &field) {
        return !field.isEmpty() && !field.startsWith(u'"') && !field.contains(u',')
               && std::none_of(field.begin(), field.end(), IsBlank);
    });
    if (!plain)
        return;
    for (const QChar separator : {QChar(u' '), QChar(u',')}) {
        if (SplitImportLine(fields.join(separator)) != fields)
            FuzzFail("fields without blanks or commas, separated by one blank or comma, split otherwise",
                     fields.join(separator).toUtf8());
    }
}

// The server item of a line's fields, checked against them.
void CheckServer(const TJsonNode &server, const QStringList &fields)
{
    static const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"));
    const auto fail = [&](const char *what) { FuzzFail(what, Shown(fields) + "\n--- server:\n" + FormatJson(server)); };
    if (!guid.match(server.stringOf(DocKey::Key)).hasMatch() || !IsItemType(server, ItemType::Server))
        fail("an imported server has no key of its own or is no server");
    if (server.stringOf(DocKey::Title) != fields[0] || server.stringOf(DocKey::Server) != fields[1]
        || server.stringOf(DocKey::User) != fields[2] || server.stringOf(DocKey::Description) != fields[5])
        fail("an imported server does not hold the fields of its line");
    // The stored form keeps the low eight bits of each character (the file format's own limit).
    QString password = fields[3];
    for (QChar &c : password)
        c = QChar(c.unicode() & 0xFF);
    try {
        if (DecodePassword(server.stringOf(DocKey::Password)) != password)
            fail("an imported server's password does not decode to the field");
    } catch (const std::exception &) {
        fail("an imported server's password cannot be decoded");
    }
    bool number = false;
    const int port = fields[4].toInt(&number);
    if (server.intOf(DocKey::Port) != (number ? port : 3389))
        fail("an imported server's port is not that of the field, nor 3389 for a field that is no number");
}

void CheckRun(const QStringList &lines, const QList<QStringList> &fieldsOf)
{
    auto document = MakeDefaultDocument();
    TJsonNode *folder = document->findPath(DocKey::Connections + QStringLiteral(".data"))->addObject();
    folder->setStringOf(DocKey::Key, Doc::ImportFolderKey());
    folder->setIntOf(DocKey::Type, int(ItemType::Folder));
    folder->setStringOf(DocKey::Title, QStringLiteral("New Import"));
    folder->addArray(DocKey::Data)->addObject()->setStringOf(DocKey::Key, QStringLiteral("{S1}"));
    const QByteArray before = FormatJson(*document);

    TUndoLog changes;
    TBulkImportResult result;
    try {
        result = BulkImport(lines, *folder, changes);
    } catch (const std::exception &e) {
        FuzzFail("the bulk import into a folder with a data array threw", e.what());
    }
    int firstBad = -1;
    for (int row = 0; row < fieldsOf.size() && firstBad < 0; ++row) {
        if (fieldsOf[row].size() < kFields)
            firstBad = row;
    }
    if (result.BadRow != firstBad)
        FuzzFail("the run stopped elsewhere than at the first line with fewer than six fields",
                 "stopped at " + QByteArray::number(result.BadRow) + ", first bad line "
                     + QByteArray::number(firstBad));
    if (firstBad >= 0) {
        if (result.Added != 0 || !changes.isEmpty() || FormatJson(*document) != before)
            FuzzFail("a run with a bad line changed the document");
        if (result.Problem != ImportLineProblem(lines[firstBad], firstBad))
            FuzzFail("the run's problem is not that of its bad line", result.Problem.toUtf8());
        return;
    }
    const TJsonNode *data = folder->find(DocKey::Data);
    if (result.Added != lines.size() || data->count() != 1 + lines.size())
        FuzzFail("a run of good lines did not add a server for each line",
                 QByteArray::number(result.Added) + " added for " + QByteArray::number(lines.size()) + " lines");
    if (data->child(0)->stringOf(DocKey::Key) != QLatin1String("{S1}"))
        FuzzFail("the run did not append behind what the folder held");
    QSet<QString> keys;
    for (int row = 0; row < lines.size(); ++row) {
        const TJsonNode &server = *data->child(row + 1);
        CheckServer(server, fieldsOf[row]);
        keys.insert(server.stringOf(DocKey::Key));
    }
    if (keys.size() != lines.size())
        FuzzFail("two imported servers have the same key");

    const QByteArray formatted = FormatJson(*document);
    const auto again = TryParseJson(formatted);
    if (!again || FormatJson(*again) != formatted)
        FuzzFail("the document with the imported servers does not parse back to itself", formatted);
    changes.Undo();
    if (FormatJson(*document) != before)
        FuzzFail("taking the run back did not give the document from before");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = FuzzBytes(data + 1, size - 1);
    const QString text = QString::fromUtf8((data[0] & 1) != 0 ? DecodeOldListText(bytes) : bytes);

    const QStringList lines = ImportLinesOf(text);
    CheckLines(text, lines);
    QList<QStringList> fieldsOf;
    for (int row = 0; row < lines.size(); ++row) {
        const QString &line = lines[row];
        const QStringList fields = SplitImportLine(line);
        CheckFields(line, fields);
        const std::unique_ptr<TJsonNode> server = ImportedServer(fields);
        if (bool(server) != (fields.size() >= kFields))
            FuzzFail("a line was taken or refused against its number of fields", line.toUtf8());
        if (server)
            CheckServer(*server, fields);
        const QString problem = ImportLineProblem(line, row);
        if (problem.isEmpty() != bool(server) || (!server && !problem.contains(QString::number(row + 1))))
            FuzzFail("a line's problem is wrong: said of a good line, missing, or without its row",
                     line.toUtf8() + "\n--- problem:\n" + problem.toUtf8());
        fieldsOf << fields;
    }
    CheckRun(lines, fieldsOf);
    return 0;
}
