/*
 * Tests TTeamStore and TTeamMirror against a real PostgreSQL server, with one fresh database per
 * test and two or more stores acting as desks on it. A desk connects through open(), and the first
 * desk moves a sample document in. Each desk then either loads the document with its revisions or
 * keeps a TTeamMirror: the mirror loads the tree, is fed by the store's itemsChanged signal and
 * takes in its own writes through applyWritten. Writes are lists of TTeamOp carrying the revision
 * the desk last saw, and a stale revision gives a conflict that the tests answer in each offered
 * way. Documents are compared through Shared, which drops the per-desk connected flag.
 */
#include "TJsonNode.h"
#include "TPgTestServer.h"
#include "uDocument.h"
#include "uTeamCopy.h"
#include "uTeamMirror.h"
#include "uTeamStore.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <QRandomGenerator>

#include <memory>

namespace {

// How long open() waits for a store to connect.
constexpr int kOpenMs = 15000;
// A change made at one desk reaches the other within a second; the waits leave room for a busy CI.
constexpr int kFeedMs = 5000;

// Fixed keys of the sample items, so each desk can find the same item in its own document.
const QString kFolderKey = QStringLiteral("{0A5E4C1B-1111-4C22-92DB-2738BEA6FC93}");
const QString kServer1Key = QStringLiteral("{0A5E4C1B-2222-4C22-92DB-2738BEA6FC93}");
const QString kServer2Key = QStringLiteral("{0A5E4C1B-3333-4C22-92DB-2738BEA6FC93}");
const QString kCardKey = QStringLiteral("{0A5E4C1B-4444-4C22-92DB-2738BEA6FC93}");

// Appends a server to parent's data array. The address uses the child count after the append, so
// the first server in a folder gets 10.0.0.1. connected is the per-desk flag that Shared drops.
TJsonNode *AddServer(TJsonNode &parent, const QString &key, const QString &title, bool connected = false)
{
    TJsonNode *server = DataArrayOf(parent)->addObject();
    server->setStringOf(DocKey::Key, key);
    server->setIntOf(DocKey::Type, int(ItemType::Server));
    server->setStringOf(DocKey::Title, title);
    server->setStringOf(DocKey::Server, QStringLiteral("10.0.0.%1").arg(DataArrayOf(parent)->count()));
    server->setIntOf(DocKey::Port, 3389);
    server->setBoolOf(DocKey::Connected, connected);
    return server;
}

// A document in the file's shape: an ID card, a folder with a server, a server at the root
// (connected at this desk), PublicParam.
std::unique_ptr<TJsonNode> SampleDocument()
{
    // Built by hand instead of from the default document, so its items are known exactly: two
    // roots, one card, one folder, two servers and PublicParam, seven rows once moved in.
    auto document = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    TJsonNode *cards = document->addObject(DocKey::IdCards);
    FillRootItem(*cards, ItemType::IdCardRoot);
    TJsonNode *card = DataArrayOf(*cards)->addObject();
    card->setStringOf(DocKey::Key, kCardKey);
    card->setIntOf(DocKey::Type, int(ItemType::IdCard));
    card->setStringOf(DocKey::Title, QStringLiteral("运维"));
    card->setStringOf(DocKey::User, QStringLiteral("ops"));
    TJsonNode *servers = document->addObject(DocKey::Connections);
    FillRootItem(*servers, ItemType::ServerRoot);
    TJsonNode *folder = DataArrayOf(*servers)->addObject();
    folder->setStringOf(DocKey::Key, kFolderKey);
    folder->setIntOf(DocKey::Type, int(ItemType::Folder));
    folder->setStringOf(DocKey::Title, QStringLiteral("机房"));
    folder->addArray(DocKey::Data);
    AddServer(*folder, kServer1Key, QStringLiteral("一号机"));
    AddServer(*servers, kServer2Key, QStringLiteral("二号机"), true);
    TJsonNode *publicParam = document->addObject(DocKey::PublicParam);
    AddSwitchBlock(*publicParam, true);
    publicParam->setIntOf(DocKey::AudioRedirectionMode, 0);
    return document;
}

// The document as every desk should see it: what stays at one desk left out.
QByteArray Shared(const TJsonNode &document)
{
    // Works on a copy, with an explicit stack of nodes: each object loses its connected key, then
    // its children are pushed, so every level is visited. FormatJson of the result gives bytes
    // that two desks' documents can be compared by.
    std::unique_ptr<TJsonNode> copy = document.copy();
    std::vector<TJsonNode *> pending = {copy.get()};
    while (!pending.empty()) {
        TJsonNode *node = pending.back();
        pending.pop_back();
        if (TJsonNode *connected = node->isObject() ? node->find(DocKey::Connected) : nullptr)
            node->removeChild(connected);
        for (const auto &child : *node)
            pending.push_back(child.get());
    }
    return FormatJson(*copy);
}

// Writes a change made without having seen another desk's change of the same item: the conflict
// comes, and the desk writes its own over theirs. The second write's result; an empty one when the
// first gave no conflict.
TTeamWriteResult WriteOverTheirs(TTeamStore &store, QList<TTeamOp> &ops)
{
    // Naming their revision tells the store that this desk has seen their version, so the second
    // write goes over it. Only the first op's revision is replaced, which suits the one-op lists
    // used here.
    const TTeamWriteResult first = store.write(ops);
    if (first.Status != TTeamWriteResult::TStatus::Conflict)
        return {};
    ops.first().ExpectedRevision = first.Conflicts.first().TheirRevision;
    return store.write(ops);
}

TJsonNode *FindItem(const TJsonNode &node, const QString &key)
{
    // Depth-first through objects and arrays; returns the first object with the key, or nullptr.
    // The const_cast lets a test edit the found item in a document it owns.
    if (node.isObject() && node.stringOf(DocKey::Key) == key)
        return const_cast<TJsonNode *>(&node);
    for (const auto &child : node)
        if (TJsonNode *found = FindItem(*child, key))
            return found;
    return nullptr;
}

} // namespace

// A desk: its connection and the document as it loaded it.
struct TDesk
{
    // Each desk has its own connection to the same database.
    TTeamStore Store;
    std::unique_ptr<TJsonNode> Document;
    // Revision of each item id as loadDocument saw it, used as the expected revision of later
    // writes.
    QHash<QString, qint64> Revisions;
};

class TestTeamStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void schemaIsCreatedWithItsVersion();
    void schemaIsUpgradedFromTheFirstVersion();
    void moveInCopiesTheDocumentOnce();
    void differentItemsEditedAtOnceAreBothKept();
    void sameItemEditedAtOnceIsAConflict();
    void addMoveDeleteReachTheOtherDesk();
    void otherDesksChangesAreAppliedInPlace();
    void documentEditsAreWrittenItemByItem_data();
    void documentEditsAreWrittenItemByItem();
    void deletedHereStaysDeletedWhenAnEarlierChangeArrives();
    void editWrittenOverAMoveLeavesTheItemWhereTheMovePutIt();
    void manyDesksEndWithTheSameTree();
    void readOnlyUserGetsAReadOnlyStore();
    void passwordComesFromTheFileOrTheQuestion();
    void unreachableServerIsToldWithoutHanging_data();
    void unreachableServerIsToldWithoutHanging();
    void outageIsReportedAndHealsItself();

private:
    // Opens a store on the test's database (as user, when given).
    bool open(TTeamStore &store, const QString &user = QString());
    // Opens desk and moves the sample document in.
    bool openWithSample(TTeamStore &store);
    // Two desks on the sample document, each with the document loaded.
    bool openTwoDesks(TDesk &a, TDesk &b);
    // Two desks on the sample document with their mirrors; b's mirror takes in a's changes.
    bool openMirroredDesks(TTeamStore &a, TTeamStore &b, TTeamMirror &atA, TTeamMirror &atB);

    // One server for the run; each test gets its own database, team1, team2, … from FDatabases,
    // and each data row counts since init runs per row.
    TPgTestServer FServer;
    QString FDatabase;
    int FDatabases = 0;
};

void TestTeamStore::initTestCase()
{
    if (!TPgTestServer::binariesPresent())
        QSKIP("PostgreSQL 15 is not installed (scripts/install-deps.sh installs it)");
    QVERIFY2(FServer.start(), qPrintable(FServer.errorString()));
}

void TestTeamStore::init()
{
    // A database of its own for every test.
    FDatabase = QStringLiteral("team%1").arg(++FDatabases);
    QVERIFY2(FServer.createDatabase(FDatabase), qPrintable(FServer.errorString()));
}

bool TestTeamStore::open(TTeamStore &store, const QString &user)
{
    QString error;
    // setAddress checks the address and reports a bad one through error before any connection is
    // tried.
    if (!store.setAddress(FServer.address(FDatabase, user), &error)) {
        qWarning() << error;
        return false;
    }
    store.open();
    // The store's own error is logged, so a failed QVERIFY(open(...)) still shows why.
    if (!store.waitForOpen(kOpenMs)) {
        qWarning() << store.errorString();
        return false;
    }
    return true;
}

bool TestTeamStore::openWithSample(TTeamStore &store)
{
    if (!open(store))
        return false;
    // moveIn is refused once the database holds items, so only the first desk calls this.
    const TTeamWriteResult result = store.moveIn(*SampleDocument());
    if (!result.ok())
        qWarning() << result.Error;
    return result.ok();
}

bool TestTeamStore::openTwoDesks(TDesk &a, TDesk &b)
{
    // Only a moves the sample in; b opens the same database and loads what a put there.
    if (!openWithSample(a.Store) || !open(b.Store))
        return false;
    a.Document = a.Store.loadDocument(&a.Revisions);
    b.Document = b.Store.loadDocument(&b.Revisions);
    return a.Document && b.Document;
}

bool TestTeamStore::openMirroredDesks(TTeamStore &a, TTeamStore &b, TTeamMirror &atA, TTeamMirror &atB)
{
    QString error;
    // Each mirror loads from its own store; error is shared, so the warning shows whichever step
    // filled it.
    if (!openWithSample(a) || !open(b) || !atA.load(a, &error) || !atB.load(b, &error)) {
        qWarning() << error;
        return false;
    }
    // Only b's mirror is fed from its store's itemsChanged; callers bring a's mirror up to date
    // with applyWritten.
    connect(&b, &TTeamStore::itemsChanged, this,
            [&atB](const QList<TTeamItemRow> &rows, const QStringList &deleted) { atB.apply(rows, deleted); });
    return true;
}

void TestTeamStore::schemaIsCreatedWithItsVersion()
{
    TTeamStore desk;
    QVERIFY(open(desk));
    QString version;
    // psql returns the version as text; it must equal the version this build expects.
    QVERIFY(FServer.psql(FDatabase, QStringLiteral("SELECT version FROM vorla_schema"), &version));
    QCOMPARE(version.toInt(), TTeamStore::schemaVersion());
    QVERIFY(!desk.isReadOnly());

    // A second desk finds the schema made and leaves it alone.
    TTeamStore other;
    QVERIFY(open(other));
    // The second open must not add a schema row: vorla_schema still holds exactly one.
    QVERIFY(FServer.psql(FDatabase, QStringLiteral("SELECT count(*) FROM vorla_schema"), &version));
    QCOMPARE(version, QStringLiteral("1"));
}

void TestTeamStore::schemaIsUpgradedFromTheFirstVersion()
{
    // The tables as the first version made them, with an item in them.
    QVERIFY2(FServer.psql(FDatabase, TTeamStore::firstSchema().join(QStringLiteral(";\n"))),
             qPrintable(FServer.errorString()));
    // One row: the server root, with a null parent, position 1, kind 4 and a JSON body holding its
    // key, type and title.
    QVERIFY(FServer.psql(FDatabase, QStringLiteral("INSERT INTO vorla_item (id, parent, position, kind, body)"
                                                   " VALUES ('%1', NULL, 1, 4, '{\"key\": \"%1\", \"type\": 4,"
                                                   " \"title\": \"服务器\"}')")
                                        .arg(Doc::ServerRootKey())));

    TTeamStore desk;
    // Opening finds the old version and upgrades the tables in place; afterwards the version must
    // be current and the old row must still load.
    QVERIFY(open(desk));
    QString version;
    QVERIFY(FServer.psql(FDatabase, QStringLiteral("SELECT version FROM vorla_schema"), &version));
    QCOMPARE(version.toInt(), TTeamStore::schemaVersion());
    QHash<QString, qint64> revisions;
    const std::unique_ptr<TJsonNode> document = desk.loadDocument(&revisions);
    QVERIFY2(document, qPrintable(desk.errorString()));
    // The root's title is read by its dotted path in the loaded document.
    QCOMPARE(document->stringAt(DocKey::Connections + QStringLiteral(".title")), Doc::ServerRootTitle());

    // What the upgrade brought: changes are announced to the other desks and their author kept.
    TTeamStore other;
    QVERIFY(open(other));
    QSignalSpy changed(&other, &TTeamStore::itemsChanged);
    TJsonNode server(TJsonNode::Type::Object);
    server.setStringOf(DocKey::Key, kServer1Key);
    server.setIntOf(DocKey::Type, int(ItemType::Server));
    // One insert under the root from desk; the other store must hear about it within kFeedMs.
    QVERIFY(desk.write({TTeamOp::insert(server, Doc::ServerRootKey())}).ok());
    QVERIFY(changed.wait(kFeedMs));
    QString author;
    // The upgraded table records who wrote each item, here the test server's superuser.
    QVERIFY(FServer.psql(
        FDatabase, QStringLiteral("SELECT changed_by FROM vorla_item WHERE id = '%1'").arg(kServer1Key), &author));
    QCOMPARE(author, FServer.superUser());
}

