/*
 * Keeps a JSON document as a tree of TJsonNode, each owning its children through unique_ptr and
 * pointing back at its parent, and builds such trees from UTF-8 text. Typed getters return the
 * caller's default on a type mismatch, setters first clear the old value and children, and the
 * path helpers split a path on '.' to walk or create object members. Parsing runs nlohmann's SAX
 * parser over a TTrackingIterator that records how far the input has been read. TJsonBuilder
 * appends nodes under a stack of open containers, keeps the source text of floats and of "-0", and
 * refuses nesting beyond kMaxJsonDepth. Destruction and JsonDepth walk the tree with an explicit
 * stack instead of recursion.
 */
#include "TJsonNode.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

TJsonNode::TJsonNode(Type type)
    : FType(type)
{}

TJsonNode::~TJsonNode()
{
    // Descendants go one by one: a deep tree would otherwise take a stack frame per level.
    std::vector<std::unique_ptr<TJsonNode>> pending = std::move(FChildren);
    FChildren.clear();
    while (!pending.empty()) {
        // Each popped node has its children moved out before it dies at the end of the iteration,
        // so its own destructor finds FChildren empty and walks nothing further.
        std::unique_ptr<TJsonNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto &child : node->FChildren)
            pending.push_back(std::move(child));
        node->FChildren.clear();
    }
}

// index searches the parent's children linearly on every call; it gives -1 for a root or a
// detached node.
int TJsonNode::index() const { return FParent ? FParent->indexOf(this) : -1; }

int TJsonNode::indexOf(const TJsonNode *node) const
{
    for (size_t i = 0; i < FChildren.size(); ++i) {
        if (FChildren[i].get() == node)
            return int(i);
    }
    return -1;
}

bool TJsonNode::toBool(bool def) const { return FType == Type::Bool ? FBool : def; }

qint64 TJsonNode::toInt(qint64 def) const { return FType == Type::Integer ? FInt : def; }

// Unlike toInt, toFloat also accepts an Integer node and converts it, so integer 3 reads as 3.0.
double TJsonNode::toFloat(double def) const
{
    if (FType == Type::Float)
        return FFloat;
    if (FType == Type::Integer)
        return double(FInt);
    return def;
}

QString TJsonNode::toString(const QString &def) const { return FType == Type::String ? FString : def; }

// The type and the name are left alone; callers set the type afterwards. Clearing FChildren
// destroys the whole subtree, so any pointer into it dangles.
void TJsonNode::resetValue()
{
    FChildren.clear();
    FString.clear();
    FBool = false;
    FInt = 0;
    FFloat = 0;
}

void TJsonNode::setNull()
{
    resetValue();
    FType = Type::Null;
}

void TJsonNode::setBool(bool v)
{
    resetValue();
    FType = Type::Bool;
    FBool = v;
}

void TJsonNode::setInt(qint64 v)
{
    resetValue();
    FType = Type::Integer;
    FInt = v;
}

void TJsonNode::setFloat(double v)
{
    resetValue();
    FType = Type::Float;
    FFloat = v;
}

void TJsonNode::setString(const QString &v)
{
    resetValue();
    FType = Type::String;
    FString = v;
}

void TJsonNode::setArray()
{
    resetValue();
    FType = Type::Array;
}

void TJsonNode::setObject()
{
    resetValue();
    FType = Type::Object;
}

// A non-object has no members. When a name repeats, as the parser allows, the first member in
// document order wins.
TJsonNode *TJsonNode::find(const QString &name) const
{
    if (FType != Type::Object)
        return nullptr;
    for (const auto &c : FChildren) {
        if (c->FName == name)
            return c.get();
    }
    return nullptr;
}

TJsonNode *TJsonNode::findPath(const QString &path) const
{
    const TJsonNode *node = this;
    // "a.b" looks up "a", then "b" inside it. An empty path splits into one empty part and so
    // looks for a member named "".
    for (const auto &part : QStringView(path).split(QLatin1Char('.'))) {
        node = node->find(part.toString());
        if (!node)
            return nullptr;
    }
    return const_cast<TJsonNode *>(node);
}

