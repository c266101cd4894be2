#pragma once

#include "uRdpTypes.h"

#include <QDialog>

class QCheckBox;

// Asks the user about a server certificate that could not be verified: host, fingerprint,
// subject and issuer, and whether to remember it. A certificate that changed since it was
// remembered comes with a strong warning, and refusing is the default.
class TRdpCertificateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TRdpCertificateDialog(const TRdpCertificateQuestion &question, QWidget *parent = nullptr);

    // Reject unless the user chose to connect; after exec().
    TRdpCertificateAnswer answer() const;

private:
    QCheckBox *FRemember = nullptr;
};
