#pragma once

#include <QToolButton>

class QTabWidget;

// The page control's tab list: a button in the top right corner of its tab row, there whether or
// not the tabs fit, whose menu lists every tab by its caption (the current one checked) and makes
// the chosen one current. Without tabs there is no tab row, and no button.
class TTabListButton : public QToolButton
{
    Q_OBJECT

public:
    explicit TTabListButton(QTabWidget *pages);

private:
    void fillMenu();

    QTabWidget *FPages;
};
