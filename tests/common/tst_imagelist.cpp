#include "uImageList.h"

#include <QDir>
#include <QImage>
#include <QStandardPaths>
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

} // namespace

class TestImageList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usesTangoWhenThePlatformNamesNoTheme();
    void everyIndexHasAnImage_data();
    void everyIndexHasAnImage();
    void serverStatesDifferInShape();
    void serverStatesIgnoreTheTheme();
};

// Must run first: the offscreen platform starts with no theme and without the system's icon
// folders on the search path.
void TestImageList::usesTangoWhenThePlatformNamesNoTheme()
{
    const QString before = QIcon::themeName();
    if (!before.isEmpty() && before != QLatin1String("hicolor"))
        QSKIP("the platform names an icon theme");
    const QString tango =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("icons/Tango/index.theme"));
    if (tango.isEmpty())
        QSKIP("tango-icon-theme is not installed");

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

QTEST_MAIN(TestImageList)
#include "tst_imagelist.moc"
