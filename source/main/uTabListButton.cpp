#include "uTabListButton.h"

#include <QMenu>
#include <QPointer>
#include <QTabWidget>

TTabListButton::TTabListButton(QTabWidget *pages)
    : QToolButton(pages)
    , FPages(pages)
{
    setObjectName(QStringLiteral("tabListButton"));
    setToolTip(tr("所有标签页"));
    setAutoRaise(true);
    setArrowType(Qt::DownArrow);
    setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tabListMenu"));
    setMenu(menu);
    // Filled when it opens, so it always shows the tabs as they are.
    connect(menu, &QMenu::aboutToShow, this, &TTabListButton::fillMenu);
    pages->setCornerWidget(this, Qt::TopRightCorner);
    show();
}

void TTabListButton::fillMenu()
{
    QMenu *list = menu();
    list->clear();
    for (int i = 0; i < FPages->count(); ++i) {
        QString caption = FPages->tabText(i);
        // A caption is the user's text: an ampersand in it is no shortcut mark.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *action = list->addAction(FPages->tabIcon(i), caption);
        action->setCheckable(true);
        action->setChecked(i == FPages->currentIndex());
        QPointer<QWidget> page = FPages->widget(i);
        // The page, not the index: the tabs may change while the menu is open.
        connect(action, &QAction::triggered, this, [this, page] {
            if (page && FPages->indexOf(page) != -1)
                FPages->setCurrentWidget(page);
        });
    }
}
