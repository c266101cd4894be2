/*
 * Builds the main window's actions from one table, then shows them through linked entries. The
 * toolbar's drop-down menu, its buttons and the tree's context menu each hold their own QAction
 * with its own caption. Each such entry triggers the real action and mirrors its enabled and
 * visible state. ApplyMenuState enables actions for a node kind and uses a dynamic property to
 * mark which tree-menu entries that kind shows; followAction combines this mark with the real
 * action's visibility. CreateMainActions must run first, since the other functions read the
 * pointers it fills.
 */
#include "uMainActions.h"

#include "uImageList.h"
#include "uMenuState.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <tuple>
#include <utility>

namespace {

// Gives this code tr() in the MainActions translation context without needing a QObject.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(MainActions)
};

// Whether the last clicked node's kind shows a context-menu entry (see ApplyMenuState).
const char *const kShownForNode = "shownForNode";

// Enabled follows the action alone. Visible also needs the entry's shownForNode flag, which
// ApplyMenuState sets per node kind.
void followAction(QAction *entry, const QAction *action)
{
    entry->setEnabled(action->isEnabled());
    entry->setVisible(action->isVisible() && entry->property(kShownForNode).toBool());
}

// A menu entry or bar button with a caption of its own that runs an action and follows its
// enabled and visible state.
QAction *linkedEntry(QAction *action, const QString &caption, QObject *parent)
{
    // An empty caption falls back to the action's own text; the actmstsc menu entry relies on
    // this.
    auto *entry = new QAction(action->icon(), caption.isEmpty() ? action->text() : caption, parent);
    entry->setToolTip(action->toolTip());
    entry->setObjectName(action->objectName() + QStringLiteral("Link"));
    entry->setProperty(kShownForNode, true);
    // The real action is kept in the entry's data so that ApplyMenuState can recover it from the
    // tree menu's entries.
    entry->setData(QVariant::fromValue(static_cast<QObject *>(action)));
    followAction(entry, action);
    // The entry is the connection's context, so this connection ends when the entry is deleted.
    QObject::connect(action, &QAction::changed, entry, [entry, action] { followAction(entry, action); });
    QObject::connect(entry, &QAction::triggered, action, [action] { action->trigger(); });
    return entry;
}

} // namespace

TMainActions CreateMainActions(QWidget *window, const TImageList &images)
{
    TMainActions a;
    // One action's description: where to store the pointer, the object name, the text, an optional
    // tooltip, and an image index where -1 means no icon.
    struct TActionRow
    {
        QAction **field;
        const char *name;
        QString caption;
        QString hint;
        int image;
    };
    // The English captions are intended: the menus and buttons show captions of their own
    // (FillMainToolbar, CreateTreeMenu), and these are what the actions are known by.
    const TActionRow rows[] = {
        {&a.actSetting, "actSetting", QStringLiteral("Setting..."), {}, 0},
        {&a.actBackup, "actBackup", QStringLiteral("Backup Connections"), {}, 2},
        {&a.actImport, "actImport", QStringLiteral("Import Connections"), {}, 7},
        {&a.actAbout, "actAbout", QStringLiteral("About"), {}, 1},
        {&a.actExit, "actExit", QStringLiteral("Exit"), {}, 4},
        {&a.actNewFolder, "actNewFolder", {}, QStringLiteral("New Folder"), 10},
        {&a.actNewConnect, "actNewConnect", {}, QStringLiteral("New Connection"), 9},
        {&a.actNewIDCard, "actNewIDCard", QStringLiteral("ID Cards"), QStringLiteral("New ID Cards"), 15},
        {&a.actConnect, "actConnect", QStringLiteral("Connect"), {}, 23},
        {&a.actEditConnect, "actEditConnect", QStringLiteral("actEditConnect"), {}, 24},
        {&a.actCopyConnect, "actCopyConnect", QStringLiteral("actCopyConnect"), {}, 9},
        {&a.actDelConnect, "actDelConnect", QStringLiteral("actDelConnect"), {}, 25},
        {&a.actDelFolder, "actDelFolder", QStringLiteral("Delete"), {}, 28},
        {&a.actEditFolder, "actEditFolder", QStringLiteral("Edit"), {}, 27},
        {&a.actApplyIDCard, "actApplyIDCard", QStringLiteral("Apply ID Card..."), {}, 15},
        {&a.actEditIDCard, "actEditIDCard", QStringLiteral("actEditIDCard"), {}, 29},
        {&a.actDelIDCard, "actDelIDCard", QStringLiteral("actDelIDCard"), {}, 30},
        {&a.actWeb, "actWeb", QStringLiteral("Web"), {}, 26},
        {&a.actConnectAllClient, "actConnectAllClient", QStringLiteral("Connect All Client"), {}, 17},
        {&a.actSearch, "actSearch", QStringLiteral("Search"), {}, -1},
        {&a.actConnectFloatWindow, "actConnectFloatWindow", QStringLiteral("Connect Float Window"), {}, 23},
        {&a.actForceConnect, "actForceConnect", QStringLiteral("Force Connect"), {}, 23},
        {&a.actBatchOpenSorted, "actBatchOpenSorted", QStringLiteral("Batch Open And Sorted"), {}, 17},
        {&a.actRestore, "actRestore", QStringLiteral("Restore Connections"), {}, 12},
        {&a.actTile, "actTile", QStringLiteral("Tile"), {}, 32},
        {&a.actBulkImport, "actBulkImport", QStringLiteral("Bulk import\n"), {}, 33},
        {&a.actPing, "actPing", QStringLiteral("Check server is online\n"), {}, 34},
        {&a.actSort, "actSort", QStringLiteral("Sort"), {}, 35},
        {&a.actmstsc, "actmstsc", Tr::tr("打开远程桌面连接"), {}, 37},
        {&a.actImportFiles, "actImportFiles", QStringLiteral("Import Connection Files"), {}, 7},
        {&a.actExportRdp, "actExportRdp", QStringLiteral("Export As RDP File"), {}, 2},
    };
    // Every action is parented to the window, which owns it; actSearch, with image -1, gets no
    // icon.
    for (const TActionRow &row : rows) {
        auto *action = new QAction(window);
        action->setObjectName(QString::fromLatin1(row.name));
        action->setText(row.caption);
        if (!row.hint.isEmpty())
            action->setToolTip(row.hint);
        if (row.image >= 0)
            action->setIcon(images.icon(row.image));
        *row.field = action;
    }
    // ApplyMenuState changes these only for a known node kind or in read-only mode, so they stay
    // off until a known node is clicked.
    for (QAction *action : {a.actNewFolder, a.actNewConnect, a.actNewIDCard})
        action->setEnabled(false);
    a.actSort->setVisible(false); // its handler does nothing

    // Kept out of the table: it has no caption or icon, only F5. It is added to the window because
    // an action's shortcut works only once the action belongs to a shown widget.
    a.actSwitchLook = new QAction(window);
    a.actSwitchLook->setObjectName(QStringLiteral("actSwitchLook"));
    a.actSwitchLook->setShortcut(Qt::Key_F5);
    a.actSwitchLook->setShortcutContext(Qt::WindowShortcut);
    window->addAction(a.actSwitchLook);
    return a;
}

