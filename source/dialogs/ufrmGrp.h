#pragma once

#include "uFormMode.h"
#include "uOkCancelForm.h"

#include <QString>

class QLineEdit;

// The folder-name form: "新建组" for a new folder, "修改" to rename one.
class TfrmGrpName : public TOkCancelForm
{
    Q_OBJECT

public:
    TfrmGrpName(QWidget *owner, TFormMode mode);

    QString name() const;
    // Shows name with all of it selected, so typing replaces it.
    void setName(const QString &name);

private:
    QLineEdit *edtName = nullptr;
};

// Asks for a folder name. New mode starts empty; rename mode starts from name. True only when
// the user chose OK with a name that is not empty; then name is the text as typed (blanks kept).
// Otherwise name is left as it was.
bool ShowGrpNameForm(QWidget *owner, QString &name, TFormMode mode);
