/*
 * Builds web tabs inside a QTabWidget: OpenWebTab or NewWindow makes a TcxCustomTabSheet, and
 * ShowWebForm puts a TfrmWeb into it, whose constructor loads the engine plugin and creates the
 * browser. The form drives the browser from its button bar and hears back through
 * TWebBrowserEvents, updating the buttons, the address field and the tab's caption and hint. The
 * tab and the form share two strings, FDefaultUrl and FCurrentUrl: the form writes FCurrentUrl
 * whenever the user picks an address, and the tab's timer compares the two to decide whether a
 * start page closes itself. A start page keeps its generic caption until WebTabShown reports that
 * the user has switched to it.
 */
#include "ufrmWeb.h"

#include "uDeploySettings.h"
#include "uDisplayText.h"
#include "uWebEngine.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

constexpr int kCaptionLength = 15;

// Builds one bar button with the theme icon when the desktop has one, else the style's standard
// pixmap. The hint doubles as tooltip and accessible name, and each button is 25 px high, with its
// width given per call (24 to 42 px).
QToolButton *barButton(QWidget *bar, const char *name, const QString &theme, QStyle::StandardPixmap fallback,
                       const QString &hint, int width)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon::fromTheme(theme, bar->style()->standardIcon(fallback)));
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setAutoRaise(true);
    button->setFixedSize(width, 25);
    return button;
}

} // namespace

// Walks the title by characters rather than UTF-16 units, so the cut point end is a unit index
// that may exceed 15.
QString WebTabCaption(const QString &title)
{
    // Counted in characters, so that a character outside the BMP is never cut in half.
    int end = 0;
    // Each pass steps over one character: two units for a well-formed surrogate pair, one
    // otherwise, so a lone surrogate counts as a character of its own. Example: an emoji followed
    // by 20 letters stops after 15 passes at end = 16, keeping the emoji and 14 letters.
    for (int count = 0; end < title.size() && count < kCaptionLength; ++count)
        end += title.at(end).isHighSurrogate() && end + 1 < title.size() && title.at(end + 1).isLowSurrogate() ? 2 : 1;
    const QString caption = title.left(end);
    // An empty title gives end 0 and so the fallback caption; a title of spaces is not empty and
    // is kept as it is.
    return caption.isEmpty() ? QStringLiteral("about:blank") : caption;
}

// ---------------------------------------------------------------- the tab

int TcxCustomTabSheet::LifetimeMs() { return DeployNumberValue(DeployNumber::StartPageLifetimeMs()); }

// The timer is a child of the tab, and its interval is fixed when the tab is made; OpenWebTab
// starts it for start pages only.
TcxCustomTabSheet::TcxCustomTabSheet(QTabWidget *pageControl, const QString &caption, const QIcon &icon)
    : FCustomTimer(new QTimer(this))
    , FPageControl(pageControl)
{
    setObjectName(QStringLiteral("webPage"));
    // A margin-free layout that ShowWebForm fills with the form, which webForm later finds among
    // the direct children.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FCustomTimer->setObjectName(QStringLiteral("FCustomTimer"));
    FCustomTimer->setInterval(LifetimeMs());
    connect(FCustomTimer, &QTimer::timeout, this, &TcxCustomTabSheet::CustomTimerTimer);
    // addTab appends, so the tab lands last; making it current is left to the callers.
    pageControl->addTab(this, icon, caption);
}

TcxCustomTabSheet::~TcxCustomTabSheet() { FCustomTimer->stop(); }

// Once the tab has left the page control, indexOf gives -1, for which QTabWidget returns an empty
// text; hint behaves the same way.
QString TcxCustomTabSheet::caption() const { return FPageControl->tabText(FPageControl->indexOf(this)); }

void TcxCustomTabSheet::setCaption(const QString &caption)
{
    // The -1 guard skips a tab that is no longer in the page control, as after CustomTimerTimer
    // has removed it.
    if (const int index = FPageControl->indexOf(this); index != -1)
        FPageControl->setTabText(index, caption);
}

QString TcxCustomTabSheet::hint() const { return FPageControl->tabToolTip(FPageControl->indexOf(this)); }

void TcxCustomTabSheet::setHint(const QString &hint)
{
    if (const int index = FPageControl->indexOf(this); index != -1)
        FPageControl->setTabToolTip(index, hint);
}

// The form is made with the tab as its parent, so a direct-child search finds it; it is nullptr
// when the form's constructor threw.
TfrmWeb *TcxCustomTabSheet::webForm() const { return findChild<TfrmWeb *>(QString(), Qt::FindDirectChildrenOnly); }