void FillMainToolbar(QToolBar *toolbar, const TMainActions &a, const TImageList &images)
{
    // With InstantPopup, a click opens the menu at once; the button has no default action of its
    // own.
    auto *dropDown = new QToolButton(toolbar);
    dropDown->setObjectName(QStringLiteral("dxbrsbtm1"));
    dropDown->setIcon(images.icon(31));
    dropDown->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(dropDown);
    menu->setObjectName(QStringLiteral("mainMenu"));
    const std::pair<QAction *, QString> entries[] = {
        {a.actSetting, Tr::tr("设置")},
        {a.actTile, Tr::tr("平铺")},
        {a.actBackup, Tr::tr("备份服务器连接信息")},
        {a.actRestore, Tr::tr("恢复服务器连接信息")},
        {a.actImport, Tr::tr("导入服务器连接信息")},
        {a.actBulkImport, Tr::tr("批量导入文本形式的服务器信息")},
        {a.actImportFiles, Tr::tr("导入 .rdp 文件或 Remmina 配置")},
        {a.actExportRdp, Tr::tr("把选中的服务器导出为 .rdp 文件")},
        {a.actmstsc, QString()},
        {a.actAbout, Tr::tr("关于")},
        {a.actExit, Tr::tr("退出")},
    };
    // Each entry is a linked copy parented to the menu, so the same action can appear here and
    // elsewhere under a different caption.
    for (const auto &[action, caption] : entries)
        menu->addAction(linkedEntry(action, caption, menu));
    dropDown->setMenu(menu);
    toolbar->addWidget(dropDown);

    const std::tuple<QAction *, QString, int> buttons[] = {
        {a.actNewFolder, Tr::tr("新组"), -1},
        {a.actNewConnect, Tr::tr("新服"), -1},
        {a.actNewIDCard, Tr::tr("新用户"), 16},
        {a.actWeb, Tr::tr("网页"), -1},
    };
    // The New ID card button takes image 16 instead of the action's icon; the other buttons keep
    // the action's icon.
    for (const auto &[action, caption, image] : buttons) {
        QAction *entry = linkedEntry(action, caption, toolbar);
        if (image >= 0)
            entry->setIcon(images.icon(image));
        toolbar->addAction(entry);
    }
}

