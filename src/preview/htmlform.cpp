/*
 * Keeps the controls of HTML forms, measures and paints them, and turns their state into the
 * strings a submission sends. The Add functions at the end build a control from a tag's
 * attributes; its constructor ties it to the document's current form, which then takes ownership.
 * Reset and Submit work by walking the form's controls through ResetValue and SubmitPair. Edit
 * fields, lists and text areas keep the page's values apart from the live ones, so a reset can
 * copy the first over the second. With a registered factory and a control parent in the document,
 * a control also gets a platform counterpart, which has to be synchronised after the object's
 * state changes.
 */
#include "preview/htmlform.h"

#include "preview/htmldocument.h"

#include <QPainter>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// An absent attribute and an empty one give the same result; code that must tell them apart asks
// Find itself, as the submit button does for VALUE.
QString attrText(const TAttributeList &attributes, AttrSymbol which)
{
    const TAttribute *a = attributes.Find(which);
    return a ? a->Str : QString();
}

// A size worked out from numbers of the page: never negative, never beyond what a surface can show
// (SIZE, COLS and ROWS may be any 32-bit number).
int boundedSize(qint64 v) { return int(std::clamp<qint64>(v, 0, 32000)); }

QString quotedText(const QString &text)
{
    QString s = text;
    // Backslashes are doubled first, since the later replacements add backslashes of their own
    // that must stay single. Line breaks become two visible characters, so a dumped value never
    // spreads over several lines.
    s.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s).replace(u'\n', u"\\n"_s).replace(u'\r', u"\\r"_s);
    return u'"' + s + u'"';
}

const QColor kFace(192, 192, 192);
const QColor kShadow(128, 128, 128);
const QColor kLight(255, 255, 255);
const QColor kDark(64, 64, 64);

