// Long work with large input, against a shown window: the longest time the event loop could
// not run (the window could not answer) while the work went on, and the time until it was done.
//
//   bench_longwork [case ...]     (all cases when none is named)
//     lines    the bulk import dialog loads a file of 200,000 lines
//     line     the bulk import dialog loads a file of one 10 MB line
//     run      the bulk import of 200,000 lines: split, added, saved, shown in the tree
//     restore  a restore from a 50 MB backup (the current database: 10,000 servers)
//     import   an import of a 50 MB plain database file (merged into 10,000 servers, saved)
//
// The window is driven as a user would drive it: the file dialogs get a path typed in, the
// boxes are answered by the message hook.

#include "TJsonNode.h"
#include "uBackup.h"
#include "uBenchDocument.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "ufrmImport.h"
#include "ufrmMain.h"
#include "uMsgTools.h"
#include "uProcessSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

constexpr int kLines = 200000;

// The longest gap between two ticks of a 1 ms timer: how long the event loop did not run.
class TStallMeter
{
public:
    TStallMeter()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            if (now - FLast > FWorst) {
                FWorst = now - FLast;
                FWorstEnd = now;
            }
            FLast = now;
        });
    }
    void start()
    {
        FClock.start();
        FLast = 0;
        FWorst = 0;
        FWorstEnd = 0;
        FTimer.start();
    }
    double elapsedMs() const { return FClock.nsecsElapsed() / 1e6; }
    // The longest stall seen so far, counting a stall that is still going on.
    double worstMs() const { return std::max(FWorst, FClock.nsecsElapsed() - FLast) / 1e6; }
    // When the longest stall ended.
    double worstEndMs() const { return FWorstEnd / 1e6; }
    void stop() { FTimer.stop(); }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FWorst = 0;
    qint64 FWorstEnd = 0;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

QByteArray importLines(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("导入服务器 %1,127.%2.%3.%4,administrator,Secret123!,3389,机柜 %5\r\n")
                    .arg(i)
                    .arg(1 + i / 62500)
                    .arg(i / 250 % 250)
                    .arg(i % 250 + 1)
                    .arg(i % 40)
                    .toUtf8();
    }
    return text;
}

// Runs the event loop until done() holds, then 300 ms more for what the work left to paint.
void runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    loop.exec();
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
}

// Answers the modal dialogs the window opens, one handler per dialog, in order.
class TDialogAnswers
{
public:
    explicit TDialogAnswers(QList<std::function<void(QWidget *)>> answers)
        : FAnswers(std::move(answers))
    {
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || dialog == FLast || FNext >= FAnswers.size())
                return;
            FLast = dialog;
            FAnswers[FNext++](dialog);
        });
        FPoll.start(10);
    }

private:
    QTimer FPoll;
    QList<std::function<void(QWidget *)>> FAnswers;
    QWidget *FLast = nullptr;
    int FNext = 0;
};

std::function<void(QWidget *)> choose(const QString &path, TStallMeter &meter)
{
    return [path, &meter](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        if (!files)
            return;
        files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
        // From the moment the user has chosen.
        meter.start();
        QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
    };
}

void report(const char *what, const TStallMeter &meter, double doneMs)
{
    std::printf("%-50s longest stall %6.0f ms (ended at %6.0f ms)   done after %6.0f ms\n", what, meter.worstMs(),
                meter.worstEndMs(), doneMs);
    std::fflush(stdout);
}

// The dialog alone, a file loaded into it.
void loadIntoDialog(const char *what, const QByteArray &content)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.txt"));
    writeFile(path, content);
    TfrmImport form(nullptr);
    form.show();
    QCoreApplication::processEvents();
    QStringList boxes;
    TMsgTools::TScopedHook hook([&](const TMsgBox &box) {
        boxes << box.text;
        return int(QMessageBox::Ok);
    });
    TStallMeter meter;
    bool done = false;
    double doneMs = 0;
    meter.start();
    QTimer::singleShot(0, &form, [&] {
        TMsgTools::RunGuarded([&] { form.LoadFile(path); });
        done = true;
    });
    runUntil([&] {
        // Shown, or refused with a message.
        if (!done || (form.redtClient->document()->isEmpty() && boxes.isEmpty()))
            return false;
        doneMs = meter.elapsedMs();
        return true;
    });
    report(what, meter, doneMs);
    if (!boxes.isEmpty())
        std::printf("    box: %s\n", qPrintable(boxes.last().left(200)));
}