QMenu *CreateTreeMenu(QWidget *tree, const TMainActions &a)
{
    auto *menu = new QMenu(tree);
    menu->setObjectName(QStringLiteral("pm1"));
    const std::tuple<const char *, QAction *, QString> entries[] = {
        {"mniConnect", a.actConnect, Tr::tr("(&C)连接")},
        {"mniconnectfloatwindow1", a.actConnectFloatWindow, Tr::tr("连接(悬浮窗口)")},
        {"mniEditConnection", a.actEditConnect, Tr::tr("修改")},
        {"mniCopyConnection", a.actCopyConnect, Tr::tr("复制服务器")},
        {"mniDeleteConnection", a.actDelConnect, Tr::tr("删除")},
        {"mniEditIDCard", a.actEditIDCard, Tr::tr("修改")},
        {"mniDelIDCard", a.actDelIDCard, Tr::tr("删除")},
        {"mniEditFolder", a.actEditFolder, Tr::tr("重命名")},
        {"mniDelFolder", a.actDelFolder, Tr::tr("删除")},
        {"mniApplyIDCard", a.actApplyIDCard, Tr::tr("应用用户到服务器")},
        {"mniConnectAllClient", a.actConnectAllClient, Tr::tr("连接所有")},
        {"mniBatchOpenSorted", a.actBatchOpenSorted, Tr::tr("批量连接并排序")},
        {"mniPing", a.actPing, Tr::tr("批量检查服务器是否在线")},
        {"mniSort", a.actSort, Tr::tr("排序")},
        {"mniImportConnections", a.actBulkImport, Tr::tr("批量导入文本形式的服务器信息")},
    };
    for (const auto &[name, action, caption] : entries) {
        // The keys themselves are the tree's own (see the window's wiring), so that they never
        // fire outside it.
        const QString key = TreeKeyOf(a, action).toString(QKeySequence::NativeText);
        // An entry with a tree key shows its caption, a tab and the key (the edit entry ends in
        // F2, for example). An entry without a key keeps the caption alone.
        QAction *entry = linkedEntry(action, key.isEmpty() ? caption : caption + QLatin1Char('\t') + key, menu);
        // These object names are the ones MenuStateFor lists, so they decide which entries each
        // node kind shows.
        entry->setObjectName(QString::fromLatin1(name));
        menu->addAction(entry);
    }
    return menu;
}

QKeySequence TreeKeyOf(const TMainActions &a, const QAction *action)
{
    if (action == a.actConnect)
        return QKeySequence(Qt::Key_Enter); // Return works as well; "Enter" is what users call it
    if (action == a.actEditConnect)
        return QKeySequence(Qt::Key_F2);
    if (action == a.actCopyConnect)
        return QKeySequence(Qt::CTRL | Qt::Key_D);
    // The three delete actions share the platform's Delete key. MenuStateFor shows each of their
    // entries for a different node kind.
    if (action == a.actDelConnect || action == a.actDelFolder || action == a.actDelIDCard)
        return QKeySequence(QKeySequence::Delete);
    // Any other action, null included, has no tree key, so its menu entry shows the caption alone.
    return {};
}

QList<QAction *> EditingActions(const TMainActions &a)
{
    return {a.actSetting,    a.actEditConnect, a.actDelConnect, a.actCopyConnect, a.actDelFolder,
            a.actEditFolder, a.actApplyIDCard, a.actEditIDCard, a.actDelIDCard,   a.actRestore,
            a.actBulkImport, a.actImport,      a.actImportFiles};
}

void ApplyMenuState(const TMainActions &a, QMenu *treeMenu, int kind, bool readOnly)
{
    // Every editing action follows readOnly alone, whatever the kind: all are disabled while
    // read-only and all are enabled otherwise.
    for (QAction *action : EditingActions(a))
        action->setEnabled(!readOnly);
    const std::optional<TMenuState> state = MenuStateFor(kind);
    if (!state) {
        // For an unknown kind, the New actions keep their state unless read-only, and the tree
        // menu's entries keep their flags.
        if (readOnly) {
            a.actNewFolder->setEnabled(false);
            a.actNewConnect->setEnabled(false);
            a.actNewIDCard->setEnabled(false);
        }
        return;
    }
    a.actNewFolder->setEnabled(state->newFolder && !readOnly);
    a.actNewConnect->setEnabled(state->newConnect && !readOnly);
    a.actNewIDCard->setEnabled(state->newIdCard && !readOnly);
    // Each tree-menu entry's flag comes from the kind's list, matched by object name. An entry
    // missing from the list is hidden even when its action is visible.
    for (QAction *entry : treeMenu->actions()) {
        entry->setProperty(kShownForNode, state->visibleEntries.contains(entry->objectName()));
        // Linked entries recompute at once instead of waiting for their action's next changed
        // signal; entries without a stored action are skipped.
        if (const auto *action = qobject_cast<QAction *>(entry->data().value<QObject *>()))
            followAction(entry, action);
    }
}
