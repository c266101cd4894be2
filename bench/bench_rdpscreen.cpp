// The scripted screen changes of bench_rdp.sh, played on the display a shadow server shows: a
// window covering the whole screen that goes through three scenes, one step every 50 ms, then
// quits. The same steps on every run, so that two clients watching it see the same frames.
//
//   bench_rdpscreen [--steps-per-scene 100]
//
// Scenes: the whole screen in a new colour each step; a window with a title bar and text moving
// over a backdrop; lines of text scrolling up one line each step.

#include <QApplication>
#include <QCommandLineParser>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int StepMs = 50;

class TScreenScript : public QWidget
{
public:
    explicit TScreenScript(int stepsPerScene)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
        , FStepsPerScene(stepsPerScene)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(screen()->geometry());
        FTimer.setTimerType(Qt::PreciseTimer);
        connect(&FTimer, &QTimer::timeout, this, &TScreenScript::advance);
    }

    void start() { FTimer.start(StepMs); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        switch (scene()) {
        case 0:
            p.fillRect(rect(), QColor((FStep * 37) % 256, (FStep * 91) % 256, (FStep * 53) % 256));
            break;
        case 1:
            paintBackdrop(p);
            paintWindow(p, windowRect(FStep));
            break;
        default:
            paintText(p, FStep - 2 * FStepsPerScene);
            break;
        }
    }

private:
    int scene() const { return FStep / FStepsPerScene; }

    void advance()
    {
        const int previous = FStep++;
        if (FStep >= 3 * FStepsPerScene) {
            std::printf("steps %d\n", FStep);
            std::fflush(stdout);
            QApplication::quit();
            return;
        }
        // Only what changed is repainted, as an application would.
        if (scene() == 1 && previous / FStepsPerScene == 1)
            update(QRegion(windowRect(previous)) + windowRect(FStep));
        else
            update();
    }

    QRect windowRect(int step) const
    {
        const QSize size(420, 300);
        const int spanX = width() - size.width();
        const int spanY = height() - size.height();
        const int x = (step * 13) % (2 * spanX);
        const int y = (step * 7) % (2 * spanY);
        return QRect(QPoint(x < spanX ? x : 2 * spanX - x, y < spanY ? y : 2 * spanY - y), size);
    }

    void paintBackdrop(QPainter &p) const
    {
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(30, 60, 110));
        gradient.setColorAt(1, QColor(140, 170, 200));
        p.fillRect(rect(), gradient);
    }

    void paintWindow(QPainter &p, const QRect &r) const
    {
        p.fillRect(r, QColor(245, 245, 240));
        p.fillRect(QRect(r.topLeft(), QSize(r.width(), 28)), QColor(50, 90, 160));
        p.setPen(Qt::white);
        p.drawText(r.adjusted(8, 0, 0, 28 - r.height()), Qt::AlignVCenter, QStringLiteral("Document - Editor"));
        p.setPen(Qt::black);
        for (int line = 0; line < 13; ++line)
            p.drawText(r.left() + 10, r.top() + 48 + line * 19,
                       QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog").arg(line + 1));
    }

    void paintText(QPainter &p, int offset) const
    {
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::black);
        const int lineHeight = p.fontMetrics().height() + 2;
        for (int y = lineHeight, line = offset; y < height() + lineHeight; y += lineHeight, ++line)
            p.drawText(12, y,
                       QStringLiteral("%1  %2 lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                      "tempor incididunt ut labore")
                           .arg(line, 5)
                           .arg(QString::number(line * 7919 % 100000, 16)));
    }

    const int FStepsPerScene;
    int FStep = 0;
    QTimer FTimer;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption stepsOption(QStringLiteral("steps-per-scene"), QStringLiteral("Steps of each scene."),
                                         QStringLiteral("steps"), QStringLiteral("100"));
    parser.addOption(stepsOption);
    parser.process(app);
    const int steps = parser.value(stepsOption).toInt();
    if (steps <= 0) {
        std::fprintf(stderr, "bench_rdpscreen: --steps-per-scene must be positive\n");
        return 2;
    }

    TScreenScript script(steps);
    script.show();
    // The first step once the window is on the screen.
    QTimer::singleShot(500, &script, &TScreenScript::start);
    return app.exec();
}
