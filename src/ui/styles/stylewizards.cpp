/*
 * Asks the user for the input of style work: a selector, a new sheet's name, a file to import, and
 * the sheets a document links to. The selector dialog is a stack of pages: the type page leads to
 * one of five kind pages, and four of these lead on to an advanced page that joins tag, class,
 * pseudo-class and context. The dialogs put their answers in members, the last one in the caller's
 * list, and callers read them after acceptance. Refused input shows a message and leaves the
 * dialog open.
 */
#include "ui/styles/stylewizards.h"

#include "core/helpservice.h"
#include "platform/dialogs.h"
#include "ui/common/filequestions.h"
#include "ui/common/interfacehelpers.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

namespace {

using TTagItem = std::pair<const char *, const char *>;

// Each pair holds the caption shown in the list and the tag it stands for. TagOf searches the
// three tables by caption and takes the first equal one, so a caption must stay unique across all
// of them.
const TTagItem characterTags[] = {
    {"Anchor (Hyperlinks)", "A"}, {"Big", "BIG"}, {"Blink", "BLINK"}, {"Bold", "B"}, {"Citation", "CITE"},
    {"Code", "CODE"}, {"Defintion", "DD"}, {"Deleted Text", "DEL"}, {"Emphasize", "EM"}, {"Italic", "I"},
    {"Inserted Text", "INS"}, {"Keyboard", "KBD"}, {"Short Quote", "Q"}, {"Sample", "SAMP"}, {"Small", "SMALL"},
    {"Span", "SPAN"}, {"Strikeout", "STRIKE"}, {"Strikethrough", "S"}, {"Strong", "STRONG"}, {"Subscript", "SUB"},
    {"Superscript", "SUP"}, {"Teletype", "TT"}, {"Underline", "U"}, {"VAR", "VAR"},
};
const TTagItem paragraphTags[] = {
    {"Address", "ADDRESS"}, {"Blockquote", "BLOCKQUOTE"}, {"Directory List", "DL"}, {"DIV", "DIV"},
    {"Heading 1", "H1"}, {"Heading 2", "H2"}, {"Heading 3", "H3"}, {"Heading 4", "H4"}, {"Heading 5", "H5"},
    {"Heading 6", "H6"}, {"Listing", "LISTING"}, {"Lists (bulleted, numbered)", "LI"}, {"Normal", "P"},
    {"Ordered List", "OL"}, {"Plaintext", "PLAINTEXT"}, {"Preformatted", "PRE"}, {"Unordered List", "UL"},
};
const TTagItem documentTags[] = {
    {"Body", "BODY"}, {"Link", "A:LINK"}, {"Active Link", "A:ACTIVE"}, {"Visited Link", "A:VISITED"},
};

// Indexed by the row of cmbType, as kindHeadings and the page table in showKindPage are: row 3 is
// the selector in all of them. A new type must take the same place in each, and the bound of 5 in
// the cmbType handler must grow with them.
const char *const explanations[] = {
    "Character styles only apply to selected text, such as bold text, plain text, code etc.",
    "Paragraph styles apply to entire blocks of text, such as Headings (Heading 1, Heading 2 etc.) and paragraphs.",
    "Document styles apply to the entire document. Thus they control the style of all links (visited, active etc) as "
    "well as default body text and color.",
    "Advanced : Selector styles are not directly associated with any HTML tag. As such, using the \"Class\" attribute, "
    "any tag can link to them. Click \"Help\" for more details.",
    "You may want to define your own style definitions for non-standard formatiing tags - such as TD or TR.",
};

const char *const kindHeadings[] = {"Create Character Style", "Create Paragraph Style", "Create Document Style",
                                    "Create Selector", "Enter Tag Name"};

template <size_t N>
QListWidget *tagList(QWidget *parent, const TTagItem (&items)[N], const QString &name)
{
    auto *list = new QListWidget(parent);
    list->setAccessibleName(name);
    for (const TTagItem &item : items)
        list->addItem(QString::fromLatin1(item.first));
    return list;
}

// The layout moves content into the new page, so the lists made without a parent get their owner
// here. The page is also the context of the click connection, which therefore ends with it.
QWidget *kindPage(QWidget *content, const std::function<void()> &advanced)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(content);
    auto *group = new QWidget(page);
    auto *row = new QHBoxLayout(group);
    row->addWidget(new QLabel(u"Advanced... Create a style with a class, a pseudo-class or a context."_s, group), 1);
    auto *button = new QPushButton(u"Advanced..."_s, group);
    row->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, page, advanced);
    layout->addWidget(group);
    return page;
}

} // namespace

