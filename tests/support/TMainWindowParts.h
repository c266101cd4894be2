/*
 * Finds the main window's widgets by object name for tests, with one typed accessor per widget.
 */
#pragma once

#include "ufrmMain.h"
#include "uServerTreeView.h"

#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

// The main window's widgets as tests reach them: by their object names.

template<class T>
T *MainWindowPart(const TfrmMain &window, const char *name)
{
    // The cast to T makes a widget of that name but of another type count as missing. Q_ASSERT_X
    // names the object in a debug build; otherwise null goes back to the caller.
    T *part = window.findChild<T *>(QLatin1String(name));
    Q_ASSERT_X(part, "MainWindowPart", name);
    return part;
}

inline TServerTreeView *TreeView(const TfrmMain &w) { return MainWindowPart<TServerTreeView>(w, "tvSvr"); }
inline QTabWidget *Pages(const TfrmMain &w) { return MainWindowPart<QTabWidget>(w, "pgcntrl1"); }
inline QLineEdit *FilterEdit(const TfrmMain &w) { return MainWindowPart<QLineEdit>(w, "edtFilter"); }
inline QToolButton *SearchButton(const TfrmMain &w) { return MainWindowPart<QToolButton>(w, "imgSearch"); }
inline QMenu *TreeMenu(const TfrmMain &w) { return MainWindowPart<QMenu>(w, "pm1"); }
