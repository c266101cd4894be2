#include "uImageList.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>
#include <QStringList>

namespace {

// Every picture is drawn on a 16 x 16 grid and scaled to the pixmap's size.
using TDraw = void (*)(QPainter &);

const QColor Outline(0x40, 0x40, 0x40);
const QColor NeutralScreen(0xd6, 0xe4, 0xf2);
const QColor AddGreen(0x23, 0x8a, 0x2f);
const QColor DeleteRed(0xc6, 0x28, 0x28);

QPen OutlinePen(const QColor &color = Outline, qreal width = 1.0)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Monitor(QPainter &p, const QColor &screen)
{
    p.setPen(OutlinePen());
    p.setBrush(QColor(0x5a, 0x5a, 0x5a));
    p.drawRect(QRectF(6.5, 11, 3, 2.5));
    p.drawRoundedRect(QRectF(3.5, 13, 9, 1.8), 0.8, 0.8);
    p.setBrush(QColor(0x70, 0x70, 0x70));
    p.drawRoundedRect(QRectF(0.8, 1.8, 14.4, 9.7), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRect(QRectF(2.2, 3.2, 11.6, 6.9));
}

void FolderShape(QPainter &p)
{
    QPainterPath path;
    path.moveTo(1, 3);
    path.lineTo(6, 3);
    path.lineTo(7.5, 4.5);
    path.lineTo(15, 4.5);
    path.lineTo(15, 13.5);
    path.lineTo(1, 13.5);
    path.closeSubpath();
    p.setPen(OutlinePen(QColor(0x9a, 0x70, 0x10)));
    p.setBrush(QColor(0xf2, 0xc1, 0x4e));
    p.drawPath(path);
    p.setBrush(QColor(0xf7, 0xd5, 0x7a));
    p.drawRect(QRectF(1, 6, 14, 7.5));
}

void CardShape(QPainter &p, const QPointF &offset = QPointF())
{
    p.save();
    p.translate(offset);
    p.setPen(OutlinePen(QColor(0x5c, 0x52, 0x3c)));
    p.setBrush(QColor(0xf6, 0xf0, 0xdc));
    p.drawRoundedRect(QRectF(0.8, 3, 14.4, 10), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x78, 0xb0));
    p.drawEllipse(QPointF(4.6, 6.6), 1.7, 1.7);
    p.drawChord(QRectF(2, 8.6, 5.2, 5), 0, 180 * 16);
    p.setPen(OutlinePen(QColor(0x8a, 0x80, 0x6a), 1.0));
    p.drawLine(QPointF(8.5, 6), QPointF(13.5, 6));
    p.drawLine(QPointF(8.5, 8.3), QPointF(13.5, 8.3));
    p.drawLine(QPointF(8.5, 10.6), QPointF(12, 10.6));
    p.restore();
}

void PersonShape(QPainter &p)
{
    p.setPen(OutlinePen(QColor(0x2c, 0x4a, 0x70)));
    p.setBrush(QColor(0x5b, 0x8f, 0xd0));
    p.drawChord(QRectF(1.5, 8.5, 10, 11), 0, 180 * 16);
    p.setBrush(QColor(0xf0, 0xc8, 0x9a));
    p.drawEllipse(QPointF(6.5, 5), 3, 3);
}

void DocumentShape(QPainter &p)
{
    QPainterPath page;
    page.moveTo(2.5, 0.8);
    page.lineTo(9.5, 0.8);
    page.lineTo(13.5, 4.8);
    page.lineTo(13.5, 15.2);
    page.lineTo(2.5, 15.2);
    page.closeSubpath();
    p.setPen(OutlinePen(QColor(0x70, 0x70, 0x70)));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawLine(QPointF(9.5, 0.8), QPointF(9.5, 4.8));
    p.drawLine(QPointF(9.5, 4.8), QPointF(13.5, 4.8));
    p.setPen(OutlinePen(QColor(0x90, 0x90, 0x90)));
    for (qreal y : {4.0, 6.5, 9.0})
        p.drawLine(QPointF(4.5, y), QPointF(y < 5 ? 8 : 11.5, y));
}

enum class Symbol { Plus, Minus, Cross, Tick, Arrow, ArrowDown, Play };

// A round badge in the lower right corner with a white symbol.
void Badge(QPainter &p, const QColor &color, Symbol symbol)
{
    const QPointF c(11.3, 11.3);
    p.setPen(QPen(Qt::white, 0.9));
    p.setBrush(color);
    p.drawEllipse(c, 4.4, 4.4);

    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const qreal r = 2.2;
    switch (symbol) {
    case Symbol::Plus:
        p.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
        p.drawLine(c - QPointF(0, r), c + QPointF(0, r));
        break;
    case Symbol::Minus:
        p.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
        break;
    case Symbol::Cross:
        p.drawLine(c - QPointF(1.8, 1.8), c + QPointF(1.8, 1.8));
        p.drawLine(c + QPointF(-1.8, 1.8), c + QPointF(1.8, -1.8));
        break;
    case Symbol::Tick:
        p.drawPolyline(QPolygonF({c + QPointF(-2.2, 0.1), c + QPointF(-0.6, 1.8), c + QPointF(2.3, -1.6)}));
        break;
    case Symbol::Arrow:
        p.drawLine(c - QPointF(2.4, 0), c + QPointF(2.2, 0));
        p.drawPolyline(QPolygonF({c + QPointF(0.4, -1.9), c + QPointF(2.3, 0), c + QPointF(0.4, 1.9)}));
        break;
    case Symbol::ArrowDown:
        p.drawLine(c - QPointF(0, 2.4), c + QPointF(0, 2.2));
        p.drawPolyline(QPolygonF({c + QPointF(-1.9, 0.4), c + QPointF(0, 2.3), c + QPointF(1.9, 0.4)}));
        break;
    case Symbol::Play:
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({c + QPointF(-1.4, -2.3), c + QPointF(2.5, 0), c + QPointF(-1.4, 2.3)}));
        break;
    }
}