// All pages are built up front and only switched later, so a selection made on a kind page
// survives going back and forth. A page's index is its place in the order of the Pages->addWidget
// calls. The pg constants are used as those indexes, so the order of the blocks must follow them.
TfrmNewStyle::TfrmNewStyle(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmNewStyle"_s);
    setWindowTitle(u"Create New Style"_s);
    auto *layout = new QVBoxLayout(this);
    lblHeading = new QLabel(u"Select a Style Type"_s, this);
    QFont bold = lblHeading->font();
    bold.setBold(true);
    lblHeading->setFont(bold);
    layout->addWidget(lblHeading);
    Pages = new QStackedWidget(this);
    layout->addWidget(Pages, 1);

    // Type choice.
    auto *type = new QWidget;
    auto *typeLayout = new QVBoxLayout(type);
    auto *intro = new QLabel(u"Styles can apply to characters, paragraphs or your entire web page. Select the style type "
                             "you want to create from the list below."_s);
    intro->setWordWrap(true);
    typeLayout->addWidget(intro);
    cmbType = new QComboBox(type);
    cmbType->setAccessibleName(u"Style Type"_s);
    cmbType->addItems({u"Character Style"_s, u"Paragraph Style"_s, u"Document Style"_s, u"Selector"_s,
                       u"Define Own Style"_s});
    typeLayout->addWidget(cmbType);
    lblExplain = new QLabel(u"Select a style type above for help."_s, type);
    lblExplain->setWordWrap(true);
    typeLayout->addWidget(lblExplain, 1);
    typeLayout->addWidget(new QLabel(u"After selecting a style stype, click \"Next\" to continue..."_s, type));
    // Connected after the entries are added: adding to an empty box selects the first one, and an
    // earlier connection would replace the prompt in lblExplain at once. The range test keeps -1,
    // no choice, out of the table.
    connect(cmbType, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < 5)
            lblExplain->setText(QString::fromLatin1(explanations[i]));
    });
    Pages->addWidget(type);

    const auto advanced = [this] { Advanced(); };
    lstCharacter = tagList(nullptr, characterTags, u"Character Styles"_s);
    Pages->addWidget(kindPage(lstCharacter, advanced));
    lstParagraph = tagList(nullptr, paragraphTags, u"Paragraph Styles"_s);
    Pages->addWidget(kindPage(lstParagraph, advanced));
    lstDocument = tagList(nullptr, documentTags, u"Document Styles"_s);
    Pages->addWidget(kindPage(lstDocument, advanced));

    auto *selector = new QWidget;
    auto *selectorLayout = new QVBoxLayout(selector);
    selectorLayout->addWidget(
        new QLabel(u"Enter the name of the selector in the box below, then press \"Finish\" to create your style."_s));
    edtSelector = new QLineEdit(selector);
    edtSelector->setAccessibleName(u"Selector Name"_s);
    selectorLayout->addWidget(edtSelector);
    selectorLayout->addStretch();
    Pages->addWidget(selector);

    auto *ownBox = new QWidget;
    auto *ownLayout = new QVBoxLayout(ownBox);
    ownLayout->setContentsMargins(0, 0, 0, 0);
    ownLayout->addWidget(new QLabel(u"Enter a tag name..."_s));
    edtOwnTag = new QLineEdit(ownBox);
    edtOwnTag->setAccessibleName(u"Tag Name"_s);
    ownLayout->addWidget(edtOwnTag);
    ownLayout->addStretch();
    Pages->addWidget(kindPage(ownBox, advanced));

    auto *adv = new QWidget;
    auto *advLayout = new QGridLayout(adv);
    advLayout->addWidget(new QLabel(u"Style to be applied to:"_s), 0, 0, 1, 2);
    edtComposed = new QLineEdit(adv);
    edtComposed->setAccessibleName(u"Style to be applied to:"_s);
    edtComposed->setReadOnly(true);
    advLayout->addWidget(edtComposed, 1, 0, 1, 2);
    chkClass = new QCheckBox(u"Selector Class"_s, adv);
    edtClass = new QLineEdit(adv);
    edtClass->setAccessibleName(u"Selector Class"_s);
    chkPseudo = new QCheckBox(u"Pseudo Class"_s, adv);
    cmbPseudo = new QComboBox(adv);
    cmbPseudo->setAccessibleName(u"Pseudo Class"_s);
    cmbPseudo->setEditable(true);
    LetReturnReachTheDialog(cmbPseudo);
    chkContext = new QCheckBox(u"Contextual Selector"_s, adv);
    edtContext = new QLineEdit(adv);
    edtContext->setAccessibleName(u"Contextual Selector"_s);
    advLayout->addWidget(chkClass, 2, 0);
    advLayout->addWidget(edtClass, 2, 1);
    advLayout->addWidget(chkPseudo, 3, 0);
    advLayout->addWidget(cmbPseudo, 3, 1);
    advLayout->addWidget(chkContext, 4, 0);
    advLayout->addWidget(edtContext, 4, 1);
    advLayout->setRowStretch(5, 1);
    Pages->addWidget(adv);
    for (QWidget *w : {static_cast<QWidget *>(edtClass), static_cast<QWidget *>(cmbPseudo), static_cast<QWidget *>(edtContext)})
        w->setEnabled(false);

    // Unticking empties the field, and clear() on a filled field emits textChanged, whose handler
    // below resets ClassText or ContextText and composes again. The box therefore needs no update
    // of its own.
    const auto tickField = [this](QCheckBox *box, QLineEdit *field) {
        connect(box, &QCheckBox::toggled, this, [field](bool on) {
            field->setEnabled(on);
            if (!on)
                field->clear();
        });
    };
    tickField(chkClass, edtClass);
    tickField(chkContext, edtContext);
    // A tick holds only when Advanced filled the list for the chosen tag. With A:LINK the list is
    // empty, so the tick falls through to the reset, is taken back and ends in the message.
    connect(chkPseudo, &QCheckBox::toggled, this, [this](bool on) {
        if (on && cmbPseudo->count() > 0) {
            cmbPseudo->setEnabled(true);
            return;
        }
        cmbPseudo->setEnabled(false);
        // Index -1 drops a picked entry; the empty edit text also drops one typed by hand, which
        // has no index to reset.
        cmbPseudo->setCurrentIndex(-1);
        cmbPseudo->setEditText(QString());
        PseudoClass.clear();
        compose();
        if (on) {
            // The blocker keeps the untick from running this handler a second time; the reset has
            // been done above.
            QSignalBlocker block(chkPseudo);
            chkPseudo->setChecked(false);
            MessageDlg(u"A character style can not use psuedo classes."_s, mtInformation, mbOK);
        }
    });
    connect(edtClass, &QLineEdit::textChanged, this, [this](const QString &t) {
        ClassText = t;
        compose();
    });
    connect(edtContext, &QLineEdit::textChanged, this, [this](const QString &t) {
        ContextText = t;
        compose();
    });
    // The box is editable, so this fires for a picked entry and for typed text alike; PseudoClass
    // can hold a name that is not in the list.
    connect(cmbPseudo, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        PseudoClass = t;
        compose();
    });

    auto *buttons = new QHBoxLayout;
    btnNext = new QPushButton(u"Next >&>"_s, this);
    btnBack = new QPushButton(u"&<<Back"_s, this);
    btnCancel = new QPushButton(u"&Cancel"_s, this);
    btnHelp = new QPushButton(u"&Help"_s, this);
    btnFinish = new QPushButton(u"&Finish"_s, this);
    buttons->addStretch();
    for (QPushButton *b : {btnBack, btnNext, btnFinish, btnCancel, btnHelp})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    btnBack->setEnabled(false);
    btnFinish->setVisible(false);
    btnNext->setDefault(true);
    connect(btnNext, &QPushButton::clicked, this, &TfrmNewStyle::Next);
    connect(btnBack, &QPushButton::clicked, this, &TfrmNewStyle::Back);
    connect(btnFinish, &QPushButton::clicked, this, &TfrmNewStyle::Finish);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] {
        ShowHelpTopic(HelpRegistryPrefix() + u"SNC>0*URL>dlg_Create_New_Style_Definition.htm*"_s);
    });
    // The first kind is chosen; its explanation shows once the user changes the choice.
    cmbType->setCurrentIndex(0);
    resize(480, 340);
}

