/*
 * Implements the small dialogs that insert or edit lists, definition lists, horizontal rules,
 * comments, target anchors and embedded items. Each constructor builds the widgets, FormShow reads
 * the selection in sTagText into them, and BuildResult turns the fields back into markup in
 * sResult. The list, definition list, rule and embed dialogs first split the selection into
 * m_parts, so BuildResult depends on FormShow having run. They parse only Element and put the new
 * markup back between the untouched Before and After. Tags are found by plain searches in a
 * lowercased copy of the text, not by a full HTML parser.
 */
#include "ui/tagdialogs/smalldialogs.h"

#include "core/strutils.h"
#include "ui/tagdialogs/attributes.h"
#include "ui/widgets/historycombo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {

QLineEdit *edit(QWidget *parent, const QString &name)
{
    auto *line = new QLineEdit(parent);
    line->setObjectName(name);
    return line;
}

QPlainTextEdit *memo(QWidget *parent, const QString &name)
{
    auto *text = new QPlainTextEdit(parent);
    text->setObjectName(name);
    // Without wrapping, a line on the screen is one line of the text, which matters where each
    // line becomes a list item or a definition.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    return text;
}

// The memo's lines; a last empty line (the text ends with a line break) is not a line.
QStringList memoLines(const QPlainTextEdit *memo)
{
    QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    // Only one trailing break is dropped: "a\n" gives one line, while "a\n\n" gives "a" and an
    // empty line.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

// The first of the texts found (ASCII case ignored) from `from`: its position and length, or -1.
qsizetype findFirst(const QString &lower, const QStringList &texts, qsizetype from, qsizetype &length)
{
    // The texts are tried in the order given, and the first that occurs at or after `from` wins,
    // even if a later one in the list stands nearer. Callers must put the preferred terminator
    // first. `length` is set only on a hit.
    for (const QString &t : texts) {
        const qsizetype at = lower.indexOf(t, from);
        if (at >= 0) {
            length = t.size();
            return at;
        }
    }
    return -1;
}

} // namespace

// --- TRadioGroup --------------------------------------------------------------------------------

TRadioGroup::TRadioGroup(QWidget *parent, const QString &name, const QString &caption, const QStringList &items)
    : Box(new QGroupBox(caption, parent)), Group(new QButtonGroup(Box))
{
    Box->setObjectName(name);
    auto *layout = new QVBoxLayout(Box);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], Box);
        button->setObjectName(name + QString::number(i));
        // The button's id is its index in items, so ItemIndex and SetItemIndex work with positions
        // in the caption list and the order of captions is part of the contract.
        Group->addButton(button, i);
        layout->addWidget(button);
    }
    SetItemIndex(0);
}

// Gives -1 when no button is checked, as in a group built without items.
int TRadioGroup::ItemIndex() const { return Group->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    // An index without a button leaves the selection as it was. Checking a button in code does not
    // emit idClicked, so whoever calls this must refresh dependent controls itself.
    if (QAbstractButton *button = Group->button(index))
        button->setChecked(true);
}

// --- TfrmDocList --------------------------------------------------------------------------------

