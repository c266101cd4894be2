/*
 * Tests TJsonNode and its parser and formatter. ParseJson and TryParseJson turn bytes into a node
 * tree, and FormatJson or the stepwise TJsonFormatJob write it back with two-space indents and
 * CRLF line breaks. The node API reads, writes, moves and copies members in place. Most checks
 * round-trip text, so the formatter's exact output, which keeps names in order and numbers as they
 * were read, is the reference for what the parser produced. Other tests check that node addresses
 * survive moves and detach, that input deeper than kMaxJsonDepth is refused, and that a
 * million-level tree can be destroyed.
 */
#include "TJsonNode.h"

#include <QTest>

class TestJsonNode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatRoundTrip_data();
    void formatRoundTrip();
    void formatStringEncoding_data();
    void formatStringEncoding();
    void parseNormalises_data();
    void parseNormalises();
    void parseErrors_data();
    void parseErrors();
    void readDefaults_data();
    void readDefaults();
    void membersAreCaseSensitiveAndOrdered();
    void pathsFindAndCreate();
    void writesReplaceValueAndType();
    void insertMoveDetachKeepAddresses();
    void deepCopyIsIndependent();
    void assignFromOwnDescendant();
    void nestingDepth_data();
    void nestingDepth();
    void deepTreeIsFreedWithoutRecursion();
};

// Expected texts are written with \n and converted here because the formatter ends lines with
// CRLF; bare scalars and "{}" have no line breaks, so those rows skip it.
static QByteArray crlf(QByteArray text) { return text.replace("\n", "\r\n"); }

// Each text is exactly what FormatJson writes for its own parse, so parsing and then formatting
// must give it back byte for byte.
void TestJsonNode::formatRoundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("scalars") << crlf(
        "[\n  null,\n  true,\n  false,\n  0,\n  -42,\n  9223372036854775807,\n  1.5,\n  -0.25,\n  1e+300\n]");
    QTest::newRow("empty containers") << crlf("{\n  \"a\": [],\n  \"b\": {}\n}");
    QTest::newRow("nested") << crlf("{\n  \"ID Cards\": {\n    \"type\": 5,\n    \"data\": [\n      {\n        "
                                    "\"title\": \"x\"\n      }\n    ]\n  }\n}");
    QTest::newRow("non-ASCII as is") << crlf("{\n  \"title\": \"服务器\",\n  \"名\": \"ü€😀\"\n}");
    QTest::newRow("escapes") << crlf("[\n  \"q\\\" b\\\\ n\\n r\\r t\\t \\u0001 /\"\n]");
    // Both members named "a" survive in order; the parser does not merge or drop duplicate names.
    QTest::newRow("duplicate names kept") << crlf("{\n  \"a\": 1,\n  \"a\": 2\n}");
    QTest::newRow("bare scalar") << QByteArray("\"text\"");
    // Numbers are written from their read text: the unsigned 64-bit maximum, "-0", "1E2", "1.10"
    // and a 30-digit integer all come back unchanged, as does the signed 64-bit minimum.
    QTest::newRow("numbers as read") << crlf("[\n  18446744073709551615,\n  -0,\n  -0.0,\n  1E2,\n  1.10,\n  "
                                             "123456789012345678901234567890,\n  -9223372036854775808,\n  0\n]");
    QTest::newRow("bare minus zero") << QByteArray("-0");
    // U+FEFF at the start of a string or name is text, not a byte-order mark to drop.
    QTest::newRow("strings starting with U+FEFF")
        << crlf("{\n  \"\xEF\xBB\xBFname\": \"\xEF\xBB\xBF\xEF\xBB\xBF:\"\n}");
    QTest::newRow("bare zero") << QByteArray("0");
    QTest::newRow("empty object") << QByteArray("{}");
    // Past the formatter's pieces of a megabyte: many items, and one text longer than a piece.
    QByteArrayList items(60000, QByteArray("\"127.0.0.1 服务器\""));
    items << '"' + QByteArray(3 * 1024 * 1024, 'd') + '"';
    // Built directly in the formatter's layout: "[", CRLF, two-space indent, items joined by ","
    // CRLF and indent, then CRLF and "]".
    QTest::newRow("megabytes") << "[\r\n  " + items.join(",\r\n  ") + "\r\n]";
}