int TfrmNewStyle::CurrentPage() const { return Pages->currentIndex(); }

QListWidget *TfrmNewStyle::listOfPage(int page) const
{
    return page == pgCharacter ? lstCharacter : page == pgParagraph ? lstParagraph : page == pgDocument ? lstDocument : nullptr;
}

// Compares captions exactly, case included, through the tables in turn: "Heading 1" passes the
// character table and gives "H1". An unknown caption gives an empty string, which Advanced treats
// as no selection.
QString TfrmNewStyle::TagOf(const QString &friendly)
{
    for (const TTagItem &i : characterTags)
        if (friendly == QLatin1StringView(i.first))
            return QString::fromLatin1(i.second);
    for (const TTagItem &i : paragraphTags)
        if (friendly == QLatin1StringView(i.first))
            return QString::fromLatin1(i.second);
    for (const TTagItem &i : documentTags)
        if (friendly == QLatin1StringView(i.first))
            return QString::fromLatin1(i.second);
    return {};
}

// Serves both the way forward from Next and the way back from the advanced page. kind indexes two
// tables without a check, so it must be 0 to 4. Next acts only on the type page, so its button is
// switched off here until Back returns there.
void TfrmNewStyle::showKindPage(int kind)
{
    // kind: 0 character ... 4 own tag.
    static const int pages[] = {pgCharacter, pgParagraph, pgDocument, pgSelector, pgOwnTag};
    lblHeading->setText(QString::fromLatin1(kindHeadings[kind]));
    Pages->setCurrentIndex(pages[kind]);
    btnBack->setEnabled(true);
    btnFinish->setVisible(true);
    btnNext->setEnabled(false);
    btnFinish->setDefault(true);
}

