#pragma once

#include <QList>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QWidget;
class TJsonNode;

// Parts the forms share. The widgets carry the control's name, so tests and the forms' own code
// find them by it.
QCheckBox *NewCheckBox(QWidget *parent, const char *name, const QString &text);
QLineEdit *NewLineEdit(QWidget *parent, const char *name, const QString &text = QString());
QSpinBox *NewSpinBox(QWidget *parent, const char *name, int min, int max, int value);

// Shows a stored password in edit, decoded. A stored text that is not in the password encoding
// is reported in the error box (what is wrong with it, never the text) and leaves edit empty;
// the result is then that text, for StoredPassword to keep.
std::optional<QString> LoadPassword(QLineEdit *edit, const QString &stored);
// What a form stores for its password field: the kept text, byte for byte, while the user has
// not typed into edit; otherwise the field's text in the password encoding.
QString StoredPassword(const QLineEdit *edit, const std::optional<QString> &kept);

// The session size list: "640x480" to "1280x1024", each with its size as item data, then
// "自定义尺寸", whose numbers the user types (an invalid size). Selects "1024x768".
void FillSizeList(QComboBox *list);
// What choosing entry index of a size list does to the two number fields: both disabled, then
// filled with the entry's size, or enabled for typing when the entry has none; the entry
// "适应窗口" leaves them as they are.
void ApplySizeChoice(const QComboBox *list, int index, QSpinBox *width, QSpinBox *height);

// The group "分辨率设置" of the session forms: "选择尺寸" and the size list (filled) in row 0, the
// number fields (showing 1024 x 768, disabled) in row 1, and the "全屏" box, which the form places
// in grid itself. Choosing a size is left to the form to connect (ApplySizeChoice).
struct TSizeGroup
{
    QGroupBox *group = nullptr;
    QGridLayout *grid = nullptr;
    QComboBox *cbbSize = nullptr;
    QSpinBox *spnWidth = nullptr;
    QSpinBox *spnHeight = nullptr;
    QCheckBox *chkFullScr = nullptr;
};
TSizeGroup NewSizeGroup(QWidget *parent);

// The last entry of a size list, "适应窗口" (the remote desktop follows the window), over the
// member "fitwindow" of a stored item. Load selects the entry when the member is true, without
// the list's signals, so the number fields keep showing the stored size; otherwise the list stays
// as it is. Save writes true while the entry is chosen, false when another is and the item had
// the member: an item that never had the entry chosen stays without the member, as files written
// before the entry existed are.
class TFitWindowChoice
{
public:
    explicit TFitWindowChoice(QComboBox *list); // appends the entry
    TFitWindowChoice(const TFitWindowChoice &) = delete;
    TFitWindowChoice &operator=(const TFitWindowChoice &) = delete;

    bool IsEntry(int index) const { return index == FIndex; }
    void Load(const TJsonNode &item);
    void Save(TJsonNode &item) const;

private:
    QComboBox *FList;
    int FIndex;
};

// A number field over a member of a stored item. Load shows what sessions make of the member;
// Save writes the field back only when the user changed it (or chose a size, MarkEdited) or the
// item had no such member, so a stored value the field cannot show as it is survives an edit of
// something else.
class TKeptNumber
{
public:
    TKeptNumber(QSpinBox *field, QString key);
    TKeptNumber(const TKeptNumber &) = delete;
    TKeptNumber &operator=(const TKeptNumber &) = delete;

    void Load(const TJsonNode &item, int shown);
    void MarkEdited() { FEdited = true; }
    void Save(TJsonNode &item) const;

private:
    QSpinBox *FField;
    QString FKey;
    bool FLoading = false;
    bool FEdited = false;
    bool FStored = false;
};

// What a number field must hold before OK, and what the user is told (naming the range) when it
// does not.
struct TNumberCheck
{
    QWidget *Field = nullptr;
    bool Ok = true;
    QString Refusal;
};

// The checks of the two size fields: each side 0 or 200 to 8192 (IsSessionSide).
QList<TNumberCheck> SizeChecks(QSpinBox *width, QSpinBox *height);

// True when every check holds. Otherwise the first that fails is said in the information box,
// the page of pages that holds its field comes up, and the field takes the focus with its text
// selected, for the user to correct.
bool CheckNumbers(QTabWidget *pages, const QList<TNumberCheck> &checks);