void TestTeamStore::moveInCopiesTheDocumentOnce()
{
    TTeamStore desk;
    QVERIFY(openWithSample(desk));
    const std::unique_ptr<TJsonNode> loaded = desk.loadDocument();
    QVERIFY2(loaded, qPrintable(desk.errorString()));
    // Same shape as the file, without what belongs to one desk.
    QCOMPARE(FormatJson(*loaded), Shared(*SampleDocument()));
    QVERIFY(!FormatJson(*loaded).contains("connected"));

    // Into a team database that holds items: refused, nothing changed.
    const TTeamWriteResult again = desk.moveIn(*SampleDocument());
    QVERIFY(!again.ok());
    QVERIFY2(again.Error.contains(QLatin1String("7")), qPrintable(again.Error));
    QString count;
    QVERIFY(FServer.psql(FDatabase, QStringLiteral("SELECT count(*) FROM vorla_item"), &count));
    QCOMPARE(count, QStringLiteral("7"));
}

void TestTeamStore::differentItemsEditedAtOnceAreBothKept()
{
    TDesk a;
    TDesk b;
    QVERIFY(openTwoDesks(a, b));

    // Both edit from what they loaded; neither has seen the other's change.
    TJsonNode *server1 = FindItem(*a.Document, kServer1Key);
    server1->setStringOf(DocKey::Title, QStringLiteral("A 改过"));
    TJsonNode *server2 = FindItem(*b.Document, kServer2Key);
    server2->setStringOf(DocKey::Title, QStringLiteral("B 改过"));
    // Each desk writes against the revision it loaded; since the items differ, neither revision is
    // stale and both writes succeed.
    const TTeamWriteResult fromA = a.Store.write({TTeamOp::update(*server1, a.Revisions.value(kServer1Key))});
    const TTeamWriteResult fromB = b.Store.write({TTeamOp::update(*server2, b.Revisions.value(kServer2Key))});
    QVERIFY2(fromA.ok(), qPrintable(fromA.Error));
    QVERIFY2(fromB.ok(), qPrintable(fromB.Error));
    // The write result carries the item's new revision, which is higher than the loaded one.
    QVERIFY(fromA.Revisions.value(kServer1Key) > a.Revisions.value(kServer1Key));

    // Read at b, after both writes.
    const std::unique_ptr<TJsonNode> after = b.Store.loadDocument();
    QVERIFY(after);
    QCOMPARE(FindItem(*after, kServer1Key)->stringOf(DocKey::Title), QStringLiteral("A 改过"));
    QCOMPARE(FindItem(*after, kServer2Key)->stringOf(DocKey::Title), QStringLiteral("B 改过"));
}

void TestTeamStore::sameItemEditedAtOnceIsAConflict()
{
    TDesk a;
    TDesk b;
    QVERIFY(openTwoDesks(a, b));

    TJsonNode *mineA = FindItem(*a.Document, kServer1Key);
    mineA->setStringOf(DocKey::Title, QStringLiteral("A 的标题"));
    TJsonNode *mineB = FindItem(*b.Document, kServer1Key);
    mineB->setStringOf(DocKey::Description, QStringLiteral("B 的说明"));
    // a's write makes b's revision of server 1 stale.
    QVERIFY(a.Store.write({TTeamOp::update(*mineA, a.Revisions.value(kServer1Key))}).ok());

    // B's write, with another item in the same transaction: nothing of it is written.
    TJsonNode *otherB = FindItem(*b.Document, kServer2Key);
    otherB->setIntOf(DocKey::Port, 3390);
    // The whole write is one transaction: server 2's change, though current, is rolled back with
    // the stale one, as the port check below shows.
    const TTeamWriteResult conflict = b.Store.write({TTeamOp::update(*otherB, b.Revisions.value(kServer2Key)),
                                                     TTeamOp::update(*mineB, b.Revisions.value(kServer1Key))});
    QCOMPARE(conflict.Status, TTeamWriteResult::TStatus::Conflict);
    QCOMPARE(conflict.Conflicts.size(), 1);
    // The conflict offers both versions as JSON, the other user and their revision; Deleted() is
    // false because server 1 still exists.
    const TTeamConflict &offered = conflict.Conflicts.first();
    QCOMPARE(offered.Id, kServer1Key);
    QVERIFY(ParseJson(offered.Theirs)->stringOf(DocKey::Title) == QStringLiteral("A 的标题"));
    QVERIFY(ParseJson(offered.Mine)->stringOf(DocKey::Description) == QStringLiteral("B 的说明"));
    QCOMPARE(offered.TheirUser, FServer.superUser());
    QVERIFY(!offered.Deleted());
    std::unique_ptr<TJsonNode> server = a.Store.loadDocument();
    QCOMPARE(FindItem(*server, kServer2Key)->intOf(DocKey::Port), 3389);

    // B keeps both: theirs stays, B's version becomes a new item next to it.
    TJsonNode copy(TJsonNode::Type::Object);
    // assign copies b's edited server, and a new key makes it a separate item. Server 2's update
    // goes out again with the revision b loaded, still current because the failed write changed
    // nothing.
    copy.assign(*mineB);
    copy.setStringOf(DocKey::Key, NewGuid());
    const TTeamWriteResult both =
        b.Store.write({TTeamOp::update(*otherB, b.Revisions.value(kServer2Key)), TTeamOp::insert(copy, kFolderKey)});
    QVERIFY2(both.ok(), qPrintable(both.Error));
    server = a.Store.loadDocument();
    QCOMPARE(FindItem(*server, kServer1Key)->stringOf(DocKey::Title), QStringLiteral("A 的标题"));
    QCOMPARE(FindItem(*server, copy.stringOf(DocKey::Key))->stringOf(DocKey::Description), QStringLiteral("B 的说明"));
    QCOMPARE(FindItem(*server, kServer2Key)->intOf(DocKey::Port), 3390);

    // Or B takes its own over theirs, knowingly: written against their revision.
    QVERIFY(b.Store.write({TTeamOp::update(*mineB, offered.TheirRevision)}).ok());
    server = a.Store.loadDocument();
    QCOMPARE(FindItem(*server, kServer1Key)->stringOf(DocKey::Description), QStringLiteral("B 的说明"));

    // A deletion meanwhile is offered too, as deleted.
    QHash<QString, qint64> now;
    // a needs the revision that b's overwrite left, so it loads again and deletes with that.
    a.Store.loadDocument(&now);
    QVERIFY(a.Store.write({TTeamOp::remove(kServer1Key, now.value(kServer1Key))}).ok());
    // Server 1 no longer exists, so b's write conflicts, and the conflict reports it through
    // Deleted().
    const TTeamWriteResult gone = b.Store.write({TTeamOp::update(*mineB, offered.TheirRevision + 1)});
    QCOMPARE(gone.Status, TTeamWriteResult::TStatus::Conflict);
    QVERIFY(gone.Conflicts.first().Deleted());
}