void TestJsonNode::formatRoundTrip()
{
    QFETCH(QByteArray, text);
    const auto node = ParseJson(text);
    QCOMPARE(FormatJson(*node), text);
    // A part at a time, however small the parts: the same text and the depth of the tree.
    for (const qsizetype part : {qsizetype(1), qsizetype(7), qsizetype(1) << 40}) {
        TJsonFormatJob job(*node);
        int steps = 0;
        // Step returns true once the whole tree is written; steps counts only the calls that
        // returned false.
        while (!job.Step(part))
            ++steps;
        QCOMPARE(job.depth(), JsonDepth(*node));
        QCOMPARE(job.size(), text.size());
        QCOMPARE(job.TakePieces().join(), text);
        // With one-byte parts, an array of n items takes at least n unfinished steps, so the job
        // cannot write the whole tree in a single call.
        if (part == 1 && node->count() > 1)
            QVERIFY(steps >= node->count());
    }
}

// Builds a QString from raw UTF-16 units so that unpaired or misordered surrogates can be tested.
static QString Units(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s += QChar(u);
    return s;
}

// Strings set in code may hold what no parsed text can, such as a lone surrogate: the formatter
// encodes them as QString::toUtf8 does.
void TestJsonNode::formatStringEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("formatted");
    QTest::newRow("empty") << QString() << QByteArray("\"\"");
    QTest::newRow("last one-byte, first two-byte") << Units({0x7F, 0x80}) << QByteArray("\"\x7F\xC2\x80\"");
    QTest::newRow("last two-byte, first three-byte") << Units({0x7FF, 0x800}) << QByteArray("\"\xDF\xBF\xE0\xA0\x80\"");
    QTest::newRow("noncharacters kept") << Units({0xFFFE, 0xFFFF}) << QByteArray("\"\xEF\xBF\xBE\xEF\xBF\xBF\"");
    QTest::newRow("first and last pair") << Units({0xD800, 0xDC00, 0xDBFF, 0xDFFF})
                                         << QByteArray("\"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"");
    QTest::newRow("lone high surrogate at the end") << Units({u'a', 0xD83D}) << QByteArray("\"a?\"");
    QTest::newRow("lone high surrogate before text") << Units({0xD83D, u'a'}) << QByteArray("\"?a\"");
    QTest::newRow("lone low surrogate") << Units({0xDE00, u'b'}) << QByteArray("\"?b\"");
    QTest::newRow("pair in the wrong order") << Units({0xDE00, 0xD83D}) << QByteArray("\"??\"");
    // The '?' for the surrogate does not swallow the quote after it, which is still escaped.
    QTest::newRow("high surrogate before an escape") << Units({0xD83D, u'"'}) << QByteArray("\"?\\\"\"");
    QTest::newRow("controls and DEL") << Units({0x1F, 0x00, 0x7F}) << QByteArray("\"\\u001f\\u0000\x7F\"");
}

void TestJsonNode::formatStringEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, formatted);
    // The node is made in code, not parsed, so it can hold a lone surrogate.
    TJsonNode node(TJsonNode::Type::String);
    node.setString(text);
    QCOMPARE(FormatJson(node), formatted);
    // Only rows without a backslash are also checked against QString::toUtf8, since escaping is
    // where the formatter's output differs from it.
    if (!formatted.contains('\\')) {
        const QByteArray quoted = '"' + text.toUtf8() + '"';
        QCOMPARE(FormatJson(node), quoted);
    }

    // Names are written the same way.
    TJsonNode object(TJsonNode::Type::Object);
    object.add(TJsonNode::Type::Null, text);
    // The same bytes as the string value, now as a member name: a one-member object on its own
    // indented line.
    const QByteArray member = "{\r\n  " + formatted + ": null\r\n}";
    QCOMPARE(FormatJson(object), member);
}

