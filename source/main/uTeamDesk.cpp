#include "uTeamDesk.h"

#include "TJsonNode.h"
#include "uAppDir.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uTeamCopy.h"

#include <QScopeGuard>
#include <QtDebug>

namespace {

// How long the start waits for the server before it shows the copy (the address's own
// connect_timeout, 10 s by default, ends an attempt earlier).
constexpr int kStartWaitMs = 20000;
// A start without the server tries again this often.
constexpr int kRetryMs = 3000;
// Saves that meet other desks' changes again and again give up after this many rounds.
constexpr int kWriteRounds = 8;

// The item's name as the tree shows it.
QString TitleOf(const TJsonNode &item)
{
    const QString title = item.stringOf(DocKey::Title);
    return title.isEmpty() ? item.stringOf(DocKey::Server) : title;
}

// Gives item and everything below it new keys: the keys the server deleted never come back.
void RenewKeys(TJsonNode &item)
{
    item.setStringOf(DocKey::Key, NewGuid());
    if (TJsonNode *data = item.find(DocKey::Data))
        for (const auto &child : *data)
            if (child->isObject())
                RenewKeys(*child);
}

} // namespace

TTeamDesk::TTeamDesk(TConnectionDatabase &database, QObject *parent)
    : QObject(parent)
    , FDatabase(database)
{
    FCopyTimer.setSingleShot(true);
    FCopyTimer.setInterval(1000);
    connect(&FCopyTimer, &QTimer::timeout, this, &TTeamDesk::writeCopy);
    FRetryTimer.setInterval(kRetryMs);
    connect(&FRetryTimer, &QTimer::timeout, this, [this] {
        if (FStore.state() == TTeamStore::TState::Closed)
            FStore.open();
    });
    connect(&FStore, &TTeamStore::opened, this, &TTeamDesk::onOpened);
    connect(&FStore, &TTeamStore::connectionLost, this, &TTeamDesk::onLost);
    connect(&FStore, &TTeamStore::reconnected, this, &TTeamDesk::onReconnected);
    connect(&FStore, &TTeamStore::itemsChanged, this, &TTeamDesk::onItemsChanged);
    connect(&FStore, &TTeamStore::replaced, this, &TTeamDesk::resync);
}

TTeamDesk::~TTeamDesk()
{
    KeepCopyNow();
    FDatabase.saveElsewhere = nullptr;
}

void TTeamDesk::KeepCopyNow()
{
    if (FCopyTimer.isActive()) {
        FCopyTimer.stop();
        writeCopy();
    }
}

void TTeamDesk::writeCopy()
{
    try {
        SaveTeamCopy(FCopyPath, FDatabase.document());
    } catch (const std::exception &e) {
        qWarning("team copy %s not written: %s", qPrintable(FCopyPath), e.what());
    }
}

QString TTeamDesk::readOnlyReason() const { return FReason; }

void TTeamDesk::setReason(const QString &reason, const QString &detail)
{
    // libpq's messages come in several lines with tabs.
    const QString oneLine = detail.simplified();
    if (reason == FReason && oneLine == FDetail)
        return;
    FReason = reason;
    FDetail = oneLine;
    Q_EMIT readOnlyChanged();
}

QStringList TTeamDesk::Start(const QString &address)
{
    QStringList messages;
    FDatabase.saveElsewhere = [this](const TJsonNode &) { Save(); };
    QString error;
    if (!FStore.setAddress(address, &error)) {
        startOffline(tr("设置 Database 的地址无法使用：%1").arg(error), messages);
        return messages;
    }
    FCopyPath = TeamCopyPath(AppDir(), FStore.address());
    if (!openStore()) {
        startOffline(FStore.errorString(), messages);
        return messages;
    }
    QList<TTeamItemRow> rows;
    if (FStore.loadRows(&rows) && rows.isEmpty() && !FStore.isReadOnly()) {
        // The first desk on a new team database: the roots and the settings, ready for a move-in.
        const TTeamWriteResult made = FStore.moveIn(*MakeDefaultDocument());
        if (!made.ok())
            messages << made.Error;
    }
    if (!FMirror.loadInto(FDatabase.document(), FStore, &error)) {
        FStore.close();
        startOffline(error, messages);
        return messages;
    }
    buildTree(messages);
    keepCopySoon();
    setReason(readOnlyUserReason());
    return messages;
}

void TTeamDesk::buildTree(QStringList &messages)
{
    // As after a file load: the tree's own saves wait until it is complete.
    FDatabase.setLoading(true);
    try {
        if (FDatabase.buildTree)
            FDatabase.buildTree(FDatabase.document());
    } catch (const std::exception &e) {
        messages << QString::fromUtf8(e.what());
    }
    FDatabase.setLoading(false);
}

