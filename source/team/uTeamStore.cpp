// The team store's connection, its statements, the schema and the change feed; the items it
// reads and writes are in uTeamStoreItems.cpp.
#include "uTeamStore.h"

#include "uTeamStore_p.h"

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uDocument.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QSet>
#include <QSocketNotifier>

#include <libpq-fe.h>

#include <vector>

namespace {

// Gives tr() the TeamStore translation context for this file's messages without making the
// anonymous namespace a QObject.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(TeamStore)
};

// The retry timer's interval: after a loss each failed attempt restarts it in connectFailed, so a
// server that stays away is tried again once a second.
constexpr int kRetryMs = 1000;

// Schema steps: step n brings version n-1 to n. Version 1 is the item table and the version table;
// version 2 records who changed an item when, and announces every change (NOTIFY) from the server
// itself, so that changes made by any client reach every desk.
const QList<QStringList> &SchemaSteps()
{
    // steps[n] takes version n to n+1 and schemaVersion() is the count, so upgradeSchema(1) runs
    // only steps[1]; a database already past a step never runs it again, so a change to the schema
    // belongs in a new step appended at the end.
    static const QList<QStringList> steps = {
        {
            QStringLiteral("CREATE TABLE vorla_schema (version integer NOT NULL)"),
            QStringLiteral("INSERT INTO vorla_schema VALUES (1)"),
            QStringLiteral("CREATE SEQUENCE vorla_revision"),
            QStringLiteral("CREATE TABLE vorla_item ("
                           " id text PRIMARY KEY,"
                           " parent text REFERENCES vorla_item (id) ON DELETE CASCADE,"
                           " position double precision NOT NULL,"
                           " kind integer NOT NULL,"
                           " body json NOT NULL,"
                           " revision bigint NOT NULL DEFAULT nextval('vorla_revision'))"),
            QStringLiteral("CREATE INDEX vorla_item_parent ON vorla_item (parent, position)"),
        },
        {
            QStringLiteral("ALTER TABLE vorla_item"
                           " ADD COLUMN changed_at timestamptz NOT NULL DEFAULT now(),"
                           " ADD COLUMN changed_by text NOT NULL DEFAULT current_user"),
            // The row itself travels with the announcement, so that the other desks need not ask
            // for it; only a body too large for a notification (8000 bytes) is fetched.
            QStringLiteral(
                "CREATE FUNCTION vorla_item_notify() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                "DECLARE payload text;\n"
                "BEGIN\n"
                "  IF TG_OP = 'DELETE' THEN\n"
                "    PERFORM pg_notify('vorla_items',\n"
                "      json_build_object('op', 'D', 'id', OLD.id, 'revision', OLD.revision)::text);\n"
                "    RETURN OLD;\n"
                "  END IF;\n"
                "  payload := json_build_object('op', left(TG_OP, 1), 'id', NEW.id, 'revision', NEW.revision,\n"
                "    'parent', NEW.parent, 'position', NEW.position, 'kind', NEW.kind, 'body', NEW.body)::text;\n"
                "  IF octet_length(payload) > 7900 THEN\n"
                "    payload := json_build_object('op', left(TG_OP, 1), 'id', NEW.id,\n"
                "      'revision', NEW.revision)::text;\n"
                "  END IF;\n"
                "  PERFORM pg_notify('vorla_items', payload);\n"
                "  RETURN NEW;\n"
                "END $$"),
            QStringLiteral("CREATE TRIGGER vorla_item_notify AFTER INSERT OR UPDATE OR DELETE ON vorla_item"
                           " FOR EACH ROW EXECUTE FUNCTION vorla_item_notify()"),
            QStringLiteral("UPDATE vorla_schema SET version = 2"),
        },
    };
    return steps;
}

// Taken by whoever creates or upgrades the schema, so that two desks starting at once do not.
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(7627118977519101)";

} // namespace

using TeamStoreParts::CompactJson;
using TeamStoreParts::Value;

// ---- connection

