/*
 * Runs one non-blocking fetch of the control file and reports its outcome. Start sends a GET that
 * bypasses the cache and starts an overall deadline. The announced length, the buffered bytes and
 * the deadline can each call stop, which records a cause and aborts the reply. The reply's
 * finished signal leads to onFinished, which releases the reply, decides failure, parses the file,
 * compares versions, and emits newerVersion and then finished. A non-null FReply marks a running
 * check. Steps and causes are appended to the log file.
 */
#include "uUpdateCheck.h"

#include "uAppDir.h"
#include "uDeploySettings.h"
#include "uMsgTools.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

const QString kLogFile = QStringLiteral("WUPDATE.LOG");

} // namespace

TUpdateCheck::TUpdateCheck(QObject *parent)
    : QObject(parent)
    , openExternalUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
    , FNetwork(new QNetworkAccessManager(this))
    , FDeadline(new QTimer(this))
{
    // The deadline's interval is timeoutMs times DeadlineTimeouts: with the default 5000 ms it
    // fires once after 20000 ms, and the log says "within 20 s".
    FDeadline->setSingleShot(true);
    connect(FDeadline, &QTimer::timeout, this,
            [this] { stop(QStringLiteral("no complete answer within %1 s").arg(FDeadline->interval() / 1000.0)); });
}

TUpdateCheck::~TUpdateCheck()
{
    // Disconnecting before abort means the abort's immediate finish does not run onFinished while
    // the object is being destroyed.
    if (FReply) {
        // Not finished: nothing more is said about it.
        FReply->disconnect(this);
        FReply->abort();
    }
}

void TUpdateCheck::OfferToUser(const QString &version, const QUrl &page)
{
    // Only http and https pages get here; opening one is the user's choice, and nothing is
    // downloaded or run by the program itself.
    if (TMsgTools::Confirm(tr("有新版本 %1 可以使用（当前版本 %2）。\n要打开获取新版本的页面 %3 吗？")
                               .arg(version, QLatin1String(kProductVersion), page.toString()))
        && !openExternalUrl(page))
        TMsgTools::ShowNotice(tr("无法打开浏览器。请复制下面的地址，在浏览器中打开：\n%1").arg(page.toString()));
}

QUrl TUpdateCheck::ControlFileUrl(const QUrl &site)
{
    // A relative path resolved by QUrl::resolved: it is appended to a site path ending in a slash,
    // and otherwise replaces its last segment.
    return site.resolved(QUrl(QStringLiteral("files/updates/update.inf")));
}

void TUpdateCheck::Start(const QUrl &site, const QString &currentVersion, int timeoutMs)
{
    // FSite stays set after the check ends, so an object checks only once, unless the site given
    // was empty.
    if (FReply || !FSite.isEmpty())
        return;
    FSite = site;
    FCurrentVersion = currentVersion;
    const QUrl control = ControlFileUrl(site);
    log(QStringLiteral("checking %1 (this version %2)").arg(control.toString(), currentVersion));

    FTimeoutMs = timeoutMs;
    QNetworkRequest request(control);
    // The transfer time-out ends a silent transfer, and FDeadline caps an answer that keeps
    // trickling in.
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    FReply = FNetwork->get(request);
    // The network layer stops reading once this much waits, however long this thread is busy
    // (a large tree loading): no more than the limit ever comes in.
    FReply->setReadBufferSize(MaxControlFileBytes + 1);
    connect(FReply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
        // Rejects from the header before any body arrives; a missing header leaves the readyRead
        // guard in charge.
        if (length.isValid() && length.toLongLong() > MaxControlFileBytes)
            stop(QStringLiteral("the answer announces %1 bytes, more than %2")
                     .arg(length.toLongLong())
                     .arg(MaxControlFileBytes));
    });
    connect(FReply, &QNetworkReply::readyRead, this, [this] {
        if (FReply->bytesAvailable() > MaxControlFileBytes)
            stop(QStringLiteral("the answer is larger than %1 bytes").arg(MaxControlFileBytes));
    });
    connect(FReply, &QNetworkReply::finished, this, &TUpdateCheck::onFinished);
    FDeadline->start(timeoutMs * DeadlineTimeouts);
}

void TUpdateCheck::stop(const QString &cause)
{
    if (!FReply)
        return;
    FStopCause = cause;
    FReply->abort(); // finishes the reply at once
}

void TUpdateCheck::onFinished()
{
    // The reply is detached first, so neither the guards nor the deadline can reach it again;
    // deleteLater keeps it readable until control returns to the event loop.
    QNetworkReply *reply = FReply;
    FReply = nullptr;
    FDeadline->stop();
    reply->disconnect(this);
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        QString cause = FStopCause;
        // A cause from stop wins; otherwise a cancel or time-out is logged as silence, e.g. 5000
        // ms gives "nothing received for 5 s".
        if (cause.isEmpty()) {
            const bool silent = reply->error() == QNetworkReply::OperationCanceledError
                                || reply->error() == QNetworkReply::TimeoutError;
            cause =
                silent ? QStringLiteral("nothing received for %1 s").arg(FTimeoutMs / 1000.0) : reply->errorString();
        }
        log(QStringLiteral("failed: %1").arg(cause));
        Q_EMIT finished(false);
        return;
    }
    // Reading one byte past the limit tells an oversized answer apart from one of exactly
    // MaxControlFileBytes.
    const QByteArray text = reply->read(MaxControlFileBytes + 1);
    if (text.size() > MaxControlFileBytes) {
        log(QStringLiteral("failed: the control file is larger than %1 bytes").arg(MaxControlFileBytes));
        Q_EMIT finished(false);
        return;
    }
    QString error;
    const std::optional<TUpdateControl> control = ParseUpdateControl(text, FSite, &error);
    if (!control) {
        log(QStringLiteral("failed: %1").arg(error));
        Q_EMIT finished(false);
        return;
    }
    const std::optional<int> order = CompareVersions(control->Version, FCurrentVersion);
    // Only a strictly newer version is announced; an equal, older or uncomparable one (no value)
    // counts as up to date.
    if (order && *order > 0) {
        log(QStringLiteral("newer version %1 at %2").arg(control->Version, control->Page.toString()));
        Q_EMIT newerVersion(control->Version, control->Page);
    } else {
        log(QStringLiteral("up to date (newest version %1)").arg(control->Version));
    }
    Q_EMIT finished(true);
}

void TUpdateCheck::log(const QString &line) const
{
    // The file is opened anew for each line, so nothing stays open between entries.
    QFile file(AppFile(kLogFile));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return; // the log is a help, never a reason to stop
    file.write(
        (QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8());
}
