/*
 * Turns the text of the bulk-import dialog or of a file into server items and appends them to a
 * folder. ImportFileText decides how bytes are decoded (byte-order mark, where zero bytes stand,
 * UTF-8 validity, else the ANSI code page) and rejects over-long lines; ImportLinesOf cuts the
 * text into lines. ServersOfLines then builds a server for each line through SplitImportLine and
 * ImportedServer, and stops at the first bad line with ImportLineProblem's words. It touches no
 * document, so it can run apart from AppendImportedServers, which changes the folder through the
 * undo log; BulkImport runs both in order on one thread.
 */
#include "uBulkImport.h"

#include "TJsonNode.h"
#include "uCodePage.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "uTranslate.h"
#include "uUndoLog.h"
#include "uWorkProgress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <stdexcept>
#include <vector>

namespace {

// Zero is left out: it is not a blank, so a stray zero character stays inside a field.
bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(BulkImport)
};

// Field order, as ImportedServer reads them: 0 name, 1 address, 2 user, 3 password, 4 port, 5
// remark.
constexpr int kFieldCount = 6;
constexpr int kDefaultPort = 3389;
// Lines between two looks at the progress and the user's cancel.
constexpr int kLinesPerStep = 1024;

// Where a file without a byte-order mark has zero bytes. Text in UTF-8 or a code page has
// none; UTF-16 has them in the high byte of every Latin character (digits, commas, addresses).
enum class TZeroBytes { None, Utf16LE, Utf16BE, Other };

// Counts zero bytes at even and odd offsets. For "1,2" in little-endian UTF-16 (31 00 2C 00 32
// 00): odd = 3, even = 0, units = 3; 3 >= 0 and 15 >= 3, so Utf16LE. An odd byte count with any
// zero byte is always Other.
TZeroBytes ZeroBytesOf(QByteArrayView bytes)
{
    qsizetype even = 0;
    qsizetype odd = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0)
            ++(i % 2 ? odd : even);
    }
    if (even + odd == 0)
        return TZeroBytes::None;
    // A character with a zero low byte (U+4E00 "一") puts some at the other places; and a
    // server list is at least a fifth Latin characters.
    const qsizetype units = bytes.size() / 2;
    if (bytes.size() % 2 == 0 && odd >= 4 * even && odd * 5 >= units)
        return TZeroBytes::Utf16LE;
    if (bytes.size() % 2 == 0 && even >= 4 * odd && even * 5 >= units)
        return TZeroBytes::Utf16BE;
    return TZeroBytes::Other;
}

// A new decoder for each call, so hasError covers just these bytes; an invalid sequence is decoded
// as U+FFFD and the text is still returned.
QString Decoded(QStringDecoder::Encoding encoding, QByteArrayView bytes, bool *valid = nullptr)
{
    QStringDecoder decoder(encoding);
    QString text = decoder(bytes);
    if (valid)
        *valid = !decoder.hasError();
    return text;
}

// Why a line is too long to be taken, or nothing.
QString LineLengthProblem(qsizetype length, int row)
{
    if (length <= kMaxImportLineChars)
        return {};
    return Tr::tr("第 %1 行有 %2 个字符，一行最多 %3 个：这不像是一行服务器信息")
        .arg(row + 1)
        .arg(length)
        .arg(kMaxImportLineChars);
}

} // namespace