void TTeamStore::TResultFree::operator()(pg_result *result) const { PQclear(result); }

// Both timers are single-shot: the connect timer's timeout fails the current attempt, and the
// retry timer's timeout starts a whole new open().
TTeamStore::TTeamStore(QObject *parent)
    : QObject(parent)
{
    FConnectTimer.setSingleShot(true);
    connect(&FConnectTimer, &QTimer::timeout, this,
            [this] { connectFailed(Tr::tr("服务器在 %1 秒内没有应答").arg(FAddress.ConnectTimeoutSeconds)); });
    FRetryTimer.setSingleShot(true);
    FRetryTimer.setInterval(kRetryMs);
    connect(&FRetryTimer, &QTimer::timeout, this, &TTeamStore::open);
}

// dropConnection emits nothing, so destruction sends no failed() or connectionLost().
TTeamStore::~TTeamStore() { dropConnection(); }

int TTeamStore::schemaVersion() { return int(SchemaSteps().size()); }

QStringList TTeamStore::firstSchema() { return SchemaSteps().first(); }

// The address is parsed before anything is closed: a malformed one leaves the current connection
// and address as they were; a good one closes the store but does not open it again.
bool TTeamStore::setAddress(const QString &address, QString *error)
{
    TTeamAddress parsed;
    if (!ParseTeamAddress(address, &parsed, error))
        return false;
    close();
    FAddress = std::move(parsed);
    return true;
}

// Kept as UTF-8 so startConnect can hand its bytes to libpq; while it is empty no password
// parameter of the user's is added.
void TTeamStore::setPassword(const QString &password) { FPassword = password.toUtf8(); }

QString TTeamStore::describe(const QString &why) const
{
    return Tr::tr("团队数据库 %1：%2").arg(FAddress.Display(), why);
}

// Leaves FState as it is; every caller sets the state it means.
void TTeamStore::dropConnection()
{
    FConnectTimer.stop();
    // The notifier goes before its socket does.
    FNotifier.reset();
    FNotifierSocket = -1;
    if (FConnection) {
        PQfinish(FConnection);
        FConnection = nullptr;
    }
}

// Clearing FWasLost makes the next failure end in failed() instead of another retry.
void TTeamStore::close()
{
    FRetryTimer.stop();
    dropConnection();
    FState = TState::Closed;
    FWasLost = false;
}

// Also the retry timer's slot, so every attempt starts from a dropped connection and a cleared
// error.
void TTeamStore::open()
{
    dropConnection();
    FError.clear();
    FNeedsPassword = false;
    ++FLookup; // an answer still to come for an earlier open is not wanted any more
    if (FAddress.Hosts.isEmpty()) {
        connectFailed(Tr::tr("没有设置连接地址"));
        return;
    }
    // libpq would look a host name up itself, and the window would wait for the resolver: the
    // name is looked up on Qt's resolver thread, and libpq gets the address (hostaddr) beside the
    // name (still used for the certificate check and the password file).
    const QString host = FAddress.Hosts.first();
    // Only a single host given by name is looked up here; a literal address, a socket directory
    // (leading slash), an explicit hostaddr or several hosts go straight to libpq.
    if (FAddress.Hosts.size() == 1 && FAddress.Value("hostaddr").isEmpty() && !host.startsWith(u'/')
        && QHostAddress(host).isNull()) {
        // State and timer are set before the lookup so the callback's Connecting check holds and
        // the lookup counts against the time-out; startConnect leaves the running timer alone.
        FState = TState::Connecting;
        FConnectTimer.start(FAddress.ConnectTimeoutSeconds * 1000);
        const int lookup = FLookup;
        QHostInfo::lookupHost(host, this, [this, lookup](const QHostInfo &info) {
            // Example: open() twice in a row; the first lookup carries 1 while FLookup is now 2,
            // so its answer is dropped. close() leaves FLookup but sets Closed, which drops the
            // answer as well.
            if (lookup != FLookup || FState != TState::Connecting)
                return;
            if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
                FConnectTimer.stop();
                connectFailed(Tr::tr("找不到服务器 %1：%2").arg(info.hostName(), info.errorString()));
                return;
            }
            // Only the first address found is tried.
            startConnect(info.addresses().first().toString().toUtf8());
        });
        return;
    }
    // An empty address adds no hostaddr parameter.
    startConnect(QByteArray());
}

