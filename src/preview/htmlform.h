#pragma once
// The forms of a document. A document owns its forms; each form owns its controls. The parser makes
// forms and controls with their initial values and options; layout measures the controls and places
// them inline in the text; painting positions them and draws each one (a plain drawing of the control
// in its state); a form resets its controls and builds the name=value list of a submission.
//
// The engine makes no platform controls itself: the window layer registers a factory
// (ui/preview/formwidgets.h) that makes real controls on a document's control surface. Without a
// factory or a surface, the controls are drawn by painting.

#include "preview/htmlutils.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QFont;
class QPainter;

class TSectionList;
class THtmlContainer;
class ThtmlForm;
class TFormControlObj;

// Makes, updates and disposes of the platform controls of form controls.
class IFormControlFactory {
public:
    virtual ~IFormControlFactory() = default;
    // Makes the platform control of the form control's kind on the surface, wired to update the
    // form control's state; nullptr when the kind or the surface has none.
    virtual QObject *Create(TFormControlObj &control, QObject *surface) = 0;
    // Gives the platform control the form control's state.
    virtual void Sync(TFormControlObj &control, QObject *platformControl) = 0;
    // Moves the platform control to rect (view coordinates) and shows it.
    virtual void Show(QObject *platformControl, const QRect &rect) = 0;
    virtual void Hide(QObject *platformControl) = 0;
    // Cuts the platform control off from its form control, which is being destroyed, and deletes it
    // once the event it may be delivering is done.
    virtual void Release(QObject *platformControl) = 0;
};

// Registers the factory of platform controls (nullptr: none) and returns the one it replaces.
IFormControlFactory *SetFormControlFactory(IFormControlFactory *factory);
IFormControlFactory *FormControlFactory();

class TFormControlObj {
public:
    // Takes VALUE and NAME and adds itself to the document's current form, making one when none is
    // current.
    TFormControlObj(TSectionList *document, const TAttributeList &attributes, int position);
    virtual ~TFormControlObj();
    TFormControlObj(const TFormControlObj &) = delete;
    TFormControlObj &operator=(const TFormControlObj &) = delete;
    virtual QString KindName() const = 0;
    virtual bool IsHidden() const { return false; }

    // Gives the control its initial state.
    virtual void ResetValue() {}
    // The index-th string of the control's submit data ("NAME=value", or empty when that index adds
    // nothing); false when there is no such index.
    virtual bool SubmitPair(int index, QString &pair) const { return false; }
    // Sizes the control from the canvas.
    virtual void Measure(THtmlContainer &canvas) {}
    // Draws the control into rect (view coordinates).
    virtual void Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const;
    // A mouse click on the control: buttons submit or reset, boxes toggle.
    virtual void Click() {}
    // The state of the control for a dump.
    virtual QString StateText() const { return QString(); }

    // The platform control, made by the registered factory on the document's control parent when it
    // has one (out of sight until painting places it); nullptr otherwise.
    QObject *PlatformControl() const { return m_control.data(); }
    void EnsurePlatformControl();
    // Gives the platform control the control's state.
    void SyncPlatformControl();
    // Moves the platform control into place and shows it, or hides it.
    void ShowAt(const QRect &rect);
    void Hide();

    // The font the control measures and writes in: the fixed-pitch font at 10 points, or the
    // platform's interface font.
    QFont ControlFont(bool fixed) const;

    int Pos = 0;
    TSectionList *Document = nullptr;
    ThtmlForm *Form = nullptr;
    QString Value;
    QString Name;
    bool BaseLine = false;
    int SizeNumber = 0;
    int Width = 120;
    int Height = 20;
    // Where painting last put the control (view coordinates) and whether it shows.
    int Left = 0;
    int Top = -400;
    bool Placed = false;
    bool Shown = false;

protected:
    QString Pair(const QString &value) const { return Name + u'=' + value; }

private:
    QPointer<QObject> m_control;
    IFormControlFactory *m_factory = nullptr; // the factory that made m_control
};

class THiddenFormControlObj : public TFormControlObj {
public:
    using TFormControlObj::TFormControlObj;
    QString KindName() const override { return QStringLiteral("Hidden"); }
    bool IsHidden() const override { return true; }
    bool SubmitPair(int index, QString &pair) const override;
};

class TEditFormControlObj : public TFormControlObj {
public:
    TEditFormControlObj(TSectionList *document, const TAttributeList &attributes, int position, const QString &type);
    QString KindName() const override { return QStringLiteral("Edit"); }
    void ResetValue() override;
    bool SubmitPair(int index, QString &pair) const override;
    void Measure(THtmlContainer &canvas) override;
    void Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const override;
    QString StateText() const override { return Text; }
    // The user's typing replaces the text; MAXLENGTH cuts it.
    void SetText(const QString &text);

    bool Password = false;
    int MaxLength = 0;
    QString Text;
};

class TButtonFormControlObj : public TFormControlObj {
public:
    TButtonFormControlObj(TSectionList *document, const TAttributeList &attributes, int position, const QString &type);
    QString KindName() const override { return QStringLiteral("Button"); }
    void Measure(THtmlContainer &canvas) override;
    void Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const override;
    void Click() override;
    bool IsReset() const { return SizeNumber == 1; }
};

