#pragma once

#include "uOkCancelForm.h"
#include "uVault.h"

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// The master password's forms: the question for a protected file's password (at the start, a
// restore, an import), and setting, changing or removing it. Typed passwords leave the fields
// for guarded memory and the fields are cleared; nothing of them stays in the form.
class TfrmMasterPassword : public TOkCancelForm
{
    Q_OBJECT

public:
    enum class TMode { Unlock, Set, Change, Remove };

    // Unlock: question names the file and whether the last password was wrong.
    TfrmMasterPassword(QWidget *owner, TMode mode, const TPasswordQuestion &question = {});

    // After OK: the old password (Change, Remove) and the new one (Unlock, Set, Change).
    std::optional<TSecretBytes> takeOldPassword() { return std::exchange(FOld, std::nullopt); }
    std::optional<TSecretBytes> takeNewPassword() { return std::exchange(FNew, std::nullopt); }

    // Refuses an empty password and a repetition that differs, and says so.
    void accept() override;
    void done(int result) override;

private:
    TMode FMode;
    QLabel *lblWarning = nullptr;
    QLineEdit *edtOldPassword = nullptr;
    QLineEdit *edtNewPassword = nullptr;
    QLineEdit *edtRepeatPassword = nullptr;
    QLabel *lblProblem = nullptr;
    std::optional<TSecretBytes> FOld;
    std::optional<TSecretBytes> FNew;
};

// What the settings dialog's master password section works on: whether a password protects the
// database, and the change itself (old: the current password while one is set; new: nullptr to
// remove), which rewrites the file at once and throws with a message for the user when it fails.
struct TMasterPasswordAccess
{
    std::function<bool()> isProtected;
    std::function<void(const TSecretBytes *oldPassword, const TSecretBytes *newPassword)> change;
};

// The question for a protected file's password, modal over owner; nullopt when cancelled.
std::optional<TSecretBytes> AskMasterPassword(QWidget *owner, const TPasswordQuestion &question);

// The text every form about the master password shows: what it protects and what it costs.
QString MasterPasswordWarning();
