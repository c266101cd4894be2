#pragma once

#include <QList>
#include <QSet>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The live filter of the server tree: while it holds text, only the servers whose title,
// address or description contain it (ignoring case) are shown, with the folders that hold
// them expanded, and the ID cards are hidden. The empty text brings back the tree as it was
// before filtering: every node shown, the same folders expanded, the same selection unless
// the user chose another while filtering.
class TTreeFilter
{
public:
    explicit TTreeFilter(QTreeWidget *view);

    void SetFilterText(const QString &text);
    bool active() const { return FActive; }
    // Filters again with the same text, after nodes came, went or changed (another desk's edits).
    void Reapply();
    // Tells the filter that the user changed the selection (a click while filtering).
    void SelectionChangedByUser();

private:
    void begin();
    void apply(const QString &text);
    void end();
    void applyToFolder(QTreeWidgetItem *folder, const QString &text, bool &anyShown);

    QTreeWidget *FView;
    bool FActive = false;
    QString FText;
    bool FApplying = false;
    bool FUserSelected = false;
    // Compared by address only, never dereferenced: nodes deleted meanwhile are skipped.
    QSet<const QTreeWidgetItem *> FExpanded;
    QSet<const QTreeWidgetItem *> FSelected;
    const QTreeWidgetItem *FCurrent = nullptr;
};