TfrmDocList::TfrmDocList(QWidget *parent)
    : TTagDialog(u"TfrmDocList"_s, u"Insert List"_s, u"dlg_Bulleted_and_Numbered_Lists"_s, parent),
      radgrpType(this, u"radgrpType"_s, u"List &Type"_s, {u"None"_s, u"Bulleted"_s, u"Numbered"_s}),
      radgrpBull(this, u"radgrpBull"_s, u"&Bullet Style"_s, {u"Circle"_s, u"Disc"_s, u"Square"_s}),
      radgrpNum(this, u"radgrpNum"_s, u"&Numbering Style"_s,
                {u"1, 2, 3..."_s, u"A, B, C..."_s, u"a, b, c..."_s, u"I, II, III..."_s, u"i, ii, iii..."_s})
{
    auto *top = new QHBoxLayout;
    top->addWidget(radgrpType.Box);
    // Bullet and numbering styles share one place in the dialog; UpdateStyleGroups chooses which
    // of the two pages shows.
    pnlStyle = new QStackedWidget(this);
    pnlStyle->setObjectName(u"pnlStyle"_s);
    pnlStyle->addWidget(radgrpBull.Box);
    pnlStyle->addWidget(radgrpNum.Box);
    top->addWidget(pnlStyle);
    Column()->addLayout(top);
    auto *form = new QFormLayout;
    spinNum = new QSpinBox(this);
    spinNum->setObjectName(u"spinNum"_s);
    spinNum->setRange(INT_MIN, INT_MAX);
    form->addRow(u"B&egin Numbering List at:"_s, spinNum);
    txtHeading = edit(this, u"txtHeading"_s);
    form->addRow(u"&Heading"_s, txtHeading);
    Column()->addLayout(form);
    auto *items = new QLabel(u"List &items (one a line):"_s, this);
    memList = memo(this, u"memList"_s);
    items->setBuddy(memList);
    Column()->addWidget(items);
    Column()->addWidget(memList, 1);
    FinishLayout();
    resize(420, 400);
    connect(radgrpType.Group, &QButtonGroup::idClicked, this, [this] { UpdateStyleGroups(); });
    connect(radgrpNum.Group, &QButtonGroup::idClicked, this, [this] { UpdateStyleGroups(); });
    UpdateStyleGroups();
}

// Derives the enabled state of the style controls from the chosen type: 0 none, 1 bulleted, 2
// numbered. The start number is open only for the "1, 2, 3..." style. For type 0 the bullet page
// stays visible but disabled.
void TfrmDocList::UpdateStyleGroups()
{
    const int type = radgrpType.ItemIndex();
    radgrpBull.Box->setEnabled(type == 1);
    radgrpNum.Box->setEnabled(type == 2);
    spinNum->setEnabled(type == 2 && radgrpNum.ItemIndex() == 0);
    pnlStyle->setCurrentWidget(type == 2 ? radgrpNum.Box : radgrpBull.Box);
}

void TfrmDocList::FormShow()
{
    // A list among other selected text is edited in its place and the text around it stays; any
    // other selection is read whole.
    const TSelectionParts ul = SplitSelection(sTagText, u"ul"_s, true);
    const TSelectionParts ol = SplitSelection(sTagText, u"ol"_s, true);
    // When the selection holds both kinds of list, the one with the shorter Before starts earlier
    // and is edited; a list nested in it stays part of its Element. With neither, the whole
    // selection becomes Element, so the result replaces all of it.
    if (ul.Found() && (!ol.Found() || ul.Before.size() < ol.Before.size()))
        m_parts = ul;
    else if (ol.Found())
        m_parts = ol;
    else
        m_parts = TSelectionParts{QString(), sTagText, QString()};
    if (!sTagText.isEmpty())
        ParseForList();
    // ParseForList sets the radio buttons in code, which emits no idClicked, so the enabled states
    // have to be brought up to date here.
    UpdateStyleGroups();
}

