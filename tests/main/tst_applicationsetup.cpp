// What the program sets up once the application object exists: its name and the icon theme.

#include "uApplicationSetup.h"
#include "uImageList.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

class TestApplicationSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choosesTangoWhenThePlatformNamesNoTheme();
    void keepsAThemeAlreadyNamed();
};

// Must run first: the offscreen platform starts with no theme and without the system's icon
// folders on the search path.
void TestApplicationSetup::choosesTangoWhenThePlatformNamesNoTheme()
{
    const QString before = QIcon::themeName();
    if (!before.isEmpty() && before != QLatin1String("hicolor"))
        QSKIP("the platform names an icon theme");
    if (QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("icons/Tango/index.theme"))
            .isEmpty())
        QSKIP("tango-icon-theme is not installed");

    ApplicationSetup::PrepareApplication();
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Vorla"));
    QCOMPARE(QIcon::themeName(), QStringLiteral("Tango"));

    // The image list made afterwards, as the main window's is, takes its pictures from it.
    const TImageList list;
    QCOMPARE(list.icon(TImageList::Folder).name(), QStringLiteral("folder"));
    QVERIFY(list.icon(TImageList::ServerOnline).name().isEmpty());
}

void TestApplicationSetup::keepsAThemeAlreadyNamed()
{
    QIcon::setThemeName(QStringLiteral("Chosen-Theme"));
    ApplicationSetup::PrepareApplication();
    QCOMPARE(QIcon::themeName(), QStringLiteral("Chosen-Theme"));
}

QTEST_MAIN(TestApplicationSetup)
#include "tst_applicationsetup.moc"