class TImageFormControlObj : public TFormControlObj {
public:
    using TFormControlObj::TFormControlObj;
    QString KindName() const override { return QStringLiteral("ImageButton"); }
    void Measure(THtmlContainer &canvas) override;
    void Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const override;
    void Click() override;
};

class TCheckBoxFormControlObj : public TFormControlObj {
public:
    TCheckBoxFormControlObj(TSectionList *document, const TAttributeList &attributes, int position);
    QString KindName() const override { return QStringLiteral("CheckBox"); }
    void ResetValue() override { Checked = SizeNumber == 1; }
    bool SubmitPair(int index, QString &pair) const override;
    void Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const override;
    void Click() override { Checked = !Checked; }
    QString StateText() const override { return Checked ? QStringLiteral("checked") : QString(); }

    bool Checked = false;
};

class TRadioButtonFormControlObj : public TFormControlObj {
public:
    TRadioButtonFormControlObj(TSectionList *document, const TAttributeList &attributes, int position);
    QString KindName() const override { return QStringLiteral("Radio"); }
    void ResetValue() override { Checked = SizeNumber == 1; }
    bool SubmitPair(int index, QString &pair) const override;
    void Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const override;
    // Checks the button and unchecks the others of its group.
    void Click() override;
    QString StateText() const override { return Checked ? QStringLiteral("checked") : QString(); }

    bool Checked = false;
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
    void ResetValue() override;
    bool SubmitPair(int index, QString &pair) const override;
    void Measure(THtmlContainer &canvas) override;
    void Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const override;
    QString StateText() const override;
    // The user picks an item: with multiple selection it toggles, else it becomes the current item.
    void SelectItem(int index);
    virtual bool MultiSelect() const { return Multiple; }

    QStringList Texts;
    std::vector<TOptionObj> Options;
    int LongestText = 3;
    bool Multiple = false;
    // The control's state: the items shown, which are selected and the current one (-1 when none).
    QStringList Items;
    std::vector<bool> ItemSelected;
    int Current = -1;
};

class TComboFormControlObj : public TListBoxFormControlObj {
public:
    using TListBoxFormControlObj::TListBoxFormControlObj;
    QString KindName() const override { return QStringLiteral("Combo"); }
    bool SubmitPair(int index, QString &pair) const override;
    void Measure(THtmlContainer &canvas) override;
    void Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const override;
    bool MultiSelect() const override { return false; }
};

class TTextAreaFormControlObj : public TFormControlObj {
public:
    TTextAreaFormControlObj(TSectionList *document, const TAttributeList &attributes, int position);
    QString KindName() const override { return QStringLiteral("TextArea"); }
    void AddLine(const QString &line);
    void ResetValue() override;
    bool SubmitPair(int index, QString &pair) const override;
    void Measure(THtmlContainer &canvas) override;
    void Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const override;
    QString StateText() const override { return Memo.join(u'|'); }

    QStringList Lines; // the initial lines
    int Cols = 30;
    QStringList Memo;  // what the control holds now
    int Caret = 0;
};

// Make the control object for an INPUT tag (TYPE compared lower-cased, cut to 20 characters), a SELECT
// tag or a TEXTAREA tag; the control's form owns it.
TFormControlObj *AddInputControl(TSectionList *document, const TAttributeList &attributes, int position);
TListBoxFormControlObj *AddSelectControl(TSectionList *document, const TAttributeList &attributes, int position);
TTextAreaFormControlObj *AddTextAreaControl(TSectionList *document, const TAttributeList &attributes, int position);

// The application/x-www-form-urlencoded form of a submission's "NAME=value" strings: each name and
// value percent-encoded from UTF-8 (letters, digits and "-._~" kept, a space as "+"), joined by "&".
QByteArray FormUrlEncode(const QStringList &pairs);

class ThtmlForm {
public:
    // Takes METHOD (first 4 characters, "Get" by default) and ACTION.
    ThtmlForm(TSectionList *document, const TAttributeList *attributes);
    virtual ~ThtmlForm() = default;
    void AddControl(std::unique_ptr<TFormControlObj> control);

    // Every control back to its initial state.
    void Reset();
    // The submission's strings in the controls' order, the extra pair last.
    QStringList SubmitList(const QString &extra = QString()) const;
    // Hands the submission to the document's form-submit handler, when it has one.
    void Submit(const QString &extra = QString());
    // Where a submission goes: a "get" form appends the encoded pairs to the action as its query, any
    // other sends them as the request body.
    void SubmitRequest(const QStringList &pairs, QString &url, QByteArray &body) const;
    // Unchecks the other radio buttons of the form that have the clicked one's NAME (ignoring case).
    void RadioClicked(TRadioButtonFormControlObj *radio);
    // A key went down in an edit or text area: Enter in a single-line edit submits a form with one
    // visible control; the page keys also go to the viewer. True when the key submitted.
    bool KeyDown(TFormControlObj *sender, int key);
    void MeasureControls(THtmlContainer &canvas);
    void DumpTo(QString &out) const;

    TSectionList *Document = nullptr;
    QString Method = QStringLiteral("Get");
    QString Action;
    std::vector<std::unique_ptr<TFormControlObj>> Controls;
    int NonHiddenCount = 0;
};