// Fills the fields from m_parts.Element: first the type and style, then the heading before the
// first item, then the items. Text without list markup is taken as plain lines, each a future
// item.
void TfrmDocList::ParseForList()
{
    QString text = m_parts.Element;
    QString lower = text.toLower();
    if (!lower.contains(u"<dl>"_s) && !lower.contains(u"<ol"_s) && !lower.contains(u"<li>"_s)) {
        if (!text.trimmed().isEmpty()) {
            QString lines = text;
            // CR LF pairs must go first; replacing single CRs first would turn each pair into two
            // breaks and add empty items.
            lines.replace(u"\r\n"_s, u"\n"_s);
            lines.replace(u'\r', u'\n');
            memList->setPlainText(lines);
        }
        return;
    }
    text.remove(u'\r');
    // Positions found in lower are used to cut text, so lower has to be rebuilt after each change
    // to text.
    lower = text.toLower();
    const QString type = ReadAttribute(text, u"TYPE"_s).toLower().trimmed();
    // Numbering styles differ only by case, "A" from "a" and "I" from "i", so the type is also
    // kept as written. Bullet names are compared in lower case.
    const QString exactType = ReadAttribute(text, u"TYPE"_s).trimmed();
    qsizetype open = -1;
    if ((open = lower.indexOf(u"<ul"_s)) >= 0) {
        // A UL without a TYPE is shown as "None", which CreateList writes back as a plain UL. Any
        // TYPE makes it "Bulleted", and an unknown one leaves the bullet style unchanged.
        radgrpType.SetItemIndex(0);
        if (!type.isEmpty()) {
            const int style = QStringList{u"circle"_s, u"disc"_s, u"square"_s}.indexOf(type);
            if (style >= 0)
                radgrpBull.SetItemIndex(style);
            radgrpType.SetItemIndex(1);
        }
    } else if ((open = lower.indexOf(u"<ol"_s)) >= 0) {
        radgrpType.SetItemIndex(2);
        if (exactType == u"1"_s) {
            radgrpNum.SetItemIndex(0);
            spinNum->setValue(ReadNumberAttribute(text.mid(open), u"START"_s));
        } else {
            // The order matches the captions of radgrpNum and the numbers table in CreateList:
            // TYPE "a" has index 2, which selects "a, b, c...". All three must change together.
            const int style = QStringList{u"1"_s, u"A"_s, u"a"_s, u"I"_s, u"i"_s}.indexOf(exactType);
            if (style >= 0)
                radgrpNum.SetItemIndex(style);
        }
    }
    if (open >= 0) {
        // The end is counted from open, not from the start of the text. For "abc<ul>x" open is 3
        // and the tag ends at 3, so the rest starts at 7 with "x". A start tag that never ends
        // leaves nothing to parse.
        const qsizetype end = StartTagEnd(text.mid(open));
        text = end >= 0 ? text.mid(open + end + 1) : QString();
        lower = text.toLower();
    }
    const qsizetype firstItem = lower.indexOf(u"<li>"_s);
    // The text between the list's start tag and its first item is the heading.
    txtHeading->setText((firstItem >= 0 ? text.left(firstItem) : text).trimmed());
    QStringList items;
    qsizetype from = 0;
    while (true) {
        const qsizetype li = lower.indexOf(u"<li>"_s, from);
        if (li < 0)
            break;
        const qsizetype start = li + 4;
        qsizetype length = 0;
        const qsizetype end = findFirst(lower, {u"</li>"_s, u"<li>"_s, u"</ul>"_s, u"</ol>"_s}, start, length);
        items << text.mid(start, (end < 0 ? text.size() : end) - start);
        if (end < 0)
            break;
        // A closing tag is skipped, but any other terminator is left for the next round, since it
        // may be the LI that opens the next item. For "<li>a</li><li>b" the first item ends at 5
        // and the search goes on from 10; the second has no terminator, takes the rest and ends
        // the loop.
        from = end;
        if (lower.mid(end, length) == u"</li>"_s)
            from = end + length;
    }
    memList->setPlainText(items.join(u'\n'));
}

// Builds the list from the fields alone, with CR as the line break. Type "None" gives a UL without
// TYPE. Numbered from 3 in the first style with the item x gives <OL START="3" TYPE="1">, then
// <LI>x</LI> and </OL> on their own lines.
QString TfrmDocList::CreateList() const
{
    static const char *const bullets[] = {"CIRCLE", "DISC", "SQUARE"};
    static const char *const numbers[] = {"1", "A", "a", "I", "i"};
    const int type = radgrpType.ItemIndex();
    QString out;
    if (type == 2) {
        out = u"<OL"_s;
        // A start of 0, the spin box's initial value, or below writes no START.
        if (spinNum->value() > 0)
            out += u" START=\""_s + QString::number(spinNum->value()) + u'"';
        // The clamp keeps the table index valid even when no button is checked and ItemIndex is
        // -1; the first style is used then.
        out += u" TYPE=\""_s + QLatin1StringView(numbers[qBound(0, radgrpNum.ItemIndex(), 4)]) + u'"';
    } else {
        out = u"<UL"_s;
        if (type == 1)
            out += u" TYPE=\""_s + QLatin1StringView(bullets[qBound(0, radgrpBull.ItemIndex(), 2)]) + u'"';
    }
    out += u">\r"_s;
    if (!txtHeading->text().isEmpty())
        out += txtHeading->text() + u'\r';
    for (const QString &line : memoLines(memList))
        out += u"<LI>"_s + line + u"</LI>\r"_s;
    out += type == 2 ? u"</OL>"_s : u"</UL>"_s;
    return out;
}