TImportFileText ImportFileText(const QByteArray &bytes)
{
    TImportFileText file;
    // The mark is cut off before decoding, so the text does not begin with U+FEFF.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        file.Text = QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // A broken UTF-16 file keeps what decodes; the lines then say what is wrong.
        file.Text = Decoded(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                            QByteArrayView(bytes).sliced(2));
    } else {
        switch (ZeroBytesOf(bytes)) {
        case TZeroBytes::Utf16LE:
            file.Text = Decoded(QStringDecoder::Utf16LE, bytes);
            break;
        case TZeroBytes::Utf16BE:
            file.Text = Decoded(QStringDecoder::Utf16BE, bytes);
            break;
        case TZeroBytes::Other:
            // ReadImportFile catches this and puts the file's name in front of it.
            throw std::runtime_error(Tr::tr("文件的编码无法识别：其中有零字节，却不是 UTF-16 文字（也许是 UTF-32，"
                                            "或者根本不是文本文件）。请把它另存为 UTF-8 文本后再载入。")
                                         .toStdString());
        case TZeroBytes::None: {
            bool valid = false;
            file.Text = Decoded(QStringDecoder::Utf8, bytes, &valid);
            if (!valid) {
                // The only place Note is set: every other branch leaves it empty.
                file.Text = FromAnsi(bytes);
                file.Note = Tr::tr("文件不是有效的 UTF-8 文字，已按 ANSI 代码页 %1 读取。"
                                   "如果有文字显示不对，请把文件另存为 UTF-8 文本后再载入。")
                                .arg(QString::fromLatin1(AnsiCodePage()));
            }
            break;
        }
        }
    }
    // Checks every line's length before the text is returned. The condition start <= size also
    // checks the empty piece after a final line break, and an empty text as one line of length 0.
    int row = 0;
    for (qsizetype start = 0; start <= file.Text.size(); ++row) {
        qsizetype end = file.Text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = file.Text.size();
        // As the import counts it: without the CR of a CR LF.
        const qsizetype length = end - start - (end > start && file.Text[end - 1] == QLatin1Char('\r') ? 1 : 0);
        const QString problem = LineLengthProblem(length, row);
        if (!problem.isEmpty())
            throw std::runtime_error(problem.toStdString());
        start = end + 1;
    }
    return file;
}

TImportFileText ReadImportFile(const QString &path, TWorkProgress *progress)
{
    BeginStage(progress, Tr::tr("正在读取 %1").arg(QDir::toNativeSeparators(path)), 0, true);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            Tr::tr("无法读取 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // A read that fails partway still returns bytes, so the error is checked apart from the open.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(
            Tr::tr("无法读取 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()).toStdString());
    // Checked once, after the read and before decoding; it sits outside the try, so a cancel is
    // not reworded below.
    if (progress)
        progress->CheckCancelled();
    // Only std::runtime_error gets the file's name added; anything else passes through unchanged.
    try {
        return ImportFileText(bytes);
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(
            Tr::tr("没有载入 %1：%2").arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())).toStdString());
    }
}