void TestJsonNode::parseNormalises_data()
{
    // Inputs are not in the formatter's layout; each row gives what FormatJson writes after
    // parsing it.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("formatted");
    // A byte-order mark before the whole document is skipped, unlike U+FEFF inside a string or
    // name.
    QTest::newRow("BOM skipped, compact input")
        << QByteArray("\xEF\xBB\xBF{\"a\":[1,{\"b\":null}]}")
        << crlf("{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ]\n}");
    QTest::newRow("any whitespace") << QByteArray(" \t\r\n[ 1 ,\n2 ] \n") << crlf("[\n  1,\n  2\n]");
    QTest::newRow("unicode escapes decoded") << QByteArray("[\"\\u670d\\ud83d\\ude00\"]") << crlf("[\n  \"服😀\"\n]");
    // "-0" keeps its sign whether a space, comma, newline or closing brace follows it.
    QTest::newRow("zero and minus zero before any separator")
        << QByteArray("[-0 ,0,-0\n,{\"a\":-0}]") << crlf("[\n  -0,\n  0,\n  -0,\n  {\n    \"a\": -0\n  }\n]");
}

void TestJsonNode::parseNormalises()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, formatted);
    QCOMPARE(FormatJson(*ParseJson(input)), formatted);
}

void TestJsonNode::parseErrors_data()
{
    // The mentions column is a substring the error message must contain, mostly a byte position.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("byte");
    QTest::newRow("trailing garbage") << QByteArray("{} x") << QStringLiteral("byte 4");
    QTest::newRow("unterminated") << QByteArray("{\"a\": [1, 2") << QStringLiteral("byte");
    // Text that starts with a digit but is not a number is refused, not read as a leading 0.
    QTest::newRow("hex text") << QByteArray("0A1B2C") << QStringLiteral("byte");
    QTest::newRow("invalid UTF-8") << QByteArray("[\"\xff\"]") << QStringLiteral("byte");
    // The explicit length keeps the NUL and the bytes after it in the input; without it the array
    // would end at the NUL.
    QTest::newRow("NUL after a whole value") << QByteArray("{\"a\":1}\0{}", 10) << QStringLiteral("NUL byte at byte 7");
    QTest::newRow("NUL inside a string") << QByteArray("[\"a\0b\"]", 7) << QStringLiteral("NUL byte at byte 3");
}

// Both entry points are checked: TryParseJson returns empty and fills the error, ParseJson throws
// TJsonParseError.
void TestJsonNode::parseErrors()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, mentions);
    QString error;
    QVERIFY(!TryParseJson(input, &error));
    QVERIFY2(error.contains(mentions), qPrintable(error));
    QVERIFY_THROWS_EXCEPTION(TJsonParseError, ParseJson(input));
}

void TestJsonNode::readDefaults_data()
{
    // Readers do not convert between types: missing, null, array, "5" as text and 1.5 as a float
    // all give false, 0 or an empty string where the type does not match.
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("boolValue");
    QTest::addColumn<qint64>("intValue");
    QTest::addColumn<QString>("stringValue");
    QTest::newRow("missing") << "nothere" << false << qint64(0) << QString();
    QTest::newRow("null") << "nul" << false << qint64(0) << QString();
    QTest::newRow("bool") << "flag" << true << qint64(0) << QString();
    QTest::newRow("int") << "port" << false << qint64(3390) << QString();
    QTest::newRow("string") << "server" << false << qint64(0) << "127.0.0.1";
    QTest::newRow("number as text") << "numtext" << false << qint64(0) << "5";
    QTest::newRow("float is no int") << "ratio" << false << qint64(0) << QString();
    QTest::newRow("array") << "data" << false << qint64(0) << QString();
}

void TestJsonNode::readDefaults()
{
    QFETCH(QString, member);
    QFETCH(bool, boolValue);
    QFETCH(qint64, intValue);
    QFETCH(QString, stringValue);
    const auto doc = ParseJson(R"({"nul": null, "flag": true, "port": 3390, "server": "127.0.0.1",
        "numtext": "5", "ratio": 1.5, "data": [1]})");
    QCOMPARE(doc->boolOf(member), boolValue);
    QCOMPARE(doc->intOf(member), intValue);
    QCOMPARE(doc->stringOf(member), stringValue);
    // A caller's own default wins only where the value is unusable.
    QCOMPARE(doc->intOf(member, 3389), intValue ? intValue : 3389);
}

