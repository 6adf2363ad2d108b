/*
 * Makes three preference pages (editor appearance, validation colours, tag colours) and moves
 * their settings between disk or options and the shared TKVPreferences record.
 * RegisterEditorLookPages hands the site three callbacks for each page: Load fills the record,
 * Make builds a form over it, and Save writes the record out. The first two pages copy their
 * controls into the record in SaveToPreferences, while the tag page edits the manager held by the
 * record directly. Many steps run inside Guarded, so an exception there costs that step and not
 * the whole page. The file-backed settings remember the state as read, and Save compares against
 * it to avoid writing an unchanged file.
 */
#include "ui/preferences/editorlookpages.h"

#include "components/languagecomponents.h"
#include "components/syntaxmanagers.h"
#include "components/textbuffer.h"
#include "core/options.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/common/areas.h"
#include "ui/preferences/pagekit.h"
#include "ui/preferences/preferences.h"
#include "ui/preferences/preferencestore.h"
#include "ui/preferences/syntaxcolourpage.h"
#include "ui/widgets/colourpicker.h"
#include "ui/widgets/syscolourcombo.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace kv::preferences;

namespace {

// Runs one step; a failure skips only that step.
template <class Fn>
bool Guarded(Fn &&fn)
{
    // Any exception turns into false, and what the step did before it threw is not undone. Callers
    // that need a fallback test the result; the others simply go on with the next step.
    try {
        fn();
        return true;
    } catch (...) {
        return false;
    }
}

const QString AppearanceFile = u"SyntaxColoring/appearance.col"_s;
const QString TagColourFile = u"SyntaxColoring/tags.col"_s;

// A colour as the colouring engine and the tag colours take it: -1 (the editor's own) stays -1,
// a system colour is the desktop's colour now.
QColor ColourOfValue(qint32 value) { return value == -1 ? QColor() : TColorToQColor(value); }
// The reverse of ColourOfValue: an invalid QColor becomes -1, so "no colour of its own" survives
// the trip in both directions.
qint32 ValueOfColour(const QColor &colour) { return colour.isValid() ? QColorToTColor(colour) : -1; }
quint32 EngineColour(qint32 value)
{
    // The trip through QColor and back replaces a system colour by the plain colour it has now.
    // The value -1 is passed on as 0xFFFFFFFF, the same 32 bits, which ShowMarkerStyles turns back
    // into -1.
    return value == -1 ? 0xFFFFFFFFu : quint32(QColorToTColor(TColorToQColor(value)));
}

// The six colours of the appearance, their editor properties, in the order of the page's combos.
constexpr int AppearanceProperties[6] = {dispBackColor,          dispForeColor,
                                         dispSelectionBackColor, dispSelectionTextColor,
                                         dispInactiveSelectionBackColor, dispInactiveSelectionTextColor};

quint32 *AppearanceField(TPrefDocAppearance &r, int i)
{
    // The order must match AppearanceProperties and Combos(), because one index is used for all
    // three: index 3 is the selection text colour in each. The index is not checked and has to be
    // 0 to 5. The pointer leads into the given record, so writing through it changes the record.
    quint32 *fields[6] = {&r.BackColour,         &r.TextColour,
                          &r.SelectionBackColor, &r.SelectionTextColor,
                          &r.InactiveSelectionBackColor, &r.InactiveSelectionTextColor};
    return fields[i];
}

// A colour the editor shows that the record does not name (a saved appearance keeps plain colours):
// the system colour that looks the same now, so that the combos name it; the one such a colour of
// the appearance usually is first (Window, Window Text, Highlight, Highlight Text, Inactive Caption,
// Inactive Caption Text), else the first of the list. A colour no system colour equals stays plain.
TColor SystemColourLike(const QColor &shown, int field)
{
    // The usual colours follow the same field order. If Window and Highlight Text are both white,
    // a white field 0 is named clWindow and a white field 3 clHighlightText, although either name
    // would match both.
    static constexpr TColor usual[6] = {clWindow, clWindowText, clHighlight, clHighlightText, clInactiveCaption,
                                        clInactiveCaptionText};
    if (TColorToQColor(usual[field]).rgb() == shown.rgb())
        return usual[field];
    // The comparison uses rgb(), which leaves transparency out. A match returns the system
    // colour's index and not its present value, so the choice keeps following the desktop.
    for (int i = 0; i < SystemColourCount; ++i)
        if (SystemColour(i).rgb() == shown.rgb())
            return clSystemColor | i;
    return QColorToTColor(shown);
}

// The colour of a combo's selected item (-1 when none is selected: the default item's value).
qint32 SelectedColour(const TSysColorCombo *combo)
{
    return combo->currentIndex() < 0 ? -1 : combo->GetItemColor(combo->currentIndex());
}

} // namespace

// --- Appearance -----------------------------------------------------------------------------------

