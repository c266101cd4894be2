#include "TDocumentOutline.h"
#include "TMainWindowParts.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uFileCommands.h"
#include "uMsgTools.h"
#include "uServerTree.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <QUrl>

// Connection files dropped from the file manager onto the tree, as a user brings servers along.
class TestFileImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void droppedFilesComeInWithTheirGroups();
    void laterImportFillsAFolderShownAlready();
    void otherFilesAreNotTaken();
    void exportedServerComesBackTheSame();

private:
    QString writeFile(const QString &name, const QByteArray &content);
    // Drops the files onto the node (the viewport's empty part for nullptr); whether it was taken.
    bool drop(TfrmMain &w, const QStringList &paths, QTreeWidgetItem *onto);
    QTreeWidgetItem *nodeTitled(TfrmMain &w, const QString &title);
    QString savedOutline();

    std::unique_ptr<QTemporaryDir> FDir;
    QList<TMsgBox> FBoxes;
};

void TestFileImport::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(FDir->filePath("app")));
    qputenv("VORLA_APPDIR", FDir->filePath("app").toUtf8());
    FBoxes.clear();
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return int(QMessageBox::Ok);
    });
}

void TestFileImport::cleanup()
{
    TMsgTools::SetHook(nullptr);
    FDir.reset();
}

QString TestFileImport::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = FDir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return path;
}

bool TestFileImport::drop(TfrmMain &w, const QStringList &paths, QTreeWidgetItem *onto)
{
    TServerTreeView *tree = TreeView(w);
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint pos = onto ? tree->visualItemRect(onto).center() : QPoint(5, tree->viewport()->height() - 3);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &move);
    if (!move.isAccepted())
        return false;
    QDropEvent dropped(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &dropped);
    return dropped.isAccepted();
}

QTreeWidgetItem *TestFileImport::nodeTitled(TfrmMain &w, const QString &title)
{
    for (QTreeWidgetItemIterator it(TreeView(w)); *it; ++it) {
        if (const TJsonNode *item = TServerTree::ItemOf(*it); item && item->stringOf(DocKey::Title) == title)
            return *it;
    }
    return nullptr;
}

QString TestFileImport::savedOutline()
{
    QFile file(FDir->filePath("app/SvrDB.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    return DocumentOutline(*ParseJson(file.readAll())->find(DocKey::Connections));
}

void TestFileImport::droppedFilesComeInWithTheirGroups()
{
    QStringList files;
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    files << writeFile("a.rdp", utf16(QStringLiteral("full address:s:ha\r\n")));
    files << writeFile("b.remmina", "[remmina]\nname=b\nprotocol=RDP\nserver=hb:3390\ngroup=Work/Build\npassword=x\n");
    files << writeFile("c.remmina", "[remmina]\nname=c\nprotocol=RDP\nserver=hc\ngroup=Work\n");
    files << writeFile("d.remmina", "[remmina]\nname=d\nprotocol=VNC\nserver=hd\n");
    files << writeFile("broken.rdp", "username:s:nobody\r\n");
    auto w = std::make_unique<TfrmMain>();
    w->show();
    QTreeWidgetItem *root = w->tree().FindTreeNodeByKey(Doc::ServerRootKey());
    QVERIFY(drop(*w, files, root));

    QCOMPARE(savedOutline(), QStringLiteral("a Work[Build[b] c]"));
    QVERIFY(nodeTitled(*w, "a"));
    QCOMPARE(nodeTitled(*w, "b")->parent(), nodeTitled(*w, "Build"));
    QCOMPARE(nodeTitled(*w, "c")->parent(), nodeTitled(*w, "Work"));
    QVERIFY(!nodeTitled(*w, "d"));
    QCOMPARE(TServerTree::ItemOf(nodeTitled(*w, "a"))->stringOf(DocKey::Server), QStringLiteral("ha"));
    QCOMPARE(TServerTree::ItemOf(nodeTitled(*w, "b"))->intOf(DocKey::Port), 3390);
    QCOMPARE(TServerTree::ItemOf(nodeTitled(*w, "b"))->stringOf(DocKey::Password), QString());

    QCOMPARE(FBoxes.size(), 1);
    const QString told = FBoxes[0].text;
    for (const QString &part : {"导入了 3 台服务器", "跳过了 1 个不是 RDP 的配置", "密码没有导入", "broken.rdp"})
        QVERIFY2(told.contains(part), qPrintable(told));
}

void TestFileImport::laterImportFillsAFolderShownAlready()
{
    auto w = std::make_unique<TfrmMain>();
    w->show();
    QTreeWidgetItem *root = w->tree().FindTreeNodeByKey(Doc::ServerRootKey());
    QVERIFY(drop(*w, {writeFile("c.remmina", "[remmina]\nname=c\nprotocol=RDP\nserver=hc\ngroup=Work\n")}, root));
    QTreeWidgetItem *work = nodeTitled(*w, "Work");
    QVERIFY(work);
    work->setExpanded(true);
    // Dropped onto a server: into that server's folder, and the group below it.
    QVERIFY(drop(*w, {writeFile("e.remmina", "[remmina]\nname=e\nprotocol=RDP\nserver=he\ngroup=Work\n")},
                 nodeTitled(*w, "c")));
    QCOMPARE(savedOutline(), QStringLiteral("Work[c Work[e]]"));
    QCOMPARE(nodeTitled(*w, "e")->parent()->parent(), work);
    QCOMPARE(nodeTitled(*w, "Work"), work); // the first in tree order is still the top one
}

void TestFileImport::otherFilesAreNotTaken()
{
    auto w = std::make_unique<TfrmMain>();
    w->show();
    QVERIFY(
        !drop(*w, {writeFile("notes.txt", "full address:s:h\r\n")}, w->tree().FindTreeNodeByKey(Doc::ServerRootKey())));
    QVERIFY(FBoxes.isEmpty());
}

void TestFileImport::exportedServerComesBackTheSame()
{
    auto w = std::make_unique<TfrmMain>();
    w->show();
    QTreeWidgetItem *root = w->tree().FindTreeNodeByKey(Doc::ServerRootKey());
    QVERIFY(drop(*w,
                 {writeFile("orig.rdp", "full address:s:srv:3391\r\nusername:s:anna\r\ndomain:s:CORP\r\n"
                                        "desktopwidth:i:1280\r\ndesktopheight:i:800\r\nsession bpp:i:16\r\n"
                                        "redirectprinters:i:1\r\naudiomode:i:1\r\n")},
                 root));
    TJsonNode *original = TServerTree::ItemOf(nodeTitled(*w, "orig"));
    original->setStringOf(DocKey::Password, QStringLiteral("stored"));
    const QString exported = FDir->filePath("copy.rdp");
    TFileCommands::ExportServer(*original, exported);
    QCOMPARE(QFile::permissions(exported) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QVERIFY(drop(*w, {exported}, root));
    const TJsonNode *copy = TServerTree::ItemOf(nodeTitled(*w, "copy"));
    QVERIFY(copy);
    for (const QString &key : {DocKey::Server, DocKey::User, DocKey::Domain})
        QCOMPARE(copy->stringOf(key), original->stringOf(key));
    for (const QString &key :
         {DocKey::Port, DocKey::Width, DocKey::Height, DocKey::ColorDepth, DocKey::AudioRedirectionMode})
        QCOMPARE(copy->intOf(key), original->intOf(key));
    QCOMPARE(copy->boolOf(DocKey::Printers), true);
    QCOMPARE(copy->stringOf(DocKey::Password), QString());
}

QTEST_MAIN(TestFileImport)
#include "tst_fileimport.moc"
