#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;

// The About box: program icon, product name, version and the product web site.
class TfrmAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAboutBox(QWidget *parent = nullptr);

    // https://<host>/ for the configured product site host, or an empty URL when no site is
    // configured or the setting is not a plain host name.
    static QUrl ProductSiteUrl();

private:
    void lblInfoLinkActivated(const QString &link);

    QUrl FSiteUrl;
    QLabel *lblInfo = nullptr;
};