TfrmPrefDocAppearance::TfrmPrefDocAppearance(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefDocAppearance"_s);
    QGroupBox *group = AddPageHead(u"Editing Window - Appearance"_s,
                                   u"These options allow you to change the appearance of the Editing window. You can "
                                   u"add additional colours by right clicking on the drop down lists."_s);
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(2);
    cmbFontName = Named(new QComboBox(group), u"cmbFontName"_s);
    cmbFontSize = Named(new QComboBox(group), u"cmbFontSize"_s);
    // A caption takes one row and its control the row below, so the pairs start at rows 0, 2, 4
    // and 6. The preview then spans both columns in row 8, the row that gets the spare height.
    auto addLabelled = [&](QWidget *control, const QString &caption, int row, int column) {
        auto *label = new QLabel(caption, group);
        label->setBuddy(control);
        grid->addWidget(label, row, column);
        grid->addWidget(control, row + 1, column);
    };
    addLabelled(cmbFontName, u"Font Name :"_s, 0, 0);
    addLabelled(cmbFontSize, u"Font Size :"_s, 0, 1);
    auto colourCombo = [&](const QString &name) { return Named(new TSysColorCombo(group, false), name); };
    cmbBackColour = colourCombo(u"cmbBackColour"_s);
    cmbTextColour = colourCombo(u"cmbTextColour"_s);
    cmbSelectionBackColor = colourCombo(u"cmbSelectionBackColor"_s);
    cmbSelectionTextColor = colourCombo(u"cmbSelectionTextColor"_s);
    cmbInactiveSelectionBackColor = colourCombo(u"cmbInactiveSelectionBackColor"_s);
    cmbInactiveSelectionTextColor = colourCombo(u"cmbInactiveSelectionTextColor"_s);
    addLabelled(cmbBackColour, u"Background Color :"_s, 2, 0);
    addLabelled(cmbTextColour, u"Text Color :"_s, 2, 1);
    addLabelled(cmbSelectionBackColor, u"Selection Background Color :"_s, 4, 0);
    addLabelled(cmbSelectionTextColor, u"Selection Text Color :"_s, 4, 1);
    addLabelled(cmbInactiveSelectionBackColor, u"Inactive Selection Background Color :"_s, 6, 0);
    addLabelled(cmbInactiveSelectionTextColor, u"Inactive Selection Text Color :"_s, 6, 1);
    txtedPreview = Named(new TGenericTextEditor(group), u"txtedPreview"_s);
    txtedPreview->setMinimumHeight(48);
    grid->addWidget(txtedPreview, 8, 0, 1, 2);
    grid->setRowStretch(8, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // One menu serves the six colour combos. eventFilter stores the combo it was opened on in
    // m_popupCombo, and the two actions work on that one.
    popColour = Named(new QMenu(this), u"popColour"_s);
    popColour->addAction(u"&Add Color"_s, this, [this] {
        if (m_popupCombo)
            PickColour(m_popupCombo);
    });
    popColour->addAction(u"&Remove Color"_s, this, [this] {
        if (m_popupCombo)
            RemoveColour(m_popupCombo);
    });
    // What the user chooses marks the appearance changed; what the page shows when it opens does not.
    for (TSysColorCombo *combo : Combos()) {
        // With the filter in place the page sees a right click before the combo does.
        combo->installEventFilter(this);
        combo->OnChange = [this](TSysColorCombo *sender) {
            m_changed = true;
            ColourChanged(sender);
        };
    }
    // A font or size chosen here is applied at once. FillFonts blocks the signals of these two
    // combos while it fills them, so opening the page does not run this handler and m_changed
    // stays false.
    for (QComboBox *combo : {cmbFontName, cmbFontSize})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            m_changed = true;
            ApplyFont();
        });

    // The preview: a plain document whose first 14 characters are selected, so that both selection
    // colours show (with and without the focus).
    Guarded([&] {
        txtedPreview->SetGutterWidth(0);
        txtedPreview->SetWordWrap(true);
        txtedPreview->SetProperty(dispHideSelection, false); // the inactive selection colours show too
        m_document = std::make_unique<TKVDocument>();
        txtedPreview->SetDocument(dynamic_cast<TTextBuffer *>(m_document->GetTextBufferDocument()));
        m_document->SetText(u"This is sample text to demonstrate the appearance of your editor.\r\n\r\n"
                            u"As you change the options above, this editor will automatically update."_s);
        // The range covers "This is sample": 4 + 1 + 2 + 1 + 6 = 14 characters. A change to the
        // sample's opening words needs a new number here.
        txtedPreview->SetRange(0, 14);
    });
}

TfrmPrefDocAppearance::~TfrmPrefDocAppearance()
{
    // Colours are added to and removed from the six lists together, so one combo is enough to save
    // the user's colours for the whole page.
    Guarded([&] { cmbBackColour->SaveUserColors(); });
    // The editor has to let go of the document here. m_document is destroyed with the members,
    // right after this body, while the editor is a child widget deleted later by the QWidget base;
    // without this line it would outlive the document it shows.
    Guarded([&] { txtedPreview->SetDocument(nullptr); });
}

QList<TSysColorCombo *> TfrmPrefDocAppearance::Combos() const
{
    // The position in this list is the field index that AppearanceProperties and AppearanceField
    // use, so the order must not change alone.
    return {cmbBackColour,         cmbTextColour,
            cmbSelectionBackColor, cmbSelectionTextColor,
            cmbInactiveSelectionBackColor, cmbInactiveSelectionTextColor};
}

bool TfrmPrefDocAppearance::eventFilter(QObject *watched, QEvent *event)
{
    // A right press on a combo opens the menu at the mouse; the position is local to the combo,
    // hence mapToGlobal. Returning true keeps the press from the combo itself. Other events go on
    // to the base class.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        if (auto *combo = qobject_cast<TSysColorCombo *>(watched)) {
            m_popupCombo = combo;
            popColour->popup(combo->mapToGlobal(static_cast<QMouseEvent *>(event)->position().toPoint()));
            return true;
        }
    }
    return TfrmChild::eventFilter(watched, event);
}

void TfrmPrefDocAppearance::SetAppearance(TPrefDocAppearance &record)
{
    // The page keeps a pointer to the record, so the record must stay alive as long as the page
    // uses it. The editor gets the appearance first, because ShowEditorColours reads the colours
    // back from the editor and not from the record: a saved appearance may differ from the
    // record's six colours.
    m_record = &record;
    GiveEditorAppearance(txtedPreview, record);
    ShowEditorColours();
}

void TfrmPrefDocAppearance::ShowEditorColours()
{
    const QList<TSysColorCombo *> combos = Combos();
    for (int i = 0; i < 6; ++i) {
        Guarded([&] {
            const QColor shown = txtedPreview->GetProperty(AppearanceProperties[i]).value<QColor>();
            // The record's colour when it is the one shown and names it: a system colour, or any
            // colour while no saved appearance decides the look (a saved one keeps plain colours
            // only, so those that look like a system colour are shown as it).
            const TColor stored = m_record ? TColor(*AppearanceField(*m_record, i)) : 0;
            // Example on a desktop with a white Window colour: a record holding clWindow is
            // negative and shows white, so it keeps its name. A plain white in the record is kept
            // as plain white while AppearanceData is empty, but goes through SystemColourLike when
            // there is a saved appearance, and field 0 then shows clWindow.
            const bool named = m_record && TColorToQColor(stored) == shown &&
                               (stored < 0 || m_record->AppearanceData.isEmpty());
            const TColor colour = named ? stored : SystemColourLike(shown, i);
            const int index = AddColourToAllCombos(colour);
            // Showing the present colour is no choice of the user's, so the signal is blocked and
            // m_changed stays as it is.
            const QSignalBlocker block(combos[i]);
            combos[i]->setCurrentIndex(index);
        });
    }
}

int TfrmPrefDocAppearance::AddColourToAllCombos(qint32 colour)
{
    // The index returned is the one in cmbBackColour. It fits the other five combos because their
    // lists take the same additions and removals, and a colour added to one list alone would break
    // that. Signals are blocked because filling a list can move its current item.
    int index = -1;
    for (TSysColorCombo *combo : Combos()) {
        const QSignalBlocker block(combo);
        const int added = combo->AddColor(colour);
        if (combo == cmbBackColour)
            index = added;
    }
    return index;
}

void TfrmPrefDocAppearance::ColourChanged(TSysColorCombo *combo)
{
    // The combo's position picks the editor property: cmbSelectionTextColor is at 3 and sets
    // dispSelectionTextColor. An unknown combo gives -1 and is ignored, as is a combo without a
    // selection. The record is not touched until SaveToPreferences.
    const int i = int(Combos().indexOf(combo));
    if (i < 0 || combo->currentIndex() < 0)
        return;
    Guarded([&] { txtedPreview->SetProperty(AppearanceProperties[i], TColorToQColor(combo->GetItemColor(combo->currentIndex()))); });
}

