#pragma once

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <vector>

class TJsonNode;
class TUndoLog;
class TWorkProgress;

// The text format of the bulk import: one server per line, six fields
// (name, address, user, password, port, remark).

// The longest line taken, in UTF-16 units: far more than six fields of any server need, and
// little enough for the text box to lay out without the window waiting.
inline constexpr qsizetype kMaxImportLineChars = 16384;

// The text of a bulk-import file and what the user should know about how it was read.
struct TImportFileText
{
    QString Text;
    // Empty when the file said how to read it (a byte-order mark) or was valid UTF-8.
    QString Note;
};

// Reads a bulk-import file's bytes: by the byte-order mark (UTF-8, UTF-16); without one, as
// UTF-16 when the zero bytes stand at every other place (the high bytes of Latin characters),
// else as UTF-8 when valid, else in the ANSI code page (which Note says). Throws
// std::runtime_error saying why in words when the encoding is not understood (zero bytes that
// are no UTF-16) or a line is longer than kMaxImportLineChars.
TImportFileText ImportFileText(const QByteArray &bytes);
// The same for a file; the messages name it. Any thread.
TImportFileText ReadImportFile(const QString &path, TWorkProgress *progress = nullptr);

// Splits one line into fields. Blanks are the characters with codes 1 to 32; blanks at the
// start are skipped. A field starting with a double quote runs to the next single double
// quote (a doubled one stands for one; without a closing quote it runs to the end of the
// line); any other field runs to the next comma or blank. Blanks between fields separate them
// as a comma does; a comma is skipped with the blanks after it, two commas give an empty
// field, and a comma that ends the line adds one empty field. Only the ASCII comma separates.
QStringList SplitImportLine(const QString &line);

// The lines of the dialog's or a file's text: CR LF and LF both end a line, and a line break
// at the very end does not start another line.
QStringList ImportLinesOf(const QString &text);

// The server item of one line's fields (at least six; later ones are ignored): a new key,
// the password encoded, port 3389 when the field is not an integer, the editor's defaults.
std::unique_ptr<TJsonNode> ImportedServer(const QStringList &fields);

// Why a line is no server, for the user: the line counted from 1, as people count, and what
// is wrong with it. Empty when the line is good.
QString ImportLineProblem(const QString &line, int row);

// The servers of all lines, or the first bad line and none. Touches no document, so it may run
// on a worker thread; the user may cancel it (TWorkCancelled).
struct TImportedServers
{
    std::vector<std::unique_ptr<TJsonNode>> Servers;
    int BadRow = -1; // the first line that is no server, counted from 0; -1: none
    QString Problem; // what is wrong with that line (ImportLineProblem)
};
TImportedServers ServersOfLines(const QStringList &lines, TWorkProgress *progress = nullptr);

// Appends servers to folder's data array; what is added goes into changes, so that the caller
// can take the run back when it cannot be saved. Returns how many were added.
int AppendImportedServers(std::vector<std::unique_ptr<TJsonNode>> servers, TJsonNode &folder, TUndoLog &changes);

struct TBulkImportResult
{
    int BadRow = -1; // the first bad line, counted from 0; -1: none
    QString Problem; // what is wrong with that line (ImportLineProblem)
    int Added = 0;
};

// ServersOfLines and AppendImportedServers in one: a server for every line, or on a bad line
// nothing of the run.
TBulkImportResult BulkImport(const QStringList &lines, TJsonNode &folder, TUndoLog &changes);