void TestTeamStore::addMoveDeleteReachTheOtherDesk()
{
    TTeamStore a;
    TTeamStore b;
    QVERIFY(openWithSample(a));
    QVERIFY(open(b));
    // Created before any write, so it catches each announcement to b.
    QSignalSpy changed(&b, &TTeamStore::itemsChanged);
    QHash<QString, qint64> revisions;
    const std::unique_ptr<TJsonNode> document = a.loadDocument(&revisions);

    // Added into the folder, in front of the server there.
    TJsonNode added(TJsonNode::Type::Object);
    const QString key = NewGuid();
    added.setStringOf(DocKey::Key, key);
    added.setIntOf(DocKey::Type, int(ItemType::Server));
    added.setStringOf(DocKey::Title, QStringLiteral("新服务器"));
    added.setBoolOf(DocKey::Connected, true);
    // The third argument puts the new item in front of server 1; connected is set so the test can
    // check that it is not passed on.
    const TTeamWriteResult insert = a.write({TTeamOp::insert(added, kFolderKey, kServer1Key)});
    QVERIFY2(insert.ok(), qPrintable(insert.Error));
    QVERIFY(changed.wait(kFeedMs));
    // The first emission carries one row with the new id, the folder as parent and the revision
    // the write returned, and its body has no connected key.
    auto rows = changed.takeFirst().at(0).value<QList<TTeamItemRow>>();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().Id, key);
    QCOMPARE(rows.first().Parent, kFolderKey);
    QCOMPARE(rows.first().Revision, insert.Revisions.value(key));
    QVERIFY(!rows.first().Body.contains("connected"));
    std::unique_ptr<TJsonNode> atB = b.loadDocument();
    const TJsonNode *folder = FindItem(*atB, kFolderKey);
    // At b the folder's data now starts with the new server, followed by server 1.
    QCOMPARE(folder->find(DocKey::Data)->child(0)->stringOf(DocKey::Key), key);
    QCOMPARE(folder->find(DocKey::Data)->child(1)->stringOf(DocKey::Key), kServer1Key);

    // Moved to the server root, at the end.
    const TTeamWriteResult move = a.write({TTeamOp::move(key, insert.Revisions.value(key), Doc::ServerRootKey())});
    QVERIFY2(move.ok(), qPrintable(move.Error));
    QVERIFY(changed.wait(kFeedMs));
    rows = changed.takeFirst().at(0).value<QList<TTeamItemRow>>();
    QCOMPARE(rows.first().Parent, Doc::ServerRootKey());
    atB = b.loadDocument();
    const TJsonNode *root = atB->find(DocKey::Connections)->find(DocKey::Data);
    QCOMPARE(root->child(root->count() - 1)->stringOf(DocKey::Key), key);

    // A folder cannot go below itself.
    const TTeamWriteResult loop = a.write({TTeamOp::move(kFolderKey, revisions.value(kFolderKey), kFolderKey)});
    QCOMPARE(loop.Status, TTeamWriteResult::TStatus::Failed);
    QVERIFY2(loop.Error.contains(kFolderKey), qPrintable(loop.Error));

    // A folder that holds a server this delete does not name is not deleted unseen.
    const TTeamWriteResult refused = a.write({TTeamOp::remove(kFolderKey, revisions.value(kFolderKey))});
    QCOMPARE(refused.Status, TTeamWriteResult::TStatus::Conflict);
    QVERIFY(refused.Conflicts.first().NewChildren);
    QCOMPARE(refused.Conflicts.first().TheirUser, FServer.superUser());
    // Deleted knowingly: the folder, and the server in it with it.
    TTeamOp removal = TTeamOp::remove(kFolderKey, revisions.value(kFolderKey));
    // Cascade deletes the folder together with what it holds.
    removal.Cascade = true;
    QVERIFY(a.write({removal}).ok());
    QStringList deleted;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QList<QVariant> &signal : std::as_const(changed))
                deleted += signal.at(1).toStringList();
            changed.clear();
            return deleted.contains(kFolderKey) && deleted.contains(kServer1Key);
        }(),
        kFeedMs);
    atB = b.loadDocument();
    QVERIFY(!FindItem(*atB, kFolderKey));
    QVERIFY(!FindItem(*atB, kServer1Key));
}

void TestTeamStore::otherDesksChangesAreAppliedInPlace()
{
    TTeamStore a;
    TTeamStore b;
    QVERIFY(openWithSample(a));
    QVERIFY(open(b));
    TTeamMirror atA;
    TTeamMirror atB;
    QString error;
    QVERIFY2(atA.load(a, &error), qPrintable(error));
    QVERIFY2(atB.load(b, &error), qPrintable(error));
    // Only b's mirror is fed by the signal; a's mirror takes in its own write through applyWritten
    // below.
    connect(&b, &TTeamStore::itemsChanged, this,
            [&atB](const QList<TTeamItemRow> &rows, const QStringList &deleted) { atB.apply(rows, deleted); });
    // B has a session open on server 1; B's tree nodes point at its items.
    TJsonNode *server1AtB = atB.item(kServer1Key);
    TJsonNode *folderAtB = atB.item(kFolderKey);
    // connected is b's own flag and must survive the rename that comes from a.
    server1AtB->setBoolOf(DocKey::Connected, true);

    TJsonNode edited(TJsonNode::Type::Object);
    edited.assign(*atA.item(kServer1Key));
    edited.setStringOf(DocKey::Title, QStringLiteral("改名了"));
    TJsonNode added(TJsonNode::Type::Object);
    added.setStringOf(DocKey::Key, NewGuid());
    added.setIntOf(DocKey::Type, int(ItemType::Server));
    added.setStringOf(DocKey::Title, QStringLiteral("新来的"));
    // All three ops go out in one write, and each names server 1, the folder's first child when
    // the list is built, as the item to stand in front of. Applied in order, the insert puts the
    // new server before server 1, then the move puts server 2 between them.
    const QList<TTeamOp> ops = {
        TTeamOp::update(edited, atA.revision(kServer1Key)),
        TTeamOp::insert(added, kFolderKey, atA.idAt(kFolderKey, 0)),
        TTeamOp::move(kServer2Key, atA.revision(kServer2Key), kFolderKey, atA.idAt(kFolderKey, 0)),
    };
    const TTeamWriteResult result = a.write(ops);
    QVERIFY2(result.ok(), qPrintable(result.Error));
    atA.applyWritten(ops, result);

    // b's mirror, fed by the signal, must match a's mirror, which applied its own write, and a's
    // mirror must match the database.
    QTRY_COMPARE_WITH_TIMEOUT(Shared(*atB.document()), Shared(*atA.document()), kFeedMs);
    QCOMPARE(Shared(*atA.document()), Shared(*a.loadDocument()));
    // The same nodes, changed where they are; B's own flag untouched.
    QCOMPARE(atB.item(kServer1Key), server1AtB);
    QCOMPARE(server1AtB->stringOf(DocKey::Title), QStringLiteral("改名了"));
    QVERIFY(server1AtB->boolOf(DocKey::Connected));
    const TJsonNode *data = folderAtB->find(DocKey::Data);
    QCOMPARE(data->count(), 3);
    // Both went in front of server 1, the one moved after the one added.
    QCOMPARE(data->child(0)->stringOf(DocKey::Key), added.stringOf(DocKey::Key));
    QCOMPARE(data->child(1)->stringOf(DocKey::Key), kServer2Key);
    QCOMPARE(data->child(2), server1AtB);

    // The folder deleted at A with what it holds: gone at B with it.
    TTeamOp folderRemoval = TTeamOp::remove(kFolderKey, atA.revision(kFolderKey));
    folderRemoval.Cascade = true;
    const QList<TTeamOp> removal = {folderRemoval};
    const TTeamWriteResult removed = a.write(removal);
    QVERIFY2(removed.ok(), qPrintable(removed.Error));
    atA.applyWritten(removal, removed);
    QTRY_VERIFY_WITH_TIMEOUT(!atB.item(kFolderKey), kFeedMs);
    QVERIFY(!atB.item(kServer2Key));
    QCOMPARE(Shared(*atB.document()), Shared(*a.loadDocument()));
}