void TfrmPrefDocAppearance::FillFonts()
{
    // The font is read from the editor before the combos are filled, so the editor must have its
    // appearance by now; that is why SetAppearance comes before this call when the page is made.
    const QFont font = txtedPreview->EditorFont();
    {
        // The blockers end with this inner block. Up to then the font handlers stay silent, so a
        // half-filled pair of lists is not applied and m_changed is not set. ApplyFont runs once,
        // after the block.
        const QSignalBlocker a(cmbFontName), b(cmbFontSize);
        cmbFontName->clear();
        QStringList families = QFontDatabase::families();
        families.sort(Qt::CaseInsensitive);
        families.removeDuplicates();
        cmbFontName->addItems(families);
        // MatchFixedString ignores case, so a family stored as "courier new" still finds "Courier
        // New". When both searches fail, the first family in the list is selected.
        int name = cmbFontName->findText(font.family(), Qt::MatchFixedString);
        if (name < 0) // an alias ("Monospace") is listed under the face it stands for
            name = cmbFontName->findText(QFontInfo(font).family(), Qt::MatchFixedString);
        cmbFontName->setCurrentIndex(qMax(0, name));
        cmbFontSize->clear();
        for (int size : {7, 8, 9, 10, 11, 12})
            cmbFontSize->addItem(QString::number(size));
        for (int size = 14; size <= 48; size += 2)
            cmbFontSize->addItem(QString::number(size));
        // The size actually resolved may be a fraction, while the list holds whole numbers: 9.75
        // points round to 10 and select the entry "10".
        const int points = int(std::lround(QFontInfo(font).pointSizeF()));
        cmbFontSize->setCurrentIndex(qMax(0, cmbFontSize->findText(QString::number(points))));
    }
    ApplyFont();
}

void TfrmPrefDocAppearance::ApplyFont()
{
    // Both choices are needed to build a font, so nothing is applied while one of the lists has no
    // selection.
    if (cmbFontName->currentIndex() < 0 || cmbFontSize->currentIndex() < 0)
        return;
    // The editor's font is always plain.
    QFont font(cmbFontName->currentText());
    font.setPointSize(cmbFontSize->currentText().toInt());
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    Guarded([&] { txtedPreview->SetProperty(dispFont, font); });
}

void TfrmPrefDocAppearance::PickColour(TSysColorCombo *combo)
{
    TColor colour = combo->GetItemColor(combo->currentIndex());
    // The leading :: calls the free function; without it the name would mean this method. The last
    // argument is false for a system colour, since those values are negative. When the call
    // returns false, the lists and the selection stay as they were.
    if (!::PickColour(this, &colour, colour >= 0))
        return;
    const int index = AddColourToAllCombos(colour);
    combo->setCurrentIndex(index); // its change handler applies the colour
}

void TfrmPrefDocAppearance::RemoveColour(TSysColorCombo *combo)
{
    // The index is read before the removal, since afterwards it would stand for another item. The
    // first list decides: if it refuses, no list is touched. If it agrees, the other five lose the
    // item at the same position, so that one index keeps meaning the same colour in all six.
    const int index = combo->currentIndex();
    if (!cmbBackColour->RemoveColor(index))
        return;
    for (TSysColorCombo *other : Combos()) {
        if (other != cmbBackColour) {
            const QSignalBlocker block(other);
            other->RemoveColor(index);
        }
    }
}

void TfrmPrefDocAppearance::SaveToPreferences(TKVPreferences &prefs)
{
    // Looked at only: the record keeps the appearance as it was (the preview's font, resolved for
    // showing, is not a choice of the user's).
    if (!m_changed)
        return;
    TPrefDocAppearance &record = prefs.DocAppearance;
    // The record gets both forms. GiveEditorAppearance prefers the saved appearance and falls back
    // on the six colours, which also keep the names of system colours that the saved form does
    // not. If saving throws, the old AppearanceData stays.
    Guarded([&] { record.AppearanceData = txtedPreview->SaveAppearance(); });
    const QList<TSysColorCombo *> combos = Combos();
    // A combo without a selection leaves its field of the record as it was.
    for (int i = 0; i < 6; ++i)
        if (combos[i]->currentIndex() >= 0)
            *AppearanceField(record, i) = quint32(combos[i]->GetItemColor(combos[i]->currentIndex()));
}

// --- Syntax Validation ----------------------------------------------------------------------------

TfrmPrefValidation::TfrmPrefValidation(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefValidation"_s);
    QGroupBox *group = AddPageHead(u"Editing Window - Syntax Validation"_s,
                                   u"These options allow you to set the validation colours . You can add additional "
                                   u"colours by right clicking on the drop down lists."_s);
    auto *grid = new QGridLayout(group);
    cmbValid = Named(new TSysColorCombo(group), u"cmbValid"_s);
    cmbInvalid = Named(new TSysColorCombo(group), u"cmbInvalid"_s);
    btnValidUnderline = EffectButton(group, u"btnValidUnderline"_s, u"format-text-underline"_s, u"Underline"_s);
    btnValidCurly = EffectButton(group, u"btnValidCurly"_s, u"~"_s, u"Curly Underline"_s);
    btnInvalidUnderline = EffectButton(group, u"btnInvalidUnderline"_s, u"format-text-underline"_s, u"Underline"_s);
    btnInvalidCurly = EffectButton(group, u"btnInvalidCurly"_s, u"~"_s, u"Curly Underline"_s);
    // The caption spans the three columns above the combo and its two buttons. The two groups take
    // rows 0 to 1 and 2 to 3, which leaves row 4 for the preview.
    auto addRow = [&](int row, const QString &caption, TSysColorCombo *combo, QToolButton *underline, QToolButton *curly) {
        auto *label = new QLabel(caption, group);
        label->setBuddy(combo);
        grid->addWidget(label, row, 0, 1, 3);
        grid->addWidget(combo, row + 1, 0);
        grid->addWidget(underline, row + 1, 1);
        grid->addWidget(curly, row + 1, 2);
    };
    addRow(0, u"Valid Elements"_s, cmbValid, btnValidUnderline, btnValidCurly);
    addRow(2, u"Invalid Elements"_s, cmbInvalid, btnInvalidUnderline, btnInvalidCurly);
    grid->setColumnStretch(0, 1);
    txtedPreview = Named(new TGenericTextEditor(group), u"txtedPreview"_s);
    txtedPreview->setMinimumHeight(60);
    grid->addWidget(txtedPreview, 4, 0, 1, 3);
    grid->setRowStretch(4, 1);

    popColour = Named(new QMenu(this), u"popColour"_s);
    popColour->addAction(u"&Add Color"_s, this, [this] {
        if (m_popupCombo)
            PickColour(m_popupCombo);
    });
    popColour->addAction(u"&Remove Color"_s, this, [this] {
        if (m_popupCombo)
            RemoveColour(m_popupCombo);
    });
    for (TSysColorCombo *combo : {cmbValid, cmbInvalid}) {
        combo->installEventFilter(this);
        combo->OnChange = [this](TSysColorCombo *) { ApplyMarkers(); };
    }
    // The clicked signal comes from the user's action and not from setChecked, so the code that
    // shows stored styles can set these buttons without starting ApplyMarkers.
    for (QToolButton *b : {btnValidUnderline, btnValidCurly, btnInvalidUnderline, btnInvalidCurly})
        connect(b, &QToolButton::clicked, this, &TfrmPrefValidation::ApplyMarkers);
    Guarded([&] { txtedPreview->SetGutterWidth(0); });
}

