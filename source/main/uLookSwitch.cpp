/*
 * Remembers the style that is active at construction, so Apply can bring the platform look back
 * later. Apply installs either that style with its standard palette, or Fusion with
 * LightGrayPalette. Toggle flips FNativeLook and then applies. Construction therefore needs a
 * QApplication whose style is still the platform's own.
 */
#include "uLookSwitch.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

TLookSwitch::TLookSwitch()
    : FNativeStyleName(QApplication::style()->name())
{}

QPalette TLookSwitch::LightGrayPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xF3, 0xF3, 0xF3));
    p.setColor(QPalette::WindowText, QColor(0x44, 0x44, 0x44));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Text, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Button, QColor(0xE8, 0xE8, 0xE8));
    p.setColor(QPalette::ButtonText, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Highlight, QColor(0xC5, 0xDF, 0xF6));
    p.setColor(QPalette::HighlightedText, QColor(0x1E, 0x39, 0x5B));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, QColor(0x44, 0x44, 0x44));
    // setColor above sets every colour group; disabled controls need their own, lighter text.
    const QColor disabledText(0xA0, 0xA0, 0xA0);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0xF3, 0xF3, 0xF3));
    return p;
}

void TLookSwitch::Apply()
{
    if (FNativeLook) {
        QApplication::setStyle(QStyleFactory::create(FNativeStyleName));
        // A selection stays as visible when its list loses the focus (the tree's, above all).
        QPalette p = QApplication::style()->standardPalette();
        for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
            p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
        QApplication::setPalette(p);
    } else {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(LightGrayPalette());
    }
}

void TLookSwitch::Toggle()
{
    // The program starts in the grey look because FNativeLook starts false, so the first Toggle
    // switches to the platform style.
    FNativeLook = !FNativeLook;
    Apply();
}
