// The guarded picture between the session thread and the view, and the clipboard text format.

#include "TRdpClipboard.h"
#include "TRdpFrameBuffer.h"

#include <QTest>

#include <thread>
#include <vector>

namespace {

// A BGRX source of the given size filled with one colour (0xRRGGBB).
std::vector<uchar> source(QSize size, QRgb colour)
{
    // Four bytes per pixel, so 64x48 gives 12288 bytes. The first factor is size_t, so the product
    // is not computed in int.
    std::vector<uchar> bytes(size_t(size.width()) * size.height() * 4);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = uchar(qBlue(colour));
        bytes[i + 1] = uchar(qGreen(colour));
        bytes[i + 2] = uchar(qRed(colour));
        bytes[i + 3] = 0xFF;
    }
    return bytes;
}

} // namespace

class tst_RdpFrameBuffer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyDirtyRectanglesAreCopied();
    void oneNotificationOutstanding();
    void resizeMakesEverythingDirty();
    void concurrentWritesAndReads();
    void clipboardText_data();
    void clipboardText();
};

void tst_RdpFrameBuffer::onlyDirtyRectanglesAreCopied()
{
    TRdpFrameBuffer frames;
    frames.resize(QSize(64, 48));
    // Drops the whole-picture region that resize marked dirty, so only the update's rectangles are
    // left to compare.
    frames.takePending();
    const auto red = source(QSize(64, 48), 0xFF0000);
    // The second rectangle reaches past the 64x48 picture and is clipped to (60, 40, 4, 8), since
    // 64 - 60 = 4 and 48 - 40 = 8. True asks the caller to send a notification.
    QVERIFY(frames.update(red.data(), 64 * 4, QSize(64, 48), {QRect(8, 8, 4, 4), QRect(60, 40, 10, 10)}));
    const QImage image = frames.snapshot();
    QCOMPARE(image.pixel(9, 9) & 0xFFFFFF, 0xFF0000u);
    QCOMPARE(image.pixel(63, 47) & 0xFFFFFF, 0xFF0000u); // clipped to the picture
    QCOMPARE(image.pixel(0, 0) & 0xFFFFFF, 0u);
    QCOMPARE(image.pixel(12, 12) & 0xFFFFFF, 0u);
    QCOMPARE(frames.takePending(), QRegion(QRect(8, 8, 4, 4)) + QRegion(QRect(60, 40, 4, 8)));
}

void tst_RdpFrameBuffer::oneNotificationOutstanding()
{
    TRdpFrameBuffer frames;
    QVERIFY(frames.resize(QSize(32, 32)));
    QVERIFY(!frames.resize(QSize(32, 32))); // the first notification is still waiting
    const auto blue = source(QSize(32, 32), 0x0000FF);
    // While a notification is outstanding, update also returns false, and its rectangle merges
    // into the full region already pending.
    QVERIFY(!frames.update(blue.data(), 32 * 4, QSize(32, 32), {QRect(0, 0, 2, 2)}));
    QCOMPARE(frames.takePending(), QRegion(0, 0, 32, 32));

    // takePending above cleared the outstanding notification, so the next update asks for one
    // again. The one after only adds to the region.
    QVERIFY(frames.update(blue.data(), 32 * 4, QSize(32, 32), {QRect(0, 0, 2, 2)}));
    QVERIFY(!frames.update(blue.data(), 32 * 4, QSize(32, 32), {QRect(4, 4, 2, 2)}));
    QCOMPARE(frames.takePending(), QRegion(0, 0, 2, 2) + QRegion(4, 4, 2, 2));
    QVERIFY(frames.takePending().isEmpty());
    // Nothing inside the picture: nothing to tell.
    QVERIFY(!frames.update(blue.data(), 32 * 4, QSize(32, 32), {QRect(40, 40, 5, 5)}));
}

void tst_RdpFrameBuffer::resizeMakesEverythingDirty()
{
    TRdpFrameBuffer frames;
    QVERIFY(frames.size().isEmpty());
    const auto grey = source(QSize(8, 8), 0x808080);
    // With no picture yet, the update copies nothing and asks for no notification.
    QVERIFY(!frames.update(grey.data(), 8 * 4, QSize(8, 8), {QRect(0, 0, 8, 8)})); // no picture yet
    frames.resize(QSize(16, 8));
    QCOMPARE(frames.size(), QSize(16, 8));
    // A resized picture starts with 0 in its colour bits, and all of it is pending.
    QCOMPARE(frames.snapshot().pixel(3, 3) & 0xFFFFFF, 0u);
    QCOMPARE(frames.takePending(), QRegion(0, 0, 16, 8));
}

void tst_RdpFrameBuffer::concurrentWritesAndReads()
{
    // The session thread writes while the GUI thread takes regions and paints.
    TRdpFrameBuffer frames;
    frames.resize(QSize(128, 128));
    frames.takePending();
    const auto white = source(QSize(128, 128), 0xFFFFFF);
    // Rectangle i sits at (i % 120, 7i % 120), so i = 0 writes (0, 0, 8, 8), which the end checks
    // for.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            frames.update(white.data(), 128 * 4, QSize(128, 128), {QRect(i % 120, (i * 7) % 120, 8, 8)});
    });
    QRegion seen;
    for (int i = 0; i < 2000; ++i) {
        seen += frames.takePending();
        // Runs while the writer is busy, so the image handed over must keep its 128x128 size
        // throughout.
        frames.withImage([](const QImage &image) { QCOMPARE(image.size(), QSize(128, 128)); });
    }
    writer.join();
    // Regions still pending after the last read are taken too, so the union covers every write.
    seen += frames.takePending();
    QVERIFY(seen.contains(QRect(0, 0, 8, 8)));
    QCOMPARE(frames.snapshot().pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
}

void tst_RdpFrameBuffer::clipboardText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray("\0\0", 2);
    QTest::newRow("ascii") << QStringLiteral("Hi") << QByteArray("H\0i\0\0\0", 6);
    // Each UTF-16 code unit is written low byte first, and the text ends with two zero bytes.
    // Encoding turns \n into CR LF and decoding turns it back, so "a\nb" gives five units, ten
    // bytes.
    QTest::newRow("line ends become CR LF") << QStringLiteral("a\nb") << QByteArray("a\0\r\0\n\0b\0\0\0", 10);
    QTest::newRow("chinese") << QStringLiteral("中") << QByteArray("\x2D\x4E\0\0", 4);
    // A character outside the BMP is a surrogate pair: two units, four bytes, plus the terminator.
    QTest::newRow("surrogate pair") << QString::fromUcs4(U"\U0001F600") << QByteArray("\x3D\xD8\x00\xDE\0\0", 6);
}

void tst_RdpFrameBuffer::clipboardText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(TRdpClipboard::encodeUnicodeText(text), bytes);
    QCOMPARE(TRdpClipboard::decodeUnicodeText(bytes), text);
    // Text ends at the first NUL; an odd trailing byte is ignored.
    QCOMPARE(TRdpClipboard::decodeUnicodeText(bytes + QByteArray("x\0y\0", 4)), text);
    // Drops the two-byte terminator and adds one odd byte. For the empty row this leaves only "z",
    // which decodes to an empty string.
    QCOMPARE(TRdpClipboard::decodeUnicodeText(bytes.left(bytes.size() - 2) + 'z'), text);
}

QTEST_GUILESS_MAIN(tst_RdpFrameBuffer)
#include "tst_rdpframebuffer.moc"
