#pragma once

#include <QPalette>
#include <QString>

// The two looks of the program, switched with F5: a light grey look (Fusion with a palette of
// its own) that the program starts with, and the platform's own style. Both grey out disabled
// controls.
class TLookSwitch
{
public:
    TLookSwitch();

    bool nativeLook() const { return FNativeLook; }
    void Apply();
    void Toggle();

    static QPalette LightGrayPalette();

private:
    bool FNativeLook = false;
    QString FNativeStyleName;
};