TJsonNode *TJsonNode::forcePath(const QString &path)
{
    TJsonNode *node = this;
    const auto parts = QStringView(path).split(QLatin1Char('.'));
    // Every intermediate node that is not an object becomes one and loses its value. For "a.b"
    // where a holds 5, member("a") returns that integer node, which is cleared into an object
    // before member("b") adds a null member. The leaf keeps its value if it already existed.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0 && node->FType != Type::Object)
            node->setObject();
        node = node->member(parts[i].toString());
    }
    return node;
}

// A node that is not an object is turned into one first, which discards its value, for example all
// of an array's elements.
TJsonNode *TJsonNode::member(const QString &name)
{
    if (FType != Type::Object)
        setObject();
    if (TJsonNode *found = find(name))
        return found;
    return add(Type::Null, name);
}

bool TJsonNode::boolOf(const QString &name, bool def) const
{
    const TJsonNode *n = find(name);
    return n ? n->toBool(def) : def;
}

qint64 TJsonNode::intOf(const QString &name, qint64 def) const
{
    const TJsonNode *n = find(name);
    return n ? n->toInt(def) : def;
}

QString TJsonNode::stringOf(const QString &name, const QString &def) const
{
    const TJsonNode *n = find(name);
    return n ? n->toString(def) : def;
}

bool TJsonNode::boolAt(const QString &path, bool def) const
{
    const TJsonNode *n = findPath(path);
    return n ? n->toBool(def) : def;
}

qint64 TJsonNode::intAt(const QString &path, qint64 def) const
{
    const TJsonNode *n = findPath(path);
    return n ? n->toInt(def) : def;
}

QString TJsonNode::stringAt(const QString &path, const QString &def) const
{
    const TJsonNode *n = findPath(path);
    return n ? n->toString(def) : def;
}

TJsonNode *TJsonNode::setBoolOf(const QString &name, bool v)
{
    TJsonNode *n = member(name);
    n->setBool(v);
    return n;
}

TJsonNode *TJsonNode::setIntOf(const QString &name, qint64 v)
{
    TJsonNode *n = member(name);
    n->setInt(v);
    return n;
}

TJsonNode *TJsonNode::setStringOf(const QString &name, const QString &v)
{
    TJsonNode *n = member(name);
    n->setString(v);
    return n;
}

// The name is set before insertion; it is kept even when the parent is an array.
TJsonNode *TJsonNode::add(Type type, const QString &name)
{
    auto node = std::make_unique<TJsonNode>(type);
    node->FName = name;
    return insert(std::move(node));
}

// A scalar parent becomes an empty array first, losing its value. A position that is negative or
// at least count() appends: with 3 children, pos 5 puts the node at index 3.
TJsonNode *TJsonNode::adopt(std::unique_ptr<TJsonNode> node, int pos)
{
    Q_ASSERT(node && !node->FParent);
    if (FType != Type::Array && FType != Type::Object)
        setArray();
    node->FParent = this;
    TJsonNode *raw = node.get();
    if (pos < 0 || pos >= count())
        FChildren.push_back(std::move(node));
    else
        FChildren.insert(FChildren.begin() + pos, std::move(node));
    return raw;
}

TJsonNode *TJsonNode::insert(std::unique_ptr<TJsonNode> node, int pos) { return adopt(std::move(node), pos); }

// The loop asserts, in debug builds only, that newParent is neither this node nor one of its
// descendants; otherwise detaching would cut the target off along with this subtree.
void TJsonNode::moveTo(TJsonNode *newParent, int pos)
{
    Q_ASSERT(newParent);
    for (const TJsonNode *p = newParent; p; p = p->FParent)
        Q_ASSERT_X(p != this, "TJsonNode::moveTo", "cannot move a node below itself");
    newParent->adopt(detach(), pos);
}

