#pragma once

#include "uTeamAddress.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QSocketNotifier;
class TJsonNode;
struct pg_conn;
struct pg_result;

// One item of the document as the team database keeps it: a root, a folder, a server, an ID card
// or the PublicParam block. Body is the item's JSON text without `data` and without the members
// that belong to one desk (TeamBodyOf).
struct TTeamItemRow
{
    QString Id;     // the item's key; "PublicParam" for the settings block
    QString Parent; // empty for the two roots and PublicParam
    double Position = 0;
    int Kind = 0; // the item's type; 0 for PublicParam
    QByteArray Body;
    qint64 Revision = 0;
};

// One change of a write. Every write is one transaction: all of its changes or none.
struct TTeamOp
{
    enum class TKind { Insert, Update, Move, Delete };
    TKind Kind = TKind::Update;
    QString Id;
    // Update, Move, Delete: the revision the desk last saw; another one means another desk
    // changed the item meanwhile (a conflict).
    qint64 ExpectedRevision = 0;
    QString Parent; // Insert, Move
    QString Before; // Insert, Move: the sibling the item goes in front of; empty: at the end
    int ItemKind = 0;
    QByteArray Body; // Insert, Update
    // Delete: also whatever lies below it on the server. Without it, an item that holds items the
    // desk did not delete in this write (another desk put them there meanwhile) is a conflict.
    bool Cascade = false;

    static TTeamOp insert(const TJsonNode &item, const QString &parent, const QString &before = QString());
    static TTeamOp update(const TJsonNode &item, qint64 expectedRevision);
    static TTeamOp move(const QString &id, qint64 expectedRevision, const QString &parent,
                        const QString &before = QString());
    static TTeamOp remove(const QString &id, qint64 expectedRevision);
};

// An item another desk changed after this desk last saw it. Nothing was written; the user picks
// theirs, mine (write again with TheirRevision) or both (mine as a new item).
struct TTeamConflict
{
    QString Id;
    QByteArray Mine;   // the body this desk wanted to write (empty for a move or delete)
    QByteArray Theirs; // the body on the server; empty when the other desk deleted the item
    qint64 TheirRevision = 0;
    QString TheirUser; // the database user who changed it last
    // A deletion of a folder into which another desk has put items meanwhile (TheirUser put the
    // last one); deleting it anyway takes them too (TTeamOp::Cascade).
    bool NewChildren = false;
    bool Deleted() const { return TheirRevision == 0; }
};

struct TTeamWriteResult
{
    enum class TStatus { Done, Conflict, ReadOnly, Failed };
    TStatus Status = TStatus::Failed;
    QString Error;                    // Failed, ReadOnly: in the user's words
    QList<TTeamConflict> Conflicts;   // Conflict
    QHash<QString, qint64> Revisions; // Done: the new revision of every item written
    // Done: every row the write changed as the server now has it (renumbered siblings among them);
    // a desk's mirror takes them in (TTeamMirror::applyWritten).
    QList<TTeamItemRow> Rows;
    bool ok() const { return Status == TStatus::Done; }
};

// The item's body as the team database keeps it: the item without `data` and without the
// members that stay on one desk (`connected`), as JSON text.
QByteArray TeamBodyOf(const TJsonNode &item);
// A 64-bit fingerprint of what TeamBodyOf gives (names, types and values of the same members, in
// order), read straight from the nodes: comparing ten thousand items for a save costs a walk, not
// ten thousand formattings.
quint64 TeamBodyFingerprint(const TJsonNode &item);

// The document in the form the database file gives (ID Cards, Connections, PublicParam; items in
// their parents' data in order of position) from rows ordered by position. Null with error set
// when a body does not parse.
std::unique_ptr<TJsonNode> BuildTeamDocument(const QList<TTeamItemRow> &rows, QString *error);
// One row's item: its body, an empty data array for a root or folder, the top-level name for the
// roots and PublicParam.
std::unique_ptr<TJsonNode> ParseTeamBody(const TTeamItemRow &row, QString *error);

// The connection to a team database: opens without blocking (the window never hangs on a server
// that does not answer), creates and upgrades the schema, loads the whole document, writes item
// by item with a revision check, and reports the other desks' changes as they commit
// (LISTEN/NOTIFY, read when the connection's socket has data; no polling). When the connection
// is lost it says so and tries again every second until the server answers.
class TTeamStore : public QObject
{
    Q_OBJECT
public:
    enum class TState { Closed, Connecting, Open, Lost };

    explicit TTeamStore(QObject *parent = nullptr);
    ~TTeamStore() override;