void TfrmNewStyle::Next()
{
    if (CurrentPage() != pgType)
        return;
    showKindPage(cmbType->currentIndex());
}

void TfrmNewStyle::Back()
{
    const int page = CurrentPage();
    if (page == pgType)
        return;
    // Leaving the advanced page drops its parts, so the next visit starts from the bare tag. The
    // strings are cleared directly and the widgets under blockers; otherwise each clear would run
    // the handlers and compose again for a page being left. The entries of cmbPseudo stay until
    // Advanced refills them.
    if (page == pgAdvanced) {
        BaseTag.clear();
        ClassText.clear();
        PseudoClass.clear();
        ContextText.clear();
        for (QCheckBox *box : {chkClass, chkPseudo, chkContext}) {
            QSignalBlocker block(box);
            box->setChecked(false);
        }
        for (QLineEdit *field : {edtClass, edtContext}) {
            QSignalBlocker block(field);
            field->clear();
            field->setEnabled(false);
        }
        cmbPseudo->setEnabled(false);
        // Turns StyleKind back into the kind the user came from: 1 gives 0, 2 gives 1, 3 gives 2
        // and 4 gives 4. Kind 3, the selector, does not appear because its page has no Advanced
        // button. The first entry is never reached, as qBound starts at 1.
        static const int kinds[] = {0, 0, 1, 2, 4};
        showKindPage(kinds[qBound(1, StyleKind, 4)]);
        return;
    }
    lblHeading->setText(u"Select a Style Type"_s);
    Pages->setCurrentIndex(pgType);
    btnBack->setEnabled(false);
    btnFinish->setVisible(false);
    btnNext->setEnabled(true);
    btnNext->setDefault(true);
}

// Takes the tag from the page the button was pressed on, either the current list entry or the
// trimmed own tag, and stops with a message when there is none, so BaseTag is not empty on the
// advanced page. StyleKind notes the page for the way back.
void TfrmNewStyle::Advanced()
{
    const int page = CurrentPage();
    QString tag;
    if (QListWidget *list = listOfPage(page)) {
        if (list->currentItem())
            tag = TagOf(list->currentItem()->text());
    } else if (page == pgOwnTag) {
        tag = edtOwnTag->text().trimmed();
    }
    if (tag.isEmpty()) {
        MessageDlg(u"You have not selected a tag."_s, mtError, mbOK);
        return;
    }
    // The order counts: mid(0, 2) takes FIRST-LETTER and FIRST-LINE, the two offered for paragraph
    // tags and BODY. For the link entries the offered list stays empty.
    const QStringList all{u"FIRST-LETTER"_s, u"FIRST-LINE"_s, u"VISITED"_s, u"ACTIVE"_s, u"LINK"_s, u"HOVER"_s};
    QStringList items;
    if (page == pgCharacter) {
        StyleKind = 1;
        items = all;
    } else if (page == pgParagraph) {
        StyleKind = 2;
        items = all.mid(0, 2);
    } else if (page == pgDocument) {
        StyleKind = 3;
        if (tag == u"BODY"_s)
            items = all.mid(0, 2);
    } else {
        StyleKind = 4;
        items = all;
    }
    {
        // Filling an empty box selects its first entry. Unblocked, that would put "FIRST-LETTER"
        // into PseudoClass while chkPseudo is unticked. Index -1 and the empty text then leave the
        // field blank, and the block ends before compose() shows the bare tag.
        QSignalBlocker block(cmbPseudo);
        cmbPseudo->clear();
        cmbPseudo->addItems(items);
        cmbPseudo->setCurrentIndex(-1);
        cmbPseudo->setEditText(QString());
    }
    BaseTag = tag;
    lblHeading->setText(u"Advanced Features"_s);
    Pages->setCurrentIndex(pgAdvanced);
    compose();
}