TfrmPrefValidation::~TfrmPrefValidation()
{
    // AddColourToBoth and RemoveColour keep the two lists alike, so the first one speaks for both.
    Guarded([&] { cmbValid->SaveUserColors(); });
    // This has to happen in the destructor's body, while the preview still exists: the child
    // widgets are deleted later, by the QWidget base. The document is not owned by the page and
    // goes on living in the preferences record.
    Detach();
}

bool TfrmPrefValidation::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        if (auto *combo = qobject_cast<TSysColorCombo *>(watched)) {
            m_popupCombo = combo;
            popColour->popup(combo->mapToGlobal(static_cast<QMouseEvent *>(event)->position().toPoint()));
            return true;
        }
    }
    return TfrmChild::eventFilter(watched, event);
}

// The pointer is borrowed. Set it before ShowSample, and not while a view is connected: Detach
// asks the current m_document for the agent that has to drop the connection.
void TfrmPrefValidation::SetDocument(TKVDocument *document) { m_document = document; }

void TfrmPrefValidation::Detach()
{
    if (!m_connection || !m_document)
        return;
    Guarded([&] {
        // The editor gives up the connection before the agent ends it, so that it does not hold on
        // to one that is already closed. Clearing m_connection afterwards makes a second Detach,
        // such as the destructor's, return at once.
        txtedPreview->SetColourConnection(nullptr);
        if (ISyntaxColorAgent *agent = m_document->GetColourAgent())
            agent->DisconnectView(m_connection);
    });
    m_connection = nullptr;
    Guarded([&] { txtedPreview->SetDocument(nullptr); });
}

void TfrmPrefValidation::ShowSample()
{
    // Ending an earlier connection first lets this be called again without leaving the editor
    // connected twice.
    Detach();
    if (!m_document)
        return;
    Guarded([&] {
        // The order matters: the editor gets the document, old formatting is cleared, and the view
        // is connected before the sample text goes in. The view is therefore already listening
        // when the text is set and refreshed.
        txtedPreview->SetDocument(dynamic_cast<TTextBuffer *>(m_document->GetTextBufferDocument()));
        if (ISyntaxColorAgent *agent = m_document->GetColourAgent()) {
            txtedPreview->ClearFormatting();
            m_connection = agent->ConnectView(txtedPreview);
            txtedPreview->SetColourConnection(m_connection);
        }
        // The second element has no closing bracket.
        m_document->SetText(u"\r\n<B>These are valid elements</B>\r\n\r\n<These are invalid elements"_s);
        m_document->Refresh();
    });
    // The controls first show the styles the document holds. When the page is made,
    // LoadFromPreferences follows and replaces them with the stored ones.
    ShowMarkerStyles();
}

int TfrmPrefValidation::AddColourToBoth(qint32 colour)
{
    // Signals are blocked so that adding a colour does not run ApplyMarkers. The index comes from
    // cmbValid and is used for cmbInvalid too, which holds while both lists get the same changes
    // in the same order.
    const QSignalBlocker a(cmbValid), b(cmbInvalid);
    const int index = cmbValid->AddColor(colour);
    cmbInvalid->AddColor(colour);
    return index;
}

void TfrmPrefValidation::ShowMarkerStyles()
{
    if (!m_document)
        return;
    const auto show = [&](int marker, TSysColorCombo *combo, QToolButton *underline, QToolButton *curly) {
        Guarded([&] {
            TMarkerStyle style;
            m_document->GetMarkerStyle(marker, style);
            // 0xFFFFFFFF stands for no colour and becomes -1. Otherwise the low 24 bits are kept,
            // so 0x010000FF becomes 0x0000FF; with the top byte gone the value cannot be negative
            // and is not mistaken for a system colour.
            const qint32 colour = style.Colour == 0xFFFFFFFFu ? -1 : qint32(style.Colour & 0xFFFFFF);
            const int index = AddColourToBoth(colour);
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(index);
            // The buttons follow the style when bit 8 of the mask is set; without it they stay as
            // they are. In Effects, 8 is the curly underline and 4 the straight one.
            if (style.Mask & 8u) {
                curly->setChecked(style.Effects & 8u);
                underline->setChecked(style.Effects & 4u);
            }
        });
    };
    show(kv::markers::Valid, cmbValid, btnValidUnderline, btnValidCurly);
    show(kv::markers::Invalid, cmbInvalid, btnInvalidUnderline, btnInvalidCurly);
}

void TfrmPrefValidation::LoadFromPreferences(TKVPreferences &prefs)
{
    GiveEditorAppearance(txtedPreview, prefs.DocAppearance);
    const TPrefValidationColour &r = prefs.ValidationColour;
    // While this is set ApplyMarkers returns at once. It writes both markers from the controls, so
    // a call halfway through would put a mixture of old and new values into the document.
    m_loading = true;
    {
        // The record holds the colour unsigned; the cast brings 0xFFFFFFFF back to -1, the value
        // of the default item.
        const int valid = AddColourToBoth(qint32(r.ValidColour));
        const QSignalBlocker block(cmbValid);
        cmbValid->setCurrentIndex(valid);
    }
    btnValidUnderline->setChecked(r.ValidUnderline);
    btnValidCurly->setChecked(r.ValidCurlyUnderline);
    {
        const int invalid = AddColourToBoth(qint32(r.InValidColour));
        const QSignalBlocker block(cmbInvalid);
        cmbInvalid->setCurrentIndex(invalid);
    }
    btnInvalidUnderline->setChecked(r.InValidUnderline);
    btnInvalidCurly->setChecked(r.InValidCurlyUnderline);
    m_loading = false;
    // With the six controls in place, both markers are written in one go.
    ApplyMarkers();
}

