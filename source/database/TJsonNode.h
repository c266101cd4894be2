#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

// One value of the connection document: null, bool, integer, float, string, array or object.
//
// Every node is owned by its parent; a node knows its parent and, inside an object, its member
// name. Object members keep their order (and may repeat a name: lookups find the first). Node
// addresses are stable for the node's whole life, so tree nodes, session windows and status
// threads may point at items; whoever removes an item first makes sure nothing points at it.
//
// Reading follows the document's rule: a member that is missing, null or of another type reads
// as the default (false, 0 or the empty text) unless the caller names another default.
class TJsonNode
{
public:
    enum class Type { Null, Bool, Integer, Float, String, Array, Object };

    explicit TJsonNode(Type type = Type::Null);
    ~TJsonNode();
    TJsonNode(const TJsonNode &) = delete;
    TJsonNode &operator=(const TJsonNode &) = delete;

    // ---- the node itself
    Type type() const { return FType; }
    bool isNull() const { return FType == Type::Null; }
    bool isObject() const { return FType == Type::Object; }
    bool isArray() const { return FType == Type::Array; }
    bool isContainer() const { return isObject() || isArray(); }
    const QString &name() const { return FName; }
    void setName(const QString &name) { FName = name; }
    TJsonNode *parent() const { return FParent; }
    int index() const; // position within the parent, -1 without one

    // Value read with the default rules: another type reads as the default.
    bool toBool(bool def = false) const;
    qint64 toInt(qint64 def = 0) const;
    double toFloat(double def = 0) const; // integers read as floats too
    QString toString(const QString &def = QString()) const;
    // A number's text as it was read, where the value alone would be written otherwise; empty
    // for other numbers, numbers set since, and every other type.
    QString numberText() const { return FType == Type::Integer || FType == Type::Float ? FString : QString(); }

    // Value write: replaces value and type; a container loses its children.
    void setNull();
    void setBool(bool v);
    void setInt(qint64 v);
    void setFloat(double v);
    void setString(const QString &v);
    void setArray();  // empty array
    void setObject(); // empty object

    // ---- children (arrays and objects)
    int count() const { return int(FChildren.size()); }
    TJsonNode *child(int i) const { return FChildren[size_t(i)].get(); }
    auto begin() const { return FChildren.begin(); }
    auto end() const { return FChildren.end(); }
    int indexOf(const TJsonNode *node) const;

    // First member with exactly this name (case-sensitive), or nullptr.
    TJsonNode *find(const QString &name) const;
    // Member by dotted path ("PublicParam.encryption"), or nullptr; never creates anything.
    TJsonNode *findPath(const QString &path) const;
    // Member by dotted path, creating missing objects on the way and a null at the end.
    TJsonNode *forcePath(const QString &path);
    // First member with this name; created as null at the end when missing. Turns a
    // non-object node into an empty object first.
    TJsonNode *member(const QString &name);

    // Typed member reads (missing, null or another type give the default).
    bool boolOf(const QString &name, bool def = false) const;
    qint64 intOf(const QString &name, qint64 def = 0) const;
    QString stringOf(const QString &name, const QString &def = QString()) const;
    bool boolAt(const QString &path, bool def = false) const;
    qint64 intAt(const QString &path, qint64 def = 0) const;
    QString stringAt(const QString &path, const QString &def = QString()) const;

    // Typed member writes: create the member when missing, replace value and type.
    TJsonNode *setBoolOf(const QString &name, bool v);
    TJsonNode *setIntOf(const QString &name, qint64 v);
    TJsonNode *setStringOf(const QString &name, const QString &v);