// Joins context, tag, class and pseudo-class in this order and leaves out an empty part together
// with its separator. Context "DIV", tag "P", class "note" and pseudo-class "FIRST-LINE" give "DIV
// P.note:FIRST-LINE"; the class alone gives "P.note". The parts go in as typed, without trimming.
void TfrmNewStyle::compose()
{
    QString text;
    if (!ContextText.isEmpty())
        text += ContextText + u" "_s;
    text += BaseTag;
    if (!ClassText.isEmpty())
        text += u"."_s + ClassText;
    if (!PseudoClass.isEmpty())
        text += u":"_s + PseudoClass;
    edtComposed->setText(text);
}

void TfrmNewStyle::Finish()
{
    const int page = CurrentPage();
    QString result;
    if (page == pgAdvanced) {
        result = edtComposed->text();
    } else if (QListWidget *list = listOfPage(page)) {
        if (!list->currentItem()) {
            MessageDlg(u"Please select the HTML tag for which you want to create a style."_s, mtInformation, mbOK);
            return;
        }
        result = TagOf(list->currentItem()->text());
    } else if (page == pgOwnTag) {
        result = edtOwnTag->text().trimmed();
        if (result.isEmpty()) {
            MessageDlg(u"Please enter a tag for which you want to create a style."_s, mtInformation, mbOK);
            return;
        }
    } else if (page == pgSelector) {
        // The prefix files the style under "Selectors" instead of under a tag: "note" gives
        // "Selectors.note".
        result = u"Selectors."_s + edtSelector->text().trimmed();
    } else {
        return;
    }
    // Reached only with a result: the refusals above return first, so SelectorText keeps its
    // former value while the dialog stays open.
    SelectorText = result;
    accept();
}

// --- new sheet ---------------------------------------------------------------------------------------

TfrmNewCSS::TfrmNewCSS(const QStringList &locations, QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmNewCSS"_s);
    setWindowTitle(u"Create New CSS File"_s);
    auto *layout = new QVBoxLayout(this);
    auto *nameLabel = new QLabel(u"Enter the name for your new style sheet below:"_s, this);
    layout->addWidget(nameLabel);
    edtName = new QLineEdit(this);
    nameLabel->setBuddy(edtName);
    layout->addWidget(edtName);
    cmbLocation = new QComboBox(this);
    cmbLocation->addItems(locations);
    // The location box is hidden, so its index is settled here: the first location, or -1 when
    // there is none. Ok refuses -1, so without a location the dialog can not be accepted.
    cmbLocation->setCurrentIndex(locations.isEmpty() ? -1 : 0);
    cmbLocation->hide();
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(u"&OK"_s, this);
    auto *cancel = new QPushButton(u"&Cancel"_s, this);
    auto *help = new QPushButton(u"&Help"_s, this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TfrmNewCSS::Ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpRegistryPrefix() + u"SNC>0*URL>dlg_New_CSS_File.htm*"_s); });
}

// Both members are set before the test, so they count only after acceptance. A name of blanks
// alone is refused; an accepted name keeps the blanks around it as typed.
void TfrmNewCSS::Ok()
{
    NameText = edtName->text();
    LocationIndex = cmbLocation->currentIndex();
    if (!NameText.trimmed().isEmpty() && LocationIndex >= 0) {
        accept();
        return;
    }
    MessageDlg(u"You must enter a style sheet name and select a website directory in which to store it."_s, mtInformation, mbOK);
}

// --- import ------------------------------------------------------------------------------------------

std::function<QString(QWidget *)> &TfrmImportStyle::BrowseHook()
{
    static std::function<QString(QWidget *)> hook;
    return hook;
}

