#pragma once
// The forms of a document. A document owns its forms; each form owns its controls. This is the
// building side: the parser makes forms and controls with their initial values and options; the
// platform controls that show them are not made here.

#include "preview/htmlutils.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TSectionList;
class ThtmlForm;

class TFormControlObj {
public:
    // Takes VALUE and NAME and adds itself to the document's current form, making one when none is
    // current.
    TFormControlObj(TSectionList *document, const TAttributeList &attributes, int position);
    virtual ~TFormControlObj() = default;
    virtual QString KindName() const = 0;
    virtual bool IsHidden() const { return false; }

    int Pos = 0;
    TSectionList *Document = nullptr;
    ThtmlForm *Form = nullptr;
    QString Value;
    QString Name;
    bool BaseLine = false;
    int SizeNumber = 0;
};

class THiddenFormControlObj : public TFormControlObj {
public:
    using TFormControlObj::TFormControlObj;
    QString KindName() const override { return QStringLiteral("Hidden"); }
    bool IsHidden() const override { return true; }
};

class TEditFormControlObj : public TFormControlObj {
public:
    TEditFormControlObj(TSectionList *document, const TAttributeList &attributes, int position, const QString &type);
    QString KindName() const override { return QStringLiteral("Edit"); }
    bool Password = false;
    int MaxLength = 0;
};

class TButtonFormControlObj : public TFormControlObj {
public:
    TButtonFormControlObj(TSectionList *document, const TAttributeList &attributes, int position, const QString &type);
    QString KindName() const override { return QStringLiteral("Button"); }
};

class TImageFormControlObj : public TFormControlObj {
public:
    using TFormControlObj::TFormControlObj;
    QString KindName() const override { return QStringLiteral("ImageButton"); }
};

class TCheckBoxFormControlObj : public TFormControlObj {
public:
    TCheckBoxFormControlObj(TSectionList *document, const TAttributeList &attributes, int position);
    QString KindName() const override { return QStringLiteral("CheckBox"); }
};

class TRadioButtonFormControlObj : public TFormControlObj {
public:
    TRadioButtonFormControlObj(TSectionList *document, const TAttributeList &attributes, int position);
    QString KindName() const override { return QStringLiteral("Radio"); }
};

struct TOptionObj {
    QString Value;
    bool Selected = false;
};

class TListBoxFormControlObj : public TFormControlObj {
public:
    TListBoxFormControlObj(TSectionList *document, const TAttributeList &attributes, int position);
    QString KindName() const override { return QStringLiteral("ListBox"); }
    void AddOption(const QString &text, const QString &value, bool selected);

    QStringList Texts;
    std::vector<TOptionObj> Options;
    int LongestText = 3;
    bool Multiple = false;
};

class TComboFormControlObj : public TListBoxFormControlObj {
public:
    using TListBoxFormControlObj::TListBoxFormControlObj;
    QString KindName() const override { return QStringLiteral("Combo"); }
};

class TTextAreaFormControlObj : public TFormControlObj {
public:
    TTextAreaFormControlObj(TSectionList *document, const TAttributeList &attributes, int position);
    QString KindName() const override { return QStringLiteral("TextArea"); }
    void AddLine(const QString &line) { Lines.append(line); }

    QStringList Lines;
    int Cols = 30;
};

// Make the control object for an INPUT tag (TYPE compared lower-cased, cut to 20 characters), a SELECT
// tag or a TEXTAREA tag; the control's form owns it.
TFormControlObj *AddInputControl(TSectionList *document, const TAttributeList &attributes, int position);
TListBoxFormControlObj *AddSelectControl(TSectionList *document, const TAttributeList &attributes, int position);
TTextAreaFormControlObj *AddTextAreaControl(TSectionList *document, const TAttributeList &attributes, int position);

class ThtmlForm {
public:
    // Takes METHOD (first 4 characters, "Get" by default) and ACTION.
    ThtmlForm(TSectionList *document, const TAttributeList *attributes);
    virtual ~ThtmlForm() = default;
    void AddControl(std::unique_ptr<TFormControlObj> control);

    TSectionList *Document = nullptr;
    QString Method = QStringLiteral("Get");
    QString Action;
    std::vector<std::unique_ptr<TFormControlObj>> Controls;
    int NonHiddenCount = 0;
};