void TfrmPrefValidation::ApplyMarkers()
{
    // This runs for a change of colour as well as for a click on an effect button. Without a
    // document there is nothing to mark, but the controls keep their values and can still be
    // saved.
    if (m_loading || !m_document)
        return;
    const auto apply = [&](int marker, TSysColorCombo *combo, QToolButton *underline, QToolButton *curly) {
        Guarded([&] {
            TMarkerStyle style;
            // The present style is read first, so that parts of it the page does not edit are
            // written back unchanged. A marker whose mask lacks bit 8 is left alone; the return
            // leaves the inner step, and the other marker is still handled.
            m_document->GetMarkerStyle(marker, style);
            if (!(style.Mask & 8u))
                return;
            style.Colour = EngineColour(SelectedColour(combo));
            // The effects are replaced as a whole: underline gives 4, curly 8, both 12 and neither
            // 0.
            if (style.Mask & 1u)
                style.Effects = (underline->isChecked() ? 4u : 0u) + (curly->isChecked() ? 8u : 0u);
            m_document->SetMarkerStyle(marker, style);
        });
    };
    apply(kv::markers::Valid, cmbValid, btnValidUnderline, btnValidCurly);
    apply(kv::markers::Invalid, cmbInvalid, btnInvalidUnderline, btnInvalidCurly);
    // The document applies the styles once, after both markers are stored. Then the connected view
    // is refreshed and the editor's lines are invalidated, so the repaint uses the new styles.
    Guarded([&] { m_document->ApplyMarkerStyles(); });
    if (m_connection)
        Guarded([&] { m_connection->RefreshView(); });
    txtedPreview->InvalidateLines(0, -1);
}

void TfrmPrefValidation::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefValidationColour &r = prefs.ValidationColour;
    // The combo's own value is stored, not the plain colour sent to the marker, so a system colour
    // keeps its name in the record. The default item's -1 becomes 0xFFFFFFFF, which
    // LoadFromPreferences turns back.
    r.ValidColour = quint32(SelectedColour(cmbValid));
    r.ValidUnderline = btnValidUnderline->isChecked();
    r.ValidCurlyUnderline = btnValidCurly->isChecked();
    r.InValidColour = quint32(SelectedColour(cmbInvalid));
    r.InValidUnderline = btnInvalidUnderline->isChecked();
    r.InValidCurlyUnderline = btnInvalidCurly->isChecked();
}

void TfrmPrefValidation::PickColour(TSysColorCombo *combo)
{
    TColor colour = combo->GetItemColor(combo->currentIndex());
    if (!::PickColour(this, &colour, colour >= 0))
        return;
    // The new colour enters both lists but is selected in the combo the menu was opened on; the
    // other one keeps its choice.
    const int index = AddColourToBoth(colour);
    combo->setCurrentIndex(index);
}

void TfrmPrefValidation::RemoveColour(TSysColorCombo *combo)
{
    // The index is read before either list changes. The second list loses its item only when the
    // first one did, so equal positions go on meaning equal colours.
    const int index = combo->currentIndex();
    const QSignalBlocker b(cmbInvalid);
    if (cmbValid->RemoveColor(index))
        cmbInvalid->RemoveColor(index);
}

// --- Tag Coloring ---------------------------------------------------------------------------------

TTagColourObject::TTagColourObject(std::unique_ptr<ITagColourManager> manager) : m_manager(std::move(manager)) {}
TTagColourObject::~TTagColourObject() = default;

ITagColourCategories *TTagColourObject::Categories() const { return m_manager ? m_manager->Categories() : nullptr; }