// Member names match case-sensitively, find returns the first of two equal names, and setStringOf
// on a new name appends it at the end.
void TestJsonNode::membersAreCaseSensitiveAndOrdered()
{
    auto doc = ParseJson(R"({"Title": "upper", "title": "lower", "a": 1, "title": "second"})");
    QCOMPARE(doc->stringOf("title"), QStringLiteral("lower"));
    QCOMPARE(doc->stringOf("Title"), QStringLiteral("upper"));
    QVERIFY(!doc->find("TITLE"));
    doc->setStringOf("zz", "new");
    QStringList names;
    for (const auto &c : *doc)
        names << c->name();
    QCOMPARE(names, (QStringList{"Title", "title", "a", "title", "zz"}));
    // "a" is at index 2 because the first duplicate "title" counts as a member of its own.
    QCOMPARE(doc->find("a")->index(), 2);
}

void TestJsonNode::pathsFindAndCreate()
{
    // Paths are dot-separated member names.
    auto doc = ParseJson(R"({"PublicParam": {"encryption": true, "n": null}, "x": 5})");
    QVERIFY(doc->boolAt("PublicParam.encryption"));
    QCOMPARE(doc->findPath("PublicParam.encryption")->parent(), doc->find("PublicParam"));
    QVERIFY(!doc->findPath("PublicParam.missing"));
    QVERIFY(!doc->findPath("x.y")); // a scalar has no members
    QCOMPARE(doc->count(), 2);      // reads create nothing

    // forcePath creates each missing object on the way and returns a null leaf; for a path that
    // already exists it returns the node findPath would.
    TJsonNode *created = doc->forcePath("Deep.er.value");
    QVERIFY(created->isNull());
    created->setInt(7);
    QCOMPARE(doc->intAt("Deep.er.value"), 7);
    QCOMPARE(doc->forcePath("PublicParam.encryption"), doc->findPath("PublicParam.encryption"));
    // Only "Deep" was added at the top level; "er" and "value" sit inside it.
    QCOMPARE(doc->count(), 3);
}

// setIntOf and setBoolOf replace both value and type, and replacing an array drops its children.
void TestJsonNode::writesReplaceValueAndType()
{
    auto doc = ParseJson(R"({"port": "3389", "data": [1, 2]})");
    doc->setIntOf("port", 3390);
    QCOMPARE(doc->find("port")->type(), TJsonNode::Type::Integer);
    doc->setBoolOf("data", true);
    QCOMPARE(doc->find("data")->count(), 0);
    QCOMPARE(FormatJson(*doc), crlf("{\n  \"port\": 3390,\n  \"data\": true\n}"));

    // A number set anew is written from its value, not from the text it was read from.
    auto numbers = ParseJson("[1.10, -0, 18446744073709551615, 7]");
    // The read text "1.10" still gives the value 1.1, and "-0" reads as the integer 0.
    QCOMPARE(numbers->child(0)->toFloat(), 1.1);
    QCOMPARE(numbers->child(1)->toInt(), 0);
    numbers->child(0)->setFloat(2.5);
    numbers->child(1)->setInt(0);
    numbers->child(2)->setInt(5);
    numbers->child(3)->setString(QStringLiteral("x"));
    // Setting a string clears the number's read text.
    QCOMPARE(numbers->child(3)->numberText(), QString());
    QCOMPARE(FormatJson(*numbers), crlf("[\n  2.5,\n  0,\n  5,\n  \"x\"\n]"));
}