TfrmImportStyle::TfrmImportStyle(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmImportStyle"_s);
    setWindowTitle(u"Import Style Sheet"_s);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(u"Either enter the path and file name of the style sheet you want to import in the box below, "
                             "or click the folder button to select it."_s,
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *row = new QHBoxLayout;
    auto *fileLabel = new QLabel(u"CSS File:"_s, this);
    row->addWidget(fileLabel);
    edtPath = new QLineEdit(this);
    fileLabel->setBuddy(edtPath);
    row->addWidget(edtPath, 1);
    auto *browse = new QPushButton(QIcon::fromTheme(u"document-open"_s), QString(), this);
    browse->setToolTip(u"Locate Style Sheet"_s);
    browse->setAccessibleName(u"Locate Style Sheet"_s);
    row->addWidget(browse);
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(u"&OK"_s, this);
    auto *cancel = new QPushButton(u"&Cancel"_s, this);
    auto *help = new QPushButton(u"&Help"_s, this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    ok->setDefault(true);
    // BrowseHook is read at each click, so a hook set after the dialog was built still takes
    // effect. An empty answer keeps the path already in the field.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = BrowseHook() ? BrowseHook()(this)
                                          : kv::ui::AskFileToOpen(this, u"Locate Style Sheet"_s, QString(),
                                                                  u"Cascading Style Sheet (*.css)"_s);
        if (!file.isEmpty())
            edtPath->setText(file);
    });
    connect(ok, &QPushButton::clicked, this, &TfrmImportStyle::Ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpRegistryPrefix() + u"SNC>0*URL>dlg_Import_Style_Sheet.htm*"_s); });
}

// The path is trimmed first, so blanks alone count as no path and are refused. The dialog offers
// no choice of location: LocationIndex is 0.
void TfrmImportStyle::Ok()
{
    SourceFile = edtPath->text().trimmed();
    LocationIndex = 0;
    if (!SourceFile.isEmpty()) {
        accept();
        return;
    }
    MessageDlg(u"You must select a location to store the imported style sheet."_s, mtInformation, mbOK);
}

// --- multi-sheet choice ------------------------------------------------------------------------------

TfrmStylesMulti::TfrmStylesMulti(const QStringList &lines, QStringList *linked, QWidget *parent)
    : QDialog(parent), m_linked(linked)
{
    // The linked list is both input and output and stays the caller's: showEvent selects its
    // sheets and Ok writes the new choice into it, so it must outlive the dialog's use. With null,
    // nothing is preselected or handed back.
    setObjectName(u"frmStylesMulti"_s);
    setWindowTitle(u"Select External Style(s)"_s);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(u"Your current document is linked to more than one style sheet. To modify the styles that your "
                             "document links to, click on the style sheets in the list box below."_s,
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    lstSheets = new QListWidget(this);
    lstSheets->setAccessibleName(u"Style Sheets"_s);
    lstSheets->setSelectionMode(QAbstractItemView::MultiSelection);
    lstSheets->addItems(lines);
    layout->addWidget(lstSheets, 1);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(u"&OK"_s, this);
    auto *cancel = new QPushButton(u"&Cancel"_s, this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TfrmStylesMulti::Ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The pruning waits for the first show, and m_pruned keeps a later show from taking two more
// lines. Of the lines "None", "a.css", "b.css" and a closing one, the two sheets remain.
void TfrmStylesMulti::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_pruned)
        return;
    // The first ("None") and the last line are not sheets; taken away once.
    m_pruned = true;
    // takeItem() gives up the list's ownership, so the item has to be deleted here. The second
    // count test matters for a list of one line, which the first removal has already emptied.
    if (lstSheets->count() > 0)
        delete lstSheets->takeItem(0);
    if (lstSheets->count() > 0)
        delete lstSheets->takeItem(lstSheets->count() - 1);
    // Selecting comes after the pruning, so only remaining lines are matched, by their whole text
    // and case.
    if (m_linked)
        for (int i = 0; i < lstSheets->count(); ++i)
            lstSheets->item(i)->setSelected(m_linked->contains(lstSheets->item(i)->text()));
}

// The list is rebuilt in the order of the box, so old entries that match no line are dropped.
// Cancel does not come here and leaves the caller's list as it was.
void TfrmStylesMulti::Ok()
{
    if (m_linked) {
        m_linked->clear();
        for (int i = 0; i < lstSheets->count(); ++i)
            if (lstSheets->item(i)->isSelected())
                *m_linked << lstSheets->item(i)->text();
    }
    accept();
}

} // namespace kv::styles