namespace {

// One kind of edit a desk makes to its document; the data rows pair each with the ids its write
// must carry.
enum class TDocumentEdit {
    Retitle,
    AddServer,
    MoveIntoFolder,
    Reorder,
    DeleteServer,
    EmptyAndDeleteFolder,
    AddFolderWithServers,
    ChangeSettings,
    ConnectedFlagOnly,
    MoveAndRetitle,
};

// Edits a desk's document in place, as the program's commands do.
void EditDocument(TJsonNode &document, TDocumentEdit edit, QString *addedKey)
{
    // The sample's items are looked up in the given document first; each case then touches only
    // those it needs.
    TJsonNode *servers = document.find(DocKey::Connections);
    TJsonNode *folder = FindItem(document, kFolderKey);
    TJsonNode *server1 = FindItem(document, kServer1Key);
    TJsonNode *server2 = FindItem(document, kServer2Key);
    switch (edit) {
    case TDocumentEdit::Retitle:
        server1->setStringOf(DocKey::Title, QStringLiteral("改了名"));
        break;
    case TDocumentEdit::AddServer: {
        *addedKey = NewGuid();
        // Appended and then moved to index 0, so the new server stands first in the folder.
        AddServer(*folder, *addedKey, QStringLiteral("新的"))->moveTo(DataArrayOf(*folder), 0);
        break;
    }
    case TDocumentEdit::MoveIntoFolder:
        server2->moveTo(DataArrayOf(*folder), 0);
        break;
    case TDocumentEdit::Reorder:
        server2->moveTo(DataArrayOf(*servers), 0);
        break;
    case TDocumentEdit::DeleteServer:
        DataArrayOf(*folder)->removeChild(server1);
        break;
    case TDocumentEdit::EmptyAndDeleteFolder:
        // Server 1 moves to the end of the root before the folder is removed, so only an empty
        // folder is deleted. The ops are server 1's move, then the folder's deletion.
        server1->moveTo(DataArrayOf(*servers));
        DataArrayOf(*servers)->removeChild(folder);
        break;
    case TDocumentEdit::AddFolderWithServers: {
        TJsonNode *made = DataArrayOf(*servers)->addObject();
        *addedKey = NewGuid();
        made->setStringOf(DocKey::Key, *addedKey);
        made->setIntOf(DocKey::Type, int(ItemType::Folder));
        made->setStringOf(DocKey::Title, QStringLiteral("新组"));
        made->addArray(DocKey::Data);
        // The root holds the folder and server 2; the new folder, appended third, moves to index 1
        // between them and then gets two servers with fresh keys.
        made->moveTo(DataArrayOf(*servers), 1);
        AddServer(*made, NewGuid(), QStringLiteral("甲"));
        AddServer(*made, NewGuid(), QStringLiteral("乙"));
        break;
    }
    case TDocumentEdit::ChangeSettings:
        // A change outside the tree, written as the PublicParam item.
        document.find(DocKey::PublicParam)->setIntOf(DocKey::AudioRedirectionMode, 2);
        break;
    case TDocumentEdit::ConnectedFlagOnly:
        // Only the per-desk flag changes, so there is nothing to write.
        server1->setBoolOf(DocKey::Connected, true);
        break;
    case TDocumentEdit::MoveAndRetitle:
        // One item both moved and changed: two ops for server 2, as its data row lists.
        server2->moveTo(DataArrayOf(*folder));
        server2->setStringOf(DocKey::Title, QStringLiteral("搬了也改了"));
        break;
    }
}

} // namespace

void TestTeamStore::documentEditsAreWrittenItemByItem_data()
{
    QTest::addColumn<TDocumentEdit>("edit");
    QTest::addColumn<QStringList>("written"); // the ids written, in op order; "+" for the added one
    QTest::newRow("server retitled") << TDocumentEdit::Retitle << QStringList{kServer1Key};
    QTest::newRow("server added") << TDocumentEdit::AddServer << QStringList{QStringLiteral("+")};
    QTest::newRow("server moved into a folder") << TDocumentEdit::MoveIntoFolder << QStringList{kServer2Key};
    QTest::newRow("siblings reordered") << TDocumentEdit::Reorder << QStringList{kServer2Key};
    QTest::newRow("server deleted") << TDocumentEdit::DeleteServer << QStringList{kServer1Key};
    QTest::newRow("folder emptied and deleted")
        << TDocumentEdit::EmptyAndDeleteFolder << QStringList{kServer1Key, kFolderKey};
    // The added folder comes first, then its two servers, whose keys are made inside EditDocument
    // and matched by position.
    QTest::newRow("folder with servers added")
        << TDocumentEdit::AddFolderWithServers << QStringList{QStringLiteral("+"), QString(), QString()};
    QTest::newRow("global settings") << TDocumentEdit::ChangeSettings << QStringList{QStringLiteral("PublicParam")};
    // No ops at all, since connected stays at this desk.
    QTest::newRow("this desk's connected flag") << TDocumentEdit::ConnectedFlagOnly << QStringList();
    QTest::newRow("moved and retitled") << TDocumentEdit::MoveAndRetitle << QStringList{kServer2Key, kServer2Key};
}