    // The schema version this program creates and upgrades to.
    static int schemaVersion();
    // The schema of the first version, as its program made it (for upgrade tests).
    static QStringList firstSchema();

    // False with error set when the address is malformed (nothing is connected then).
    bool setAddress(const QString &address, QString *error);
    const TTeamAddress &address() const { return FAddress; }
    // A password asked from the user, when the address, the password file and the environment
    // gave none (needsPassword()). Kept in memory only.
    void setPassword(const QString &password);

    // Starts connecting; opened() or failed() follows. Connecting again after a loss is
    // automatic.
    void open();
    void close();
    // Runs the event loop until the store is open or failed (for commands and tests).
    bool waitForOpen(int timeoutMs);

    TState state() const { return FState; }
    bool isOpen() const { return FState == TState::Open; }
    // The database user may not write the items (or the server is a read-only standby).
    bool isReadOnly() const { return FReadOnly; }
    // The last connection failed for want of a password.
    bool needsPassword() const { return FNeedsPassword; }
    QString errorString() const { return FError; }

    // The whole document, in the form the database file gives: ID Cards, Connections,
    // PublicParam. revisions, when given, receives every item's revision. Null on failure.
    std::unique_ptr<TJsonNode> loadDocument(QHash<QString, qint64> *revisions = nullptr);
    bool loadRows(QList<TTeamItemRow> *rows, const QStringList &ids = QStringList(), bool all = true);

    TTeamWriteResult write(const QList<TTeamOp> &ops);

    // Copies a document (the database file's or a backup's) into the team database in one
    // transaction. Refused when the team database holds any folder, server or ID card (the roots
    // and the settings alone are replaced), unless replace is set (a restore): then the whole tree
    // is replaced, and the other desks are told to load it again (replaced()).
    TTeamWriteResult moveIn(const TJsonNode &document, bool replace = false);

Q_SIGNALS:
    void opened();
    // Opening failed: which server and why. A lost connection is tried again by itself.
    void failed(const QString &message);
    void connectionLost(const QString &message);
    // The connection is back after a loss. Changes made meanwhile were not announced: load again.
    void reconnected();
    // Another desk replaced the whole tree (a restore): load it again.
    void replaced();
    // Items other desks changed: their rows as they are now, and the ids of those deleted.
    void itemsChanged(const QList<TTeamItemRow> &rows, const QStringList &deleted);

private:
    struct TResultFree
    {
        void operator()(pg_result *result) const;
    };
    using TResult = std::unique_ptr<pg_result, TResultFree>;

    void startConnect(const QByteArray &hostAddress);
    void pollConnect();
    void watchSocket(bool forWrite);
    void connectFailed(const QString &why);
    void finishOpen();
    bool ensureSchema();
    int currentSchemaVersion(bool *ok);
    bool upgradeSchema(int from);
    bool detectReadOnly();
    void onReadable();
    void lose(const QString &why);
    void collectNotifications();
    void deliverChanges();
    void dropConnection();

    // Runs one statement; null (with FError set) when it failed. A lost connection is reported.
    TResult exec(const char *sql, const QList<QByteArray> &params = {});
    bool command(const char *sql, const QList<QByteArray> &params = {});
    QString describe(const QString &why) const;
    bool writeOp(const TTeamOp &op, TTeamWriteResult &result);
    bool positionFor(const QString &parent, const QString &before, QByteArray *position, QList<TTeamItemRow> *written,
                     QHash<QString, qint64> *revisions);
    void conflictOf(const TTeamOp &op, TTeamWriteResult &result);

    TTeamAddress FAddress;
    QByteArray FPassword;
    pg_conn *FConnection = nullptr;
    std::unique_ptr<QSocketNotifier> FNotifier;
    int FNotifierSocket = -1;
    QTimer FConnectTimer; // the connect time-out
    QTimer FRetryTimer;   // the next attempt after a loss
    TState FState = TState::Closed;
    bool FWasLost = false;
    bool FReadOnly = false;
    bool FNeedsPassword = false;
    QString FError;
    int FBackendPid = 0;
    // What other desks announced, not yet delivered: the row itself, or only its id when its body
    // was too large to travel with the announcement.
    struct TAnnounced
    {
        TTeamItemRow Row;
        bool Deleted = false;
        bool Complete = false;
    };
    QList<TAnnounced> FAnnounced;
    bool FDeliveryQueued = false;
    bool FReplaced = false;
    int FLookup = 0; // counts opens: a host name's answer counts for the open that asked only
};
