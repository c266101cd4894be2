#pragma once

#include <QString>

class QMainWindow;
class QSplitter;
class QTreeWidget;

// What the main window looks like between starts: its size and place (kept on a screen that
// exists), the splitter between tree and tabs, and which folders of the tree are open. Kept in
// a small INI file beside the database (`Window.ini`), readable by its owner only. Nothing of the
// connection document goes there but folder keys.
class TWindowMemory
{
public:
    // Where the file is: AppFile("Window.ini").
    static QString FilePath();

    // Gives window its remembered size and place, or on a first start a size that suits the
    // screen (three quarters of it, never less than the classic 1016 x 547 where it fits),
    // centred. Call before the window is shown.
    static void RestoreGeometry(QMainWindow &window, QSplitter &splitter);
    // Opens the remembered folders (by their items' keys); true when the file held any state.
    static bool RestoreExpansion(QTreeWidget &tree);
    // Writes the current state; errors are ignored (the next start simply opens as the first).
    static void Save(const QMainWindow &window, const QSplitter &splitter, const QTreeWidget &tree);
};
