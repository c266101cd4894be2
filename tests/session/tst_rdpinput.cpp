// Keys, buttons, wheel turns and pointer positions turned into RDP input values.

#include "uRdpInput.h"

#include <QTest>

// Each slot pair is a QTest data table plus the check that runs each row of it against the
// matching uRdpInput function.
class tst_RdpInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scancodeForQtKey_data();
    void scancodeForQtKey();
    void buttonFlags_data();
    void buttonFlags();
    void wheelFlags_data();
    void wheelFlags();
    void desktopTarget_data();
    void desktopTarget();
    void desktopPoint_data();
    void desktopPoint();
};

// The keypad column becomes Qt::KeypadModifier in the check. The rows pin three things: shifted
// characters give the code of the key that carries them, some keys have RdpExtendedKey ORed in,
// and keys with no code give 0.
void tst_RdpInput::scancodeForQtKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<quint32>("code");

    QTest::newRow("A") << int(Qt::Key_A) << false << 0x1Eu;
    QTest::newRow("Z") << int(Qt::Key_Z) << false << 0x2Cu;
    QTest::newRow("1") << int(Qt::Key_1) << false << 0x02u;
    QTest::newRow("! is the 1 key") << int(Qt::Key_Exclam) << false << 0x02u;
    QTest::newRow("? is the / key") << int(Qt::Key_Question) << false << 0x35u;
    QTest::newRow("Return") << int(Qt::Key_Return) << false << 0x1Cu;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false << 0x01u;
    QTest::newRow("Tab and Backtab") << int(Qt::Key_Backtab) << false << 0x0Fu;
    QTest::newRow("F1") << int(Qt::Key_F1) << false << 0x3Bu;
    QTest::newRow("F12") << int(Qt::Key_F12) << false << 0x58u;
    QTest::newRow("Control") << int(Qt::Key_Control) << false << 0x1Du;
    QTest::newRow("left arrow is extended") << int(Qt::Key_Left) << false << (0x4Bu | RdpExtendedKey);
    QTest::newRow("Delete is extended") << int(Qt::Key_Delete) << false << (0x53u | RdpExtendedKey);
    QTest::newRow("Windows key") << int(Qt::Key_Meta) << false << (0x5Bu | RdpExtendedKey);
    QTest::newRow("keypad 7") << int(Qt::Key_7) << true << 0x47u;
    // With the keypad modifier, a navigation key maps to the keypad digit that carries it. A key
    // the keypad lacks, such as Space, falls back to the main key's code.
    QTest::newRow("keypad Home is keypad 7") << int(Qt::Key_Home) << true << 0x47u;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true << (0x1Cu | RdpExtendedKey);
    QTest::newRow("keypad /") << int(Qt::Key_Slash) << true << (0x35u | RdpExtendedKey);
    QTest::newRow("keypad *") << int(Qt::Key_Asterisk) << true << 0x37u;
    QTest::newRow("keypad Space falls back to the main key") << int(Qt::Key_Space) << true << 0x39u;
    QTest::newRow("no US key") << int(Qt::Key_Eacute) << false << 0u;
    QTest::newRow("unknown") << int(Qt::Key_unknown) << false << 0u;
}

void tst_RdpInput::scancodeForQtKey()
{
    QFETCH(int, key);
    QFETCH(bool, keypad);
    QFETCH(quint32, code);
    QCOMPARE(RdpScancodeForQtKey(key, keypad ? Qt::KeypadModifier : Qt::NoModifier), code);
}

// In these rows left, right and middle use 0x1000, 0x2000 and 0x4000, with 0x8000 added when
// pressed. The two side buttons use 0x0001 and 0x0002 and are reported as extended. Buttons with
// no code give 0 and are not extended.
void tst_RdpInput::buttonFlags_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("down");
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<bool>("extended");

    QTest::newRow("left down") << int(Qt::LeftButton) << true << quint16(0x9000) << false;
    QTest::newRow("left up") << int(Qt::LeftButton) << false << quint16(0x1000) << false;
    QTest::newRow("right down") << int(Qt::RightButton) << true << quint16(0xA000) << false;
    QTest::newRow("middle up") << int(Qt::MiddleButton) << false << quint16(0x4000) << false;
    QTest::newRow("back down") << int(Qt::XButton1) << true << quint16(0x8001) << true;
    QTest::newRow("forward up") << int(Qt::XButton2) << false << quint16(0x0002) << true;
    QTest::newRow("no button") << int(Qt::NoButton) << true << quint16(0) << false;
    QTest::newRow("task button") << int(Qt::TaskButton) << true << quint16(0) << false;
}

void tst_RdpInput::buttonFlags()
{
    QFETCH(int, button);
    QFETCH(bool, down);
    QFETCH(quint16, flags);
    QFETCH(bool, extended);
    // Starts at the opposite of the expected value, so the comparison proves the function writes
    // the flag rather than leaving it.
    bool isExtended = !extended;
    QCOMPARE(RdpButtonFlags(Qt::MouseButton(button), down, &isExtended), flags);
    QCOMPARE(isExtended, extended);
}

