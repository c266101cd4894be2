/*
 * A window that lists a folder's servers and checks them on a timer. CheckAll gives each row to a
 * thread pool job. The job probes through CheckServer, pushes a TPingRecord into a queue and posts
 * a custom event, so the GUI thread pops the record and either sets the row's status or sends an
 * alert. FStopPing and FCanClose end this flow on close, and the pool is drained before the queues
 * are freed. ShowPingForm builds the window, fills it and shows it.
 */
#include "ufrmPing.h"

#include "TJsonNode.h"
#include "uDocument.h"
#include "uIcmpPing.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <sys/resource.h>

namespace {

enum TColumn { ColKey, ColServer, ColUser, ColStatus, ColDescription, ColTimeOut, ColEMail, ColumnCount };

const QString kOnline = QStringLiteral("Online");
const QString kOffline = QStringLiteral("Offline");

// Registered types don't collide with other events, so event() can tell results from alerts
// without any payload.
const QEvent::Type kPingResultEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kPingAlertEvent = QEvent::Type(QEvent::registerEventType());

// Workers wait on probes, not on the processor: as many as there are rows (a check of a
// thousand silent servers then takes one attempt series, not one per core), bounded by the
// sockets this process may open, since each probe holds one.
int workerLimit(int rows)
{
    // Example: a soft limit of 1024 gives 512. Then 3000 rows run 512 workers, 5 rows run 5 and 0
    // rows run 1. A limit below 32 still allows 16, and 1024 is assumed when getrlimit fails.
    rlimit files{};
    const rlim_t openFiles = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    const int bySockets = int(std::min<rlim_t>(openFiles / 2, 2048));
    return std::clamp(rows, 1, std::max(16, bySockets));
}

// Colours every cell by its row's status and selection.
class TStatusDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Read before the selected flag is cleared below, so the selection colours still apply.
        const bool selected = option->state & QStyle::State_Selected;
        // The status comes from the row's Status column, so every cell of a row takes that row's
        // colours.
        const auto [text, background] =
            TfrmPing::CellColors(index.siblingAtColumn(ColStatus).data().toString(), selected);
        // The colours replace the style's selection look, so the row draws as one.
        option->state &= ~QStyle::State_Selected;
        option->palette.setColor(QPalette::Text, text);
        // Online and unset rows return an invalid colour, which keeps the default background.
        if (background.isValid())
            option->backgroundBrush = background;
    }
};

} // namespace