// Worked example: a, "b""c" , gives "a", then b"c (the doubled quote), then an empty field for the
// comma at the end. Text right after a closing quote begins a new field.
QStringList SplitImportLine(const QString &line)
{
    QStringList fields;
    const qsizetype n = line.size();
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < n && isBlank(line[pos]))
            ++pos;
    };
    skipBlanks();
    while (pos < n) {
        QString value;
        if (line[pos] == QLatin1Char('"')) {
            ++pos;
            while (pos < n) {
                if (line[pos] == QLatin1Char('"')) {
                    if (pos + 1 < n && line[pos + 1] == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value += line[pos++];
            }
        } else {
            const qsizetype start = pos;
            while (pos < n && line[pos] != QLatin1Char(',') && !isBlank(line[pos]))
                ++pos;
            value = line.mid(start, pos - start);
        }
        fields << value;
        skipBlanks();
        if (pos < n && line[pos] == QLatin1Char(',')) {
            ++pos;
            // The loop would end here with nothing after the comma, so the empty field is added by
            // hand.
            if (pos == n) {
                fields << QString();
                break;
            }
            skipBlanks();
        }
    }
    return fields;
}

QStringList ImportLinesOf(const QString &text)
{
    // An empty text is no lines, not one empty line.
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only one break at the end is dropped: "a\n\n" gives "a" and an empty line, which
    // ServersOfLines then reports.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

std::unique_ptr<TJsonNode> ImportedServer(const QStringList &fields)
{
    // A null result is what ServersOfLines takes as a bad line.
    if (fields.size() < kFieldCount)
        return nullptr;
    bool isNumber = false;
    // Empty or non-numeric text gives 3389; any integer toInt accepts, 0 or a negative one too, is
    // kept as it is.
    const int port = fields[4].toInt(&isNumber);
    auto server = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    // Every line gets a new key, so importing the same lines twice adds the servers twice.
    server->setStringOf(DocKey::Key, NewGuid());
    server->setIntOf(DocKey::Type, int(ItemType::Server));
    server->setStringOf(DocKey::Title, fields[0]);
    server->setStringOf(DocKey::Server, fields[1]);
    server->setIntOf(DocKey::Port, isNumber ? port : kDefaultPort);
    server->setStringOf(DocKey::User, fields[2]);
    server->setStringOf(DocKey::Password, EncodePassword(fields[3]));
    server->setStringOf(DocKey::Domain, QString());
    server->setIntOf(DocKey::Width, 1024);
    server->setIntOf(DocKey::Height, 768);
    server->setBoolOf(DocKey::FullScreen, false);
    server->setIntOf(DocKey::ColorDepth, 24);
    server->setStringOf(DocKey::Description, fields[5]);
    server->add(TJsonNode::Type::Null, DocKey::Data);
    server->setBoolOf(DocKey::Connected, false);
    server->setBoolOf(DocKey::DiskDevices, false);
    server->setBoolOf(DocKey::Printers, false);
    server->setBoolOf(DocKey::SmartCards, false);
    server->setBoolOf(DocKey::SerialPorts, false);
    return server;
}

QString ImportLineProblem(const QString &line, int row)
{
    // Tested before splitting, so an over-long line is never split.
    if (QString tooLong = LineLengthProblem(line.size(), row); !tooLong.isEmpty())
        return tooLong;
    const qsizetype fields = SplitImportLine(line).size();
    if (fields >= kFieldCount)
        return {};
    // No fields means the line holds nothing but blanks, or nothing at all.
    if (fields == 0)
        return Tr::tr("第 %1 行是空行：每行一台服务器，共 %2 个字段").arg(row + 1).arg(kFieldCount);
    // The dialog's own sample lines have them; a remark may hold them too, so they stay text.
    if (line.contains(QChar(0xFF0C)))
        return Tr::tr("第 %1 行只有 %2 个字段：字段用英文逗号或空格分隔，全角逗号“，”不算分隔符")
            .arg(row + 1)
            .arg(fields);
    return Tr::tr("第 %1 行只有 %2 个字段：字段用英文逗号或空格分隔").arg(row + 1).arg(fields);
}

TImportedServers ServersOfLines(const QStringList &lines, TWorkProgress *progress)
{
    // The stage's total is the line count; SetDone gets the row reached.
    BeginStage(progress, Tr::tr("正在检查 %1 行").arg(lines.size()), lines.size(), true);
    TImportedServers result;
    result.Servers.reserve(size_t(lines.size()));
    for (int row = 0; row < lines.size(); ++row) {
        // Row 0 is included, so a cancel is seen before any work.
        if (progress && row % kLinesPerStep == 0) {
            progress->SetDone(row);
            progress->CheckCancelled();
        }
        std::unique_ptr<TJsonNode> server;
        // An over-long line is not split; server stays null and the problem names its length.
        if (lines[row].size() <= kMaxImportLineChars)
            server = ImportedServer(SplitImportLine(lines[row]));
        // Servers built for earlier lines are dropped with result; the returned Servers is empty.
        if (!server)
            return {{}, row, ImportLineProblem(lines[row], row)};
        result.Servers.push_back(std::move(server));
    }
    return result;
}

int AppendImportedServers(std::vector<std::unique_ptr<TJsonNode>> servers, TJsonNode &folder, TUndoLog &changes)
{
    // Nothing to add: the folder and changes are left untouched, even when data is no array.
    if (servers.empty())
        return 0;
    TJsonNode *data = changes.DataArrayOf(folder);
    if (!data)
        throw std::runtime_error(Tr::tr("“%1”的 data 不是数组").arg(folder.stringOf(DocKey::Title)).toStdString());
    for (auto &server : servers)
        changes.Append(*data, std::move(server));
    // Moving the pointers out leaves the vector's size as it was, so this is the number appended.
    return int(servers.size());
}

TBulkImportResult BulkImport(const QStringList &lines, TJsonNode &folder, TUndoLog &changes)
{
    // No progress here: it runs on the calling thread and cannot be cancelled.
    TImportedServers servers = ServersOfLines(lines);
    if (servers.BadRow >= 0)
        return {servers.BadRow, servers.Problem, 0};
    return {-1, {}, AppendImportedServers(std::move(servers.Servers), folder, changes)};
}