void TTeamStore::startConnect(const QByteArray &hostAddress)
{
    std::vector<const char *> keywords;
    std::vector<const char *> values;
    for (const auto &param : FAddress.Params) {
        // A password the user typed replaces one written in the address.
        if (param.first == "password" && !FPassword.isEmpty())
            continue;
        keywords.push_back(param.first.constData());
        values.push_back(param.second.constData());
    }
    if (!FPassword.isEmpty()) {
        keywords.push_back("password");
        values.push_back(FPassword.constData());
    }
    if (!hostAddress.isEmpty()) {
        keywords.push_back("hostaddr");
        values.push_back(hostAddress.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument 0 keeps dbname from being read as a connection string.
    FConnection = PQconnectStartParams(keywords.data(), values.data(), 0);
    // A null connection is reported as out of memory; a bad status carries libpq's own message.
    if (!FConnection || PQstatus(FConnection) == CONNECTION_BAD) {
        connectFailed(FConnection ? QString::fromUtf8(PQerrorMessage(FConnection)).simplified() : Tr::tr("内存不足"));
        return;
    }
    // The server's notices (the FATAL of a shutdown among them) reach the user as this store's
    // messages, not on standard error.
    PQsetNoticeProcessor(
        FConnection, [](void *, const char *) {}, nullptr);
    FState = TState::Connecting;
    // PQconnectPoll does not keep connect_timeout; this timer does (from the name's lookup on).
    if (!FConnectTimer.isActive())
        FConnectTimer.start(FAddress.ConnectTimeoutSeconds * 1000);
    // The first poll runs at once; after it the socket notifier calls pollConnect each time the
    // socket is ready in the direction libpq asked for.
    pollConnect();
}

// One notifier is kept while socket and direction stay the same; it is replaced when libpq
// switches between reading and writing or to another socket, and its slot polls while connecting
// and reads notifications once open.
void TTeamStore::watchSocket(bool forWrite)
{
    const int socket = PQsocket(FConnection);
    const QSocketNotifier::Type type = forWrite ? QSocketNotifier::Write : QSocketNotifier::Read;
    if (!FNotifier || FNotifierSocket != socket || FNotifier->type() != type) {
        FNotifier = std::make_unique<QSocketNotifier>(socket, type);
        FNotifierSocket = socket;
        connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] {
            if (FState == TState::Connecting)
                pollConnect();
            else
                onReadable();
        });
    }
    FNotifier->setEnabled(true);
}

// READING and WRITING wait on the socket; any other result ends the attempt, noting whether a
// password was what the server lacked.
void TTeamStore::pollConnect()
{
    switch (PQconnectPoll(FConnection)) {
    case PGRES_POLLING_OK:
        FConnectTimer.stop();
        finishOpen();
        return;
    case PGRES_POLLING_READING:
        watchSocket(false);
        return;
    case PGRES_POLLING_WRITING:
        watchSocket(true);
        return;
    default:
        FNeedsPassword = PQconnectionNeedsPassword(FConnection);
        connectFailed(FNeedsPassword ? Tr::tr("服务器要求密码，而地址、密码文件和环境变量都没有提供")
                                     : QString::fromUtf8(PQerrorMessage(FConnection)).simplified());
        return;
    }
}

