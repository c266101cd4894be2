#pragma once

#include "TJsonNode.h"
#include "uFormMode.h"
#include "uFormParts.h"
#include "uOkCancelForm.h"

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

// The server item editor: a new server or an existing one. It reads the item once, when
// created, and keeps no reference to it: the widgets hold the edit, and nothing reaches the
// item until SaveTo, which ShowEditForm calls only after OK.
class TfrmEdit : public TOkCancelForm
{
    Q_OBJECT

public:
    // In edit mode the widgets are filled from item; in new mode item is not read.
    TfrmEdit(QWidget *owner, const TJsonNode &item, TFormMode mode);

    // Writes the widgets into item: members present are overwritten in place, missing ones
    // appended; no other member is touched. New mode gives the item a fresh key.
    void SaveTo(TJsonNode &item) const;

    // Refuses to close while the server address is blank, the port is not 1 to 65535, or a side
    // of the size is not 0 or 200 to 8192 (SizeChecks); says what is wrong.
    void accept() override;

private:
    QWidget *CreateGeneralPage();
    QWidget *CreateDisplayPage();
    QWidget *CreateLocalResourcePage();
    QWidget *CreatePingPage();
    void FillLists();
    void LoadFrom(const TJsonNode &item);

    void cbbSizeChange(int index);
    void chkFullScrClick(bool checked);

    TFormMode FMode;
    // Port and size are written back only when the user changed their fields or the item had
    // none: a stored value out of range (sessions use 3389 for such a port, and bring a size into
    // 200 to 8192) is not clamped by the field.
    std::unique_ptr<TKeptNumber> FPort;
    std::unique_ptr<TKeptNumber> FWidth;
    std::unique_ptr<TKeptNumber> FHeight;
    std::unique_ptr<TFitWindowChoice> FFitWindow;
    // A stored password that could not be decoded, kept unless the user types a new one.
    std::optional<QString> FUndecodablePassword;

    QTabWidget *pgcntrl1 = nullptr;
    QLineEdit *edtTitle = nullptr;
    QLineEdit *edtDesc = nullptr;
    QLineEdit *edtSvr = nullptr;
    QLineEdit *edtUser = nullptr;
    QLineEdit *edtDomain = nullptr;
    QLineEdit *edtPwd = nullptr;
    QSpinBox *spnPort = nullptr;
    QComboBox *cbbSize = nullptr;
    QSpinBox *spnWidth = nullptr;
    QSpinBox *spnHeight = nullptr;
    QCheckBox *chkFullScr = nullptr;
    QComboBox *cbbColors = nullptr;
    QCheckBox *chkDiskDevices = nullptr;
    QCheckBox *chkPrinters = nullptr;
    QCheckBox *chkSerialPorts = nullptr;
    QCheckBox *chkSmartCards = nullptr;
    QCheckBox *chkDynamicDrives = nullptr;
    QLineEdit *edtEmail = nullptr;
    QLineEdit *edtTimeOut = nullptr;
};

// Shows the editor modally over owner. True when the user confirmed and item was written;
// false leaves item exactly as it was.
bool ShowEditForm(QWidget *owner, TJsonNode &item, TFormMode mode);