TfrmPrefTagColoring::TfrmPrefTagColoring(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefTagColoring"_s);
    QGroupBox *group = AddPageHead(u"Tag Coloring"_s,
                                   u"You can set the color of individual tags by selecting a tag from the groups below. "
                                   u"These preferences only effect the editor when the Tag Coloring Option is set."_s);
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(2);
    auto *lblCategories = new QLabel(u"Tag Cate&gories : "_s, group);
    cmbTagCategories = Named(new QComboBox(group), u"cmbTagCategories"_s);
    lblCategories->setBuddy(cmbTagCategories);
    btnAddCategory = Named(new QToolButton(group), u"btnAddCategory"_s);
    btnAddCategory->setText(u"+"_s);
    btnAddCategory->setAccessibleName(u"Add Category"_s);
    btnRemoveCategory = Named(new QToolButton(group), u"btnRemoveCategory"_s);
    btnRemoveCategory->setText(u"-"_s);
    btnRemoveCategory->setAccessibleName(u"Remove Category"_s);
    auto *categoryRow = new QHBoxLayout;
    categoryRow->addWidget(cmbTagCategories, 1);
    categoryRow->addWidget(btnAddCategory);
    categoryRow->addWidget(btnRemoveCategory);
    grid->addWidget(lblCategories, 0, 0, 1, 3);
    grid->addLayout(categoryRow, 1, 0, 1, 3);

    lblCurrentTags = new QLabel(u"Current &Tags :"_s, group);
    lstCurrentTags = Named(new QListWidget(group), u"lstCurrentTags"_s);
    lstCurrentTags->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lblCurrentTags->setBuddy(lstCurrentTags);
    lblUnassignedTags = new QLabel(u"&Unassigned Tags : "_s, group);
    lstUnassignedTags = Named(new QListWidget(group), u"lstUnassignedTags"_s);
    lstUnassignedTags->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Sorting is left to the list, so tags moved back from a category find their place without
    // code here.
    lstUnassignedTags->setSortingEnabled(true);
    lblUnassignedTags->setBuddy(lstUnassignedTags);
    btnAddUnassignedTag = Named(new QToolButton(group), u"btnAddUnassignedTag"_s);
    btnAddUnassignedTag->setText(u"<<"_s);
    btnAddUnassignedTag->setAccessibleName(u"Add Tags to the Category"_s);
    btnRemoveCurrentTag = Named(new QToolButton(group), u"btnRemoveCurrentTag"_s);
    btnRemoveCurrentTag->setText(u">>"_s);
    btnRemoveCurrentTag->setAccessibleName(u"Remove Tags from the Category"_s);
    // The two stretches keep the move buttons centred between the tag lists.
    auto *moves = new QVBoxLayout;
    moves->addStretch(1);
    moves->addWidget(btnAddUnassignedTag);
    moves->addWidget(btnRemoveCurrentTag);
    moves->addStretch(1);
    grid->addWidget(lblCurrentTags, 2, 0);
    grid->addWidget(lblUnassignedTags, 2, 2);
    grid->addWidget(lstCurrentTags, 3, 0);
    grid->addLayout(moves, 3, 1);
    grid->addWidget(lstUnassignedTags, 3, 2);
    grid->setRowStretch(3, 1);

    lblTextColor = new QLabel(u"Te&xt Color :"_s, group);
    cmbTextColor = Named(new TSysColorCombo(group), u"cmbTextColor"_s);
    lblTextColor->setBuddy(cmbTextColor);
    lblBackColor = new QLabel(u"&Background Color :"_s, group);
    cmbBackColor = Named(new TSysColorCombo(group), u"cmbBackColor"_s);
    lblBackColor->setBuddy(cmbBackColor);
    grid->addWidget(lblTextColor, 4, 0);
    grid->addWidget(lblBackColor, 4, 2);
    grid->addWidget(cmbTextColor, 5, 0);
    grid->addWidget(cmbBackColor, 5, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    lblNoTagColours = Named(new QLabel(u"Tag colouring is not available: the tag colours could not be made."_s, group),
                            u"lblNoTagColours"_s);
    lblNoTagColours->setWordWrap(true);
    lblNoTagColours->hide();
    grid->addWidget(lblNoTagColours, 6, 0, 1, 3);

    // The handlers below change the tag colour manager itself, so an edit takes effect in the
    // preferences object at once and does not wait for the page to be saved.
    connect(cmbTagCategories, &QComboBox::currentIndexChanged, this, &TfrmPrefTagColoring::cmbTagCategoriesChange);
    connect(btnAddCategory, &QToolButton::clicked, this, &TfrmPrefTagColoring::btnAddCategoryClick);
    connect(btnRemoveCategory, &QToolButton::clicked, this, &TfrmPrefTagColoring::btnRemoveCategoryClick);
    connect(btnAddUnassignedTag, &QToolButton::clicked, this, &TfrmPrefTagColoring::btnAddUnassignedTagClick);
    connect(btnRemoveCurrentTag, &QToolButton::clicked, this, &TfrmPrefTagColoring::btnRemoveCurrentTagClick);
    for (TSysColorCombo *combo : {cmbTextColor, cmbBackColor})
        combo->OnChange = [this](TSysColorCombo *) { ApplyCategoryColours(); };
}

TfrmPrefTagColoring::~TfrmPrefTagColoring() = default;

void TfrmPrefTagColoring::LoadFromPreferences(TKVPreferences &prefs)
{
    // The cast gives null when the preferences hold no tag colours, and the page then shows its
    // message. The categories are borrowed from that object, so the page must not use them after
    // it is gone.
    auto *object = qobject_cast<TTagColourObject *>(prefs.TagColours.TagColours.get());
    m_categories = object ? object->Categories() : nullptr;
    if (!m_elements)
        m_elements = kv::LanguageHost().GetRuzodirUvarodEzi();
    if (!m_categories) {
        // Labels and group boxes stay enabled. Disabling the group box would disable everything in
        // it, including the label that explains why the page cannot be used.
        for (QWidget *w : findChildren<QWidget *>())
            if (qobject_cast<QLabel *>(w) == nullptr && qobject_cast<QGroupBox *>(w) == nullptr)
                w->setEnabled(false);
        lblNoTagColours->show();
        return;
    }
    // This mark lets SaveTagColours write the file even when the old one could not be read, since
    // the user has now seen what would be saved.
    object->Visited = true;
    if (Guarded([&] { FillCategories(); }))
        UpdateEnabling();
    Guarded([&] { FillUnassignedTags(); });
}

int TfrmPrefTagColoring::FindCategory(const QString &name) const
{
    // The null test sits in the loop's condition, so without categories the answer is -1. Case is
    // ignored: "tables" finds "Tables".
    for (int i = 0; m_categories && i < m_categories->CategoryCount(); ++i)
        if (m_categories->CategoryName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TfrmPrefTagColoring::FillCategories()
{
    {
        // Signals are blocked because adding the first item already selects it and would run the
        // change handler on an unfinished list. The handler is called once by hand afterwards, if
        // there is a category to show.
        const QSignalBlocker block(cmbTagCategories);
        cmbTagCategories->clear();
        for (int i = 0; i < m_categories->CategoryCount(); ++i)
            cmbTagCategories->addItem(m_categories->CategoryName(i));
        cmbTagCategories->setCurrentIndex(cmbTagCategories->count() > 0 ? 0 : -1);
    }
    if (cmbTagCategories->count() > 0)
        cmbTagCategoriesChange();
}

void TfrmPrefTagColoring::cmbTagCategoriesChange()
{
    // This call must come first: it sets m_current, which ShowCategoryColours uses to find the
    // style.
    FillCurrentTags();
    ShowCategoryColours();
}

void TfrmPrefTagColoring::FillCurrentTags()
{
    lstCurrentTags->clear();
    // With no category selected, m_current becomes -1, the value on which the other methods of the
    // page do nothing.
    if (cmbTagCategories->currentIndex() < 0 || !m_categories) {
        m_current = -1;
        return;
    }
    // The category is looked up by its name and not by the combo's index, so the combo need not be
    // in the manager's order.
    m_current = FindCategory(cmbTagCategories->currentText());
    if (m_current < 0)
        return;
    lstCurrentTags->addItems(m_categories->CategoryTags(m_current));
    if (lstCurrentTags->count() > 0)
        lstCurrentTags->setCurrentRow(0);
}

int TfrmPrefTagColoring::AddColourToBoth(qint32 colour)
{
    // Unblocked, a change of item here could reach ApplyCategoryColours and store a colour nobody
    // chose.
    const QSignalBlocker a(cmbTextColor), b(cmbBackColor);
    const int index = cmbTextColor->AddColor(colour);
    cmbBackColor->AddColor(colour);
    return index;
}

void TfrmPrefTagColoring::ShowCategoryColours()
{
    if (m_current < 0)
        return;
    const TTagCategoryStyle style = m_categories->CategoryStyle(m_current);
    // A colour the category does not set is an invalid QColor and becomes -1, so the combo shows
    // its default item.
    const int text = AddColourToBoth(ValueOfColour(style.Text));
    const int back = AddColourToBoth(ValueOfColour(style.Back));
    const QSignalBlocker a(cmbTextColor), b(cmbBackColor);
    cmbTextColor->setCurrentIndex(text);
    cmbBackColor->setCurrentIndex(back);
}

void TfrmPrefTagColoring::ApplyCategoryColours()
{
    if (m_current < 0 || !m_categories)
        return;
    // The style is read before it is changed, so fields not set here survive. The mask is replaced
    // outright by 6 (bits 2 and 4), whatever it was. The default item gives an invalid colour, the
    // reverse of what ShowCategoryColours does.
    TTagCategoryStyle style = m_categories->CategoryStyle(m_current);
    style.Mask = 6;
    style.Text = ColourOfValue(SelectedColour(cmbTextColor));
    style.Back = ColourOfValue(SelectedColour(cmbBackColor));
    m_categories->SetCategoryStyle(m_current, style);
}

void TfrmPrefTagColoring::UpdateEnabling()
{
    // The category combo and the add button are left out of this list on purpose: they must stay
    // usable when there is no category, as that is how the first one is made.
    const bool on = cmbTagCategories->count() > 0;
    lstCurrentTags->setEnabled(on);
    for (QWidget *w : std::initializer_list<QWidget *>{lblCurrentTags, lblTextColor, cmbTextColor, lblBackColor, cmbBackColor,
                                                       lblUnassignedTags, lstUnassignedTags, btnRemoveCurrentTag,
                                                       btnAddUnassignedTag, btnRemoveCategory})
        w->setEnabled(on);
}

void TfrmPrefTagColoring::FillUnassignedTags()
{
    lstUnassignedTags->clear();
    if (!m_elements || !m_categories)
        return;
    QStringList names;
    // A negative result of CategoryOf means the tag belongs to no category. Null entries are
    // skipped, and the list stays empty when there are no element definitions.
    for (const TElementInfo *element : m_elements->Elements())
        if (element && m_categories->CategoryOf(element->Name) < 0)
            names << element->Name;
    lstUnassignedTags->addItems(names);
}

void TfrmPrefTagColoring::btnAddCategoryClick()
{
    if (!m_categories)
        return;
    // Cancel becomes an empty name here, so it ends at the same test as an empty answer.
    const QString name = AskText(this, u"Create New Category"_s, u"Please enter the name of the new Category"_s).value_or(QString());
    // The name is compared without regard to case: "tables" is refused when "Tables" exists. OK in
    // the message asks again by calling this method anew, and Cancel gives up.
    if (!name.isEmpty() && FindCategory(name) >= 0) {
        if (MessageDlg(u"This category already exists. Please enter a new Category name."_s, mtInformation, mbOKCancel) == mrOk)
            btnAddCategoryClick();
        return;
    }
    if (name.trimmed().isEmpty())
        return;
    m_current = m_categories->CreateCategory(name);
    {
        // The new item is last in the combo and gets selected silently; cmbTagCategoriesChange
        // then runs once, finds the category again by its name and shows its empty tag list and
        // its colours.
        const QSignalBlocker block(cmbTagCategories);
        cmbTagCategories->addItem(name);
        cmbTagCategories->setCurrentIndex(cmbTagCategories->count() - 1);
    }
    lstCurrentTags->clear();
    cmbTagCategoriesChange();
    // Needed for the first category, which turns on the controls that were off while there was
    // none.
    UpdateEnabling();
}

void TfrmPrefTagColoring::btnRemoveCategoryClick()
{
    if (!m_categories || m_current < 0)
        return;
    m_categories->RemoveCategory(m_current);
    {
        const QSignalBlocker block(cmbTagCategories);
        cmbTagCategories->removeItem(cmbTagCategories->currentIndex());
        // The last remaining category is selected: with three before the removal, two are left and
        // index 1 is chosen. With none left the index is -1.
        cmbTagCategories->setCurrentIndex(cmbTagCategories->count() - 1);
    }
    UpdateEnabling();
    // After the removal m_current is out of date; this looks it up again from the selected name,
    // or sets it to -1 when no category remains.
    cmbTagCategoriesChange();
}

void TfrmPrefTagColoring::btnAddUnassignedTagClick()
{
    if (!m_categories || m_current < 0 || lstUnassignedTags->selectedItems().isEmpty())
        return;
    for (int i = 0; i < lstUnassignedTags->count(); ++i) {
        const QListWidgetItem *item = lstUnassignedTags->item(i);
        // A tag that has a category by now is not assigned again, but it still leaves the
        // unassigned list below with the rest of the selection.
        if (!item->isSelected() || m_categories->CategoryOf(item->text()) >= 0)
            continue;
        m_categories->AddTag(item->text(), m_current);
        lstCurrentTags->addItem(item->text());
    }
    // Deleting a QListWidgetItem also takes it out of its list. This waits until the loop is done,
    // because removing items earlier would shift the positions the loop counts by.
    qDeleteAll(lstUnassignedTags->selectedItems());
}

void TfrmPrefTagColoring::btnRemoveCurrentTagClick()
{
    if (!m_categories || lstCurrentTags->selectedItems().isEmpty())
        return;
    // The names are collected first, since the items they come from are deleted before the names
    // are added to the other list.
    QStringList moved;
    for (int i = 0; i < lstCurrentTags->count(); ++i) {
        const QListWidgetItem *item = lstCurrentTags->item(i);
        if (item->isSelected()) {
            m_categories->RemoveTag(item->text());
            moved << item->text();
        }
    }
    qDeleteAll(lstCurrentTags->selectedItems());
    lstUnassignedTags->addItems(moved); // sorted in
}

// --- the dialog's side and registration -----------------------------------------------------------

namespace kv::preferences {

void GiveEditorAppearance(TGenericTextEditor *editor, TPrefDocAppearance &record)
{
    // A saved appearance that loads decides everything, and the six colours are not looked at.
    // When there is none, or loading it throws, the colours are set one by one, so that one
    // failure does not cost the others. System colours are resolved to the desktop's present ones.
    if (!record.AppearanceData.isEmpty() && Guarded([&] { editor->LoadAppearance(record.AppearanceData); }))
        return;
    for (int i = 0; i < 6; ++i)
        Guarded([&] { editor->SetProperty(AppearanceProperties[i], TColorToQColor(TColor(*AppearanceField(record, i)))); });
}

void LoadAppearanceState(TPrefDocAppearance &record)
{
    const QString file = kv::programFile(AppearanceFile);
    // An editor that is never shown does the reading, as the editor itself knows the format of the
    // file.
    TGenericTextEditor hidden;
    if (QFileInfo::exists(file)) {
        // After a failure AppearanceData is still taken from the editor, in whatever state the
        // attempt left it. LoadFailed records the failure, so that SaveAppearanceState can leave
        // the file alone.
        record.LoadFailed = !Guarded([&] { hidden.LoadAppearanceFromFile(file); });
        Guarded([&] { record.AppearanceData = hidden.SaveAppearance(); });
    }
    // This is the state to compare with when saving. Without a file it is the state of a fresh
    // editor, so settings that were not touched count as unchanged then too.
    Guarded([&] { record.ReadState = hidden.SaveAppearance(); });
}

void SaveAppearanceState(TPrefDocAppearance &record, std::optional<bool> overType)
{
    // An appearance file that could not be read is kept unless its page showed the appearance.
    if (record.LoadFailed && !record.Visited)
        return;
    Guarded([&] {
        TGenericTextEditor hidden;
        // The state is rebuilt in a fresh editor, just as it was read, so that the two saved forms
        // can be compared byte for byte. Without saved data the editor's defaults stand.
        if (!record.AppearanceData.isEmpty())
            hidden.LoadAppearance(record.AppearanceData);
        // This comes before the comparison, so a change of the over-type state alone is enough to
        // have the file written.
        if (overType)
            hidden.SetOverType(*overType);
        // The appearance (and the over-type state) as read: the user's folder gets no file.
        if (!record.LoadFailed && !record.ReadState.isEmpty() && hidden.SaveAppearance() == record.ReadState)
            return;
        // The file is written to the user's folder, while reading goes through programFile. The
        // SyntaxColoring folder may not exist there yet, so it is made first.
        const QString path = kv::userFolder() + AppearanceFile;
        QDir().mkpath(QFileInfo(path).absolutePath());
        hidden.SaveAppearanceToFile(path);
    });
}

namespace {

void LoadValidationOptions(TPrefValidationColour &r)
{
    // The record gets a copy, so what the page changes does not reach the program's options until
    // SaveValidationOptions runs.
    TKorvexOptions &o = Options();
    r.ValidColour = o.ValidColour();
    r.ValidUnderline = o.ValidUnderline();
    r.ValidCurlyUnderline = o.ValidCurlyUnderline();
    r.InValidColour = o.InValidColour();
    r.InValidUnderline = o.InValidUnderline();
    r.InValidCurlyUnderline = o.InValidCurlyUnderline();
}

void SaveValidationOptions(const TPrefValidationColour &r)
{
    // The six values are written back whether or not they changed; unlike the two colour files,
    // there is no state as read to compare with.
    TKorvexOptions &o = Options();
    o.SetValidColour(r.ValidColour);
    o.SetValidUnderline(r.ValidUnderline);
    o.SetValidCurlyUnderline(r.ValidCurlyUnderline);
    o.SetInValidColour(r.InValidColour);
    o.SetInValidUnderline(r.InValidUnderline);
    o.SetInValidCurlyUnderline(r.InValidCurlyUnderline);
}

TTagColourObject *TagColours(TKVPreferences &prefs)
{
    return qobject_cast<TTagColourObject *>(prefs.TagColours.TagColours.get());
}

QByteArray SavedTagColours(const ITagColourManager *manager)
{
    // Save wants a path, so SavedBytes supplies one and returns what was written there. The bytes
    // serve to compare two states of the manager.
    return SavedBytes([manager](const QString &path) { manager->Save(path); });
}

void LoadTagColours(TKVPreferences &prefs)
{
    kv::RegisterLanguageComponents();
    std::unique_ptr<ITagColourManager> manager = CoTagColourManager();
    // Without a manager or its categories the preferences get no tag-colour object. The page then
    // shows that tag colouring is not available, and SaveTagColours leaves the file alone.
    if (!manager || !manager->Categories())
        return;
    auto object = std::make_shared<TTagColourObject>(std::move(manager));
    const QString file = kv::programFile(TagColourFile);
    if (QFileInfo::exists(file))
        object->LoadFailed = !Guarded([&] { object->Manager()->Load(file); });
    // Taken after the attempt to load, so it describes what the manager really holds, also when
    // the file is missing.
    object->ReadState = SavedTagColours(object->Manager());
    prefs.TagColours.TagColours = std::move(object);
}

void SaveTagColours(TKVPreferences &prefs)
{
    TTagColourObject *object = TagColours(prefs);
    // Without a tag-colour object, or with a file that could not be read and was not shown, the
    // file is left as it is; tag colours as they were read write no file of the user's.
    if (!object || (object->LoadFailed && !object->Visited))
        return;
    // Two null results would compare equal, so both are tested: a state that could not be captured
    // must not pass for an unchanged one. After a failed load the comparison is skipped and the
    // file is written.
    if (const QByteArray now = SavedTagColours(object->Manager());
        !object->LoadFailed && !now.isNull() && !object->ReadState.isNull() && now == object->ReadState)
        return;
    const QString path = kv::userFolder() + TagColourFile;
    QDir().mkpath(QFileInfo(path).absolutePath());
    Guarded([&] { object->Manager()->Save(path); });
}

} // namespace

void RegisterEditorLookPages(kv::ui::IOptionPageSite *site, TEditorLookParts parts)
{
    if (!site)
        return;
    kv::ui::TOptionPage appearance;
    appearance.Node = u"Appearance"_s;
    appearance.Make = [](QWidget *host, TKVPreferences &prefs) -> TfrmChild * {
        auto *form = new TfrmPrefDocAppearance;
        // The form is made without an owner and gets the host panel as its parent here, so Qt
        // deletes it together with the panel.
        TfrmChild::MakeEmbedded(form, host);
        // The mark allows saving over an appearance file that could not be read, as the user gets
        // to see the appearance now.
        prefs.DocAppearance.Visited = true;
        // SetAppearance must come before FillFonts, which takes the current font from the editor.
        form->SetAppearance(prefs.DocAppearance);
        form->FillFonts();
        return form;
    };
    appearance.Load = [](TKVPreferences &prefs) { LoadAppearanceState(prefs.DocAppearance); };
    // The function is copied into the callback, so it stays usable after this registration
    // returns. Without one, the over-type state in the saved appearance is left as it is.
    appearance.Save = [overType = parts.OverType](TKVPreferences &prefs) {
        SaveAppearanceState(prefs.DocAppearance, overType ? overType() : std::nullopt);
    };
    site->RegisterOptionPage(std::move(appearance));

    kv::ui::TOptionPage validation;
    validation.Node = u"Syntax Validation"_s;
    validation.Make = [](QWidget *host, TKVPreferences &prefs) -> TfrmChild * {
        TPrefValidationColour &record = prefs.ValidationColour;
        // The sample document is made when the page is first opened and then kept in the record,
        // so opening the page again reuses it. If making it fails, the pointer stays null and the
        // page works without a sample: its colours can still be chosen and saved.
        if (!record.SampleDocument) {
            std::unique_ptr<TKVDocument> document;
            if (Guarded([&] { document = std::make_unique<TKVHTMLDocument>(); }) && document)
                record.SampleDocument = std::make_shared<TColourDocument>(std::move(document), u"SyntaxColoring/htmlsyntax.col"_s);
        }
        auto *sample = qobject_cast<TColourDocument *>(record.SampleDocument.get());
        auto *form = new TfrmPrefValidation;
        TfrmChild::MakeEmbedded(form, host);
        // These three calls depend on their order. ShowSample needs the document, and
        // LoadFromPreferences ends by writing the stored styles to it, which has to come after
        // ShowSample has filled the controls from the document's own styles.
        form->SetDocument(sample ? sample->Document() : nullptr);
        form->ShowSample();
        form->LoadFromPreferences(prefs);
        return form;
    };
    validation.Load = [](TKVPreferences &prefs) { LoadValidationOptions(prefs.ValidationColour); };
    validation.Save = [](TKVPreferences &prefs) { SaveValidationOptions(prefs.ValidationColour); };
    site->RegisterOptionPage(std::move(validation));

    kv::ui::TOptionPage tags;
    tags.Node = u"Tag Coloring"_s;
    tags.Make = [](QWidget *host, TKVPreferences &prefs) -> TfrmChild * {
        auto *form = new TfrmPrefTagColoring;
        TfrmChild::MakeEmbedded(form, host);
        // Called even when there are no tag colours: the page then disables its controls and shows
        // its message.
        form->LoadFromPreferences(prefs);
        return form;
    };
    tags.Load = LoadTagColours;
    tags.Save = SaveTagColours;
    site->RegisterOptionPage(std::move(tags));
}

} // namespace kv::preferences