// A root returns null. Otherwise the caller now owns the node with its subtree, and the node keeps
// its name.
std::unique_ptr<TJsonNode> TJsonNode::detach()
{
    if (!FParent)
        return nullptr;
    auto &siblings = FParent->FChildren;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() == this) {
            std::unique_ptr<TJsonNode> self = std::move(*it);
            siblings.erase(it);
            FParent = nullptr;
            return self;
        }
    }
    Q_UNREACHABLE();
    return nullptr;
}

void TJsonNode::removeChild(TJsonNode *node)
{
    // The unique_ptr from detach is dropped at once, so the child and its subtree are destroyed
    // here; null and non-children are ignored.
    if (node && node->FParent == this)
        node->detach();
}

std::vector<std::unique_ptr<TJsonNode>> TJsonNode::takeChildren()
{
    // The node keeps its type; each returned child has no parent and belongs to the caller.
    std::vector<std::unique_ptr<TJsonNode>> children = std::move(FChildren);
    FChildren.clear();
    for (auto &child : children)
        child->FParent = nullptr;
    return children;
}

// Only the children go; the type and any scalar value stay.
void TJsonNode::clear() { FChildren.clear(); }

// copy recurses once per level, unlike the destructor; the copy has no parent and keeps the
// source's name.
std::unique_ptr<TJsonNode> TJsonNode::copy() const
{
    auto n = std::make_unique<TJsonNode>(FType);
    n->FName = FName;
    n->FBool = FBool;
    n->FInt = FInt;
    n->FFloat = FFloat;
    n->FString = FString;
    n->FChildren.reserve(FChildren.size());
    for (const auto &c : FChildren) {
        auto child = c->copy();
        child->FParent = n.get();
        n->FChildren.push_back(std::move(child));
    }
    return n;
}

void TJsonNode::assign(const TJsonNode &other)
{
    if (&other == this)
        return;
    // Copy first: other may live below this node and die with the old children.
    auto source = other.copy();
    take(*source);
}

// This node keeps its own name and parent; only the type, value and children come over. Each child
// is re-parented to this node, and other is left Null and empty.
void TJsonNode::take(TJsonNode &other)
{
    if (&other == this)
        return;
    resetValue();
    FType = other.FType;
    FBool = other.FBool;
    FInt = other.FInt;
    FFloat = other.FFloat;
    FString = std::move(other.FString);
    FChildren = std::move(other.FChildren);
    for (auto &c : FChildren)
        c->FParent = this;
    other.FChildren.clear();
    other.setNull();
}

// ---------------------------------------------------------------- parsing

// Hands the parser one byte at a time and remembers how far it has read, so that the text of a
// number just read can be looked at where its value alone does not tell how it was written.
class TTrackingIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    // Every copy shares the one FReadUpTo, so whichever copy the parser advances updates the
    // builder's record of how far it has read.
    TTrackingIterator(const char *pos, const char **readUpTo)
        : FPos(pos)
        , FReadUpTo(readUpTo)
    {}
    reference operator*() const { return *FPos; }
    TTrackingIterator &operator++()
    {
        *FReadUpTo = ++FPos;
        return *this;
    }
    TTrackingIterator operator++(int)
    {
        TTrackingIterator before = *this;
        ++*this;
        return before;
    }
    // Only positions are compared; this is how reaching last() is detected.
    bool operator==(const TTrackingIterator &other) const { return FPos == other.FPos; }

private:
    const char *FPos;
    const char **FReadUpTo;
};