void TfrmDocList::BuildResult() { sResult = m_parts.Before + CreateList() + m_parts.After; }

// --- TfrmDefList --------------------------------------------------------------------------------

TfrmDefList::TfrmDefList(QWidget *parent)
    : TTagDialog(u"TfrmDefList"_s, u"Insert Definition List"_s, u"dl_Definition_Lists"_s, parent)
{
    auto *form = new QFormLayout;
    txtHeading = edit(this, u"txtHeading"_s);
    form->addRow(u"&Heading"_s, txtHeading);
    Column()->addLayout(form);
    auto *row = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    strDefTerm = new QTableWidget(1, 1, this);
    strDefTerm->setObjectName(u"strDefTerm"_s);
    strDefTerm->setAccessibleName(u"Terms"_s);
    strDefTerm->horizontalHeader()->hide();
    strDefTerm->verticalHeader()->hide();
    strDefTerm->horizontalHeader()->setStretchLastSection(true);
    strDefTerm->setSelectionMode(QAbstractItemView::SingleSelection);
    left->addWidget(new QLabel(u"Terms"_s, this));
    left->addWidget(strDefTerm, 1);
    auto *buttons = new QHBoxLayout;
    btnAddTerm = new QPushButton(u"&Add Term"_s, this);
    btnAddTerm->setObjectName(u"btnAddTerm"_s);
    btnRemoveTerm = new QPushButton(u"&Remove Term"_s, this);
    btnRemoveTerm->setObjectName(u"btnRemoveTerm"_s);
    for (QPushButton *b : {btnAddTerm, btnRemoveTerm}) {
        // In a Qt dialog an auto-default button can be triggered by the Enter key, which would add
        // or remove a term while the user is typing.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    left->addLayout(buttons);
    row->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    lblDefinitions = new QLabel(u"Definitions"_s, this);
    lblDefinitions->setObjectName(u"lblDefinitions"_s);
    memDefList = memo(this, u"memDefList"_s);
    lblDefinitions->setBuddy(memDefList);
    right->addWidget(lblDefinitions);
    right->addWidget(memDefList, 1);
    row->addLayout(right, 1);
    Column()->addLayout(row, 1);
    FinishLayout();
    resize(520, 380);
    // m_terms and the table rows run in parallel: row i shows m_terms[i], and there is at least
    // one of each. The first pair is made before the signals are connected.
    m_terms.append(TDT());
    strDefTerm->setItem(0, 0, new QTableWidgetItem);

    connect(btnAddTerm, &QPushButton::clicked, this, &TfrmDefList::AddTerm);
    connect(btnRemoveTerm, &QPushButton::clicked, this, &TfrmDefList::RemoveTerm);
    connect(strDefTerm, &QTableWidget::currentCellChanged, this, [this](int current) { showRow(current); });
    connect(strDefTerm, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // m_loading marks changes made by the code itself, which must not be copied back into
        // m_terms. The row check covers a row that has no entry in m_terms.
        if (m_loading || !item || item->row() >= m_terms.size())
            return;
        m_terms[item->row()].sTerm = item->text();
        updateLabel();
    });
    connect(memDefList, &QPlainTextEdit::textChanged, this, &TfrmDefList::storeDefinitions);
}

void TfrmDefList::updateLabel()
{
    const int row = strDefTerm->currentRow();
    const QString term = row >= 0 && row < m_terms.size() ? m_terms[row].sTerm : QString();
    lblDefinitions->setText(term.isEmpty() ? u"Definitions"_s : u"Definitions For "_s + term);
}

void TfrmDefList::showRow(int row)
{
    // Filling the memo fires textChanged, which would store the new row's text under the old row.
    // So m_shown is cleared and m_loading set until the text is in, and only then does the memo
    // belong to the new row. A row out of range shows an empty memo.
    m_shown = -1;
    m_loading = true;
    memDefList->setPlainText(row >= 0 && row < m_terms.size() ? m_terms[row].Definitions.join(u'\n') : QString());
    m_loading = false;
    m_shown = row;
    updateLabel();
}