QString TTeamDesk::readOnlyUserReason() const
{
    return FStore.isReadOnly() ? tr("数据库用户 %1 只能读取团队数据库：这里的树是只读的。").arg(FStore.address().User)
                               : QString();
}

bool TTeamDesk::openStore()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        FStore.open();
        if (FStore.waitForOpen(kStartWaitMs))
            return true;
        if (!FStore.needsPassword() || !askPassword)
            return false;
        const std::optional<QString> password = askPassword(FStore.address().Display());
        if (!password)
            return false;
        FStore.setPassword(*password);
    }
    return false;
}

void TTeamDesk::startOffline(const QString &why, QStringList &messages)
{
    FOffline = true;
    QString copyError;
    std::unique_ptr<TJsonNode> copy = FCopyPath.isEmpty() ? nullptr : LoadTeamCopy(FCopyPath, &copyError);
    if (copy) {
        messages
            << tr("%1\n\n现在显示的是本机保存的上次的副本，只读；连上服务器后会自动更新，也就可以修改了。").arg(why);
    } else {
        copy = MakeDefaultDocument();
        messages << (FCopyPath.isEmpty() ? why : tr("%1\n\n本机还没有它的副本；连上服务器后树会自动出现。").arg(why));
    }
    FDatabase.document().take(*copy);
    FMirror.attach(FDatabase.document());
    buildTree(messages);
    if (FCopyPath.isEmpty()) {
        setReason(tr("设置 Database 的地址无法使用：这里的树是只读的。"));
        return;
    }
    setReason(tr("连不上团队数据库 %1：显示的是上次的副本，只读。正在重试……").arg(FStore.address().Display()), why);
    FRetryTimer.start();
}

void TTeamDesk::onOpened()
{
    if (!FOffline)
        return;
    FOffline = false;
    FRetryTimer.stop();
    resync();
    setReason(readOnlyUserReason());
}

void TTeamDesk::onLost(const QString &message)
{
    setReason(tr("与团队数据库 %1 的连接断开了：树暂时只读，连接恢复后会自动更新。").arg(FStore.address().Display()),
              message);
}

void TTeamDesk::onReconnected()
{
    setReason(readOnlyUserReason());
    // What was changed here while the server was away goes first, then what the others did.
    try {
        Save();
    } catch (const std::exception &e) {
        qWarning("team database: changes kept here not written after the reconnect: %s", e.what());
    }
    resync();
}

void TTeamDesk::resync()
{
    TTeamApplied applied;
    QString error;
    if (!FMirror.resync(FStore, &error, &applied)) {
        qWarning("team database: reload failed: %s", qPrintable(error));
        return;
    }
    show(applied);
    keepCopySoon();
}

void TTeamDesk::onItemsChanged(const QList<TTeamItemRow> &rows, const QStringList &deleted)
{
    if (FSaving || FOffline) {
        FHeldRows << rows;
        FHeldDeleted << deleted;
        return;
    }
    TTeamApplied applied = FMirror.apply(rows, deleted);
    show(applied);
    keepCopySoon();
}

void TTeamDesk::takeHeldChanges()
{
    if (FHeldRows.isEmpty() && FHeldDeleted.isEmpty())
        return;
    const QList<TTeamItemRow> rows = std::exchange(FHeldRows, {});
    const QStringList deleted = std::exchange(FHeldDeleted, {});
    onItemsChanged(rows, deleted);
}

void TTeamDesk::show(TTeamApplied &applied)
{
    if (showChanges && !applied.isEmpty())
        showChanges(applied);
}

void TTeamDesk::keepCopySoon()
{
    if (!FCopyPath.isEmpty())
        FCopyTimer.start();
}