TfrmPing::TfrmPing(QWidget *owner)
    : QWidget(owner, Qt::Window)
    , FPing(std::make_unique<TPing>())
    , FAttemptTimeoutMs(CheckAttemptTimeoutMs())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmPing"));
    setWindowTitle(QStringLiteral("检查服务器是否在线"));
    resize(748, 393);
    FQueueData.SetName(QStringLiteral("PingResults"));
    FQueueDataMail.SetName(QStringLiteral("PingAlerts"));
    // The pool may hold up to 2048 threads (see workerLimit), so each gets a small stack.
    FPool.setStackSize(256 * 1024);

    lstSvr = new QTreeWidget(this);
    lstSvr->setObjectName(QStringLiteral("lstSvr"));
    lstSvr->setColumnCount(ColumnCount);
    lstSvr->setHeaderLabels({QString(), QStringLiteral("Server"), QStringLiteral("User"), QStringLiteral("Status"),
                             QStringLiteral("Description"), QString(), QString()});
    // The hidden columns carry the key, timeout and mail address that the jobs and actions read
    // back.
    for (const int hidden : {ColKey, ColTimeOut, ColEMail})
        lstSvr->setColumnHidden(hidden, true);
    lstSvr->setRootIsDecorated(false);
    lstSvr->setItemsExpandable(false);
    lstSvr->setUniformRowHeights(true);
    lstSvr->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstSvr->setSelectionMode(QAbstractItemView::SingleSelection);
    lstSvr->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstSvr->header()->setSectionResizeMode(QHeaderView::Stretch);
    lstSvr->setItemDelegate(new TStatusDelegate(lstSvr));
    lstSvr->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lstSvr);

    actRefresh = new QAction(QStringLiteral("&Refresh"), this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actRefresh->setShortcut(Qt::Key_F5);
    actConnect = new QAction(QStringLiteral("&Connect"), this);
    actConnect->setObjectName(QStringLiteral("actConnect"));
    actConnect->setShortcut(Qt::Key_F3);
    // WindowShortcut lets F5 and F3 work anywhere in this window, not only in the tree.
    for (QAction *action : {actRefresh, actConnect}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(actRefresh, &QAction::triggered, this, &TfrmPing::actRefreshExecute);
    connect(actConnect, &QAction::triggered, this, &TfrmPing::actConnectExecute);
    pmLv = new QMenu(lstSvr);
    pmLv->setObjectName(QStringLiteral("pmLv"));
    pmLv->addAction(actConnect);
    pmLv->addSeparator();
    pmLv->addAction(actRefresh);
    connect(lstSvr, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmLv->popup(lstSvr->viewport()->mapToGlobal(pos)); });

    FSchedule = new QTimer(this);
    FSchedule->setObjectName(QStringLiteral("tmrCheck"));
    connect(FSchedule, &QTimer::timeout, this, [this] {
        // The first run comes after a second; the interval applies from then on.
        FSchedule->setInterval(FInterval * 60 * 1000);
        CheckAll();
    });

    if (owner) {
        // Centres the window over its owner's top-level window.
        const QRect frame = owner->window()->frameGeometry();
        move(frame.center() - rect().center());
    }
}

TfrmPing::~TfrmPing()
{
    // Normally closeEvent has done this already; a window destroyed without closing must not
    // leave a job behind that still points at it.
    FStopPing = true;
    // The pool is drained before the queues are freed, so no job can push into a freed queue.
    FCanClose = true;
    FPool.clear();
    FPool.waitForDone();
    FQueueData.FreeDataObject<TPingRecord>();
    FQueueDataMail.FreeDataObject<TPingRecord>();
}

void TfrmPing::ReadSettings(const TJsonNode &publicParam)
{
    FInterval = CheckIntervalMinutes(publicParam);
    FRetryTimes = CheckRetryTimes(publicParam);
    FEMail = publicParam.stringOf(DocKey::Email);
}

void TfrmPing::FillRows(const QList<TCheckRow> &rows)
{
    lstSvr->setUpdatesEnabled(false);
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const TCheckRow &row : rows) {
        items << new QTreeWidgetItem(
            QStringList{row.Key, row.Server, row.User, QString(), row.Description, row.TimeOut, row.EMail});
    }
    lstSvr->addTopLevelItems(items);
    lstSvr->setUpdatesEnabled(true);
    // The pool size follows the row count and is recomputed after each fill.
    FPool.setMaxThreadCount(workerLimit(lstSvr->topLevelItemCount()));
}

void TfrmPing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A later show, such as after a hide, must not restart the timer at its one-second first run.
    if (FScheduled)
        return;
    FScheduled = true;
    FSchedule->start(1000);
}

void TfrmPing::CheckAll()
{
    for (int i = 0; i < lstSvr->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = lstSvr->topLevelItem(i);
        // The job owns the record until it pushes it; from then on, whoever pops it frees it.
        auto *record = new TPingRecord{i, row->text(ColServer), row->text(ColTimeOut), row->text(ColEMail), {}};
        FPool.start([this, record] { PingJob(record); });
    }
}

