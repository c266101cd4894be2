#pragma once

#include "uRdpTypes.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLineEdit;

// Asks for the user name, domain and password of a session that has none, or whose last logon
// the server refused. Names the server by its caption and address; "remember" is not ticked.
// The focus starts in the password field when a user name is known, else in the user name.
class TRdpCredentialDialog : public QDialog
{
    Q_OBJECT

public:
    TRdpCredentialDialog(const TRdpCredentialQuestion &question, const QString &serverCaption,
                         QWidget *parent = nullptr);

    // What was typed, after exec() returned Accepted; no value otherwise.
    std::optional<TRdpCredentials> credentials() const;

private:
    QLineEdit *FUserName = nullptr;
    QLineEdit *FDomain = nullptr;
    QLineEdit *FPassword = nullptr;
    QCheckBox *FRemember = nullptr;
};
