#pragma once

#include "uFormParts.h"
#include "ufrmMasterPassword.h"
#include "uLocalDrives.h"
#include "uOkCancelForm.h"

#include <QList>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TJsonNode;

// The global settings: the PublicParam block of the document, which every session opened
// afterwards applies, the choice to save the database enciphered, and the online check's mail
// settings. Like the other forms it reads the block once and writes it back only on OK. The
// master password section beside the encryption switch acts at once, through masterPassword
// (no section without it).
class TfrmParam : public TOkCancelForm
{
    Q_OBJECT

public:
    // drives fills the drive list: item i stands for drive i of a session, which is what the
    // positions stored in diskdrives refer to.
    TfrmParam(QWidget *owner, const QList<TLocalDrive> &drives, const TMasterPasswordAccess *masterPassword = nullptr);

    // Shows the block's values; a missing member shows its default.
    void LoadFrom(const TJsonNode &publicParam);
    // Writes every member the form shows, in a fixed order: members present are overwritten in
    // place, missing ones appended; other members of the block stay as they are.
    void SaveTo(TJsonNode &publicParam) const;

    // Refuses to close while a number is outside its range, and says the range: width and
    // height 0 or 200 to 8192 (SizeChecks), the check interval kMinIntervalMinutes to
    // kMaxIntervalMinutes, the retry count kMinRetryTimes to kMaxRetryTimes. Text in the last two
    // that is no number still saves the default.
    void accept() override;

private:
    QWidget *CreateConnectionPage();
    QWidget *CreateDevicePage(const QList<TLocalDrive> &drives);
    QWidget *CreateEncryptionPage();
    QWidget *CreatePingPage();
    QWidget *CreateSoundPage();
    QString CheckedDrives() const;

    void showMasterPasswordState();
    void changeMasterPassword(TfrmMasterPassword::TMode mode);

    void cbbSizeChange(int index);
    void chkFullScrClick(bool checked);

    QTabWidget *pgcntrl1 = nullptr;
    QCheckBox *chkAdmin = nullptr;
    QCheckBox *chkServerConsol = nullptr;
    QCheckBox *chkClipboard = nullptr;
    QComboBox *cbbSize = nullptr;
    std::unique_ptr<TFitWindowChoice> FFitWindow;
    QSpinBox *spnWidth = nullptr;
    QSpinBox *spnHeight = nullptr;
    QCheckBox *chkFullScr = nullptr;
    QRadioButton *rbFrame = nullptr;
    QRadioButton *rbNoFrame = nullptr;
    QCheckBox *chkPrinters = nullptr;
    QCheckBox *chkSerialPorts = nullptr;
    QCheckBox *chkDiskDevices = nullptr;
    QCheckBox *chkSmartCards = nullptr;
    QListWidget *chkDrives = nullptr;
    QCheckBox *chkEncryption = nullptr;
    const TMasterPasswordAccess *FMasterPassword = nullptr;
    QLabel *lblMasterPassword = nullptr;
    QPushButton *btnSetMasterPassword = nullptr;
    QPushButton *btnChangeMasterPassword = nullptr;
    QPushButton *btnRemoveMasterPassword = nullptr;
    QLineEdit *edtEmail = nullptr;
    QLineEdit *edtIntervalTime = nullptr;
    QLineEdit *edtRetryTimes = nullptr;
    QComboBox *cbbProbeMethod = nullptr;
    int FLoadedProbeMethod = 0; // what the block meant: OK writes the key only when the choice differs
    QButtonGroup *rgAudio = nullptr;
    QButtonGroup *rgwallpaper = nullptr;
};

// Shows the global settings modally over owner, filled from publicParam. True when the user
// confirmed with OK and the block was rewritten; false leaves it exactly as it was.
// masterPassword: the master password section's access to the database (none without it).
bool ShowParamForm(QWidget *owner, TJsonNode &publicParam, const QList<TLocalDrive> &drives = LocalDrives(),
                   const TMasterPasswordAccess *masterPassword = nullptr);