// Node pointers taken before moveTo, detach and insert still point at the same nodes afterwards.
void TestJsonNode::insertMoveDetachKeepAddresses()
{
    auto doc = ParseJson(
        R"({"Connections": {"data": [{"k": 1}, {"k": 2}, {"k": 3}]}, "ID Cards": {"data": []}, "PublicParam": {}})");
    TJsonNode *data = doc->findPath("Connections.data");
    TJsonNode *first = data->child(0);
    TJsonNode *third = data->child(2);

    // Moving the third item to index 0 shifts the first to index 1.
    third->moveTo(data, 0);
    QCOMPARE(data->child(0), third);
    QCOMPARE(first->index(), 1);

    TJsonNode *cards = doc->findPath("ID Cards.data");
    // moveTo without an index appends to the new parent.
    first->moveTo(cards);
    QCOMPARE(first->parent(), cards);
    QCOMPARE(first->intOf("k"), 1);
    QCOMPARE(data->count(), 2);

    // A top-level member moved through an array and back keeps its name.
    TJsonNode *idCards = doc->find("ID Cards");
    TJsonNode *tmp = doc->addArray("tmp");
    // The top level is Connections, ID Cards, PublicParam, tmp, so oldPos is 0; after the round
    // trip through tmp, ID Cards sits first and tmp is removed, leaving three members.
    const int oldPos = doc->find("Connections")->index();
    idCards->moveTo(tmp);
    idCards->moveTo(doc.get(), oldPos);
    doc->removeChild(tmp);
    QCOMPARE(doc->child(0), idCards);
    QCOMPARE(doc->child(0)->name(), QStringLiteral("ID Cards"));
    QCOMPARE(doc->count(), 3);

    // detach hands back ownership of the same node with no parent and index -1.
    auto detached = third->detach();
    QCOMPARE(detached.get(), third);
    QVERIFY(!third->parent());
    QCOMPARE(third->index(), -1);
    // data holds only {"k": 2} at this point, so inserting at 1 puts the node back last and sets
    // its parent.
    data->insert(std::move(detached), 1);
    QCOMPARE(data->child(1), third);
    QCOMPARE(third->parent(), data);

    data->removeChild(third);
    QCOMPARE(data->count(), 1);
    QCOMPARE(data->indexOf(third), -1);
}

// copy is deep: it keeps the name, has no parent, its children point at the copy's nodes, and
// changing the copy leaves the source alone.
void TestJsonNode::deepCopyIsIndependent()
{
    auto doc = ParseJson(R"({"s": {"title": "a", "data": [{"x": 1}]}})");
    TJsonNode *source = doc->find("s");
    auto copy = source->copy();
    QCOMPARE(FormatJson(*copy), FormatJson(*source));
    QCOMPARE(copy->name(), QStringLiteral("s"));
    QVERIFY(!copy->parent());
    QCOMPARE(copy->find("data")->child(0)->parent(), copy->find("data"));
    copy->findPath("data")->child(0)->setIntOf("x", 2);
    QCOMPARE(source->find("data")->child(0)->intOf("x"), 1);
}

// outer takes the value of its own child "inner"; afterwards outer is the array and its items name
// outer as their parent.
void TestJsonNode::assignFromOwnDescendant()
{
    auto doc = ParseJson(R"({"outer": {"inner": [1, 2]}})");
    TJsonNode *outer = doc->find("outer");
    outer->assign(*outer->find("inner"));
    QCOMPARE(FormatJson(*outer), crlf("[\n  1,\n  2\n]"));
    QCOMPARE(outer->child(1)->parent(), outer);
}

void TestJsonNode::nestingDepth_data()
{
    // depth counts the outer object as one level; the refusal must mention kMaxJsonDepth.
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("at the limit") << kMaxJsonDepth << true;
    QTest::newRow("one more") << kMaxJsonDepth + 1 << false;
    QTest::newRow("100,000 levels") << 100000 << false;
}

void TestJsonNode::nestingDepth()
{
    QFETCH(int, depth);
    QFETCH(bool, accepted);
    // {"a":[[[ ... ]]]}: an object, then depth - 1 arrays.
    const QByteArray text = "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    QString error;
    const auto parsed = TryParseJson(text, &error);
    QCOMPARE(bool(parsed), accepted);
    if (!accepted)
        QVERIFY2(error.contains(QString::number(kMaxJsonDepth)), qPrintable(error));
    else
        QCOMPARE(FormatJson(*parsed).count('['), depth - 1);
}

void TestJsonNode::deepTreeIsFreedWithoutRecursion()
{
    // Far deeper than any stack of frames would allow for a recursive teardown.
    auto root = std::make_unique<TJsonNode>(TJsonNode::Type::Array);
    TJsonNode *node = root.get();
    // add returns the new child, so node walks one level down each pass, building a chain a
    // million arrays deep.
    for (int i = 0; i < 1000000; ++i)
        node = node->add(TJsonNode::Type::Array);
    node->add(TJsonNode::Type::String)->setString(QStringLiteral("bottom"));
    // Destroying the root frees the whole chain; the test passes if this returns at all.
    root.reset();
    QVERIFY(!root);
}

QTEST_GUILESS_MAIN(TestJsonNode)
#include "tst_jsonnode.moc"