void TfrmDefList::storeDefinitions()
{
    if (m_loading || m_shown < 0 || m_shown >= m_terms.size())
        return;
    // Definitions are stored at each keystroke, so switching rows or pressing OK needs no separate
    // save.
    m_terms[m_shown].Definitions = memoLines(memDefList);
}

void TfrmDefList::AddTerm()
{
    // The entry is added before its row, so the table never has a row without one. The current row
    // does not move to the new term.
    m_terms.append(TDT());
    const int row = strDefTerm->rowCount();
    strDefTerm->setRowCount(row + 1);
    m_loading = true;
    strDefTerm->setItem(row, 0, new QTableWidgetItem);
    m_loading = false;
}

void TfrmDefList::RemoveTerm()
{
    // The last term is emptied instead of removed, which keeps the one-row minimum. Its cell item
    // exists, because each place that makes a row also sets an item in it.
    if (m_terms.size() == 1) {
        m_terms[0] = TDT();
        m_loading = true;
        strDefTerm->item(0, 0)->setText(QString());
        m_loading = false;
        showRow(0);
        return;
    }
    // Without a current row the first term is removed.
    const int row = qMax(0, strDefTerm->currentRow());
    // The entry goes before the table row, and m_shown is cleared, because removing the row can
    // fire currentCellChanged while row numbers are shifting. The state that counts is set by the
    // calls after it.
    m_terms.removeAt(row);
    m_shown = -1;
    strDefTerm->removeRow(row);
    strDefTerm->setCurrentCell(0, 0);
    // If the current cell already was the first one, setCurrentCell emits nothing, so the memo is
    // filled explicitly.
    showRow(0);
}

QList<TfrmDefList::TDT> TfrmDefList::Terms() const { return m_terms; }

void TfrmDefList::FormShow()
{
    ParseForDefList();
    strDefTerm->setCurrentCell(0, 0);
    // Needed even though the cell was just selected: the selection may not have changed, and then
    // no signal loads the definitions.
    showRow(0);
}

// Reads the heading and the DT and DD pairs of the selected list into m_terms, coping with omitted
// closing tags. When no DT is found the initial empty term stays. For "<dl><dt>A<dd>x<dd>y</dl>"
// the term A ends at the DD at 9, x at the DD at 14 and y at the closing DL, giving one term with
// two definitions.
void TfrmDefList::ParseForDefList()
{
    // The definition list of the selection is edited in its place; the selected text around it stays.
    m_parts = SplitSelection(sTagText, u"dl"_s, true);
    QString text = m_parts.Element;
    text.remove(u"\r\n"_s);
    const QString lower = text.toLower();
    txtHeading->setText(InnerTextBetween(text, u"<dl>"_s, u"<dt>"_s).trimmed());
    if (!lower.contains(u"<dl"_s))
        return;
    QList<TDT> terms;
    qsizetype from = 0;
    while (true) {
        const qsizetype dt = lower.indexOf(u"<dt>"_s, from);
        if (dt < 0)
            break;
        TDT term;
        const qsizetype start = dt + 4;
        qsizetype length = 0;
        qsizetype end = findFirst(lower, {u"</dt>"_s}, start, length);
        // With no closing DT left in the text, the term runs to the next DD, or to the end of the
        // list. length becomes 0 so that this DD is not skipped and is read as a definition below.
        if (end < 0) {
            end = findFirst(lower, {u"<dd>"_s, u"</dl>"_s}, start, length);
            length = 0;
        }
        term.sTerm = text.mid(start, (end < 0 ? text.size() : end) - start);
        from = end < 0 ? text.size() : end + length;
        while (true) {
            const qsizetype dd = lower.indexOf(u"<dd>"_s, from);
            const qsizetype nextDt = lower.indexOf(u"<dt>"_s, from);
            // A DD that comes after the next DT belongs to that later term. A term may thus have
            // no definitions.
            if (dd < 0 || (nextDt >= 0 && nextDt < dd))
                break;
            const qsizetype s = dd + 4;
            qsizetype e = lower.indexOf(u"</dd>"_s, s);
            qsizetype skip = 5;
            if (e < 0) {
                skip = 0;
                const qsizetype a = lower.indexOf(u"<dt>"_s, s), b = lower.indexOf(u"<dd>"_s, s);
                // Takes the nearer of the two tags. A missing one is -1, so qMax picks the one
                // that exists: -1 and 14 give 14. If both are missing the result is -1 and the end
                // of the list is tried.
                e = (a >= 0 && b >= 0) ? qMin(a, b) : qMax(a, b);
                if (e < 0)
                    e = lower.indexOf(u"</dl>"_s, s);
            }
            term.Definitions << text.mid(s, (e < 0 ? text.size() : e) - s);
            from = e < 0 ? text.size() : e + skip;
        }
        terms << term;
    }
    if (terms.isEmpty())
        return;
    // Setting the items can fire itemChanged, so the handler is held off while entries and rows
    // are replaced. showRow, called next by FormShow, fills the memo.
    m_loading = true;
    m_terms = terms;
    strDefTerm->setRowCount(int(terms.size()));
    for (int i = 0; i < terms.size(); ++i)
        strDefTerm->setItem(i, 0, new QTableWidgetItem(terms[i].sTerm));
    m_loading = false;
}