void TcxCustomTabSheet::CustomTimerTimer()
{
    // Stopping first makes the timer fire once per start: a start page is judged a single time, at
    // the end of its lifetime.
    FCustomTimer->stop();
    // A start page that the user has browsed away from is theirs now.
    if (FCurrentUrl != FDefaultUrl)
        return;
    // removeTab only detaches the page from the page control; deleteLater frees the tab, its form
    // and this timer once this slot has returned.
    if (const int index = FPageControl->indexOf(this); index != -1)
        FPageControl->removeTab(index);
    deleteLater();
}

// ---------------------------------------------------------------- the form

TfrmWeb::TfrmWeb(TcxCustomTabSheet *tab)
    : QWidget(tab)
    , FTab(tab)
{
    setObjectName(QStringLiteral("frmWeb"));
    resize(826, 610);

    pnl3 = new QFrame(this);
    pnl3->setObjectName(QStringLiteral("pnl3"));
    pnl3->setFixedHeight(33);
    auto *bar = new QHBoxLayout(pnl3);
    bar->setContentsMargins(0, 4, 4, 4);
    bar->setSpacing(0);
    btnBack = barButton(pnl3, "btnBack", QStringLiteral("go-previous"), QStyle::SP_ArrowBack, tr("后退"), 25);
    btnForward = barButton(pnl3, "btnForward", QStringLiteral("go-next"), QStyle::SP_ArrowForward, tr("前进"), 25);
    btnRefresh =
        barButton(pnl3, "btnRefresh", QStringLiteral("view-refresh"), QStyle::SP_BrowserReload, tr("刷新"), 24);
    btnStop = barButton(pnl3, "btnStop", QStringLiteral("process-stop"), QStyle::SP_BrowserStop, tr("停止"), 25);
    edtWeb = new QLineEdit(pnl3);
    edtWeb->setObjectName(QStringLiteral("edtWeb"));
    edtWeb->setAccessibleName(tr("网址"));
    edtWeb->setMinimumWidth(120);
    btnBrowse = barButton(pnl3, "btnBrowse", QStringLiteral("go-jump"), QStyle::SP_DialogOkButton, tr("转到"), 42);
    for (QToolButton *button : {btnBack, btnForward, btnRefresh, btnStop})
        bar->addWidget(button);
    bar->addSpacing(2);
    bar->addWidget(edtWeb, 1);
    bar->addWidget(btnBrowse);
    // Back and forward stay off until the browser reports through CommandStateChange that there is
    // history to go to.
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);

    // FormCreate
    wbMain = WebEngine::Instance().createBrowser(this);
    // The line above loads the engine plugin on first use and throws when it cannot; the bar's
    // widgets, already children of this form, are freed by the base destructor as the exception
    // leaves.
    wbMain->widget()->setObjectName(QStringLiteral("wbMain"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnl3);
    layout->addWidget(wbMain->widget(), 1);
    // Events are wired before the first navigation so that the form hears from it; from here until
    // the destructor the browser calls back into this form.
    wbMain->setEvents(this);
    // Page dialogs and script messages are dropped from the very first load on.
    wbMain->setSilent(true);
    // LocationChange ignores about:blank, so the address ShowWebForm writes into the field
    // afterwards survives this load.
    wbMain->Navigate(QStringLiteral("about:blank"));
    wbMain->widget()->raise();

    // Only a click, or Enter routed to the click below, records the typed text as the user's own
    // address. FormShow calls btnBrowseClick directly, so a start page's own load leaves
    // FCurrentUrl equal to FDefaultUrl, and the tab can still close itself.
    connect(btnBrowse, &QToolButton::clicked, this, [this] {
        btnBrowseClick();
        FTab->FCurrentUrl = edtWeb->text(); // the user's own choice of address
    });
    connect(edtWeb, &QLineEdit::returnPressed, btnBrowse, &QToolButton::click);
    connect(btnBack, &QToolButton::clicked, this, &TfrmWeb::btnBackClick);
    connect(btnForward, &QToolButton::clicked, this, &TfrmWeb::btnForwardClick);
    connect(btnRefresh, &QToolButton::clicked, this, &TfrmWeb::btnRefreshClick);
    connect(btnStop, &QToolButton::clicked, this, &TfrmWeb::btnStopClick);
}

TfrmWeb::~TfrmWeb()
{
    // The browser, a child, outlives this body: it must not call back into a form half gone.
    wbMain->setEvents(nullptr);
}

void TfrmWeb::FormShow()
{
    // ShowWebForm calls this after filling the address field, so a start page loads the address
    // OpenWebTab was given.
    if (FAutoOpen)
        btnBrowseClick();
}

void TfrmWeb::TabShown()
{
    // Clearing the flag lets TitleChange update the caption from now on. The title is fetched at
    // once because titles reported while the flag was set were dropped, so a start page shows "A
    // New Tab" until the user looks at it.
    FAutoOpen = false;
    showTitle(wbMain->LocationName());
}

void TfrmWeb::btnBrowseClick()
{
    edtWeb->setModified(false); // typed and sent: the page's own address may replace it
    wbMain->widget()->raise();
    wbMain->Navigate(edtWeb->text());
}

