#include "uImageList.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTest>

namespace {

QImage Image(const TImageList &list, int index, int size)
{
    return list.icon(index).pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool FullyTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// Where the picture is (nearly) white and opaque: the symbol on a server state's badge.
QList<QPoint> WhiteInk(const QImage &image)
{
    QList<QPoint> ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qAlpha(c) > 200 && qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225)
                ink << QPoint(x, y);
        }
    return ink;
}

int Difference(const QList<QPoint> &a, const QList<QPoint> &b)
{
    int n = 0;
    for (const QPoint &p : a)
        n += b.contains(p) ? 0 : 1;
    for (const QPoint &p : b)
        n += a.contains(p) ? 0 : 1;
    return n;
}

const QList<int> Unused{3, 5, 6, 8, 11, 13, 14, 18};

// A theme with no pictures for as long as it lives.
class TNoTheme
{
public:
    TNoTheme() { QIcon::setThemeName(QStringLiteral("no-such-theme")); }
    ~TNoTheme() { QIcon::setThemeName(FSaved); }
    TNoTheme(const TNoTheme &) = delete;
    TNoTheme &operator=(const TNoTheme &) = delete;

private:
    const QString FSaved = QIcon::themeName();
};

} // namespace

class TestImageList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructionLeavesTheThemeAlone();
    void usesTangoWhenThePlatformNamesNoTheme();
    void everyIndexHasAnImage_data();
    void everyIndexHasAnImage();
    void serverStatesDifferInShape();
    void serverStatesIgnoreTheTheme();
    void ownPicturesComeFromTheResource_data();
    void ownPicturesComeFromTheResource();
    void ownPicturesAreDistinct();
    void programIconHasEverySize();
    void resourcePicturesAreOnTheGrid();
};

// Must run first: the offscreen platform starts with no theme and without the system's icon
// folders on the search path. The theme is the program's choice at start, not the image list's.
void TestImageList::constructionLeavesTheThemeAlone()
{
    const QString before = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    const TImageList list;
    QCOMPARE(QIcon::themeName(), before);
    QCOMPARE(QIcon::themeSearchPaths(), paths);
}

void TestImageList::usesTangoWhenThePlatformNamesNoTheme()
{
    const QString before = QIcon::themeName();
    if (!before.isEmpty() && before != QLatin1String("hicolor"))
        QSKIP("the platform names an icon theme");
    const QString tango =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("icons/Tango/index.theme"));
    if (tango.isEmpty())
        QSKIP("tango-icon-theme is not installed");

    TImageList::UseFallbackIconTheme();
    TImageList list;
    QCOMPARE(QIcon::themeName(), QStringLiteral("Tango"));
    QCOMPARE(list.icon(TImageList::Folder).name(), QStringLiteral("folder"));
    QCOMPARE(list.icon(TImageList::Backup).name(), QStringLiteral("document-save"));
}

void TestImageList::everyIndexHasAnImage_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < TImageList::Count; ++i)
        QTest::newRow(qPrintable(QString::number(i))) << i;
}

void TestImageList::everyIndexHasAnImage()
{
    QFETCH(int, index);
    TImageList list;
    QVERIFY(!list.icon(index).isNull());
    for (int size : {16, 32}) {
        const QImage image = Image(list, index, size);
        QCOMPARE(image.size(), QSize(size, size));
        // Used indexes show something; the others are blank rather than missing.
        QCOMPARE(FullyTransparent(image), Unused.contains(index));
    }
    QVERIFY(list.icon(-1).isNull());
    QVERIFY(list.icon(TImageList::Count).isNull());
}

// Not answering, session open and answering must be told apart without colour: their
// badges carry different white symbols (cross, arrow, tick).
void TestImageList::serverStatesDifferInShape()
{
    TImageList list;
    for (int size : {16, 32}) {
        const QList<QPoint> offline = WhiteInk(Image(list, TImageList::ServerOffline, size));
        const QList<QPoint> session = WhiteInk(Image(list, TImageList::SessionOpen, size));
        const QList<QPoint> online = WhiteInk(Image(list, TImageList::ServerOnline, size));
        const int least = size / 4; // a few pixels of symbol, not antialiasing noise
        QVERIFY2(Difference(offline, session) >= least, qPrintable(QString::number(Difference(offline, session))));
        QVERIFY2(Difference(offline, online) >= least, qPrintable(QString::number(Difference(offline, online))));
        QVERIFY2(Difference(session, online) >= least, qPrintable(QString::number(Difference(session, online))));
    }
}

void TestImageList::serverStatesIgnoreTheTheme()
{
    const QString saved = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("Tango"));
    const TImageList themed;
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    const TImageList plain;
    QIcon::setThemeName(saved);

    for (int index : {TImageList::ServerOffline, TImageList::SessionOpen, TImageList::ServerOnline})
        for (int size : {16, 32})
            QCOMPARE(Image(themed, index, size), Image(plain, index, size));
}

// With no theme to take pictures from, every used index shows our own picture, at both sizes.
void TestImageList::ownPicturesComeFromTheResource_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < TImageList::Count; ++i)
        if (!Unused.contains(i))
            QTest::newRow(qPrintable(QString::number(i))) << i;
}

void TestImageList::ownPicturesComeFromTheResource()
{
    QFETCH(int, index);
    const TNoTheme noTheme;
    const TImageList list;
    QVERIFY(!list.icon(index).isNull());
    QVERIFY(list.icon(index).name().isEmpty());
    for (int size : {16, 32}) {
        const QImage image = Image(list, index, size);
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(!FullyTransparent(image));
    }
}

// Each index has a picture of its own: two indexes naming the same file would show the same.
void TestImageList::ownPicturesAreDistinct()
{
    const TNoTheme noTheme;
    const TImageList list;
    for (int a = 0; a < TImageList::Count; ++a) {
        if (Unused.contains(a))
            continue;
        for (int b = a + 1; b < TImageList::Count; ++b) {
            if (!Unused.contains(b))
                QVERIFY2(Image(list, a, 16) != Image(list, b, 16), qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
        }
    }
}

void TestImageList::programIconHasEverySize()
{
    const QIcon icon = TImageList::ProgramIcon();
    for (int size : {16, 32, 48, 64, 128}) {
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(!FullyTransparent(image.convertToFormat(QImage::Format_ARGB32)));
    }
}

// Every picture is drawn on a 16 x 16 grid and scaled from there; one saved with another view
// box would be shifted or cut off.
void TestImageList::resourcePicturesAreOnTheGrid()
{
    int pictures = 0;
    QDirIterator it(QStringLiteral(":/icons"));
    while (it.hasNext()) {
        const QString file = it.next();
        QSvgRenderer renderer(file);
        QVERIFY2(renderer.isValid(), qPrintable(file));
        QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 16, 16));
        ++pictures;
    }
    QVERIFY(pictures > 0);
}

QTEST_MAIN(TestImageList)
#include "tst_imagelist.moc"