void tst_RdpInput::wheelFlags_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<quint16>("flags");

    // Vertical turns carry 0x0200. The low byte holds the turn and 0x0100 marks it negative, the
    // pair read as a 9-bit two's complement: -120 gives 0x188 = 512 - 120.
    QTest::newRow("one notch up") << 120 << false << quint16(0x0200 | 0x78);
    QTest::newRow("one notch down") << -120 << false << quint16(0x0200 | 0x0100 | 0x88);
    QTest::newRow("touchpad step") << 15 << false << quint16(0x0200 | 15);
    // Turns are clamped to 255, so 600 gives 0xFF and -600 gives 0x101 = 512 - 255.
    QTest::newRow("large turn clamped") << 600 << false << quint16(0x0200 | 0xFF);
    QTest::newRow("large turn down clamped") << -600 << false << quint16(0x0200 | 0x0100 | 0x01);
    // A zero turn gives no flags at all, not even the direction bit.
    QTest::newRow("no turn") << 0 << false << quint16(0);
    // Horizontal turns carry 0x0400 and the opposite sign, so Qt's +120 becomes -120, which is
    // 0x188.
    QTest::newRow("left is negative for RDP") << 120 << true << quint16(0x0400 | 0x0100 | 0x88);
    QTest::newRow("right") << -120 << true << quint16(0x0400 | 0x78);
}

void tst_RdpInput::wheelFlags()
{
    QFETCH(int, delta);
    QFETCH(bool, horizontal);
    QFETCH(quint16, flags);
    QCOMPARE(RdpWheelFlags(delta, horizontal), flags);
}

// The desktop is divided by dpr, then fitted into the widget at one scale for both axes and
// centred. Example: 1024x768 in 640x640 scales by 640 / 1024 = 0.625 to 640x480, leaving (640 -
// 480) / 2 = 80 above.
void tst_RdpInput::desktopTarget_data()
{
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<QSizeF>("widget");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QRectF>("target");

    QTest::newRow("same size: exact") << QSize(800, 600) << QSizeF(800, 600) << 1.0 << QRectF(0, 0, 800, 600);
    QTest::newRow("same device size at 2x") << QSize(1600, 1200) << QSizeF(800, 600) << 2.0 << QRectF(0, 0, 800, 600);
    QTest::newRow("larger desktop: scaled down, centred")
        << QSize(1024, 768) << QSizeF(640, 640) << 1.0 << QRectF(0, 80, 640, 480);
    // The scale is min(1000 / 400, 600 / 300) = 2, giving 800x600 with (1000 - 800) / 2 = 100 on
    // each side.
    QTest::newRow("smaller desktop: scaled up, pillar boxes")
        << QSize(400, 300) << QSizeF(1000, 600) << 1.0 << QRectF(100, 0, 800, 600);
    QTest::newRow("same aspect, double size")
        << QSize(2048, 1536) << QSizeF(1024, 768) << 1.0 << QRectF(0, 0, 1024, 768);
    // An empty desktop or an empty widget gives a null rectangle.
    QTest::newRow("no desktop yet") << QSize() << QSizeF(800, 600) << 1.0 << QRectF();
    QTest::newRow("empty widget") << QSize(800, 600) << QSizeF(0, 0) << 1.0 << QRectF();
}

void tst_RdpInput::desktopTarget()
{
    QFETCH(QSize, desktop);
    QFETCH(QSizeF, widget);
    QFETCH(qreal, dpr);
    QFETCH(QRectF, target);
    QCOMPARE(RdpDesktopTarget(desktop, widget, dpr), target);
}

// A position maps back through the target: subtract its top-left, scale by desktop over target
// size, drop the fraction and clamp into the desktop. Example: (100, 80) in (0, 80, 640, 480) over
// 1024x768 gives (100 * 1024 / 640, 0) = (160, 0).
void tst_RdpInput::desktopPoint_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<QPoint>("point");

    QTest::newRow("exact") << QPointF(10.5, 20.2) << QRectF(0, 0, 800, 600) << QSize(800, 600) << QPoint(10, 20);
    QTest::newRow("scaled by two") << QPointF(100, 50) << QRectF(0, 0, 512, 384) << QSize(1024, 768)
                                   << QPoint(200, 100);
    QTest::newRow("offset target") << QPointF(100, 80) << QRectF(0, 80, 640, 480) << QSize(1024, 768) << QPoint(160, 0);
    // x = -5 lies left of a target starting at 100 and clamps to 0, while y = 300 * 300 / 600 =
    // 150.
    QTest::newRow("left of the picture clamps")
        << QPointF(-5, 300) << QRectF(100, 0, 800, 600) << QSize(400, 300) << QPoint(0, 150);
    // The far edge 800 maps to 800 and is clamped to the last pixel, 799.
    QTest::newRow("bottom right edge stays inside")
        << QPointF(800, 600) << QRectF(0, 0, 800, 600) << QSize(800, 600) << QPoint(799, 599);
    QTest::newRow("no desktop") << QPointF(5, 5) << QRectF() << QSize() << QPoint(0, 0);
}

void tst_RdpInput::desktopPoint()
{
    QFETCH(QPointF, pos);
    QFETCH(QRectF, target);
    QFETCH(QSize, desktop);
    QFETCH(QPoint, point);
    QCOMPARE(RdpDesktopPoint(pos, target, desktop), point);
}

QTEST_GUILESS_MAIN(tst_RdpInput)
#include "tst_rdpinput.moc"