QString TfrmDefList::CreateDefList() const
{
    QString out = u"<DL>\r\n\t"_s + txtHeading->text() + u"\r\n"_s;
    for (const TDT &term : m_terms) {
        // Only a pair that is blank on both sides is left out; a blank term with definitions is
        // still written.
        if (term.sTerm.trimmed().isEmpty() && term.Definitions.isEmpty())
            continue;
        out += u"\t<DT>"_s + term.sTerm + u"</DT>\r\n"_s;
        // Empty lines are skipped in the markup only; they stay in m_terms, so the memo still
        // shows them when the user returns to the term.
        for (const QString &line : term.Definitions)
            if (!line.isEmpty())
                out += u"\t\t<DD>"_s + line + u"</DD>\r\n"_s;
    }
    out += u"</DL>"_s;
    return out;
}

void TfrmDefList::BuildResult() { sResult = m_parts.Around(CreateDefList()); }

// --- TfrmInsRule --------------------------------------------------------------------------------

TfrmInsRule::TfrmInsRule(QWidget *parent)
    : TTagDialog(u"TfrmInsRule"_s, u"Insert Horizontal Rule"_s, u"dlg_Insert_Rule_Line"_s, parent)
{
    auto *form = new QFormLayout;
    auto *widthRow = new QHBoxLayout;
    txtWidth = new QSpinBox(this);
    txtWidth->setObjectName(u"txtWidth"_s);
    // 0 to 200; a wider rule read from a tag widens the range to its width, which it keeps.
    txtWidth->setRange(0, 200);
    txtWidth->setValue(100);
    cmbScale = new QComboBox(this);
    cmbScale->setObjectName(u"cmbScale"_s);
    cmbScale->addItems({u"Pixels"_s, u"%"_s});
    cmbScale->setAccessibleName(u"Width unit"_s);
    widthRow->addWidget(txtWidth, 1);
    widthRow->addWidget(cmbScale);
    AddBuddyRow(form, u"&Width:"_s, txtWidth, widthRow);
    cmbAlignment = new QComboBox(this);
    cmbAlignment->setObjectName(u"cmbAlignment"_s);
    cmbAlignment->addItems({u"Left"_s, u"Center"_s, u"Right"_s});
    // No alignment is selected at first, so currentText is empty and CreateRule passes an empty
    // ALIGN value.
    cmbAlignment->setCurrentIndex(-1);
    form->addRow(u"&Alignment:"_s, cmbAlignment);
    txtThickness = new QSpinBox(this);
    txtThickness->setObjectName(u"txtThickness"_s);
    txtThickness->setRange(1, 100);
    txtThickness->setValue(1);
    form->addRow(u"&Thickness :"_s, txtThickness);
    Column()->addLayout(form);
    chkShade = new QCheckBox(u"Include line &shading"_s, this);
    chkShade->setObjectName(u"chkShade"_s);
    chkShade->setChecked(true);
    Column()->addWidget(chkShade);
    FinishLayout();
}

