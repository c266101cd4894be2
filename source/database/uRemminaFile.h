#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TJsonNode;
class TUndoLog;

// The connection profiles of Remmina (".remmina" files: INI, group [remmina]). Only RDP
// profiles come in; passwords stay in that program's secret store and are never read.
struct TRemminaProfile
{
    bool IsRdp = false;
    QString Protocol;
    QString Name;
    QString Host;
    int Port = 0; // 0: not given
    QString UserName;
    QString Domain;
    QString Group; // folders, "/" between levels; empty: the import folder itself
    int Width = 0;
    int Height = 0;
    int ColorDepth = 0;
    // Why the profile cannot come in (no group [remmina], no usable server address); empty when
    // it can.
    QString Problem;
};

// Reads a profile's bytes (UTF-8, as Remmina writes them).
TRemminaProfile ReadRemminaFile(const QByteArray &content);

// A new server item for an RDP profile, as ServerFromRdpFile makes one; no password. Colour
// depths of Remmina's own (0, automatic; 63 and above, the graphics pipeline's) become 32.
std::unique_ptr<TJsonNode> ServerFromRemmina(const TRemminaProfile &profile);

// The folder for a group below `folder`: each level of the group (split at "/", blank levels
// left out) is the first child folder of that title, made and recorded in `undo` when missing.
TJsonNode *FolderForGroup(TJsonNode &folder, const QString &group, TUndoLog &undo);