// A string of the document: QString::fromUtf8 would drop a byte-order mark at its start, which
// is text here like any other character.
QString TextOfUtf8(const std::string &utf8)
{
    // rfind with position 0 tests only for a leading byte-order mark, and text without one takes
    // the plain decoder. ConvertInitialBom makes the decoder keep a leading mark as U+FEFF instead
    // of dropping it.
    if (utf8.rfind("\xEF\xBB\xBF", 0) != 0)
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

// Builds the node tree straight from nlohmann's SAX events.
class TJsonBuilder : public nlohmann::json_sax<nlohmann::json>
{
public:
    TJsonBuilder(const char *begin, const char *end)
        : FBegin(begin)
        , FEnd(end)
        , FReadUpTo(begin)
    {}

    std::unique_ptr<TJsonNode> root;
    std::string error;
    qsizetype errorPosition = 0;

    TTrackingIterator first() { return TTrackingIterator(FBegin, &FReadUpTo); }
    TTrackingIterator last() { return TTrackingIterator(FEnd, &FReadUpTo); }

    bool null() override { return value(TJsonNode::Type::Null) != nullptr; }
    bool boolean(bool v) override
    {
        value(TJsonNode::Type::Bool)->FBool = v;
        return true;
    }
    bool number_integer(number_integer_t v) override
    {
        TJsonNode *node = value(TJsonNode::Type::Integer);
        node->FInt = v;
        // The value 0 alone cannot tell whether the text was "-0", so that text is kept in
        // FString.
        if (v == 0 && lastNumberIsMinusZero())
            node->FString = QStringLiteral("-0");
        return true;
    }
    bool number_unsigned(number_unsigned_t v) override
    {
        // A value above the qint64 maximum becomes a Float, and its exact decimal digits are kept
        // in FString, which the double cannot hold: 18446744073709551615 is stored as about
        // 1.8e19.
        if (v <= number_unsigned_t(std::numeric_limits<qint64>::max())) {
            value(TJsonNode::Type::Integer)->FInt = qint64(v);
        } else {
            TJsonNode *node = value(TJsonNode::Type::Float);
            node->FFloat = double(v);
            node->FString = QString::number(v);
        }
        return true;
    }
    bool number_float(number_float_t v, const string_t &text) override
    {
        TJsonNode *node = value(TJsonNode::Type::Float);
        node->FFloat = v;
        // The parser's own text of the number is kept, so "1.50" can be told from "1.5".
        node->FString = QString::fromLatin1(text.data(), qsizetype(text.size()));
        return true;
    }
    bool string(string_t &v) override
    {
        value(TJsonNode::Type::String)->FString = TextOfUtf8(v);
        return true;
    }
    bool binary(binary_t &) override { return false; }
    bool start_object(std::size_t) override { return open(TJsonNode::Type::Object); }
    bool key(string_t &k) override
    {
        FPendingName = internedName(k);
        return true;
    }
    bool end_object() override
    {
        // This pops the container that open pushed; the parser reports an end only after the
        // matching start.
        FStack.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open(TJsonNode::Type::Array); }
    bool end_array() override
    {
        FStack.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &ex) override
    {
        error = ex.what();
        // The byte position is added only when the parser's message does not carry one already.
        if (error.find("at byte") == std::string::npos)
            error += " at byte " + std::to_string(position);
        errorPosition = qsizetype(position);
        return false;
    }

private:
    bool open(TJsonNode::Type type)
    {
        // Documents are a few levels deep; far deeper nesting is refused here, so that nothing
        // that walks a parsed document needs more than this many levels.
        if (FStack.size() >= size_t(kMaxJsonDepth)) {
            // Returning false stops sax_parse, which then returns false, and TryParseJson reports
            // this message and position.
            errorPosition = qsizetype(FReadUpTo - FBegin);
            error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels at byte "
                    + std::to_string(errorPosition);
            return false;
        }
        FStack.push_back(value(type));
        return true;
    }

    TJsonNode *value(TJsonNode::Type type)
    {
        // An empty stack means a top-level value, so the root is created here; a scalar document
        // yields a scalar root.
        if (FStack.empty()) {
            root = std::make_unique<TJsonNode>(type);
            return root.get();
        }
        TJsonNode *parent = FStack.back();
        auto node = std::make_unique<TJsonNode>(type);
        TJsonNode *raw = node.get();
        node->FParent = parent;
        // Only object members are named, from the key() event just before; array elements keep an
        // empty name.
        if (parent->FType == TJsonNode::Type::Object)
            node->FName = FPendingName;
        parent->FChildren.push_back(std::move(node));
        return raw;
    }

    // Member names repeat for every item; share one QString per distinct name.
    QString internedName(const std::string &k)
    {
        // The map is keyed by the raw UTF-8 bytes, so each distinct name is decoded only once.
        auto it = FNames.constFind(k);
        if (it != FNames.constEnd())
            return *it;
        QString name = TextOfUtf8(k);
        FNames.insert(k, name);
        return name;
    }

    // The integer 0 just read: was it written "-0"? The parser has read its text and the byte
    // after it, unless the text ended there.
    bool lastNumberIsMinusZero() const
    {
        // For "[-0]", the parser has also read ']', so FReadUpTo-2 is the '0'. For a whole text of
        // "-0", FReadUpTo is FEnd and the last byte is a digit, so FReadUpTo-1 is used. digit >
        // FBegin keeps digit[-1] inside the text.
        const char *digit = FReadUpTo == FEnd && FReadUpTo > FBegin && std::isdigit(uchar(FReadUpTo[-1]))
                                ? FReadUpTo - 1
                                : FReadUpTo - 2;
        return digit > FBegin && *digit == '0' && digit[-1] == '-';
    }

    const char *FBegin;
    const char *FEnd;
    const char *FReadUpTo;
    std::vector<TJsonNode *> FStack;
    QString FPendingName;
    QHash<std::string, QString> FNames;
};

std::unique_ptr<TJsonNode> TryParseJson(const QByteArray &utf8, TJsonParseFailure *failure)
{
    QByteArrayView text(utf8);
    // The BOM is skipped before the parser starts, so error positions, including the NUL one,
    // count from the byte after it.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    // The parser would take a NUL byte for the end of the text and drop all that follows.
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0) {
        if (failure)
            *failure = {QStringLiteral("NUL byte at byte %1").arg(nul), nul};
        return nullptr;
    }
    TJsonBuilder builder(text.data(), text.data() + text.size());
    // The final true asks for strict parsing: the input must be one value followed only by
    // whitespace.
    const bool ok = nlohmann::json::sax_parse(builder.first(), builder.last(), &builder,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok || !builder.root) {
        if (failure) {
            // A failure for which the builder recorded no message gets a generic one.
            failure->Message =
                builder.error.empty() ? QStringLiteral("JSON parse error") : QString::fromStdString(builder.error);
            failure->Position = builder.errorPosition;
        }
        return nullptr;
    }
    return std::move(builder.root);
}

std::unique_ptr<TJsonNode> TryParseJson(const QByteArray &utf8, QString *errorText)
{
    TJsonParseFailure failure;
    auto root = TryParseJson(utf8, &failure);
    if (!root && errorText)
        *errorText = failure.Message;
    return root;
}

std::unique_ptr<TJsonNode> ParseJson(const QByteArray &utf8)
{
    QString error;
    auto root = TryParseJson(utf8, &error);
    // ParseJson throws TJsonParseError with the parse message instead of returning null.
    if (!root)
        throw TJsonParseError(error.toStdString());
    return root;
}

int JsonDepth(const TJsonNode &node)
{
    // A scalar has depth 0 and an empty container has depth 1; {"a":[1]} gives 2.
    if (!node.isContainer())
        return 0;
    int deepest = 0;
    // Containers only: most nodes of a document are scalars, which add no level.
    std::vector<std::pair<const TJsonNode *, int>> pending{{&node, 1}};
    while (!pending.empty()) {
        const auto [current, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        for (const auto &child : *current) {
            if (child->isContainer())
                pending.emplace_back(child.get(), level + 1);
        }
    }
    return deepest;
}
