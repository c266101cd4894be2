#pragma once

#include <QToolButton>

class QTabWidget;

// The page control's tab list: a button in its top right corner, there whatever the number of
// tabs, whose menu lists every tab by its caption (the current one checked) and makes the chosen
// one current. Useful once the tabs no longer fit and the tab bar scrolls.
class TTabListButton : public QToolButton
{
    Q_OBJECT

public:
    explicit TTabListButton(QTabWidget *pages);

private:
    void fillMenu();

    QTabWidget *FPages;
};