void TTeamDesk::Save()
{
    // A save asked for while a conflict question is open comes back here: the running one
    // writes it too.
    if (FSaving)
        return;
    QList<TTeamOp> ops = FMirror.localChanges();
    if (ops.isEmpty())
        return;
    if (isReadOnly())
        throw TDatabaseError(tr("这次修改没有写入团队数据库：%1").arg(FReason).toStdString());
    FSaving = true;
    const auto done = qScopeGuard([this] {
        FSaving = false;
        QTimer::singleShot(0, this, &TTeamDesk::takeHeldChanges);
    });
    for (int round = 0; round < kWriteRounds; ++round) {
        // After a conflict was settled, what is left to write is compared anew.
        if (round > 0)
            ops = FMirror.localChanges();
        if (ops.isEmpty())
            return;
        for (TTeamOp &op : ops)
            op.Cascade = op.Kind == TTeamOp::TKind::Delete && FCascade.contains(op.Id);
        const TTeamWriteResult result = FStore.write(ops);
        switch (result.Status) {
        case TTeamWriteResult::TStatus::Done: {
            FCascade.clear();
            TTeamApplied applied = FMirror.applyWritten(ops, result);
            show(applied);
            keepCopySoon();
            return;
        }
        case TTeamWriteResult::TStatus::Conflict:
            for (const TTeamConflict &conflict : result.Conflicts)
                settle(conflict);
            break;
        case TTeamWriteResult::TStatus::ReadOnly:
            setReason(readOnlyUserReason());
            throw TDatabaseError(result.Error.toStdString());
        case TTeamWriteResult::TStatus::Failed:
            if (FStore.isOpen()) {
                // Refused by the server (say, into a folder another desk deleted meanwhile): the
                // tree shows what the team has now.
                FSaving = false;
                resync();
                throw TDatabaseError(
                    tr("修改没能写入团队数据库：%1\n树已按团队数据库现在的内容更新。").arg(result.Error).toStdString());
            }
            throw TDatabaseError(
                tr("修改没能写入团队数据库：%1\n修改留在本机，连接恢复后写入。").arg(result.Error).toStdString());
        }
    }
    throw TDatabaseError(
        tr("其他电脑一直在修改同样的项目，这次修改没有写入团队数据库；请稍后再保存一次。").toStdString());
}

void TTeamDesk::settle(const TTeamConflict &conflict)
{
    TJsonNode *mine = FMirror.item(conflict.Id);
    QString title = mine ? TitleOf(*mine) : QString();
    if (title.isEmpty() && !conflict.Theirs.isEmpty())
        if (const std::unique_ptr<TJsonNode> theirs = TryParseJson(conflict.Theirs))
            title = TitleOf(*theirs);
    const TConflictChoice choice = askConflict ? askConflict(conflict, title) : TConflictChoice::Theirs;
    if (conflict.NewChildren) {
        // Deleted here, filled there: kept with what it holds now, or deleted with it.
        if (choice == TConflictChoice::Theirs)
            takeTheirs(conflict.Id);
        else
            FCascade.insert(conflict.Id);
        return;
    }
    if (choice == TConflictChoice::Theirs || !mine) {
        // Deleted here and changed there: "both" can only mean theirs.
        takeTheirs(conflict.Id);
        return;
    }
    if (conflict.Deleted()) {
        // Mine (or both) against a deletion: written anew under new keys.
        FMirror.forget(conflict.Id);
        RenewKeys(*mine);
        return;
    }
    if (choice == TConflictChoice::Mine) {
        FMirror.overrideRevision(conflict.Id, conflict.TheirRevision);
        return;
    }
    // Both: this desk's version becomes a new item beside theirs (without the children, which
    // stay with the original).
    std::unique_ptr<TJsonNode> copy = mine->copy();
    if (TJsonNode *data = copy->find(DocKey::Data))
        data->clear();
    const QString copyKey = NewGuid();
    copy->setStringOf(DocKey::Key, copyKey);
    if (TJsonNode *siblings = mine->parent())
        siblings->insert(std::move(copy), mine->index() + 1);
    TTeamApplied added;
    added.Added << copyKey;
    show(added);
    takeTheirs(conflict.Id);
}

void TTeamDesk::takeTheirs(const QString &id)
{
    QList<TTeamItemRow> rows;
    if (!FStore.loadRows(&rows, {id}, false))
        return;
    // Taken whatever revision this desk has: a folder deleted here and filled there kept its own.
    FMirror.overrideRevision(id, 0);
    TTeamApplied applied = rows.isEmpty() ? FMirror.apply({}, {id}) : FMirror.apply(rows, {});
    show(applied);
}

bool TTeamDesk::hasTree() const
{
    for (const QString &root : {DocKey::IdCards, DocKey::Connections})
        if (const TJsonNode *item = FDatabase.document().find(root))
            if (const TJsonNode *data = item->find(DocKey::Data); data && data->count() > 0)
                return true;
    return false;
}

void TTeamDesk::MoveIn(const TJsonNode &document, bool replace)
{
    if (!FStore.isOpen())
        throw TDatabaseError(tr("没有连上团队数据库，无法移入：%1").arg(FReason).toStdString());
    if (isReadOnly())
        throw TDatabaseError(FReason.toStdString());
    const TTeamWriteResult result = FStore.moveIn(document, replace);
    if (!result.ok())
        throw TDatabaseError(result.Error.toStdString());
    resync();
}