    // Appends a new child (named when this is an object) and returns it.
    TJsonNode *add(Type type = Type::Null, const QString &name = QString());
    TJsonNode *addArray(const QString &name) { return add(Type::Array, name); }
    TJsonNode *addObject(const QString &name = QString()) { return add(Type::Object, name); }
    // Takes ownership of a detached node and inserts it at pos (-1 or past the end: appends).
    // A node keeps its name in an array too, so it can move back into an object by name.
    TJsonNode *insert(std::unique_ptr<TJsonNode> node, int pos = -1);
    // Moves this node (alive, same address) into newParent at pos (-1: at the end).
    void moveTo(TJsonNode *newParent, int pos = -1);
    // Takes this node out of its parent without freeing it.
    std::unique_ptr<TJsonNode> detach();
    // Takes this child out and frees it, with everything below it.
    void removeChild(TJsonNode *node);
    // Removes every child.
    void clear();
    // Takes every child out, detached and in order, leaving this container empty.
    std::vector<std::unique_ptr<TJsonNode>> takeChildren();

    // Deep copy of value, children and name; the copy has no parent and no attachment.
    std::unique_ptr<TJsonNode> copy() const;
    // Replaces this node's value and children with a deep copy of other's (name kept).
    void assign(const TJsonNode &other);
    // Takes over value and children of other, leaving other null (name kept).
    void take(TJsonNode &other);

    // In-memory attachment of a server item: its status thread. Never saved or copied.
    QObject *PingThd() const { return FPingThd; }
    void setPingThd(QObject *thread) { FPingThd = thread; }

private:
    friend class TJsonBuilder;
    void resetValue();
    TJsonNode *adopt(std::unique_ptr<TJsonNode> node, int pos);

    Type FType;
    bool FBool = false;
    qint64 FInt = 0;
    double FFloat = 0;
    // A string's value; for a number, the text it was read from when writing the value alone
    // would not give that text back (a float's own spelling, -0, an integer beyond 64 bits).
    QString FString;
    QString FName;
    TJsonNode *FParent = nullptr;
    std::vector<std::unique_ptr<TJsonNode>> FChildren;
    QPointer<QObject> FPingThd;
};

// Thrown when a text does not parse; what() names the parser's message and byte position.
class TJsonParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Parses UTF-8 JSON text (a byte-order mark is skipped) into a new node tree. A NUL byte
// anywhere is an error, not the end of the text. Numbers are written back as they were read
// until they are set anew.
std::unique_ptr<TJsonNode> ParseJson(const QByteArray &utf8);

// Arrays and objects nested deeper than this are a parse error. Documents are four levels
// deep; the limit also bounds the indentation, so the formatted text stays within a small
// multiple of the parsed one.
inline constexpr int kMaxJsonDepth = 64;

// Levels of arrays and objects, the node itself counting as one when it is one (a scalar: 0).
// A document deeper than kMaxJsonDepth would be written fine but could not be read back.
int JsonDepth(const TJsonNode &node);

// Where and why a text did not parse. The message may quote a few bytes of the text.
struct TJsonParseFailure
{
    QString Message; // the parser's message, with the byte position
    qsizetype Position = 0;
};

// As ParseJson, but reports failure through the result (nullptr) and errorText.
std::unique_ptr<TJsonNode> TryParseJson(const QByteArray &utf8, QString *errorText = nullptr);
std::unique_ptr<TJsonNode> TryParseJson(const QByteArray &utf8, TJsonParseFailure *failure);

// Formats a node tree: two spaces per level, CR LF line breaks, `"name": value`,
// characters outside ASCII written as they are. No byte-order mark, no final line break.
QByteArray FormatJson(const TJsonNode &node, qsizetype sizeHint = 0);

// FormatJson a part at a time, so that a large document can be formatted between passes of the
// event loop; the text comes in pieces of about a megabyte, which a file takes one after the
// other. The tree must not change until the job is done.
class TJsonFormatJob
{
public:
    explicit TJsonFormatJob(const TJsonNode &node);
    ~TJsonFormatJob();
    TJsonFormatJob(const TJsonFormatJob &) = delete;
    TJsonFormatJob &operator=(const TJsonFormatJob &) = delete;

    // Formats at least bytes more, or the rest; true once the text is complete.
    bool Step(qsizetype bytes);
    qsizetype size() const;
    // Levels of arrays and objects met so far: JsonDepth of the node once the text is complete.
    int depth() const;
    // The text, in pieces; the job is spent.
    QList<QByteArray> TakePieces();

private:
    std::unique_ptr<class TJsonFormatter> FFormatter;
};
