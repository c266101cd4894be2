#include "uCipherDocument.h"

#include "uCodePage.h"
#include "uDocument.h"
#include "uEncrypt.h"

#include <QCoreApplication>

#include <cctype>

#include <vector>

namespace {

bool IsAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// ASCII is in every code page the program reads; only other texts need iconv.
bool FitsAnsi(const QString &text) { return IsAscii(text) || ToCodePage(text, AnsiCodePage()).has_value(); }

// The item a node belongs to: the closest object at or above it with an item kind. Roots
// count as no item: their titles are fixed and restored at every start.
const TJsonNode *OwningItem(const TJsonNode *node)
{
    for (; node; node = node->parent()) {
        if (!node->isObject() || !node->find(DocKey::Type))
            continue;
        const int type = ItemTypeOf(*node);
        if (type == int(ItemType::Server) || type == int(ItemType::Folder) || type == int(ItemType::IdCard))
            return node;
        if (type == int(ItemType::ServerRoot) || type == int(ItemType::IdCardRoot))
            return nullptr;
    }
    return nullptr;
}

QString ItemLabel(const TJsonNode *item, const TJsonNode *node)
{
    if (!item) {
        // Outside every item: name the top-level member it is in ("PublicParam").
        while (node->parent() && node->parent()->parent())
            node = node->parent();
        return node->name();
    }
    const QString title = item->stringOf(DocKey::Title);
    if (IsItemType(*item, ItemType::Server)) {
        const QString server = item->stringOf(DocKey::Server);
        return server.isEmpty() || server == title ? title : QStringLiteral("%1 (%2)").arg(title, server);
    }
    return title;
}

// What may stand between the digits of cipher text (an editor's or a mail program's line breaks
// and indents): ASCII white space, the same that a read trims from the text's ends.
bool IsCipherBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

QStringList ItemsWithTextOutsideAnsi(const TJsonNode &document)
{
    QStringList items;
    std::vector<const TJsonNode *> pending{&document};
    while (!pending.empty()) {
        const TJsonNode *node = pending.back();
        pending.pop_back();
        const bool nameLost = node->parent() && node->parent()->isObject() && !FitsAnsi(node->name());
        const bool valueLost = node->type() == TJsonNode::Type::String && !FitsAnsi(node->toString());
        if (nameLost || valueLost) {
            const TJsonNode *item = OwningItem(node);
            const bool rootTitle =
                !item && node->name() == DocKey::Title && node->parent() && node->parent()->parent() == &document;
            if (!rootTitle) {
                const QString label = ItemLabel(item, node);
                if (!items.contains(label))
                    items << label;
            }
        }
        // Children in reverse, so items come out in document order.
        for (int i = node->count() - 1; i >= 0; --i)
            pending.push_back(node->child(i));
    }
    return items;
}

TEncipheredDocument EncipherDocument(const TJsonNode &document, qsizetype sizeHint)
{
    TEncipheredDocument result;
    bool lostText = false;
    // The formatted text neither starts nor ends with white space: nothing to trim.
    QByteArray formatted = FormatJson(document, sizeHint);
    result.FormattedSize = formatted.size();
    result.Content = EncipherFormattedText(std::move(formatted), &lostText);
    if (lostText)
        result.LossyItems = ItemsWithTextOutsideAnsi(document);
    return result;
}

QByteArray EncipherFormattedText(QByteArray formatted, bool *lostText)
{
    QByteArray ansi = Utf8ToAnsi(formatted, lostText);
    formatted = QByteArray(); // not kept while the cipher text grows
    QByteArray content = EncryptAnsiTextHex(std::move(ansi));
    content += "\r\n";
    return content;
}

QString CipherLossMessage(const QStringList &lossyItems, TCipherFile file)
{
    constexpr qsizetype kListed = 20;
    QStringList listed = lossyItems.mid(0, kListed);
    if (lossyItems.size() > kListed)
        listed << QCoreApplication::translate("CipherDocument", "……等共 %1 项").arg(lossyItems.size());
    const char *what =
        file == TCipherFile::Database
            ? QT_TRANSLATE_NOOP(
                "CipherDocument",
                "加密保存的数据库文件只能容纳 ANSI 代码页 %1 中的字符。下列项目的文字中有该代码页没有的字符，"
                "在文件中变成了“?”：\n\n%2\n\n"
                "程序中的数据仍然完整，但下次启动时会读到替换后的文字。要保留这些字符，可以在设置中关闭加密，"
                "以明文（UTF-8）保存；或在 Vorla.conf 中把 AnsiCodePage 设为包含这些字符的代码页"
                "（此后也用它读取加密文件）。")
            : QT_TRANSLATE_NOOP(
                "CipherDocument",
                "备份文件总是加密保存，只能容纳 ANSI 代码页 %1 中的字符。下列项目的文字中有该代码页没有的字符，"
                "在备份中变成了“?”：\n\n%2\n\n"
                "程序中的数据不受影响。要让备份保留这些字符，可以在 Vorla.conf 中把 AnsiCodePage "
                "设为包含这些字符的代码页（此后也用它读取加密文件）。");
    return QCoreApplication::translate("CipherDocument", what)
        .arg(QString::fromLatin1(AnsiCodePage()), listed.join(QLatin1Char('\n')));
}

bool IsCipherText(QByteArrayView text)
{
    bool digits = false;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits = true;
        else if (!IsCipherBlank(c))
            return false;
    }
    return digits;
}

std::unique_ptr<TJsonNode> DecipherJson(QByteArrayView cipherText, TJsonParseFailure *failure)
{
    QByteArray digits = cipherText.toByteArray();
    digits.removeIf(IsCipherBlank);
    return TryParseJson(FromAnsi(DecryptHexToAnsi(digits)).toUtf8(), failure);
}

QString DocumentTextFault(const TJsonNode *parsed, const TJsonParseFailure &failure)
{
    return parsed ? QCoreApplication::translate("CipherDocument", "顶层不是 JSON 对象或数组")
                  : QCoreApplication::translate("CipherDocument", "第 %1 字节处有错").arg(failure.Position);
}