void TfrmWeb::btnBackClick() { wbMain->GoBack(); }
void TfrmWeb::btnForwardClick() { wbMain->GoForward(); }
void TfrmWeb::btnRefreshClick() { wbMain->Refresh(); }
void TfrmWeb::btnStopClick() { wbMain->Stop(); }

void TfrmWeb::showTitle(const QString &title)
{
    // The hint carries the whole title, formatted by DisplayText; the caption carries only its
    // first 15 characters.
    FTab->setHint(DisplayText::Hint(title));
    FTab->setCaption(WebTabCaption(title));
}

void TfrmWeb::CommandStateChange(int command, bool enable)
{
    if (command == NavigateForward)
        btnForward->setEnabled(enable);
    else if (command == NavigateBack)
        btnBack->setEnabled(enable);
}

void TfrmWeb::TitleChange(const QString &title)
{
    if (!FAutoOpen)
        showTitle(title);
}

TWebBrowser *TfrmWeb::NewWindow()
{
    QTabWidget *pageControl = FTab->pageControl();
    // "A new TAB" for a page's own new window, "A New Tab" for one the user or the start opens: both
    // as they are meant, different on purpose.
    auto *tab = new TcxCustomTabSheet(pageControl, QStringLiteral("A new TAB"),
                                      pageControl->tabIcon(pageControl->indexOf(FTab)));
    // The new tab takes this tab's icon and becomes current; unlike OpenWebTab it gets no default
    // address, and its timer is not started here.
    pageControl->setCurrentWidget(tab);
    // With no address and no auto-open, the form sits at about:blank while the engine loads the
    // requested page into the browser returned here. If the form could not be made, nullptr
    // refuses the window and the new tab stays, empty.
    TfrmWeb *form = ShowWebForm(tab, false, QString());
    return form ? form->wbMain : nullptr;
}

// This string is what CustomTimerTimer compares with FDefaultUrl.
void TfrmWeb::UserNavigated(const QUrl &url) { FTab->FCurrentUrl = url.toString(); }

void TfrmWeb::LocationChange(const QUrl &url)
{
    // The blank page a form starts with leaves the field to the user, and so does an address
    // the user is typing.
    if (url.isEmpty() || url == QUrl(QStringLiteral("about:blank")))
        return;
    // Both checks are needed: focus alone would also block updates when the user has only clicked
    // into the field, and the modified flag alone would also hold after the user has left the
    // field.
    if (edtWeb->hasFocus() && edtWeb->isModified())
        return;
    // setText also clears the modified flag, so the next address change is shown again.
    edtWeb->setText(url.toString());
}

// ---------------------------------------------------------------- opening

TfrmWeb *ShowWebForm(TcxCustomTabSheet *tab, bool autoOpen, const QString &address)
{
    try {
        // If the constructor throws, the new expression frees the memory and nothing is added to
        // the tab.
        auto *form = new TfrmWeb(tab);
        // Set before FormShow reads it.
        form->FAutoOpen = autoOpen;
        // Added to the tab's own layout so that the form fills the tab.
        tab->layout()->addWidget(form);
        // The address goes into the field before FormShow, which navigates to that text for a
        // start page; in any other form it is only pre-filled.
        form->edtWeb->setText(address);
        form->show();
        form->FormShow();
        return form;
    } catch (const std::exception &e) {
        // The form is not made (its constructor threw): the tab stays, empty.
        qWarning("Vorla: web page not shown: %s", e.what());
        // Callers treat nullptr as no form: NewWindow refuses the window and OpenWebTab skips the
        // focus.
        return nullptr;
    }
}

TcxCustomTabSheet *OpenWebTab(QTabWidget *pageControl, const QIcon &icon, const QString &address, bool autoOpen)
{
    auto *tab = new TcxCustomTabSheet(pageControl, QStringLiteral("A New Tab"), icon);
    // Both start out equal, so a start page closes when its timer fires unless UserNavigated or
    // the go button has changed FCurrentUrl; this holds even when the form below cannot be made.
    tab->FDefaultUrl = address;
    tab->FCurrentUrl = address;
    // Started before the form is made, so the lifetime counts from the tab's opening.
    if (autoOpen)
        tab->FCustomTimer->start();
    pageControl->setCurrentWidget(tab);
    TfrmWeb *form = ShowWebForm(tab, autoOpen, address);
    if (form && !autoOpen)
        form->edtWeb->setFocus(); // ready for the user's address
    return tab;
}

void WebTabShown(QWidget *page)
{
    // Pages that are not web tabs, and web tabs whose form failed, are ignored.
    if (auto *tab = qobject_cast<TcxCustomTabSheet *>(page)) {
        if (TfrmWeb *form = tab->webForm())
            form->TabShown();
    }
}