// The hints match libpq's English wording and are added after its message.
void TTeamStore::connectFailed(const QString &why)
{
    dropConnection();
    // libpq says what went wrong in its own words; what to do about a certificate in ours.
    QString hint;
    if (why.contains(QLatin1String("certificate verify failed")))
        hint = Tr::tr("服务器的证书不是由信任的证书机构签发的：请在地址中用 sslrootcert=文件 指定签发它的证书机构。");
    else if (why.contains(QLatin1String("root certificate file")))
        hint = Tr::tr(
            "没有用来检查服务器证书的证书机构：请在地址中用 sslrootcert=文件 指定它，或放在 ~/.postgresql/root.crt。");
    else if (why.contains(QLatin1String("does not match host name")))
        hint = Tr::tr("服务器证书上的名称与地址中的主机名不符。");
    FError = describe(hint.isEmpty() ? why : why + QLatin1Char(' ') + hint);
    // After a loss no failed() is emitted: the store stays Lost and tries again, and
    // connectionLost was already sent by lose().
    if (FWasLost) {
        // Still away: try again shortly, the desk stays read-only meanwhile.
        FState = TState::Lost;
        FRetryTimer.start();
        return;
    }
    FState = TState::Closed;
    Q_EMIT failed(FError);
}

// The notifier used while connecting may watch for writing; it is dropped here and a reading one
// is made once the setup statements have run.
void TTeamStore::finishOpen()
{
    FNotifier.reset();
    FNotifierSocket = -1;
    FBackendPid = PQbackendPID(FConnection);
    // exec refuses anything but Open, so the state is set before the schema, privilege and LISTEN
    // statements run.
    FState = TState::Open; // exec() needs it
    // LISTEN comes after ensureSchema, whose upgrade installs the trigger that announces on this
    // channel.
    if (!ensureSchema() || !detectReadOnly() || !command("LISTEN vorla_items")) {
        const QString error = FError;
        dropConnection();
        FState = TState::Closed;
        FError = error;
        Q_EMIT failed(FError);
        return;
    }
    watchSocket(false);
    // reconnected() comes before opened(), so listeners can reload before ordinary open handling.
    if (FWasLost) {
        FWasLost = false;
        Q_EMIT reconnected();
    }
    Q_EMIT opened();
}

// Opens only when nothing has been tried yet; a store that already failed returns false at once.
bool TTeamStore::waitForOpen(int timeoutMs)
{
    if (FState == TState::Open)
        return true;
    if (FState == TState::Closed && FConnection == nullptr && FError.isEmpty())
        open();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &TTeamStore::opened, &loop, &QEventLoop::quit);
    connect(this, &TTeamStore::failed, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // The loop runs only while an attempt is under way. While Lost, retries that fail emit
    // nothing, so the wait ends on success or at the time-out.
    if (FState == TState::Connecting || FState == TState::Lost)
        loop.exec();
    return FState == TState::Open;
}

// Only an open store is lost. Undelivered announcements are dropped because a reconnect is
// followed by a full reload (reconnected()).
void TTeamStore::lose(const QString &why)
{
    if (FState != TState::Open)
        return;
    dropConnection();
    FError = describe(Tr::tr("连接已断开（%1）").arg(why));
    FState = TState::Lost;
    FWasLost = true;
    FAnnounced.clear();
    Q_EMIT connectionLost(FError);
    FRetryTimer.start();
}

// ---- statements