void TfrmPing::PingJob(TPingRecord *record)
{
    // Runs on a worker: touches only its record, the flags, the shared probe and the queues.
    try {
        const TCheckOutcome outcome =
            CheckServer(*FPing, record->Server, FRetryTimes.load(), FAttemptTimeoutMs.load(), FStopPing);
        if (outcome.Online) {
            record->Status = kOnline;
        } else {
            if (outcome.Alert) {
                // A copy goes to the alert queue, because the original continues to the result
                // queue. Each consumer frees its own record.
                FQueueDataMail.Push(new TPingRecord(*record));
                postToSelf(kPingAlertEvent);
            }
            record->Status = kOffline;
        }
    } catch (...) {
        // Any exception counts as offline, so the row still gets a status and the record still
        // reaches the queue.
        record->Status = kOffline;
    }
    // Each push is paired with exactly one posted event, so each delivered event pops one record.
    FQueueData.Push(record);
    postToSelf(kPingResultEvent);
}

void TfrmPing::postToSelf(int type) { QCoreApplication::postEvent(this, new QEvent(QEvent::Type(type))); }

bool TfrmPing::event(QEvent *event)
{
    if (event->type() == kPingResultEvent) {
        WMPingResult();
        return true;
    }
    if (event->type() == kPingAlertEvent) {
        WMPingAlert();
        return true;
    }
    return QWidget::event(event);
}

void TfrmPing::WMPingResult()
{
    // After close, records stay in the queue for the destructor's FreeDataObject.
    if (FCanClose)
        return;
    std::unique_ptr<TPingRecord> record(static_cast<TPingRecord *>(FQueueData.Pop()));
    if (!record)
        return;
    // A missing row yields null and is skipped.
    if (QTreeWidgetItem *row = lstSvr->topLevelItem(int(record->Index)); row && !FCanClose)
        row->setText(ColStatus, record->Status);
}

void TfrmPing::WMPingAlert()
{
    if (FCanClose)
        return;
    std::unique_ptr<TPingRecord> record(static_cast<TPingRecord *>(FQueueDataMail.Pop()));
    // The unique_ptr frees the record even when no mail goes out.
    if (!record || FEMail.trimmed().isEmpty() || !sendAlert)
        return;
    sendAlert(FEMail, record->Server);
}

void TfrmPing::actRefreshExecute()
{
    // A selection is needed even though every row is checked.
    if (lstSvr->selectedItems().isEmpty())
        return;
    // Posted, as the scheduled runs are: all rows get a new check, not only the selected one.
    QTimer::singleShot(0, this, &TfrmPing::CheckAll);
}

void TfrmPing::actConnectExecute()
{
    const QList<QTreeWidgetItem *> selected = lstSvr->selectedItems();
    // Opens the selected row's key through the callback, when one is set.
    if (selected.isEmpty() || !openClientFormKey)
        return;
    openClientFormKey(selected.first()->text(ColKey));
}

void TfrmPing::closeEvent(QCloseEvent *event)
{
    // The flags are set first, so jobs that end during the wait below stop early and their events
    // do nothing.
    FStopPing = true;
    FCanClose = true;
    hide();
    FSchedule->stop();
    // Queued jobs go; running ones end after their current attempt at most.
    FPool.clear();
    // Blocks the GUI thread until the running jobs return.
    FPool.waitForDone();
    event->accept();
}

std::pair<QColor, QColor> TfrmPing::CellColors(const QString &status, bool selected)
{
    // The selection look takes precedence over any status.
    if (selected)
        return {Qt::white, QColor(0, 0, 255)};
    if (status == kOffline)
        return {QColor(255, 0, 0), QColor(160, 160, 164)};
    if (status == kOnline)
        return {QColor(0, 128, 0), QColor()};
    return {Qt::black, QColor()};
}

TfrmPing *ShowPingForm(QWidget *owner, const TJsonNode &folderData, const TJsonNode *publicParam)
{
    auto *form = new TfrmPing(owner);
    // Without settings, the member defaults stay.
    if (publicParam)
        form->ReadSettings(*publicParam);
    form->FillRows(CheckRowsOf(folderData));
    form->show();
    return form;
}