void TfrmInsRule::FormShow()
{
    // The rule of the selection is edited in its place; the selected text around it stays.
    m_parts = SplitSelection(sTagText, u"hr"_s);
    // Without a rule in the selection the constructor's defaults stand.
    if (m_parts.Found())
        ParseForRule();
}

void TfrmInsRule::ParseForRule()
{
    const QString &rule = m_parts.Element;
    QString width = ReadAttribute(rule, u"WIDTH"_s).trimmed();
    if (rule.contains(u'%')) {
        cmbScale->setCurrentIndex(1);
        // Drops the percent sign so that the number can be parsed: "50%" becomes 50 with the unit
        // "%".
        width.chop(1);
    } else {
        cmbScale->setCurrentIndex(0);
    }
    bool ok = false;
    const int w = width.trimmed().toInt(&ok);
    if (ok) {
        // A spin box clamps its value to its range, so the maximum must grow first; a width of 640
        // would otherwise become 200. A width that is not a number leaves the box as it was.
        txtWidth->setMaximum(std::max(txtWidth->maximum(), w));
        txtWidth->setValue(w);
    }
    SelectEntry(cmbAlignment, ReadAttribute(rule, u"ALIGN"_s));
    const QString size = ReadAttribute(rule, u"SIZE"_s);
    if (!size.isEmpty()) {
        const int s = size.trimmed().toInt(&ok);
        if (ok) {
            txtThickness->setMaximum(std::max(txtThickness->maximum(), s));
            txtThickness->setValue(s);
        }
    }
    // NOSHADE is a flag whose presence turns shading off, so the box shows its opposite, and
    // CreateRule inverts it again.
    chkShade->setChecked(!rule.toLower().contains(u"noshade"_s));
}

QString TfrmInsRule::CreateRule() const
{
    // Starting from the tag found in the selection, rather than a new one, leaves attributes the
    // dialog has no field for to stay in it.
    QString tag = m_parts.Found() ? m_parts.Element : u"<HR>"_s;
    const int width = txtWidth->value();
    // A width of 100% is what HTML gives a rule by default, so an empty value is passed for it; 50
    // gives "50%". In pixels it is 0 that passes an empty value.
    if (cmbScale->currentIndex() == 1)
        WriteAttribute(tag, u"WIDTH"_s, width == 100 ? QString() : QString::number(width) + u'%');
    else
        WriteAttribute(tag, u"WIDTH"_s, width > 0 ? QString::number(width) : QString());
    WriteAttribute(tag, u"ALIGN"_s, cmbAlignment->currentText());
    WriteAttribute(tag, u"SIZE"_s, txtThickness->value() > 0 ? QString::number(txtThickness->value()) : QString());
    WriteFlagAttribute(tag, u"NOSHADE"_s, !chkShade->isChecked());
    return m_parts.Around(tag);
}

void TfrmInsRule::BuildResult() { sResult = CreateRule(); }

// --- TfrmComment --------------------------------------------------------------------------------

TfrmComment::TfrmComment(QWidget *parent)
    : TTagDialog(u"TfrmComment"_s, u"Insert Comment"_s, u"ct_Commenting_Text"_s, parent)
{
    memComment = memo(this, u"memComment"_s);
    // Comments are running text whose lines have no meaning of their own, so the no-wrap mode set
    // by memo() is undone.
    memComment->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memComment->setAccessibleName(u"Comment"_s);
    Column()->addWidget(memComment, 1);
    FinishLayout();
    resize(400, 240);
}

void TfrmComment::FormShow() { memComment->setPlainText(sTagText); }

void TfrmComment::BuildResult() { sResult = u"<!--"_s + memComment->toPlainText() + u"-->"_s; }

// --- TfrmInternalLink ---------------------------------------------------------------------------

TfrmInternalLink::TfrmInternalLink(QWidget *parent)
    : TTagDialog(u"TfrmInternalLink"_s, u"Insert Target ID"_s, u"dlg_Anchor_Name"_s, parent)
{
    auto *form = new QFormLayout;
    editLink = edit(this, u"editLink"_s);
    form->addRow(u"&Target ID:"_s, editLink);
    Column()->addLayout(form);
    FinishLayout();
    resize(340, 110);
}

