#pragma once

#include "uRdpTypes.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;

// Asks the user about a server certificate that could not be verified: why not, host,
// fingerprint, subject and issuer, and whether to remember it (not ticked: remembering is a
// choice of its own). A certificate that changed since it was remembered comes with a strong
// warning, and refusing is the default.
class TRdpCertificateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TRdpCertificateDialog(const TRdpCertificateQuestion &question, QWidget *parent = nullptr);

    // Reject unless the user chose to connect; after exec().
    TRdpCertificateAnswer answer() const;

    // Why the certificate could not be verified, one sentence each. FreeRDP tells a name that
    // does not match; a certificate that names itself as issuer is self-signed; otherwise the
    // chain failed: an issuer this machine does not trust, or a certificate out of its dates.
    static QStringList Problems(const TRdpCertificateQuestion &question);

private:
    QCheckBox *FRemember = nullptr;
};
