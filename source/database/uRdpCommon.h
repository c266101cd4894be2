#pragma once

#include <QList>
#include <QString>

class TIniFile;

// Reader of the oldest server list, SvrList.ini in the program directory:
//
//   [MISC]         MaxGroupID, MaxServerId: highest section numbers to look for
//   [GroupItem<n>] GroupName
//   [ServerItem<n>] description, server, port, domain, user, password (encoded), width,
//                  height, fullscreen, colordeepth, GroupId (-1: no group)
//
// The reader and both lists are made on first use and kept until ReleaseIniLists(). GUI
// thread only: the functions hand out references to the kept lists.

struct TSvrGroup
{
    int GroupId = -1;
    QString GroupName;
};

struct TClientSettings
{
    QString Server;
    int Port = 3389;
    QString Domain;
    QString User;
    QString Password; // in clear
    int Width = 1024;
    int Height = 768;
    bool FullScreen = false;
    int ColorDepth = 24;
    QString Description; // not filled: the server record keeps the description
};

struct TSvrItem
{
    int Id = 0;
    TClientSettings ClntSett;
    TSvrGroup Group; // the group number as read, with the name FindGroup gives for it
    QString Description;
};

using TSvrGroups = QList<TSvrGroup>;
using TSvrList = QList<TSvrItem>;

// The reader of AppFile("SvrList.ini"). A missing file reads as empty; one that exists but
// cannot be read throws std::runtime_error.
const TIniFile &GetIniFile();

// (Re)reads the groups, in the order of their section numbers.
void LoadGroups();
// (Re)reads the servers, in the order of their section numbers. A password that is not in
// the password encoding throws std::runtime_error; the list is then left as it was.
void LoadServers();

const TSvrGroups &GetSvrGroups();
const TSvrList &GetSvrList();

// The first group with that number, or {-1, "*"}.
TSvrGroup FindGroup(int groupId);

// Position of the first element equal to value, or -1.
int IndexOfValue(int value, const QList<int> &values);

// Frees the reader and both lists; the next use reads the file again.
void ReleaseIniLists();