struct TWindow
{
    QTemporaryDir dir;
    std::unique_ptr<TfrmMain> window;
    QStringList boxes;

    explicit TWindow(const TJsonNode &document)
    {
        qputenv("VORLA_APPDIR", dir.path().toUtf8());
        TConnectionDatabase().SaveDatabase(document, true);
        TMsgTools::SetHook([this](const TMsgBox &box) {
            boxes << box.text;
            return int(QMessageBox::Yes);
        });
        window = std::make_unique<TfrmMain>();
        window->exitProcess = [] {};
        window->show();
        QCoreApplication::processEvents();
    }
    ~TWindow()
    {
        window.reset();
        TMsgTools::SetHook(nullptr);
    }
};

void bulkImportRun()
{
    TWindow w(*MakeDefaultDocument());
    const QString text = QString::fromUtf8(importLines(kLines));
    TStallMeter meter;
    double doneMs = 0;
    bool done = false;
    TDialogAnswers answers({[&](QWidget *dialog) {
        auto *form = qobject_cast<TfrmImport *>(dialog);
        if (!form)
            return;
        form->redtClient->setPlainText(text);
        QCoreApplication::processEvents();
        meter.start();
        form->btnImport->click();
        QTimer::singleShot(0, form, [&, form] {
            if (w.boxes.isEmpty())
                return;
            doneMs = meter.elapsedMs();
            done = true;
            form->btnCancel->click();
        });
    }});
    QTimer::singleShot(0, w.window.get(), [&] { w.window->actBulkImport->trigger(); });
    runUntil([&] { return done; });
    report("bulk import run of 200,000 lines", meter, doneMs);
    if (!w.boxes.isEmpty())
        std::printf("    box: %s\n", qPrintable(w.boxes.last().left(200)));
}

void databaseCommand(const char *what, QAction *TfrmMain::*action, const QByteArray &content, int expectedBoxes)
{
    TWindow w(*MakeBenchDocument());
    const QString path = w.dir.filePath(QStringLiteral("chosen.dat"));
    writeFile(path, content);
    TStallMeter meter;
    double doneMs = 0;
    TDialogAnswers answers({choose(path, meter)});
    QTimer::singleShot(0, w.window.get(), [&] { (w.window.get()->*action)->trigger(); });
    runUntil([&] {
        if (w.boxes.size() < expectedBoxes)
            return false;
        doneMs = meter.elapsedMs();
        return true;
    });
    report(what, meter, doneMs);
    std::printf("    file %.1f MB; box: %s\n", content.size() / 1e6, qPrintable(w.boxes.last().left(200)));
}

} // namespace

int main(int argc, char **argv)
{
    // As the program starts.
    ProcessSetup::PrepareProcess();
    QApplication app(argc, argv);
    QStringList cases = app.arguments().mid(1);
    if (cases.isEmpty())
        cases = {"lines", "line", "run", "restore", "import"};
    for (const QString &what : cases) {
        if (what == "lines") {
            loadIntoDialog("bulk import dialog loads 200,000 lines", importLines(kLines));
        } else if (what == "line") {
            QByteArray line = "一行,127.0.0.1,administrator,Secret123!,3389,";
            line += QByteArray(10 * 1024 * 1024, 'x');
            loadIntoDialog("bulk import dialog loads one 10 MB line", line + "\r\n");
        } else if (what == "run") {
            bulkImportRun();
        } else if (what == "restore") {
            // About 47,000 servers make a backup of 50 MB.
            databaseCommand("restore from a 50 MB backup", &TfrmMain::actRestore,
                            BackupFileContent(*MakeBenchDocument(470)), 1);
        } else if (what == "import") {
            // The question, then the outcome. About 95,000 servers make 50 MB of plain JSON.
            databaseCommand("import of a 50 MB database file", &TfrmMain::actImport,
                            "\xEF\xBB\xBF" + FormatJson(*MakeBenchDocument(950)), 2);
        } else {
            std::fprintf(stderr, "unknown case %s\n", qPrintable(what));
            return 2;
        }
    }
    return 0;
}