void Pencil(QPainter &p)
{
    p.setPen(QPen(QColor(0x6a, 0x4a, 0x10), 3.4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(9, 14), QPointF(15, 8));
    p.setPen(QPen(QColor(0xf0, 0xa8, 0x30), 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(9.3, 13.7), QPointF(14.8, 8.2));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawPolygon(QPolygonF({QPointF(7.2, 15.6), QPointF(7.9, 12.8), QPointF(10, 14.9)}));
}

// The three server states.
void DrawServerOffline(QPainter &p)
{
    Monitor(p, QColor(0xbe, 0xbe, 0xbe));
    Badge(p, QColor(0x6e, 0x6e, 0x6e), Symbol::Cross);
}

void DrawSessionOpen(QPainter &p)
{
    Monitor(p, QColor(0x9c, 0xc8, 0xf5));
    Badge(p, QColor(0x1f, 0x5f, 0xc4), Symbol::Arrow);
}

void DrawServerOnline(QPainter &p)
{
    Monitor(p, QColor(0xae, 0xe2, 0xa4));
    Badge(p, AddGreen, Symbol::Tick);
}

void DrawSettings(QPainter &p)
{
    p.setPen(OutlinePen(QColor(0x3c, 0x46, 0x52)));
    p.setBrush(QColor(0x80, 0x8e, 0x9e));
    p.save();
    p.translate(8, 8);
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-1.4, -7.4, 2.8, 3.5));
        p.rotate(45);
    }
    p.restore();
    p.drawEllipse(QPointF(8, 8), 5, 5);
    p.setBrush(QColor(0xe8, 0xec, 0xf0));
    p.drawEllipse(QPointF(8, 8), 2, 2);
}

void DrawAbout(QPainter &p)
{
    p.setPen(OutlinePen(QColor(0x1d, 0x4c, 0x96)));
    p.setBrush(QColor(0x2f, 0x6f, 0xd0));
    p.drawEllipse(QPointF(8, 8), 7, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 4.6), 1.2, 1.2);
    p.drawRoundedRect(QRectF(7, 6.8, 2, 5.8), 0.6, 0.6);
}