// The light edges are drawn last and so take the two corners they share with the shadow. The
// painter's pen is left changed.
void sunkenBox(QPainter &p, const QRect &r, const QColor &fill)
{
    p.fillRect(r, fill);
    p.setPen(kShadow);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(kLight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// The reverse of the sunken box: light falls on the top and left edges, which makes the face stand
// out.
void raisedBox(QPainter &p, const QRect &r)
{
    p.fillRect(r, kFace);
    p.setPen(kLight);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(kDark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// Text written from the left of rect, vertically centred on it and clipped to it.
void boxText(QPainter &p, THtmlContainer &canvas, const QFont &font, const QRect &rect, const QString &text,
             const QColor &colour, bool centred = false)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const THtmlFontMetrics m = canvas.MeasureFont(font);
    // Centred text wider than the box starts left of it and loses both ends to the clip;
    // left-aligned text loses only its right end.
    const int x = centred ? rect.left() + (rect.width() - canvas.TextWidth(font, text)) / 2 : rect.left() + 2;
    // Centres the font's height, then goes up by the descent. In a box 20 high with a font of
    // height 14 and descent 3, the baseline lies 17 - 3 = 14 below the top, leaving 3 pixels above
    // and below the text.
    const int baseline = rect.top() + (rect.height() + m.Height) / 2 - m.Descent;
    // The clip is intersected with the one in force, so painting stays inside the caller's area,
    // and the restore keeps it from narrowing what is drawn next.
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    canvas.DrawText(font, colour, x, baseline, text);
    p.restore();
}

} // namespace

// ---- forms ----

ThtmlForm::ThtmlForm(TSectionList *document, const TAttributeList *attributes) : Document(document)
{
    // A form made for controls that stand outside any form has no attributes and keeps the default
    // method and action.
    if (!attributes)
        return;
    if (const TAttribute *m = attributes->Find(MethodSy))
        Method = m->Str.left(4);
    Action = attrText(*attributes, ActionSy);
}

void ThtmlForm::AddControl(std::unique_ptr<TFormControlObj> control)
{
    // Must be asked before the move below, which leaves the pointer null. The count decides in
    // KeyDown whether Enter submits.
    if (!control->IsHidden())
        ++NonHiddenCount;
    Controls.push_back(std::move(control));
}

// The platform control is synchronised after the value is reset, so that it shows the restored
// state and not the one before.
void ThtmlForm::Reset()
{
    for (const auto &c : Controls) {
        c->ResetValue();
        c->SyncPlatformControl();
    }
}

QStringList ThtmlForm::SubmitList(const QString &extra) const
{
    QStringList list;
    for (const auto &c : Controls) {
        // A control without a NAME is not part of the form's data.
        if (c->Name.isEmpty())
            continue;
        QString pair;
        // A control is asked for index 0, 1, 2 and so on until it returns false. True with an
        // empty string means that this index adds nothing but later ones may: a multiple list of
        // three options with the first and third chosen answers three times and adds two strings.
        for (int i = 0; c->SubmitPair(i, pair); ++i) {
            if (!pair.isEmpty())
                list.append(pair);
            // Emptied so that the string of one index can not be added a second time at the next.
            pair.clear();
        }
    }
    // The extra string is the clicked button's own pair; it comes after those of the controls.
    if (!extra.isEmpty())
        list.append(extra);
    return list;
}

// Without a handler in the document a submission does nothing.
void ThtmlForm::Submit(const QString &extra)
{
    if (Document && Document->OnFormSubmit)
        Document->OnFormSubmit(Action, Method, SubmitList(extra));
}

void ThtmlForm::SubmitRequest(const QStringList &pairs, QString &url, QByteArray &body) const
{
    const QByteArray encoded = FormUrlEncode(pairs);
    // With GET the data goes into the address: action "find?x=1" and the pair "q=a b" give
    // "find?q=a+b" and an empty body. Any other method, an empty one included, leaves the action
    // untouched and sends the data as the body.
    if (Method.compare(u"get"_s, Qt::CaseInsensitive) == 0) {
        // The data set replaces a query the action may carry.
        const qsizetype query = Action.indexOf(u'?');
        url = query < 0 ? Action : Action.left(query);
        url += u'?' + QString::fromLatin1(encoded);
        body.clear();
    } else {
        url = Action;
        body = encoded;
    }
}

// Clears the other radio buttons of the same name, compared without case, within this form only.
// The clicked button is left alone, as its Click has already set it; one without a name belongs to
// no group and clears nothing.
void ThtmlForm::RadioClicked(TRadioButtonFormControlObj *radio)
{
    if (!radio || radio->Name.isEmpty())
        return;
    for (const auto &c : Controls) {
        auto *other = dynamic_cast<TRadioButtonFormControlObj *>(c.get());
        if (other && other != radio && other->Name.compare(radio->Name, Qt::CaseInsensitive) == 0) {
            other->Checked = false;
            other->SyncPlatformControl();
        }
    }
}

// Returns true only when the key was used up here, which is the case for an Enter that submits.
bool ThtmlForm::KeyDown(TFormControlObj *sender, int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter submits only from an edit field that is the form's single visible control. Hidden
        // controls do not count, but a submit button does: a field with a button beside it makes
        // two, and Enter is then left to the caller.
        if (dynamic_cast<TEditFormControlObj *>(sender) && NonHiddenCount == 1) {
            Submit();
            return true;
        }
        return false;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
        // The page scrolls even while a control has the focus.
        if (Document && Document->OnControlKey)
            Document->OnControlKey(key);
        // The key counts as not used up even when the document's handler has been told of it.
        return false;
    default:
        return false;
    }
}

void ThtmlForm::MeasureControls(THtmlContainer &canvas)
{
    for (const auto &c : Controls) {
        // Returns at once when the platform control exists, so repeated calls are cheap, and a
        // factory or control parent set after the page was read is still taken up at the next
        // call.
        c->EnsurePlatformControl();
        c->Measure(canvas);
    }
}

// Writes a line for the form and one for each control, with list options and text-area lines
// indented below their control.
void ThtmlForm::DumpTo(QString &out) const
{
    out += u"Form method="_s + quotedText(Method) + u" action="_s + quotedText(Action) + u" visible="_s
           + QString::number(NonHiddenCount) + u'\n';
    for (const auto &c : Controls) {
        out += u"  "_s + c->KindName() + u" @"_s + QString::number(c->Pos) + u" name="_s + quotedText(c->Name)
               + u" value="_s + quotedText(c->Value) + u" size="_s + QString::number(c->SizeNumber);
        if (!c->IsHidden())
            out += u" box="_s + QString::number(c->Width) + u'x' + QString::number(c->Height);
        if (c->BaseLine)
            out += u" baseline"_s;
        // The options are written as the page gave them, with their initial selection, not as the
        // user has changed them since. A drop-down list derives from the list box and is written
        // here too.
        if (auto *list = dynamic_cast<const TListBoxFormControlObj *>(c.get())) {
            for (size_t i = 0; i < list->Options.size(); ++i)
                out += u"\n    option "_s + quotedText(list->Texts.value(qsizetype(i))) + u" value="_s
                       + quotedText(list->Options[i].Value) + (list->Options[i].Selected ? u" selected"_s : QString());
        }
        if (auto *area = dynamic_cast<const TTextAreaFormControlObj *>(c.get()))
            for (const QString &line : area->Lines)
                out += u"\n    line "_s + quotedText(line);
        out += u'\n';
    }
}

QByteArray FormUrlEncode(const QStringList &pairs)
{
    const auto encode = [](const QString &s) {
        // Spaces are kept out of the percent encoding and turned into plus signs afterwards. A
        // plus sign in the text has become %2B by then, so the two stay distinct: "a+b c" gives
        // "a%2Bb+c".
        return s.toUtf8().toPercentEncoding(QByteArray(" ")).replace(' ', '+');
    };
    QByteArray out;
    for (const QString &pair : pairs) {
        // Only the first equals sign separates name and value; later ones belong to the value and
        // are encoded, so "f=a=b" gives "f=a%3Db". A string without one is sent as a name with an
        // empty value.
        const qsizetype eq = pair.indexOf(u'=');
        if (!out.isEmpty())
            out += '&';
        out += encode(eq < 0 ? pair : pair.left(eq));
        out += '=';
        if (eq >= 0)
            out += encode(pair.mid(eq + 1));
    }
    return out;
}

// ---- controls ----

TFormControlObj::TFormControlObj(TSectionList *document, const TAttributeList &attributes, int position)
    : Pos(position), Document(document)
{
    Value = attrText(attributes, ValueSy);
    Name = attrText(attributes, NameSy);
    // A control outside any form gets a form made for it. That form stays the current one, so the
    // controls that follow join it until the parser's state names another.
    if (!document->Style.CurrentForm) {
        document->HtmlFormList.push_back(std::make_unique<ThtmlForm>(document, nullptr));
        document->Style.CurrentForm = document->HtmlFormList.back().get();
    }
    Form = document->Style.CurrentForm;
}

// The sizes are fixed in points and do not follow the document's font size. Measure and Draw of a
// control must ask for the same kind of font, or the text will not suit the box.
QFont TFormControlObj::ControlFont(bool fixed) const
{
    QFont font(fixed && Document ? Document->PreFontName : u"Arial"_s);
    font.setPointSize(fixed ? 10 : 8);
    return font;
}

// The plain empty box for control types that do not paint themselves.
void TFormControlObj::Draw(QPainter &painter, THtmlContainer &, const QRect &rect) const
{
    sunkenBox(painter, rect, Qt::white);
}

// Has a single pair at index 0; the false for index 1 ends the loop in SubmitList.
bool THiddenFormControlObj::SubmitPair(int index, QString &pair) const
{
    if (index != 0)
        return false;
    pair = Pair(Value);
    return true;
}

TEditFormControlObj::TEditFormControlObj(TSectionList *document, const TAttributeList &attributes, int position,
                                         const QString &type)
    : TFormControlObj(document, attributes, position)
{
    const TAttribute *size = attributes.Find(SizeSy);
    SizeNumber = size ? size->Value : 20;
    if (const TAttribute *m = attributes.Find(MaxLengthSy))
        MaxLength = m->Value;
    // The type arrives in lower case from AddInputControl, so an exact comparison is enough.
    Password = type == u"password"_s;
    // Text is what the user edits; Value keeps the page's text for ResetValue.
    Text = Value;
}

void TEditFormControlObj::ResetValue() { Text = Value; }

// The limit cuts text set through here, not the initial text of the page or the one a reset
// restores. A limit of 0 or less means none.
void TEditFormControlObj::SetText(const QString &text) { Text = MaxLength > 0 ? text.left(MaxLength) : text; }

bool TEditFormControlObj::SubmitPair(int index, QString &pair) const
{
    if (index != 0)
        return false;
    pair = Pair(Text);
    return true;
}

void TEditFormControlObj::Measure(THtmlContainer &canvas)
{
    const int tw = canvas.TextWidth(ControlFont(true), u"A");
    // Computed in 64 bits because SIZE may be any 32-bit number. With characters 8 wide and SIZE
    // 20 the field is 165 wide; a SIZE of -3 would give -19 and is raised to 0.
    Width = boundedSize(qint64(tw) * SizeNumber + 5);
    Height = 20;
}

void TEditFormControlObj::Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const
{
    sunkenBox(painter, rect, Qt::white);
    // A password shows one asterisk for each character unit of the text, so its length remains
    // visible.
    boxText(painter, canvas, ControlFont(true), rect.adjusted(2, 2, -2, -2),
            Password ? QString(Text.size(), u'*') : Text, Qt::black);
}

TButtonFormControlObj::TButtonFormControlObj(TSectionList *document, const TAttributeList &attributes,
                                             int position, const QString &type)
    : TFormControlObj(document, attributes, position)
{
    // For a button SizeNumber holds the kind, not a size: 1 for reset, 0 for submit.
    SizeNumber = type == u"reset"_s ? 1 : 0;
    // Only a missing VALUE gets the default caption; an empty one given by the page stays empty.
    if (SizeNumber == 0 && !attributes.Find(ValueSy))
        Value = u"Submit"_s;
}

namespace {

// Shared by the text buttons and the image button. The caption gets 10 pixels on each side and 4
// above and below, so a caption 34 wide makes a button 54 wide.
void measureButton(TFormControlObj &c, THtmlContainer &canvas)
{
    const QFont font = c.ControlFont(false);
    c.Height = canvas.MeasureFont(font).Height + 8;
    c.Width = boundedSize(qint64(canvas.TextWidth(font, c.Value)) + 20);
}

} // namespace

void TButtonFormControlObj::Measure(THtmlContainer &canvas) { measureButton(*this, canvas); }

void TButtonFormControlObj::Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const
{
    raisedBox(painter, rect);
    boxText(painter, canvas, ControlFont(false), rect, Value, Qt::black, true);
}

void TButtonFormControlObj::Click()
{
    // The button's pair is handed over separately, so that the handler learns which button was
    // clicked. A button without a name still submits the form, only without a pair of its own.
    if (IsReset())
        Form->Reset();
    else
        Form->Submit(Name.isEmpty() ? QString() : Pair(Value));
}

void TImageFormControlObj::Measure(THtmlContainer &canvas) { measureButton(*this, canvas); }

void TImageFormControlObj::Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const
{
    raisedBox(painter, rect);
    boxText(painter, canvas, ControlFont(false), rect, Value, Qt::black, true);
}

void TImageFormControlObj::Click() { Form->Submit(Name.isEmpty() ? QString() : Pair(Value)); }

TCheckBoxFormControlObj::TCheckBoxFormControlObj(TSectionList *document, const TAttributeList &attributes,
                                                 int position)
    : TFormControlObj(document, attributes, position)
{
    BaseLine = true;
    if (!attributes.Find(ValueSy))
        Value = u"On"_s;
    // SizeNumber keeps whether the page had the box checked, while Checked is the live state.
    SizeNumber = attributes.Find(CheckedSy) ? 1 : 0;
    Width = Height = 13;
    Checked = SizeNumber == 1;
}

bool TCheckBoxFormControlObj::SubmitPair(int index, QString &pair) const
{
    if (index != 0)
        return false;
    // An unchecked box answers true with an empty string, which SubmitList passes over: nothing is
    // sent for it.
    pair = Checked ? Pair(Value) : QString();
    return true;
}

void TCheckBoxFormControlObj::Draw(QPainter &painter, THtmlContainer &, const QRect &rect) const
{
    sunkenBox(painter, rect, Qt::white);
    if (Checked) {
        painter.setPen(QPen(Qt::black, 2));
        const QRect r = rect.adjusted(3, 3, -3, -3);
        // Two strokes that meet at the low point of the tick. In a 13 by 13 box at the origin they
        // run from (3, 6) to (5, 9) and on to (9, 3).
        painter.drawLine(r.left(), r.center().y(), r.center().x() - 1, r.bottom());
        painter.drawLine(r.center().x() - 1, r.bottom(), r.right(), r.top());
    }
}

TRadioButtonFormControlObj::TRadioButtonFormControlObj(TSectionList *document, const TAttributeList &attributes,
                                                       int position)
    : TFormControlObj(document, attributes, position)
{
    BaseLine = true;
    SizeNumber = attributes.Find(CheckedSy) ? 1 : 0;
    Width = 13;
    Height = 14;
    Checked = SizeNumber == 1;
}

bool TRadioButtonFormControlObj::SubmitPair(int index, QString &pair) const
{
    if (index != 0)
        return false;
    pair = Checked ? Pair(Value) : QString();
    return true;
}

void TRadioButtonFormControlObj::Draw(QPainter &painter, THtmlContainer &, const QRect &rect) const
{
    // The circle keeps its 12 by 12 size whatever the rectangle, starting at its top-left corner;
    // the dot inside is inset by 4 on each side, which leaves 4 by 4.
    const QRect circle(rect.left(), rect.top(), 12, 12);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(kShadow);
    painter.setBrush(Qt::white);
    painter.drawEllipse(circle);
    if (Checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(circle.adjusted(4, 4, -4, -4));
    }
    painter.restore();
}

// A click on a button that is already set leaves it set; only a click on another of its group or a
// reset can clear it.
void TRadioButtonFormControlObj::Click()
{
    Checked = true;
    Form->RadioClicked(this);
}

TListBoxFormControlObj::TListBoxFormControlObj(TSectionList *document, const TAttributeList &attributes,
                                               int position)
    : TFormControlObj(document, attributes, position)
{
    const TAttribute *size = attributes.Find(SizeSy);
    // -1 stands for a missing SIZE; Measure then takes the height from the number of options.
    SizeNumber = size ? size->Value : -1;
    Multiple = attributes.Find(MultipleSy) != nullptr;
}

// Adds an option to the page's list and to the live one together. Texts, Options and Items must
// stay parallel, as SubmitPair uses one index for them.
void TListBoxFormControlObj::AddOption(const QString &text, const QString &value, bool selected)
{
    Texts.append(text);
    Options.push_back({value, selected});
    LongestText = std::max(LongestText, int(text.size()));
    // Texts already has the new entry, so Items must be exactly one shorter and the flags as many
    // as Items. If not, the live state is rebuilt from the page's options, which gives the new one
    // its place as well.
    if (Items.size() + 1 != Texts.size() || ItemSelected.size() != size_t(Items.size())) {
        ResetValue();
        return;
    }
    // Options come one by one while the page is read: the reset state grows by the new one alone,
    // which keeps a long list linear to build.
    Items.append(text);
    ItemSelected.push_back(selected && MultiSelect());
    // In a single-choice list the last option marked as selected wins, as in ResetValue; with none
    // marked, the first becomes current.
    if (selected && !MultiSelect())
        Current = int(Items.size()) - 1;
    if (Current < 0)
        Current = 0;
}

// Rebuilds the live state from the options. Of A, B and C with B and C marked, a single-choice
// list ends with Current 2, a multiple one with both flags set.
void TListBoxFormControlObj::ResetValue()
{
    Items = Texts;
    ItemSelected.assign(size_t(Items.size()), false);
    Current = -1;
    for (size_t i = 0; i < Options.size(); ++i) {
        if (!Options[i].Selected)
            continue;
        if (MultiSelect())
            ItemSelected[i] = true;
        else
            Current = int(i);
    }
    if (Current < 0 && !Items.isEmpty())
        Current = 0;
}

// In a multiple list a click flips the item and leaves the others alone; otherwise the item
// replaces the current one. An index outside the list changes nothing.
void TListBoxFormControlObj::SelectItem(int index)
{
    if (index < 0 || index >= Items.size())
        return;
    if (MultiSelect())
        ItemSelected[size_t(index)] = !ItemSelected[size_t(index)];
    Current = index;
}

bool TListBoxFormControlObj::SubmitPair(int index, QString &pair) const
{
    if (index < 0 || index >= Items.size())
        return false;
    const bool chosen = MultiSelect() ? ItemSelected[size_t(index)] : index == Current;
    const QString &value = Options[size_t(index)].Value;
    // An option with no value, or an empty one, sends its visible text instead. An item that is
    // not chosen gives an empty string, so the loop goes on to the next.
    pair = chosen ? Pair(value.isEmpty() ? Items[index] : value) : QString();
    return true;
}

void TListBoxFormControlObj::Measure(THtmlContainer &canvas)
{
    const QFont font = ControlFont(true);
    const int tw = canvas.TextWidth(font, u"A"), th = canvas.MeasureFont(font).Height;
    // Without SIZE the list shows as many rows as it has options, but at least 1 and at most 8: 20
    // options with rows 16 high give 8 * 16 + 4 = 132.
    const qint64 rows = SizeNumber == -1 ? std::clamp<qint64>(Options.size(), 1, 8) : SizeNumber;
    // The client area plus a 2-pixel border on each side.
    Height = boundedSize(rows * th + 4);
    Width = boundedSize(qint64(tw) * LongestText + 15 + 4);
}

QString TListBoxFormControlObj::StateText() const
{
    QStringList chosen;
    for (qsizetype i = 0; i < Items.size(); ++i)
        if (MultiSelect() ? ItemSelected[size_t(i)] : i == Current)
            chosen << Items[i];
    return chosen.join(u'|');
}

void TListBoxFormControlObj::Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const
{
    sunkenBox(painter, rect, Qt::white);
    const QFont font = ControlFont(true);
    const int th = canvas.MeasureFont(font).Height;
    // Without a row height the items would all land on the same row.
    if (th <= 0)
        return;
    const QRect client = rect.adjusted(2, 2, -2, -2);
    // Painting starts at the first item and stops at the first row that would begin below the
    // client area; the last row may reach past it.
    for (qsizetype i = 0; i < Items.size() && i * th < client.height(); ++i) {
        const QRect row(client.left(), client.top() + int(i) * th, client.width(), th);
        const bool chosen = MultiSelect() ? ItemSelected[size_t(i)] : i == Current;
        if (chosen)
            painter.fillRect(row, QColor(0, 0, 128));
        boxText(painter, canvas, font, row, Items[i], chosen ? Qt::white : Qt::black);
    }
}

bool TComboFormControlObj::SubmitPair(int index, QString &pair) const
{
    // Every index answers, so that the current item is reached wherever it stands.
    if (index < 0 || index >= Items.size())
        return false;
    const QString &value = Options[size_t(index)].Value;
    pair = index == Current ? Pair(value.isEmpty() ? Items[index] : value) : QString();
    return true;
}

void TComboFormControlObj::Measure(THtmlContainer &canvas)
{
    const QFont font = ControlFont(false);
    const int tw = canvas.TextWidth(font, u"A");
    // An estimate from the character count of the longest option and the width of one letter. With
    // letters 6 wide and 10 characters the box is 90 wide, of which Draw leaves 69 for the text
    // beside the arrow.
    Width = boundedSize(qint64(tw) * LongestText + 30);
    Height = canvas.MeasureFont(font).Height + 8;
}

void TComboFormControlObj::Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const
{
    sunkenBox(painter, rect, Qt::white);
    // The arrow button takes 16 pixels but never more than half of the box: one 20 wide gets a
    // button of 10.
    const int arrow = std::min(16, rect.width() / 2);
    const QRect button(rect.right() - arrow - 1, rect.top() + 2, arrow, rect.height() - 4);
    raisedBox(painter, button);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const QPointF c = QRectF(button).center();
    painter.drawPolygon(QPolygonF({c + QPointF(-3.5, -1.5), c + QPointF(3.5, -1.5), c + QPointF(0, 2.5)}));
    painter.restore();
    // A list without options has no current item and shows only the box and its arrow.
    if (Current >= 0 && Current < Items.size())
        boxText(painter, canvas, ControlFont(false), QRect(rect.left() + 2, rect.top() + 2, rect.width() - arrow - 5, rect.height() - 4),
                Items[Current], Qt::black);
}

TTextAreaFormControlObj::TTextAreaFormControlObj(TSectionList *document, const TAttributeList &attributes,
                                                 int position)
    : TFormControlObj(document, attributes, position)
{
    const TAttribute *rows = attributes.Find(RowsSy);
    SizeNumber = rows ? rows->Value : 5;
    if (const TAttribute *cols = attributes.Find(ColsSy))
        Cols = cols->Value;
}

// Lines keeps the page's text for a reset, while Memo is the text the user edits and the form
// sends.
void TTextAreaFormControlObj::AddLine(const QString &line)
{
    Lines.append(line);
    Memo.append(line);
}

void TTextAreaFormControlObj::ResetValue()
{
    Memo = Lines;
    // The old position may lie beyond the end of the restored text.
    Caret = 0;
}

// Gives one pair for each line, so an area with three lines sends its name three times and one
// without lines sends nothing.
bool TTextAreaFormControlObj::SubmitPair(int index, QString &pair) const
{
    if (index < 0 || index >= Memo.size())
        return false;
    pair = Pair(Memo[index]);
    return true;
}

void TTextAreaFormControlObj::Measure(THtmlContainer &canvas)
{
    const QFont font = ControlFont(true);
    const int tw = canvas.TextWidth(font, u"A"), th = canvas.MeasureFont(font).Height;
    // The client area plus the 2-pixel border and the 16-pixel scroll bars.
    Height = boundedSize(qint64(th) * SizeNumber + 5 + 4 + 16);
    Width = boundedSize(qint64(tw) * Cols + 5 + 4 + 16);
}

void TTextAreaFormControlObj::Draw(QPainter &painter, THtmlContainer &canvas, const QRect &rect) const
{
    sunkenBox(painter, rect, Qt::white);
    const QFont font = ControlFont(true);
    const int th = canvas.MeasureFont(font).Height;
    // The right and bottom insets are the 2-pixel border plus the 16 pixels of the scroll bars,
    // which are painted below as plain strips.
    const QRect client = rect.adjusted(2, 2, -18, -18);
    painter.fillRect(QRect(client.right() + 1, rect.top() + 2, 16, rect.height() - 4), kFace);
    painter.fillRect(QRect(rect.left() + 2, client.bottom() + 1, rect.width() - 4, 16), kFace);
    if (th <= 0)
        return;
    for (qsizetype i = 0; i < Memo.size() && i * th < client.height(); ++i)
        boxText(painter, canvas, font, QRect(client.left(), client.top() + int(i) * th, client.width(), th), Memo[i],
                Qt::black);
}

namespace {

// Hands a new control to the form its constructor chose. The plain pointer is taken before the
// move and stays valid as long as the form keeps the control.
template <class T> T *adopt(std::unique_ptr<T> control)
{
    T *raw = control.get();
    raw->Form->AddControl(std::move(control));
    return raw;
}

} // namespace

TFormControlObj *AddInputControl(TSectionList *document, const TAttributeList &attributes, int position)
{
    // Put in lower case because the comparisons below, and the one for passwords in the edit
    // field, are exact.
    const QString type = attrText(attributes, TypeSy).toLower().left(20);
    if (type == u"hidden"_s)
        return adopt(std::make_unique<THiddenFormControlObj>(document, attributes, position));
    if (type == u"submit"_s || type == u"reset"_s)
        return adopt(std::make_unique<TButtonFormControlObj>(document, attributes, position, type));
    if (type == u"image"_s)
        return adopt(std::make_unique<TImageFormControlObj>(document, attributes, position));
    if (type == u"checkbox"_s)
        return adopt(std::make_unique<TCheckBoxFormControlObj>(document, attributes, position));
    if (type == u"radio"_s)
        return adopt(std::make_unique<TRadioButtonFormControlObj>(document, attributes, position));
    // A missing or unknown type becomes an edit field.
    return adopt(std::make_unique<TEditFormControlObj>(document, attributes, position, type));
}

TListBoxFormControlObj *AddSelectControl(TSectionList *document, const TAttributeList &attributes, int position)
{
    const TAttribute *size = attributes.Find(SizeSy);
    // MULTIPLE or a SIZE above 1 makes an open list; otherwise, with SIZE 1 too, the result is a
    // drop-down list.
    if (attributes.Find(MultipleSy) || (size && size->Value > 1))
        return adopt(std::make_unique<TListBoxFormControlObj>(document, attributes, position));
    return adopt(std::make_unique<TComboFormControlObj>(document, attributes, position));
}

TTextAreaFormControlObj *AddTextAreaControl(TSectionList *document, const TAttributeList &attributes, int position)
{
    return adopt(std::make_unique<TTextAreaFormControlObj>(document, attributes, position));
}

// ---- platform controls ----

namespace {
IFormControlFactory *g_controlFactory = nullptr;
} // namespace

// Returns the factory registered before, so that a caller can put it back. Controls that already
// exist keep the one that made them.
IFormControlFactory *SetFormControlFactory(IFormControlFactory *factory)
{
    return std::exchange(g_controlFactory, factory);
}

IFormControlFactory *FormControlFactory()
{
    return g_controlFactory;
}

TFormControlObj::~TFormControlObj()
{
    // Released through the factory that created it, even if another has been registered since;
    // that factory must therefore outlive its controls.
    if (m_control && m_factory)
        m_factory->Release(m_control);
}

void TFormControlObj::EnsurePlatformControl()
{
    // Needs a document, a living control parent and a factory. ControlParent is a QPointer and
    // turns null when its object is destroyed.
    if (m_control || !Document || !Document->ControlParent || !g_controlFactory)
        return;
    m_control = g_controlFactory->Create(*this, Document->ControlParent);
    if (!m_control)
        return;
    // Remembered only after a successful creation; when the factory returns null, the next call
    // tries again.
    m_factory = g_controlFactory;
    // Out of sight until painting places it.
    m_factory->Sync(*this, m_control);
    // MeasureControls calls this before Measure, so the size may still be 0 and is raised to at
    // least 1.
    m_factory->Show(m_control, QRect(0, -400, std::max(Width, 1), std::max(Height, 1)));
}

void TFormControlObj::SyncPlatformControl()
{
    if (m_control && m_factory)
        m_factory->Sync(*this, m_control);
}

void TFormControlObj::ShowAt(const QRect &rect)
{
    // Recorded even without a platform control, so the state also holds for controls that are only
    // painted.
    Shown = true;
    if (m_control && m_factory)
        m_factory->Show(m_control, rect);
}

void TFormControlObj::Hide()
{
    Shown = false;
    if (m_control && m_factory)
        m_factory->Hide(m_control);
}