void TestTeamStore::documentEditsAreWrittenItemByItem()
{
    QFETCH(TDocumentEdit, edit);
    QFETCH(QStringList, written);
    TTeamStore a;
    TTeamStore b;
    TTeamMirror atA;
    TTeamMirror atB;
    QVERIFY(openMirroredDesks(a, b, atA, atB));
    // A's document is the program's own: the mirror keeps it in place.
    TJsonNode program(TJsonNode::Type::Object);
    QString error;
    // loadInto fills a document that the test owns, and the mirror then follows edits made
    // directly in it.
    QVERIFY2(atA.loadInto(program, a, &error), qPrintable(error));
    // Nothing has been edited yet, so there is nothing to write.
    QVERIFY(atA.localChanges().isEmpty());
    TJsonNode *folderAtB = atB.item(kFolderKey);

    QString addedKey;
    EditDocument(program, edit, &addedKey);
    const QList<TTeamOp> ops = atA.localChanges();
    QStringList ids;
    for (const TTeamOp &op : ops)
        ids << op.Id;
    // Expected ids are filled in: "+" becomes the key EditDocument made, and an empty entry takes
    // the id at the same position in ops. For a folder with servers, ["+", "", ""] becomes the
    // folder's key followed by the two servers' keys as localChanges listed them.
    for (int i = 0; i < written.size(); ++i) {
        if (written[i] == QLatin1String("+"))
            written[i] = addedKey;
        else if (written[i].isEmpty() && i < ids.size())
            written[i] = ids[i]; // a new item below the added folder: any key
    }
    QCOMPARE(ids, written);

    // Every write here succeeds, because no other desk has changed anything since the mirrors
    // loaded.
    const TTeamWriteResult result = a.write(ops);
    QVERIFY2(result.ok(), qPrintable(result.Error));
    const TTeamApplied applied = atA.applyWritten(ops, result);
    // The document already shows the change: taking in the write changes nothing of it.
    QVERIFY(applied.Added.isEmpty() && applied.Changed.isEmpty() && applied.Moved.isEmpty());
    QVERIFY(atA.localChanges().isEmpty());
    QCOMPARE(Shared(*a.loadDocument()), Shared(program));
    // With nothing written no announcement comes, so b is only checked after a real write.
    if (!ops.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(Shared(*atB.document()), Shared(program), kFeedMs);
    // Unless the folder itself was deleted, b's folder node is the same object as before.
    if (edit != TDocumentEdit::EmptyAndDeleteFolder)
        QCOMPARE(atB.item(kFolderKey), folderAtB);
}

void TestTeamStore::deletedHereStaysDeletedWhenAnEarlierChangeArrives()
{
    TTeamStore a;
    TTeamStore b;
    TTeamMirror atA;
    TTeamMirror atB;
    QVERIFY(openMirroredDesks(a, b, atA, atB));
    // Created before a's write, so it catches the announcement of a's edit.
    QSignalSpy changed(&b, &TTeamStore::itemsChanged);

    // A edits server 1; before B has taken that in, B deletes it (over A's edit, knowingly).
    TJsonNode edited(TJsonNode::Type::Object);
    edited.assign(*atA.item(kServer1Key));
    edited.setStringOf(DocKey::Title, QStringLiteral("A 改过"));
    QVERIFY(a.write({TTeamOp::update(edited, atA.revision(kServer1Key))}).ok());
    // b's revision of server 1 is from before a's edit, so the first write conflicts and
    // WriteOverTheirs then deletes anyway.
    QList<TTeamOp> removal = {TTeamOp::remove(kServer1Key, atB.revision(kServer1Key))};
    const TTeamWriteResult removed = WriteOverTheirs(b, removal);
    QVERIFY2(removed.ok(), qPrintable(removed.Error));
    atB.applyWritten(removal, removed);
    QVERIFY(!atB.item(kServer1Key));

    // A's edit, announced before the deletion, arrives now: it does not bring the server back.
    QVERIFY(changed.count() > 0 || changed.wait(kFeedMs));
    QVERIFY(!atB.item(kServer1Key));
    QCOMPARE(Shared(*atB.document()), Shared(*b.loadDocument()));
}

void TestTeamStore::editWrittenOverAMoveLeavesTheItemWhereTheMovePutIt()
{
    TTeamStore a;
    TTeamStore b;
    TTeamMirror atA;
    TTeamMirror atB;
    QVERIFY(openMirroredDesks(a, b, atA, atB));

    // A moves server 1 out of the folder; B, not having taken that in, edits it and, told of the
    // conflict, writes its edit over A's change.
    QVERIFY(a.write({TTeamOp::move(kServer1Key, atA.revision(kServer1Key), Doc::ServerRootKey())}).ok());
    TJsonNode edited(TJsonNode::Type::Object);
    edited.assign(*atB.item(kServer1Key));
    edited.setStringOf(DocKey::Description, QStringLiteral("B 的说明"));
    // b's update is a full copy of server 1 as b still has it, inside the folder.
    QList<TTeamOp> edit = {TTeamOp::update(edited, atB.revision(kServer1Key))};
    const TTeamWriteResult written = WriteOverTheirs(b, edit);
    QVERIFY2(written.ok(), qPrintable(written.Error));
    atB.applyWritten(edit, written);

    // After applyWritten, b's server 1 sits under the root where a's move put it, not back in the
    // folder its copy came from.
    QCOMPARE(atB.item(kServer1Key)->parent()->parent(), atB.item(Doc::ServerRootKey()));
    QCOMPARE(Shared(*atB.document()), Shared(*b.loadDocument()));
}

void TestTeamStore::manyDesksEndWithTheSameTree()
{
    // Desks change random servers at once (edits, adds, moves, deletions); a conflict is settled
    // by taking the desk's own version over theirs. In the end every desk has the server's tree.
    constexpr int kDesks = 5;
    constexpr int kChanges = 30;
    std::vector<std::unique_ptr<TTeamStore>> stores;
    std::vector<std::unique_ptr<TTeamMirror>> mirrors;
    for (int i = 0; i < kDesks; ++i) {
        stores.push_back(std::make_unique<TTeamStore>());
        mirrors.push_back(std::make_unique<TTeamMirror>());
        // Only the first desk moves the sample in; every desk loads its own mirror and feeds it
        // from its own store.
        QVERIFY(i == 0 ? openWithSample(*stores[0]) : open(*stores[size_t(i)]));
        QString error;
        QVERIFY2(mirrors.back()->load(*stores.back(), &error), qPrintable(error));
        TTeamMirror *mirror = mirrors.back().get();
        connect(
            stores.back().get(), &TTeamStore::itemsChanged, this,
            [mirror](const QList<TTeamItemRow> &rows, const QStringList &deleted) { mirror->apply(rows, deleted); });
    }
    // A fixed seed makes each run pick the same sequence of changes.
    QRandomGenerator random(20261214);
    const QStringList parents = {kFolderKey, Doc::ServerRootKey()};
    int conflicts = 0;
    // kChanges times kDesks gives 150 changes, dealt to the desks in turn: change 7 goes to desk
    // 2.
    for (int change = 0; change < kChanges * kDesks; ++change) {
        TTeamStore &store = *stores[size_t(change % kDesks)];
        TTeamMirror &mirror = *mirrors[size_t(change % kDesks)];
        const QString parent = parents[random.bounded(2)];
        const TJsonNode *data = mirror.item(parent)->find(DocKey::Data);
        QList<TTeamOp> ops;
        // Fewer than three children under the chosen parent forces an insert; the root starts with
        // the folder and server 2, so a first pick of the root inserts. Otherwise 0 inserts, 1
        // edits, 2 moves and 3 deletes.
        const int what = data->count() < 3 ? 0 : random.bounded(4);
        if (what == 0) {
            TJsonNode server(TJsonNode::Type::Object);
            server.setStringOf(DocKey::Key, NewGuid());
            server.setIntOf(DocKey::Type, int(ItemType::Server));
            server.setStringOf(DocKey::Title, QStringLiteral("第 %1 台").arg(change));
            // The insert goes to a random place among the parent's count + 1 positions, named by
            // the id idAt gives there.
            ops.append(TTeamOp::insert(server, parent, mirror.idAt(parent, random.bounded(data->count() + 1))));
        } else {
            const TJsonNode *item = data->child(random.bounded(data->count()));
            if (!IsItemType(*item, ItemType::Server))
                continue; // the folder stays where it is
            const QString id = item->stringOf(DocKey::Key);
            if (what == 1) {
                TJsonNode edited(TJsonNode::Type::Object);
                edited.assign(*item);
                edited.setStringOf(DocKey::Description, QStringLiteral("改动 %1").arg(change));
                ops.append(TTeamOp::update(edited, mirror.revision(id)));
            } else if (what == 2) {
                const QString target = parents[random.bounded(2)];
                // Moved to a random parent, in front of the item idAt gives for a random index
                // below 3.
                ops.append(TTeamOp::move(id, mirror.revision(id), target, mirror.idAt(target, random.bounded(3))));
            } else {
                ops.append(TTeamOp::remove(id, mirror.revision(id)));
            }
        }
        TTeamWriteResult result = store.write(ops);
        if (result.Status == TTeamWriteResult::TStatus::Conflict) {
            ++conflicts;
            const TTeamConflict &conflict = result.Conflicts.first();
            if (conflict.Deleted())
                continue; // deleted meanwhile: nothing of it left to change
            // Otherwise the change is written again over their version. That second write can
            // still conflict when yet another desk changed the item in between, which the check
            // below allows.
            ops.first().ExpectedRevision = conflict.TheirRevision;
            result = store.write(ops);
        }
        QVERIFY2(result.ok() || result.Status == TTeamWriteResult::TStatus::Conflict, qPrintable(result.Error));
        // applyWritten takes the result whether it succeeded or ended in a conflict.
        mirror.applyWritten(ops, result);
        // Lets the stores deliver their announcements to the mirrors between changes.
        QCoreApplication::processEvents();
    }
    // The database's tree, read through the first store, is what every mirror must end with.
    const QByteArray expected = Shared(*stores[0]->loadDocument());
    for (const auto &mirror : mirrors)
        QTRY_COMPARE_WITH_TIMEOUT(Shared(*mirror->document()), expected, kFeedMs);
    qInfo("%d conflicts settled", conflicts);
}

void TestTeamStore::readOnlyUserGetsAReadOnlyStore()
{
    TTeamStore owner;
    QVERIFY(openWithSample(owner));
    // A login role named after the database with "_reader" appended, allowed to read the tables
    // but not to write them.
    const QString reader = FDatabase + QStringLiteral("_reader");
    QVERIFY2(FServer.psql(FDatabase, QStringLiteral("CREATE ROLE %1 LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA public"
                                                    " TO %1")
                                         .arg(reader)),
             qPrintable(FServer.errorString()));

    TTeamStore desk;
    QVERIFY(open(desk, reader));
    // isReadOnly is known right after open, before any write is tried.
    QVERIFY(desk.isReadOnly());
    QVERIFY(!owner.isReadOnly());
    QHash<QString, qint64> revisions;
    const std::unique_ptr<TJsonNode> document = desk.loadDocument(&revisions);
    QVERIFY(document);
    TJsonNode *server = FindItem(*document, kServer1Key);
    server->setStringOf(DocKey::Title, QStringLiteral("改不了"));
    // The refused write names the role.
    const TTeamWriteResult result = desk.write({TTeamOp::update(*server, revisions.value(kServer1Key))});
    QCOMPARE(result.Status, TTeamWriteResult::TStatus::ReadOnly);
    QVERIFY2(result.Error.contains(reader), qPrintable(result.Error));
}

void TestTeamStore::passwordComesFromTheFileOrTheQuestion()
{
    const QString role = FDatabase + QStringLiteral("_desk");
    const QString password = QStringLiteral("Geheim-42");
    // A login role with a password that may create in the public schema.
    QVERIFY2(FServer.psql(FDatabase,
                          QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'; GRANT CREATE ON SCHEMA public TO %1")
                              .arg(role, password)),
             qPrintable(FServer.errorString()));
    // From here the server asks this role for a password.
    QVERIFY2(FServer.requirePassword(role), qPrintable(FServer.errorString()));
    // Neither the environment nor a password file of this machine's user may answer for the test.
    QTemporaryDir home;
    const QString passFile = home.filePath(QStringLiteral("pgpass"));
    qputenv("PGPASSFILE", passFile.toUtf8());
    qunsetenv("PGPASSWORD");

    // Nothing gives the password: the store says so and waits for the question's answer.
    TTeamStore desk;
    QString error;
    QVERIFY(desk.setAddress(FServer.address(FDatabase, role), &error));
    desk.open();
    // The first open must fail and report that a password is needed, naming the address as it is
    // displayed.
    QVERIFY(!desk.waitForOpen(kOpenMs));
    QVERIFY(desk.needsPassword());
    QVERIFY2(desk.errorString().contains(desk.address().Display()), qPrintable(desk.errorString()));
    // The answer to the question is given, and the same store opens again.
    desk.setPassword(password);
    desk.open();
    QVERIFY2(desk.waitForOpen(kOpenMs), qPrintable(desk.errorString()));

    // The password file, as PostgreSQL's own tools read it.
    QFile file(passFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One line, host:port:database:user:password, for this server.
    file.write(QStringLiteral("127.0.0.1:%1:%2:%3:%4\n").arg(FServer.port()).arg(FDatabase, role, password).toUtf8());
    file.close();
    // Owner-only permissions, because libpq ignores a password file that group or others can read.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // A new store, given no password, opens through the file.
    TTeamStore other;
    QVERIFY(other.setAddress(FServer.address(FDatabase, role), &error));
    other.open();
    QVERIFY2(other.waitForOpen(kOpenMs), qPrintable(other.errorString()));
    qunsetenv("PGPASSFILE");
}

void TestTeamStore::unreachableServerIsToldWithoutHanging_data()
{
    QTest::addColumn<bool>("silent"); // a listener that never answers; otherwise nothing listens
    QTest::newRow("nothing listens") << false;
    QTest::newRow("never answers") << true;
}

void TestTeamStore::unreachableServerIsToldWithoutHanging()
{
    QFETCH(bool, silent);
    QTcpServer listener;
    // Port 0 takes any free port; closing the listener leaves a port where nothing listens.
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 port = listener.serverPort();
    if (!silent)
        listener.close();

    TTeamStore desk;
    QString error;
    // connect_timeout=2 limits the wait for the silent listener to two seconds.
    QVERIFY2(
        desk.setAddress(QStringLiteral("postgresql://vorla@127.0.0.1:%1/team?connect_timeout=2").arg(port), &error),
        qPrintable(error));
    QSignalSpy failed(&desk, &TTeamStore::failed);
    // The event loop goes on while the store waits for the server.
    int ticks = 0;
    QTimer clock;
    // A 50 ms timer counts turns of the event loop, to show that open does not block it.
    connect(&clock, &QTimer::timeout, this, [&ticks] { ++ticks; });
    clock.start(50);
    QElapsedTimer elapsed;
    elapsed.start();
    desk.open();
    // Against the silent listener the store must still be connecting right after open; with
    // nothing listening the state is compared with itself, so it is not checked.
    QCOMPARE(desk.state(), silent ? TTeamStore::TState::Connecting : desk.state());
    // failed may already have been emitted; otherwise the test waits up to ten seconds for it, but
    // the next check requires it within six.
    QVERIFY(failed.count() == 1 || failed.wait(10000));
    QVERIFY2(elapsed.elapsed() < 6000, qPrintable(QString::number(elapsed.elapsed())));
    const QString message = failed.first().first().toString();
    QVERIFY2(message.contains(QStringLiteral("127.0.0.1:%1/team").arg(port)), qPrintable(message));
    if (silent) {
        // The silent case also names the two-second timeout, and at least ten ticks, 500 ms of
        // timer, ran meanwhile.
        QVERIFY2(message.contains(QStringLiteral("2 秒")), qPrintable(message));
        QVERIFY(ticks >= 10);
    }
    QCOMPARE(desk.state(), TTeamStore::TState::Closed);
}

void TestTeamStore::outageIsReportedAndHealsItself()
{
    TTeamStore a;
    TTeamStore b;
    QVERIFY(openWithSample(a));
    QVERIFY(open(b));
    // b's mirror takes in the changes, and after a reconnect what it missed meanwhile.
    TTeamMirror atB;
    QString error;
    QVERIFY2(atB.load(b, &error), qPrintable(error));
    connect(&b, &TTeamStore::itemsChanged, this,
            [&atB](const QList<TTeamItemRow> &rows, const QStringList &deleted) { atB.apply(rows, deleted); });
    // On reconnect, b's mirror catches up with what it missed through resync.
    connect(&b, &TTeamStore::reconnected, this, [&] { QVERIFY(atB.resync(b, &error)); });
    QSignalSpy lost(&a, &TTeamStore::connectionLost);
    QSignalSpy back(&a, &TTeamStore::reconnected);
    // The desk keeps the last document it saw, for its owner only.
    QTemporaryDir desk;
    // The copy's path comes from the directory and a's address.
    const QString copy = TeamCopyPath(desk.path(), a.address());
    SaveTeamCopy(copy, *a.loadDocument());
    // Any permission bit other than owner and user read and write must be clear.
    QCOMPARE(QFileInfo(copy).permissions()
                 & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::Permissions());

    QVERIFY2(FServer.stop(), qPrintable(FServer.errorString()));
    // Stopping the server makes a report the loss, naming its address, and go to Lost; loading
    // fails meanwhile.
    QVERIFY(lost.wait(kFeedMs));
    const QString message = lost.first().first().toString();
    QVERIFY2(message.contains(a.address().Display()), qPrintable(message));
    QCOMPARE(a.state(), TTeamStore::TState::Lost);
    QHash<QString, qint64> revisions;
    QVERIFY(!a.loadDocument(&revisions));

    // A desk starting now is told which server failed, and has the last copy to show.
    TTeamStore starting;
    QSignalSpy failed(&starting, &TTeamStore::failed);
    QVERIFY(starting.setAddress(FServer.address(FDatabase), &error));
    starting.open();
    QVERIFY(failed.count() == 1 || failed.wait(kFeedMs));
    QVERIFY2(failed.first().first().toString().contains(starting.address().Display()),
             qPrintable(failed.first().first().toString()));
    const std::unique_ptr<TJsonNode> offline = LoadTeamCopy(copy, &error);
    QVERIFY2(offline, qPrintable(error));
    QCOMPARE(Shared(*offline), Shared(*SampleDocument()));

    QVERIFY2(FServer.start(), qPrintable(FServer.errorString()));
    // Changed by someone else as the server comes back, before the desks are there to hear it.
    QVERIFY(FServer.psql(FDatabase, QStringLiteral("DELETE FROM vorla_item WHERE id = '%1'").arg(kServer1Key)));
    QVERIFY(back.wait(kFeedMs));
    QVERIFY(a.isOpen());
    const std::unique_ptr<TJsonNode> document = a.loadDocument(&revisions);
    QVERIFY2(document, qPrintable(a.errorString()));

    // Writable again, and the change feed runs again: b (lost too) sees a's change.
    QTRY_VERIFY_WITH_TIMEOUT(b.isOpen(), kFeedMs);
    QSignalSpy changed(&b, &TTeamStore::itemsChanged);
    TJsonNode *server = FindItem(*document, kServer2Key);
    server->setStringOf(DocKey::Title, QStringLiteral("恢复后"));
    // a writes with the revisions it loaded after the reconnect.
    QVERIFY(a.write({TTeamOp::update(*server, revisions.value(kServer2Key))}).ok());
    QVERIFY(changed.wait(kFeedMs));
    QTRY_COMPARE_WITH_TIMEOUT(Shared(*atB.document()), Shared(*a.loadDocument()), kFeedMs);
    QVERIFY(!atB.item(kServer1Key));
}

// No windows here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestTeamStore)
#include "tst_teamstore.moc"