void DrawBackup(QPainter &p)
{
    p.setPen(OutlinePen(QColor(0x1e, 0x2e, 0x48)));
    p.setBrush(QColor(0x3c, 0x5a, 0x8a));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 1.5, 8, 5));
    p.setBrush(QColor(0xc8, 0xcc, 0xd4));
    p.drawRect(QRectF(4.5, 9.5, 7, 5));
}

void DrawExit(QPainter &p)
{
    p.setPen(OutlinePen(QColor(0x5a, 0x3a, 0x18)));
    p.setBrush(QColor(0xa8, 0x74, 0x3e));
    p.drawRect(QRectF(1.5, 1.5, 8, 13));
    p.setPen(QPen(DeleteRed, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(6.5, 8), QPointF(14.5, 8));
    p.drawPolyline(QPolygonF({QPointF(11.5, 5), QPointF(14.5, 8), QPointF(11.5, 11)}));
}

void DrawImport(QPainter &p)
{
    FolderShape(p);
    Badge(p, AddGreen, Symbol::ArrowDown);
}

void DrawNewConnection(QPainter &p)
{
    Monitor(p, NeutralScreen);
    Badge(p, AddGreen, Symbol::Plus);
}

void DrawNewFolder(QPainter &p)
{
    FolderShape(p);
    Badge(p, AddGreen, Symbol::Plus);
}

void DrawRestore(QPainter &p)
{
    p.translate(16, 0); // turning back: counter-clockwise
    p.scale(-1, 1);
    p.setPen(QPen(QColor(0x2f, 0x6f, 0xd0), 2.2, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 90 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2f, 0x6f, 0xd0));
    p.drawPolygon(QPolygonF({QPointF(8, 0), QPointF(12.5, 2.5), QPointF(8, 5.5)}));
}

void DrawIdCard(QPainter &p) { CardShape(p); }

void DrawNewUser(QPainter &p)
{
    PersonShape(p);
    Badge(p, AddGreen, Symbol::Plus);
}

void DrawServerRoot(QPainter &p)
{
    for (int i = 0; i < 3; ++i) {
        const qreal y = 0.8 + i * 5;
        p.setPen(OutlinePen(QColor(0x30, 0x36, 0x40)));
        p.setBrush(QColor(0x8c, 0x96, 0xa4));
        p.drawRoundedRect(QRectF(2, y, 12, 4.2), 0.8, 0.8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3f, 0xc0, 0x50));
        p.drawEllipse(QPointF(4.4, y + 2.1), 0.9, 0.9);
        p.setBrush(QColor(0x50, 0x58, 0x64));
        p.drawRect(QRectF(7, y + 1.6, 5, 1));
    }
}

void DrawFolder(QPainter &p) { FolderShape(p); }

void DrawIdCardRoot(QPainter &p)
{
    p.save();
    p.scale(0.85, 0.85);
    CardShape(p, QPointF(2.6, -1.8));
    CardShape(p, QPointF(0, 3.2));
    p.restore();
}

void DrawConnect(QPainter &p)
{
    Monitor(p, NeutralScreen);
    Badge(p, AddGreen, Symbol::Play);
}

void DrawEditConnection(QPainter &p)
{
    Monitor(p, NeutralScreen);
    Pencil(p);
}

void DrawDeleteConnection(QPainter &p)
{
    Monitor(p, NeutralScreen);
    Badge(p, DeleteRed, Symbol::Minus);
}

void DrawWeb(QPainter &p)
{
    p.setPen(OutlinePen(QColor(0x1d, 0x4c, 0x96)));
    p.setBrush(QColor(0x4a, 0x90, 0xd9));
    p.drawEllipse(QPointF(8, 8), 7, 7);
    p.setPen(QPen(Qt::white, 0.9));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 3, 7);
    p.drawLine(QPointF(8, 1), QPointF(8, 15));
    p.drawLine(QPointF(1, 8), QPointF(15, 8));
    p.drawLine(QPointF(2.2, 4.5), QPointF(13.8, 4.5));
    p.drawLine(QPointF(2.2, 11.5), QPointF(13.8, 11.5));
}

