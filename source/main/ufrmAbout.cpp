/*
 * Builds the About dialog: a fixed-size sunken panel with the program icon beside a rich-text
 * label, and an OK button below it. The site URL is read once into FSiteUrl. The label links to it
 * only when it is non-empty. Clicks go to lblInfoLinkActivated instead of the label opening links
 * itself, so only a link equal to that stored URL is ever opened.
 */
#include "ufrmAbout.h"

#include "uDeploySettings.h"
#include "uImageList.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Builds the label's HTML in one of two forms. With no site, it shows the plain name and version
// and a site caption with nothing after it. With a site, both the product name and the host link
// to the same href, since %1 appears twice in the template.
QString InfoHtml(const QUrl &site)
{
    const QString product = TfrmAboutBox::tr(
        "<span style=\"font-family:'宋体'; font-size:12pt; font-weight:bold;\">Vorla远程桌面连接</span>"
        "批量管理浏览器");
    const QString version = TfrmAboutBox::tr("Version %1").arg(QLatin1String(kProductVersion));
    if (site.isEmpty())
        return TfrmAboutBox::tr("%1<br>%2<br><br>官网:").arg(product, version);

    // Full encoding followed by HTML escaping keeps quotes and ampersands in the URL from breaking
    // out of the href attribute; the host shown is escaped the same way.
    const QString href = site.toString(QUrl::FullyEncoded).toHtmlEscaped();
    return TfrmAboutBox::tr("<a href=\"%1\">%2</a><br>%3<br><br>官网:<a href=\"%1\">%4</a>")
        .arg(href, product, version, site.host().toHtmlEscaped());
}

} // namespace

TfrmAboutBox::TfrmAboutBox(QWidget *parent)
    : QDialog(parent)
    , FSiteUrl(ProductSiteUrl())
{
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(409, 229);

    auto *pnlMain = new QFrame(this);
    pnlMain->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlMain->setLineWidth(1);
    pnlMain->setMidLineWidth(1);

    auto *imgProgram = new QLabel(pnlMain);
    imgProgram->setObjectName(QStringLiteral("imgProgram"));
    imgProgram->setFixedSize(85, 85);
    imgProgram->setScaledContents(true);
    const QIcon appIcon = QApplication::windowIcon();
    const QIcon icon = appIcon.isNull() ? TImageList::ProgramIcon() : appIcon;
    imgProgram->setPixmap(icon.pixmap(QSize(85, 85)));

    lblInfo = new QLabel(pnlMain);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setTextFormat(Qt::RichText);
    lblInfo->setText(InfoHtml(FSiteUrl));
    lblInfo->setOpenExternalLinks(false);
    lblInfo->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(lblInfo, &QLabel::linkActivated, this, &TfrmAboutBox::lblInfoLinkActivated);

    auto *panelLayout = new QHBoxLayout(pnlMain);
    panelLayout->setContentsMargins(16, 12, 16, 12);
    panelLayout->setSpacing(16);
    panelLayout->addWidget(imgProgram, 0, Qt::AlignCenter);
    panelLayout->addWidget(lblInfo, 1, Qt::AlignVCenter);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(pnlMain, 1);
    layout->addWidget(buttons);

    // Centres the fixed-size geometry on the available area of the parent's screen, or of the
    // primary screen when there is no parent; this is skipped when neither screen exists.
    if (const QScreen *s = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

// The :: prefix calls the free function of the same name, not this static member itself.
QUrl TfrmAboutBox::ProductSiteUrl() { return ::ProductSiteUrl(); }

void TfrmAboutBox::lblInfoLinkActivated(const QString &link)
{
    // Opens only a link that parses equal to the stored site; with no configured site, nothing is
    // ever opened.
    if (!FSiteUrl.isEmpty() && QUrl(link) == FSiteUrl)
        QDesktopServices::openUrl(FSiteUrl);
}