namespace {
bool isAnchorTag(const QString &text) { return text.trimmed().startsWith(u"<a"_s, Qt::CaseInsensitive); }
} // namespace

void TfrmInternalLink::FormShow()
{
    // The breaks are removed from sTagText itself, which CreateInternalLink reads again, so the
    // resulting markup has them removed too.
    sTagText.remove(u"\r\n"_s);
    editLink->setText(isAnchorTag(sTagText) ? ReadAttribute(sTagText, u"NAME"_s) : QString());
}

// An anchor that already has a NAME gets only that value changed; other text is put inside a new
// anchor, so "Top" with the ID t becomes <A NAME="t">Top</A>. A closing tag is added only when the
// text has none.
QString TfrmInternalLink::CreateInternalLink() const
{
    QString text = sTagText;
    if (isAnchorTag(text) && HasAttribute(text, u"NAME"_s))
        SetAttributeValue(text, u"NAME"_s, editLink->text());
    else
        text = u"<A NAME=\""_s + EncodeAttributeValue(editLink->text()) + u"\">"_s + text;
    if (!text.contains(u"</a>"_s, Qt::CaseInsensitive))
        text += u"</A>"_s;
    return text;
}

void TfrmInternalLink::BuildResult() { sResult = CreateInternalLink(); }

// --- TfrmEmbed ----------------------------------------------------------------------------------

TfrmEmbed::TfrmEmbed(QWidget *parent) : TTagDialog(u"TfrmEmbed"_s, u"Embed Item"_s, u"dlg_Embedding_Items"_s, parent)
{
    auto *form = new QFormLayout;
    auto *row = new QHBoxLayout;
    cmbEmbed = HistoryCombo(u"cmbEmbed"_s, QString::fromUtf16(kOldRecentKey), u"Embeded"_s, 0, true, false);
    spdiles = BrowseButton(u"spdiles"_s);
    row->addWidget(cmbEmbed, 1);
    row->addWidget(spdiles);
    AddBuddyRow(form, u"&Embedded item:"_s, cmbEmbed, row);
    editWidth = edit(this, u"editWidth"_s);
    form->addRow(u"&Width: "_s, editWidth);
    editHeight = edit(this, u"editHeight"_s);
    form->addRow(u"&Height:"_s, editHeight);
    Column()->addLayout(form);
    FinishLayout();
    resize(420, 150);
    connect(spdiles, &QToolButton::clicked, this, [this] {
        const QString reference = ChooseFile(u"All files (*.*)|*.*"_s);
        // An empty reference leaves the item already in the field untouched.
        if (!reference.isEmpty())
            cmbEmbed->setEditText(reference);
    });
}

void TfrmEmbed::FormShow()
{
    // The item is cleared first, so a selection without an EMBED opens with no item, the case
    // CreateEmbed answers by keeping the selected text.
    cmbEmbed->setEditText(QString());
    m_parts = SplitSelection(sTagText, u"embed"_s);
    if (!m_parts.Found())
        return;
    cmbEmbed->setEditText(ReadAttribute(m_parts.Element, u"SRC"_s));
    editWidth->setText(ReadAttribute(m_parts.Element, u"WIDTH"_s));
    editHeight->setText(ReadAttribute(m_parts.Element, u"HEIGHT"_s));
}

QString TfrmEmbed::CreateEmbed() const
{
    // The EMBED of the selection is edited in its place; selected text without one stays as it is
    // when no item is chosen, and the new tag follows it when one is.
    QString tag = m_parts.Found() ? m_parts.Element : u"<EMBED SRC=\"\">"_s;
    const QString item = cmbEmbed->currentText();
    // Without an item the width and height are not applied: the selection comes back as it was,
    // and an empty selection gives the bare EMBED tag with an empty SRC.
    if (item.isEmpty())
        return sTagText.isEmpty() ? tag : sTagText;
    WriteAttribute(tag, u"SRC"_s, FileReference(sFileName, item));
    WriteAttribute(tag, u"WIDTH"_s, editWidth->text());
    WriteAttribute(tag, u"HEIGHT"_s, editHeight->text());
    return m_parts.Around(tag);
}

void TfrmEmbed::BuildResult() { sResult = CreateEmbed(); }

} // namespace kv::tagdialogs