void DrawEditFolder(QPainter &p)
{
    FolderShape(p);
    Pencil(p);
}

void DrawDeleteFolder(QPainter &p)
{
    FolderShape(p);
    Badge(p, DeleteRed, Symbol::Minus);
}

void DrawEditIdCard(QPainter &p)
{
    CardShape(p);
    Pencil(p);
}

void DrawDeleteIdCard(QPainter &p)
{
    CardShape(p);
    Badge(p, DeleteRed, Symbol::Minus);
}

void DrawToolbarMenu(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x4a, 0x4a));
    for (qreal y : {2.5, 6.5, 10.5})
        p.drawRoundedRect(QRectF(1, y, 10, 2), 0.8, 0.8);
    p.drawPolygon(QPolygonF({QPointF(11.5, 9), QPointF(15.5, 9), QPointF(13.5, 12)}));
}

void DrawTile(QPainter &p)
{
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) {
            const QRectF r(1 + col * 7.5, 1 + row * 7.5, 6.5, 6.5);
            p.setPen(OutlinePen(QColor(0x30, 0x50, 0x80), 0.8));
            p.setBrush(Qt::white);
            p.drawRect(r);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2f, 0x6f, 0xd0));
            p.drawRect(QRectF(r.x(), r.y(), r.width(), 1.8));
        }
    }
}

void DrawBulkImport(QPainter &p)
{
    DocumentShape(p);
    Badge(p, AddGreen, Symbol::ArrowDown);
}

void DrawPing(QPainter &p)
{
    const QColor color(0x23, 0x8a, 0x2f);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(3, 13), 1.8, 1.8);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (qreal r : {4.5, 8.0, 11.5})
        p.drawArc(QRectF(3 - r, 13 - r, 2 * r, 2 * r), 0, 90 * 16);
}

void DrawSort(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x4a, 0x4a));
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(1, 1.5 + i * 3.6, 3 + i * 2.2, 2));
    p.setPen(QPen(QColor(0x2f, 0x6f, 0xd0), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(13, 1.5), QPointF(13, 14));
    p.drawPolyline(QPolygonF({QPointF(10.5, 11.5), QPointF(13, 14.2), QPointF(15.5, 11.5)}));
}

void DrawSystemRdpClient(QPainter &p)
{
    Monitor(p, NeutralScreen);
    p.setPen(OutlinePen(QColor(0x30, 0x50, 0x80), 0.7));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 4.2, 8, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2f, 0x6f, 0xd0));
    p.drawRect(QRectF(4, 4.2, 8, 1.5));
}

void DrawProgram(QPainter &p)
{
    p.save();
    p.translate(3.2, -0.4);
    p.scale(0.8, 0.8);
    Monitor(p, QColor(0x9c, 0xc8, 0xf5));
    p.restore();
    p.save();
    p.translate(0, 3.6);
    p.scale(0.8, 0.8);
    Monitor(p, QColor(0xae, 0xe2, 0xa4));
    p.restore();
}

QPixmap Render(TDraw draw, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    if (draw) {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        draw(p);
    }
    return pixmap;
}

QIcon Drawn(TDraw draw, std::initializer_list<int> sizes = {16, 32})
{
    QIcon icon;
    for (int size : sizes)
        icon.addPixmap(Render(draw, size));
    return icon;
}

struct TImageDef
{
    QStringList themeNames; // freedesktop names, first found wins
    TDraw draw = nullptr;   // none: a blank image
    bool themed = true;     // false: always drawn
};

