// Renders the program's SVG icon as the PNG sizes of the hicolor theme, at build time:
//   vorla_iconpng <icon.svg> <output folder> <size>...
// writes <output folder>/<size>x<size>/apps/vorla.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: vorla_iconpng <icon.svg> <output folder> <size>...\n");
        return 2;
    }
    QSvgRenderer renderer(arguments[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "vorla_iconpng: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    for (const QString &sizeText : arguments.mid(3)) {
        const int size = sizeText.toInt();
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[2]).arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + QStringLiteral("/vorla.png"))) {
            std::fprintf(stderr, "vorla_iconpng: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
