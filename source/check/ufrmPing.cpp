/*
 * Runs the online check window. CheckAll turns each list row into a record carrying its row index,
 * address, timeout and mail, and hands it to the shared jobs, which post kPingResultEvent or
 * kPingAlertEvent back to the window. event() routes those events to handlers that drain the jobs'
 * queues: they write status and reply into the row at the record's index, or pass the server to
 * sendAlert. FSchedule drives the repeated runs, and FCanClose, set on close, stops the draining.
 */
#include "ufrmPing.h"

#include "TJsonNode.h"
#include "uDocument.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// ColKey, ColTimeOut and ColEMail are hidden but keep the text that CheckAll and actConnectExecute
// read back; ColumnCount is the number of columns.
enum TColumn { ColKey, ColServer, ColUser, ColStatus, ColDescription, ColTimeOut, ColEMail, ColMethod, ColumnCount };
constexpr int kPortRole = Qt::UserRole;

// Each registration yields a distinct type; Attach gives both to the jobs so that they can post
// them to this window.
const QEvent::Type kPingResultEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kPingAlertEvent = QEvent::Type(QEvent::registerEventType());

// Colours every cell by its row's status and selection.
class TStatusDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state & QStyle::State_Selected;
        // Every cell reads the status of its own row, so the whole row takes one colour pair.
        const auto [text, background] =
            TfrmPing::CellColors(index.siblingAtColumn(ColStatus).data().toString(), selected);
        // The colours replace the style's selection look, so the row draws as one.
        option->state &= ~QStyle::State_Selected;
        option->palette.setColor(QPalette::Text, text);
        if (background.isValid())
            option->backgroundBrush = background;
    }
};

} // namespace

TfrmPing::TfrmPing(QWidget *owner)
    : QWidget(owner, Qt::Window)
    , FJobs(std::make_shared<TCheckJobs>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmPing"));
    setWindowTitle(tr("检查服务器是否在线"));
    resize(748, 393);
    FJobs->Attach(this, kPingResultEvent, kPingAlertEvent);

    lstSvr = new QTreeWidget(this);
    lstSvr->setObjectName(QStringLiteral("lstSvr"));
    lstSvr->setColumnCount(ColumnCount);
    lstSvr->setHeaderLabels({QString(), QStringLiteral("Server"), QStringLiteral("User"), QStringLiteral("Status"),
                             QStringLiteral("Description"), QString(), QString(), tr("检测方式")});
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
    // WindowShortcut together with addAction lets F5 and F3 fire from anywhere in this window, not
    // only when the list has focus.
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
        const QRect frame = owner->window()->frameGeometry();
        move(frame.center() - rect().center());
    }
}

TfrmPing::~TfrmPing()
{
    // Also for a window destroyed without closing: its jobs end without it.
    FJobs->Stop();
    FJobs->Detach();
}

void TfrmPing::ReadSettings(const TJsonNode &publicParam)
{
    FInterval = CheckIntervalMinutes(publicParam);
    FJobs->RetryTimes = CheckRetryTimes(publicParam);
    FEMail = publicParam.stringOf(DocKey::Email);
    FJobs->Method = ProbeMethodOf(publicParam);
}

void TfrmPing::FillRows(const QList<TCheckRow> &rows)
{
    lstSvr->setUpdatesEnabled(false);
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const TCheckRow &row : rows) {
        items << new QTreeWidgetItem(
            QStringList{row.Key, row.Server, row.User, QString(), row.Description, row.TimeOut, row.EMail});
        // The port rides on the Server cell's data role, where CheckAll reads it back as a
        // quint16.
        items.back()->setData(ColServer, kPortRole, row.Port);
    }
    lstSvr->addTopLevelItems(items);
    lstSvr->setUpdatesEnabled(true);
}

void TfrmPing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show starts the timer, with a one-second delay before the first run.
    if (FScheduled)
        return;
    FScheduled = true;
    FSchedule->start(1000);
}

void TfrmPing::CheckAll()
{
    for (int i = 0; i < lstSvr->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = lstSvr->topLevelItem(i);
        // The row index travels with the record; WMPingResult writes the answer back to the row at
        // that index.
        auto record = std::make_unique<TPingRecord>(
            TPingRecord{i, row->text(ColServer), row->text(ColTimeOut), row->text(ColEMail), {}});
        record->Port = quint16(row->data(ColServer, kPortRole).toUInt());
        FJobs->Start(std::move(record));
    }
}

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
    while (!FCanClose) {
        // Pop hands over a record that the unique_ptr frees. A null means the queue is empty, so
        // one event drains every queued result.
        std::unique_ptr<TPingRecord> record(static_cast<TPingRecord *>(FJobs->Results().Pop()));
        if (!record)
            return;
        // An index with no row gives null, and that result is dropped.
        if (QTreeWidgetItem *row = lstSvr->topLevelItem(int(record->Index))) {
            row->setText(ColStatus, record->Status);
            row->setText(ColMethod, record->Reply);
        }
    }
}

void TfrmPing::WMPingAlert()
{
    // The window may close from a mail's callback: checked again for every record.
    while (!FCanClose) {
        std::unique_ptr<TPingRecord> record(static_cast<TPingRecord *>(FJobs->Alerts().Pop()));
        if (!record)
            return;
        // Without a nonblank address or a sendAlert callback, the alert record is only freed.
        if (!FEMail.trimmed().isEmpty() && sendAlert)
            sendAlert(FEMail, record->Server);
    }
}

void TfrmPing::actRefreshExecute()
{
    if (lstSvr->selectedItems().isEmpty())
        return;
    // Posted, as the scheduled runs are: all rows get a new check, not only the selected one.
    QTimer::singleShot(0, this, &TfrmPing::CheckAll);
}

void TfrmPing::actConnectExecute()
{
    const QList<QTreeWidgetItem *> selected = lstSvr->selectedItems();
    if (selected.isEmpty() || !openClientFormKey)
        return;
    // Single selection makes the first selected row the only one; its hidden key column names the
    // server.
    openClientFormKey(selected.first()->text(ColKey));
}

void TfrmPing::closeEvent(QCloseEvent *event)
{
    // Nothing waits here: the checks under way are cancelled, their probes forgotten.
    FJobs->Stop();
    FCanClose = true;
    hide();
    FSchedule->stop();
    event->accept();
}

// Selection wins over status: a selected offline row is white on blue. An unselected offline row
// is red on grey; online is green and anything else black, both on the list's own background.
std::pair<QColor, QColor> TfrmPing::CellColors(const QString &status, bool selected)
{
    if (selected)
        return {Qt::white, QColor(0, 0, 255)};
    if (status == OfflineText())
        return {QColor(255, 0, 0), QColor(160, 160, 164)};
    if (status == OnlineText())
        return {QColor(0, 128, 0), QColor()};
    return {Qt::black, QColor()};
}

// Settings are read before the rows fill and the window shows; with publicParam null, the interval
// stays at kDefaultIntervalMinutes. The window deletes itself on close, so the returned pointer
// must not be kept past that.
TfrmPing *ShowPingForm(QWidget *owner, const TJsonNode &folderData, const TJsonNode *publicParam)
{
    auto *form = new TfrmPing(owner);
    if (publicParam)
        form->ReadSettings(*publicParam);
    form->FillRows(CheckRowsOf(folderData));
    form->show();
    return form;
}
