#pragma once

#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QWidget;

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
// filled with the entry's size, or enabled for typing when the entry has none.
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
