/*
 * Imports remote-desktop servers from .rdp files and Remmina profiles into a document folder,
 * collecting a problem per file instead of stopping at the first bad one. For each path the loop
 * checks the extension, opens the file, rejects it above the size cap, then parses it. An .rdp
 * file gives a server in the folder itself; an RDP Remmina profile gives one in the folder that
 * FolderForGroup returns for its group. Each server is appended through the undo log, and Summary
 * turns the counts and problems into the text shown to the user.
 */
#include "uFileImport.h"

#include "TJsonNode.h"
#include "uRdpFile.h"
#include "uRemminaFile.h"
#include "uTranslate.h"
#include "uUndoLog.h"

#include <QFile>
#include <QFileInfo>

namespace {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(FileImport)
};

// 1 MiB; the read below is bounded by the same cap.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

bool hasSuffix(const QString &path, const char *suffix)
{
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

} // namespace

bool IsConnectionFile(const QString &path) { return hasSuffix(path, ".rdp") || hasSuffix(path, ".remmina"); }

TFileImportResult ImportConnectionFiles(TJsonNode &folder, const QStringList &paths, TUndoLog &undo)
{
    TFileImportResult result;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString shown = info.fileName();
        // Problems name the file only by its file name, not its full path.
        const auto problem = [&result, &shown](const QString &text) {
            result.Problems << Tr::tr("%1：%2").arg(shown, text);
        };
        if (!IsConnectionFile(path)) {
            problem(Tr::tr("不是 .rdp 或 .remmina 文件"));
            continue;
        }
        QFile file(path);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
            problem(Tr::tr("无法读取：%1").arg(file.errorString()));
            continue;
        }
        if (file.size() > kMaxFileBytes) {
            problem(Tr::tr("文件太大"));
            continue;
        }
        const QByteArray content = file.read(kMaxFileBytes);
        TJsonNode *target = &folder;
        std::unique_ptr<TJsonNode> server;
        if (hasSuffix(path, ".rdp")) {
            const TRdpFileRead read = ReadRdpFile(content);
            // Line problems are reported, but the file still imports as long as a host was found.
            for (const QString &line : read.Problems)
                problem(line);
            if (read.Settings.Host.isEmpty()) {
                problem(Tr::tr("没有服务器地址（full address）"));
                continue;
            }
            // The server is named after the file: "office.prod.rdp" gives "office.prod".
            server = ServerFromRdpFile(read.Settings, info.completeBaseName());
        } else {
            const TRemminaProfile profile = ReadRemminaFile(content);
            if (!profile.Problem.isEmpty()) {
                problem(profile.Problem);
                continue;
            }
            // A profile of another protocol is only counted, not listed as a problem.
            if (!profile.IsRdp) {
                ++result.SkippedNotRdp;
                continue;
            }
            server = ServerFromRemmina(profile);
            target = FolderForGroup(folder, profile.Group, undo);
        }
        // When the target has no usable data array, the server built above is discarded with its
        // unique_ptr.
        TJsonNode *data = undo.DataArrayOf(*target);
        if (!data) {
            problem(Tr::tr("目标文件夹的数据无法使用"));
            continue;
        }
        undo.Append(*data, std::move(server));
        ++result.Imported;
    }
    return result;
}

QString TFileImportResult::Summary() const
{
    QStringList parts;
    parts << Tr::tr("导入了 %1 台服务器。").arg(Imported);
    if (SkippedNotRdp > 0)
        parts << Tr::tr("跳过了 %1 个不是 RDP 的配置。").arg(SkippedNotRdp);
    // The password note appears only when at least one server came in.
    if (Imported > 0)
        parts << Tr::tr("密码没有导入：连接时请输入密码（在服务器的属性中填写）。");
    if (!Problems.isEmpty())
        parts << Tr::tr("无法使用的内容：\n%1").arg(Problems.join(QLatin1Char('\n')));
    return parts.join(QLatin1Char('\n'));
}