TImageDef Definition(int index)
{
    auto names = [](std::initializer_list<const char *> list) {
        QStringList result;
        for (const char *name : list)
            result << QLatin1String(name);
        return result;
    };
    switch (index) {
    case TImageList::Settings:
        return {names({"preferences-system"}), DrawSettings};
    case TImageList::About:
        return {names({"help-about", "dialog-information"}), DrawAbout};
    case TImageList::Backup:
        return {names({"document-save"}), DrawBackup};
    case TImageList::Exit:
        return {names({"application-exit", "system-log-out"}), DrawExit};
    case TImageList::Import:
        return {names({"document-open"}), DrawImport};
    case TImageList::NewConnection:
        return {{}, DrawNewConnection};
    case TImageList::NewFolder:
        return {names({"folder-new"}), DrawNewFolder};
    case TImageList::Restore:
        return {names({"document-revert", "edit-undo"}), DrawRestore};
    case TImageList::IdCard:
        return {{}, DrawIdCard};
    case TImageList::NewUser:
        return {names({"contact-new"}), DrawNewUser};
    case TImageList::ServerRoot:
        return {names({"network-workgroup"}), DrawServerRoot};
    case TImageList::Folder:
        return {names({"folder"}), DrawFolder};
    case TImageList::IdCardRoot:
        return {names({"system-users"}), DrawIdCardRoot};
    case TImageList::ServerOffline:
        return {{}, DrawServerOffline, false};
    case TImageList::SessionOpen:
        return {{}, DrawSessionOpen, false};
    case TImageList::Connect:
        return {{}, DrawConnect};
    case TImageList::EditConnection:
        return {{}, DrawEditConnection};
    case TImageList::DeleteConnection:
        return {{}, DrawDeleteConnection};
    case TImageList::Web:
        return {names({"internet-web-browser", "applications-internet"}), DrawWeb};
    case TImageList::EditFolder:
        return {{}, DrawEditFolder};
    case TImageList::DeleteFolder:
        return {{}, DrawDeleteFolder};
    case TImageList::EditIdCard:
        return {{}, DrawEditIdCard};
    case TImageList::DeleteIdCard:
        return {{}, DrawDeleteIdCard};
    case TImageList::ToolbarMenu:
        return {{}, DrawToolbarMenu};
    case TImageList::Tile:
        return {names({"view-grid"}), DrawTile};
    case TImageList::BulkImport:
        return {{}, DrawBulkImport};
    case TImageList::Ping:
        return {names({"network-transmit-receive"}), DrawPing};
    case TImageList::Sort:
        return {names({"view-sort-ascending"}), DrawSort};
    case TImageList::ServerOnline:
        return {{}, DrawServerOnline, false};
    case TImageList::SystemRdpClient:
        return {names({"preferences-desktop-remote-desktop"}), DrawSystemRdpClient};
    default:
        return {};
    }
}

QIcon MakeIcon(const TImageDef &def)
{
    if (def.themed) {
        for (const QString &name : def.themeNames) {
            if (QIcon::hasThemeIcon(name))
                return QIcon::fromTheme(name);
        }
    }
    return Drawn(def.draw);
}

} // namespace

TImageList::TImageList()
{
    UseFallbackIconTheme();
    for (int i = 0; i < Count; ++i)
        FIcons[i] = MakeIcon(Definition(i));
}

QIcon TImageList::icon(int index) const
{
    if (index < 0 || index >= Count)
        return QIcon();
    return FIcons[index];
}

QIcon TImageList::ProgramIcon() { return Drawn(DrawProgram, {16, 32, 48, 64, 128}); }

void TImageList::UseFallbackIconTheme()
{
    const QString current = QIcon::themeName();
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;

    QStringList paths = QIcon::themeSearchPaths();
    const QStringList standard = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory);
    for (const QString &dir : standard) {
        if (!paths.contains(dir))
            paths << dir;
    }
    QIcon::setThemeSearchPaths(paths);

    const QString theme = QStringLiteral("Tango");
    for (const QString &dir : paths) {
        if (QFileInfo::exists(dir + QLatin1Char('/') + theme + QStringLiteral("/index.theme"))) {
            QIcon::setThemeName(theme);
            return;
        }
    }
}
