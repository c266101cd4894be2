#pragma once

#include "TJsonNode.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QStringList>
#include <QTimer>

#include <functional>

// Driving a modal dialog the way a user does, for the tests of the forms.

struct TDialogRun
{
    bool shown = false;     // the dialog came up as the active modal widget
    bool confirmed = false; // what the call that showed it returned
};

// Runs open, which shows a modal dialog, and lets user act on it once it is the active modal
// widget and has become the active window, as it has by the time a person types (one that never
// becomes active is handed over after five seconds, to fail the checks). A dialog that user
// leaves open is rejected, so a failing test cannot hang.
inline TDialogRun RunModal(const std::function<void(QDialog *dialog)> &user, const std::function<bool()> &open)
{
    TDialogRun run;
    QTimer poll;
    poll.setInterval(10);
    QDeadlineTimer activation(5000);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || (!dialog->isActiveWindow() && !activation.hasExpired()))
            return;
        poll.stop();
        run.shown = true;
        user(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    poll.start();
    run.confirmed = open();
    poll.stop();
    return run;
}

// The dialog's widget of that name and type; a missing one ends the test program.
template<class T>
T *Child(QWidget *dialog, const char *name)
{
    T *widget = dialog->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

// An item's member names in document order.
inline QStringList MemberNames(const TJsonNode &item)
{
    QStringList names;
    for (const auto &member : item)
        names << member->name();
    return names;
}
