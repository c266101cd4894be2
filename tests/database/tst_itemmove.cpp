// Where a dropped server or folder lands in the document.

#include "TJsonNode.h"
#include "uDocument.h"
#include "uItemMove.h"

#include "../support/TDocumentOutline.h"

#include <QTest>

namespace {

// The server root holds folders F1 [s1 s2] and F2 [s3], then servers t1 and t2; an ID card c1
// sits under its own root.
std::unique_ptr<TJsonNode> sampleDocument()
{
    // Every title is unique across both roots, so byTitle can name any node; the ID-card root's
    // title is the non-ASCII text one row targets.
    return ParseJson(R"({"ID Cards": {"key": "k", "type": 5, "title": "用户", "data": [{"type": 1, "title": "c1"}]},
        "Connections": {"key": "r", "type": 4, "title": "R", "data": [
            {"type": 3, "title": "F1", "data": [{"type": 2, "title": "s1"}, {"type": 2, "title": "s2"}]},
            {"type": 3, "title": "F2", "data": [{"type": 2, "title": "s3"}]},
            {"type": 2, "title": "t1"}, {"type": 2, "title": "t2"}]}})");
}

// Searches depth-first in document order and returns the first object whose title matches, or
// nullptr so the QVERIFY in moves can catch a misspelled row.
TJsonNode *byTitle(TJsonNode &node, const QString &title)
{
    if (node.isObject() && node.stringOf(DocKey::Title) == title)
        return &node;
    for (const auto &child : node) {
        if (TJsonNode *found = byTitle(*child, title))
            return found;
    }
    return nullptr;
}

} // namespace

class TestItemMove : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moves_data();
    void moves();
    void folderIntoItselfIsRefused_data();
    void folderIntoItselfIsRefused();
};

// The after column is DocumentOutline of the server root: top-level titles in order, folders with
// their servers in brackets. An empty value means no plan is made.
void TestItemMove::moves_data()
{
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("after"); // empty: nothing moves

    // s1 leaves F1, which keeps s2, and is appended after s3.
    QTest::newRow("server to another folder: its end") << "s1"
                                                       << "F2"
                                                       << "F1[s2] F2[s3 s1] t1 t2";
    QTest::newRow("server onto a server in another folder: before it") << "s1"
                                                                       << "s3"
                                                                       << "F1[s2] F2[s1 s3] t1 t2";
    // Dropped on a server in its own folder, s2 goes before s1.
    QTest::newRow("server onto a server in its own folder: before it") << "s2"
                                                                       << "s1"
                                                                       << "F1[s2 s1] F2[s3] t1 t2";
    // s1 goes to the end of its own folder, behind s2.
    QTest::newRow("server onto its own folder: to its end") << "s1"
                                                            << "F1"
                                                            << "F1[s2 s1] F2[s3] t1 t2";
    QTest::newRow("top-level server into a folder") << "t1"
                                                    << "F1"
                                                    << "F1[s1 s2 t1] F2[s3] t2";
    QTest::newRow("folder onto a top-level folder: before it") << "F2"
                                                               << "F1"
                                                               << "F2[s3] F1[s1 s2] t1 t2";
    QTest::newRow("server onto the root: end of the top level") << "s1"
                                                                << "R"
                                                                << "F1[s2] F2[s3] t1 t2 s1";
    QTest::newRow("folder onto the root: end of the top level") << "F1"
                                                                << "R"
                                                                << "F2[s3] t1 t2 F1[s1 s2]";
    // s3 leaves F2 empty, which shows as "F2[]", and lands before t2 at the top level.
    QTest::newRow("server onto a top-level server: before it") << "s3"
                                                               << "t2"
                                                               << "F1[s1 s2] F2[] t1 s3 t2";
    QTest::newRow("top-level server onto a top-level server") << "t2"
                                                              << "t1"
                                                              << "F1[s1 s2] F2[s3] t2 t1";
    QTest::newRow("folder onto a top-level server: before it") << "F1"
                                                               << "t2"
                                                               << "F2[s3] t1 F1[s1 s2] t2";
    // s1 is inside F1, so F2 does not go into that folder but before F1 at the top level.
    QTest::newRow("folder onto a server in another folder: before that folder") << "F2"
                                                                                << "s1"
                                                                                << "F2[s3] F1[s1 s2] t1 t2";
    // Refused: dropping an item on itself, on an ID card or the ID-card root, and moving an ID
    // card or the server root.
    QTest::newRow("onto itself") << "s1"
                                 << "s1"
                                 << "";
    QTest::newRow("folder onto itself") << "F1"
                                        << "F1"
                                        << "";
    QTest::newRow("onto an ID card") << "s1"
                                     << "c1"
                                     << "";
    QTest::newRow("onto the ID-card root") << "t1"
                                           << "用户"
                                           << "";
    QTest::newRow("an ID card") << "c1"
                                << "F1"
                                << "";
    QTest::newRow("the server root") << "R"
                                     << "F1"
                                     << "";
}

void TestItemMove::moves()
{
    QFETCH(QString, moved);
    QFETCH(QString, target);
    QFETCH(QString, after);
    // A fresh document for each row, so no row sees another's move.
    const auto document = sampleDocument();
    TJsonNode *root = document->find(DocKey::Connections);
    TJsonNode *movedItem = byTitle(*document, moved);
    TJsonNode *targetItem = byTitle(*document, target);
    QVERIFY(movedItem && targetItem);
    // Every accepted row changes the order, so the outline must differ from this one.
    const QString before = DocumentOutline(*root);

    // Arguments are the server root, the drop target, then the moved item.
    const std::optional<TItemMove> plan = PlanItemMove(*root, *targetItem, *movedItem);
    QCOMPARE(plan.has_value(), !after.isEmpty());
    if (!plan)
        return;
    ApplyItemMove(*plan, *movedItem);
    QCOMPARE(DocumentOutline(*root), after);
    QVERIFY(DocumentOutline(*root) != before);
    // The item itself moved, not a copy: whatever points at it still does.
    QCOMPARE(byTitle(*document, moved), movedItem);
    // The same number of titles as a fresh sample, counted across the whole document including the
    // ID cards, so nothing was lost or duplicated.
    QCOMPARE(FormatJson(*document).count("\"title\""), FormatJson(*sampleDocument()).count("\"title\""));
}

void TestItemMove::folderIntoItselfIsRefused_data()
{
    // Both targets are servers inside F1 itself, where the rule that puts a folder before the
    // target's folder would place F1 before itself.
    QTest::addColumn<QString>("target");
    QTest::newRow("onto its first server") << "s1";
    QTest::newRow("onto its last server") << "s2";
}

// PlanItemMove throws TItemMoveError here rather than returning no plan; the message must name the
// folder, and the document must be unchanged byte for byte.
void TestItemMove::folderIntoItselfIsRefused()
{
    QFETCH(QString, target);
    const auto document = sampleDocument();
    const QByteArray before = FormatJson(*document);
    TJsonNode *root = document->find(DocKey::Connections);
    try {
        PlanItemMove(*root, *byTitle(*document, target), *byTitle(*document, QStringLiteral("F1")));
        QFAIL("the move was planned");
    } catch (const TItemMoveError &e) {
        QVERIFY2(QString::fromStdString(e.what()).contains(QStringLiteral("F1")), e.what());
    }
    QCOMPARE(FormatJson(*document), before);
}

QTEST_GUILESS_MAIN(TestItemMove)
#include "tst_itemmove.moc"