TTeamStore::TResult TTeamStore::exec(const char *sql, const QList<QByteArray> &params)
{
    // A null QByteArray becomes SQL NULL, an empty but non-null one an empty text; every parameter
    // is sent as text.
    if (FState != TState::Open || !FConnection) {
        FError = describe(Tr::tr("没有连接"));
        return nullptr;
    }
    std::vector<const char *> values;
    values.reserve(size_t(params.size()));
    for (const QByteArray &param : params)
        values.push_back(param.isNull() ? nullptr : param.constData());
    TResult result(PQexecParams(FConnection, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    // libpq may read notifications while it waits for the result; they are collected here, because
    // the socket may signal nothing more once their bytes are read.
    collectNotifications();
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    FError = describe(
        QString::fromUtf8(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(FConnection)).simplified());
    // A failed statement on a broken connection also moves the store to Lost and starts the
    // retries.
    if (PQstatus(FConnection) == CONNECTION_BAD)
        lose(QString::fromUtf8(PQerrorMessage(FConnection)).simplified());
    return nullptr;
}

bool TTeamStore::command(const char *sql, const QList<QByteArray> &params) { return exec(sql, params) != nullptr; }

// ---- schema

int TTeamStore::currentSchemaVersion(bool *ok)
{
    *ok = false;
    // ok stays false only when a statement failed; a database without the version table is version
    // 0 with ok set.
    TResult exists = exec("SELECT to_regclass('vorla_schema') IS NOT NULL");
    if (!exists)
        return 0;
    *ok = true;
    // libpq gives a boolean as the text "t" or "f".
    if (Value(exists.get(), 0, 0) != QLatin1String("t"))
        return 0;
    TResult version = exec("SELECT coalesce(max(version), 0) FROM vorla_schema");
    *ok = version != nullptr;
    return version ? Value(version.get(), 0, 0).toInt() : 0;
}

// Stops at the first failing statement; ensureSchema then rolls the whole transaction back.
bool TTeamStore::upgradeSchema(int from)
{
    for (int step = from; step < schemaVersion(); ++step)
        for (const QString &sql : SchemaSteps()[step])
            if (!command(sql.toUtf8().constData()))
                return false;
    return true;
}

// The version is read once without the lock, so a database that is already current costs no
// transaction.
bool TTeamStore::ensureSchema()
{
    bool ok = false;
    int version = currentSchemaVersion(&ok);
    if (!ok)
        return false;
    if (version == schemaVersion())
        return true;
    if (version > schemaVersion()) {
        FError = describe(Tr::tr("数据库由较新版本的程序建立（表结构版本 %1，本程序只认识到 %2），请先升级本程序")
                              .arg(version)
                              .arg(schemaVersion()));
        return false;
    }
    // The advisory lock is transaction-scoped: COMMIT or ROLLBACK releases it.
    if (!command("BEGIN") || !command(kSchemaLock))
        return false;
    // Read again under the lock: if two desks both saw 0, the second one, once the first commits,
    // reads 2 and upgradeSchema runs no step.
    version = currentSchemaVersion(&ok);
    if (!ok || !upgradeSchema(version) || !command("COMMIT")) {
        // Kept before ROLLBACK, whose own failure would replace FError.
        const QString error = FError;
        command("ROLLBACK");
        FError =
            version == 0
                ? describe(Tr::tr("无法建立团队数据库的表：%1").arg(error))
                : describe(Tr::tr("无法把表结构从版本 %1 升级到 %2：%3").arg(version).arg(schemaVersion()).arg(error));
        return false;
    }
    return true;
}

// Read-only when any write privilege is missing or the session is read-only, as on a standby;
// false only when the query itself fails.
bool TTeamStore::detectReadOnly()
{
    TResult result = exec("SELECT has_table_privilege('vorla_item', 'INSERT')"
                          " AND has_table_privilege('vorla_item', 'UPDATE')"
                          " AND has_table_privilege('vorla_item', 'DELETE')"
                          " AND has_sequence_privilege('vorla_revision', 'USAGE')"
                          " AND current_setting('transaction_read_only') = 'off'");
    if (!result)
        return false;
    FReadOnly = Value(result.get(), 0, 0) != QLatin1String("t");
    return true;
}

// ---- change feed

void TTeamStore::collectNotifications()
{
    if (!FConnection)
        return;
    while (PGnotify *notification = PQnotifies(FConnection)) {
        // Announcements from this desk's own connection are skipped.
        if (notification->be_pid != FBackendPid && qstrcmp(notification->relname, TeamStoreParts::kChannel) == 0) {
            // {"op": "I"|"U"|"D", "id", "revision"[, "parent", "position", "kind", "body"]}
            const std::unique_ptr<TJsonNode> payload = TryParseJson(QByteArray(notification->extra));
            // An "R" announcement drops every pending one and marks the tree as replaced.
            if (payload && payload->isObject() && payload->stringOf(QStringLiteral("op")) == QLatin1String("R")) {
                // The whole tree was replaced: what was announced before is superseded.
                FAnnounced.clear();
                FReplaced = true;
            } else if (payload && payload->isObject()) {
                TAnnounced announced;
                announced.Row.Id = payload->stringOf(QStringLiteral("id"));
                announced.Row.Revision = payload->intOf(QStringLiteral("revision"));
                announced.Deleted = payload->stringOf(QStringLiteral("op")) == QLatin1String("D");
                const TJsonNode *body = payload->find(QStringLiteral("body"));
                // The trigger leaves the body out when the payload exceeds 7900 bytes; such an
                // item is marked incomplete and its row is fetched at delivery.
                announced.Complete = !announced.Deleted && body && body->isObject();
                if (announced.Complete) {
                    announced.Row.Parent = payload->stringOf(QStringLiteral("parent"));
                    // The trigger sends position together with the body, so position is looked up
                    // only when a body came.
                    announced.Row.Position = payload->find(QStringLiteral("position"))->toFloat();
                    announced.Row.Kind = int(payload->intOf(QStringLiteral("kind")));
                    announced.Row.Body = CompactJson(FormatJson(*body));
                }
                if (!announced.Row.Id.isEmpty())
                    FAnnounced.append(std::move(announced));
            }
        }
        PQfreemem(notification);
    }
    // At most one delivery is queued: announcements gathered during several statements arrive
    // together, and the signal is never emitted from inside exec.
    if ((!FAnnounced.isEmpty() || FReplaced) && !FDeliveryQueued) {
        FDeliveryQueued = true;
        QMetaObject::invokeMethod(this, &TTeamStore::deliverChanges, Qt::QueuedConnection);
    }
}

void TTeamStore::onReadable()
{
    if (!FConnection)
        return;
    // PQconsumeInput reads whatever the socket holds; a read failure or broken status counts as a
    // loss.
    if (!PQconsumeInput(FConnection) || PQstatus(FConnection) == CONNECTION_BAD) {
        lose(QString::fromUtf8(PQerrorMessage(FConnection)).simplified());
        return;
    }
    collectNotifications();
}

void TTeamStore::deliverChanges()
{
    FDeliveryQueued = false;
    // replaced() goes out first, even when nothing else was announced.
    if (FState == TState::Open && std::exchange(FReplaced, false))
        Q_EMIT replaced();
    if (FAnnounced.isEmpty() || FState != TState::Open)
        return;
    // The last announcement of each item counts; they come in the order of the commits.
    QHash<QString, qsizetype> last;
    // Example: U(a), U(b), D(a) gives a the last index 2, so a appears only in deleted and b in
    // rows.
    for (qsizetype i = 0; i < FAnnounced.size(); ++i)
        last.insert(FAnnounced[i].Row.Id, i);
    QList<TTeamItemRow> rows;
    QStringList deleted;
    QStringList fetch;
    for (qsizetype i = 0; i < FAnnounced.size(); ++i) {
        const TAnnounced &announced = FAnnounced[i];
        if (last.value(announced.Row.Id) != i)
            continue;
        if (announced.Deleted)
            deleted.append(announced.Row.Id);
        else if (announced.Complete)
            rows.append(announced.Row);
        else
            fetch.append(announced.Row.Id);
    }
    // Cleared before fetching: loadRows runs statements through exec, which collects newer
    // announcements into FAnnounced and queues another delivery for them.
    FAnnounced.clear();
    if (!fetch.isEmpty()) {
        QList<TTeamItemRow> fetched;
        if (!loadRows(&fetched, fetch, false))
            return; // the connection is lost: the reconnect's reload brings everything
        // A fetched id that comes back with no row was deleted meanwhile: fetching {x, y} and
        // getting only x puts y in deleted.
        QSet<QString> gone(fetch.begin(), fetch.end());
        for (const TTeamItemRow &row : std::as_const(fetched))
            gone.remove(row.Id);
        rows += fetched;
        deleted += QStringList(gone.begin(), gone.end());
    }
    Q_EMIT itemsChanged(rows, deleted);
}
