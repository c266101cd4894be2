#include "TMainWindowParts.h"
#include "TModalDialog.h"
#include "uFormMode.h"
#include "ufrmGrp.h"
#include "ufrmMain.h"
#include "uLanguage.h"
#include "uMsgTools.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

// The language of the user texts: English for VORLA_LANG=en or an English system locale, the
// program's own Chinese texts otherwise, exactly as written in the sources.
class TestLanguage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void choice_data();
    void choice();
    void mainWindowTexts_data();
    void mainWindowTexts();

private:
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestLanguage::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
    TMsgTools::SetHook([](const TMsgBox &) { return int(QMessageBox::Ok); });
}

void TestLanguage::cleanup()
{
    // A translator leaves the application as it is destroyed.
    qDeleteAll(qApp->findChildren<QTranslator *>(Qt::FindDirectChildrenOnly));
    qunsetenv("VORLA_LANG");
    TMsgTools::SetHook(nullptr);
    FDir.reset();
}

void TestLanguage::choice_data()
{
    QTest::addColumn<QByteArray>("vorlaLang"); // empty: not set
    QTest::addColumn<QString>("system");
    QTest::addColumn<bool>("english");

    QTest::newRow("unset, English system") << QByteArray() << "en_US" << true;
    QTest::newRow("unset, British system") << QByteArray() << "en_GB" << true;
    QTest::newRow("unset, Chinese system") << QByteArray() << "zh_CN" << false;
    QTest::newRow("unset, German system") << QByteArray() << "de_DE" << false;
    QTest::newRow("unset, C locale") << QByteArray() << "C" << false;
    QTest::newRow("blank is unset") << QByteArray("  ") << "en_US" << true;
    QTest::newRow("en on a Chinese system") << QByteArray("en") << "zh_CN" << true;
    QTest::newRow("en_GB on the C locale") << QByteArray("en_GB") << "C" << true;
    QTest::newRow("zh on an English system") << QByteArray("zh") << "en_US" << false;
    QTest::newRow("zh_CN on an English system") << QByteArray("zh_CN") << "en_US" << false;
    QTest::newRow("another language") << QByteArray("fr") << "en_US" << false;
    QTest::newRow("not a locale name") << QByteArray("klingon") << "en_US" << false;
}

void TestLanguage::choice()
{
    QFETCH(QByteArray, vorlaLang);
    QFETCH(QString, system);
    QFETCH(bool, english);
    QCOMPARE(Language::EnglishChosen(vorlaLang, QLocale(system)), english);
}

void TestLanguage::mainWindowTexts_data()
{
    QTest::addColumn<QByteArray>("vorlaLang"); // empty: not set (the test runs on the C locale)
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("roots");    // the tree's roots, titled as every document stores them
    QTest::addColumn<QStringList>("treeMenu"); // its first entries
    QTest::addColumn<QString>("settingsEntry");
    QTest::addColumn<QStringList>("folderForm"); // title, OK, Cancel

    QTest::newRow("English") << QByteArray("en") << "Vorla Remote Desktop Connection Bulk Manager"
                             << QStringList{"Users", "Servers(0x0)"}
                             << QStringList{"&Connect", "Connect (Floating Window)", "Edit", "Copy Server"}
                             << "Settings" << QStringList{"New Folder", "OK", "Cancel"};
    const QStringList chineseRoots{"用户", "服务器(0x0)"};
    const QStringList chineseMenu{"(&C)连接", "连接(悬浮窗口)", "修改", "复制服务器"};
    const QStringList chineseForm{"新建组", "确定", "取消"};
    QTest::newRow("Chinese asked for") << QByteArray("zh") << "Vorla远程桌面连接批量管理浏览器" << chineseRoots
                                       << chineseMenu << "设置" << chineseForm;
    QTest::newRow("default") << QByteArray() << "Vorla远程桌面连接批量管理浏览器" << chineseRoots << chineseMenu
                             << "设置" << chineseForm;
}

void TestLanguage::mainWindowTexts()
{
    QFETCH(QByteArray, vorlaLang);
    QFETCH(QString, title);
    QFETCH(QStringList, roots);
    QFETCH(QStringList, treeMenu);
    QFETCH(QString, settingsEntry);
    QFETCH(QStringList, folderForm);
    if (vorlaLang.isEmpty() && QLocale::system().language() == QLocale::English)
        QSKIP("the default run is English on an English system");

    if (vorlaLang.isEmpty())
        qunsetenv("VORLA_LANG");
    else
        qputenv("VORLA_LANG", vorlaLang);
    Language::InstallChosenLanguage();

    TfrmMain w;
    w.show();
    QCOMPARE(w.windowTitle(), title);
    QStringList rootCaptions;
    for (int i = 0; i < TreeView(w)->topLevelItemCount(); ++i)
        rootCaptions << TreeView(w)->topLevelItem(i)->text(0);
    QCOMPARE(rootCaptions, roots);

    QStringList entries;
    for (const QAction *action : TreeMenu(w)->actions().mid(0, treeMenu.size()))
        entries << action->text().section(QLatin1Char('\t'), 0, 0); // without the key after the tab
    QCOMPARE(entries, treeMenu);
    const QList<QAction *> mainMenu = MainWindowPart<QMenu>(w, "mainMenu")->actions();
    QVERIFY(!mainMenu.isEmpty());
    QCOMPARE(mainMenu.first()->text(), settingsEntry);

    QStringList shown;
    QString name;
    const TDialogRun run = RunModal(
        [&shown](QDialog *dialog) {
            shown << dialog->windowTitle() << dialog->findChild<QPushButton *>("btnOK")->text()
                  << dialog->findChild<QPushButton *>("btnCancel")->text();
        },
        [&] { return ShowGrpNameForm(&w, name, TFormMode::New); });
    QVERIFY(run.shown);
    QCOMPARE(shown, folderForm);
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
