#pragma once

#include <QStringList>

#include <memory>

class TJsonNode;
class TUndoLog;

// The text format of the bulk import: one server per line, six fields
// (name, address, user, password, port, remark).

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

struct TBulkImportResult
{
    int BadRow = -1; // the first line with fewer than six fields, counted from 0; -1: none
    QString Problem; // what is wrong with that line (ImportLineProblem)
    int Added = 0;
};

// Appends a server for every line to folder's data array, all or nothing: when a line is bad,
// nothing of the run is added. What is added goes into changes, so that the caller can take the
// run back when it cannot be saved.
TBulkImportResult BulkImport(const QStringList &lines, TJsonNode &folder, TUndoLog &changes);
