/*
 * Lets the user edit the colours and text effects of each syntax style for five languages, with a
 * live preview. RegisterSyntaxColourPages gives the site one page per language; its Make callback
 * fetches or creates that language's TColourDocument in the preferences and feeds the form from
 * it. Each edit goes straight into that document's colour engine, so the document and not the form
 * holds the result. The Save callback writes a colour file only when the colours differ, then has
 * open documents of the same type reload it. SetDocument must come before SetSampleText, which
 * attaches the preview to the current document.
 */
#include "ui/preferences/syntaxcolourpage.h"

#include "components/textbuffer.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "experts/colourmanager.h"
#include "platform/programfolder.h"
#include "ui/common/areas.h"
#include "ui/common/glyphs.h"
#include "ui/preferences/editorlookpages.h"
#include "ui/docwindow/mdi.h"
#include "ui/preferences/pagekit.h"
#include "ui/preferences/preferences.h"
#include "ui/widgets/colourpicker.h"
#include "ui/widgets/syscolourcombo.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs one step; a failure skips only that step.
template <class Fn>
bool Guarded(Fn &&fn)
{
    // Catches exceptions of any type, and whatever the step did before it threw stays done. A
    // plain return inside the step counts as success, so true means only that nothing was thrown.
    try {
        fn();
        return true;
    } catch (...) {
        return false;
    }
}

// An invalid QColor stands for "no colour" and travels through the combos as -1. FromValue turns
// -1 back into an invalid QColor, so the pair must change together.
qint32 ToValue(const QColor &colour) { return colour.isValid() ? QColorToTColor(colour) : -1; }
QColor FromValue(qint32 value) { return value == -1 ? QColor() : TColorToQColor(value); }

// Each sample is one string with CRLF line ends, and a style whose construct does not occur in it
// has nothing to show in the preview. The closing TD here has no opening cell in the sample.
const char *const HTMLSample =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n"
    "  \"http://www.w3.org/TR/html4/loose.dtd\">\r\n"
    "<HTML lang=\"en\">\r\n"
    "<HEAD>\r\n"
    "  <TITLE>Syntax Colouring Sample</TITLE>\r\n"
    "  <LINK rel=\"stylesheet\" href=\"styles/main.css\" type=\"text/css\">\r\n"
    "  <LINK rel=\"icon\" href=\"favicon.ico\">\r\n"
    "  <META name=\"description\" content=\"Fish &amp; Chips\">\r\n"
    "  <META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
    "</HEAD>\r\n"
    "<BODY bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#0000FF\" vlink=\"#800080\">\r\n"
    "<!-- The page's banner -->\r\n"
    "<IMG src=\"images/logo.gif\" width=\"120\" height=\"60\" alt=\"Logo\" border=\"0\">\r\n"
    "<P>Read the <A href=\"#news\">latest news</A> first.<BR>\r\n"
    "<FONT face=\"Arial\" color=\"red\"><B>Important:</B> prices &lt; $10!</FONT>\r\n"
    "</TD>\r\n"
    "<HR>\r\n"
    "<P><A name=\"news\">News</A> &copy; 2026</P>\r\n"
    "</BODY>\r\n"
    "</HTML>\r\n";

const char *const CSSSample =
    "/* Site style sheet */\r\n"
    "BODY {\r\n"
    "  background-color: rgb(255, 255, 255);\r\n"
    "  color: rgb(0, 0, 0);\r\n"
    "  font-family: Verdana, Arial, Helvetica, sans-serif;\r\n"
    "  font-size: 10pt;\r\n"
    "  margin: 0px;\r\n"
    "}\r\n"
    ".menu A:link {\r\n"
    "  color: rgb(0, 0, 153);\r\n"
    "  text-decoration: none;\r\n"
    "}\r\n"
    ".menu A:visited {\r\n"
    "  color: rgb(102, 0, 153);\r\n"
    "  text-decoration: none;\r\n"
    "}\r\n"
    ".menu A:active {\r\n"
    "  color: rgb(255, 0, 0);\r\n"
    "  font-weight: bold;\r\n"
    "}\r\n"
    "H1 {\r\n"
    "  background-image: url(images/header.gif);\r\n"
    "  background-repeat: no-repeat;\r\n"
    "  font-size: 18px;\r\n"
    "}\r\n";

const char *const JSSample =
    "// Checks the order form before it is sent\r\n"
    "function checkForm(form, minimum)\r\n"
    "{\r\n"
    "  var total = 0;\r\n"
    "  var message = \"\";\r\n"
    "  for (var i = 0; i < form.elements.length; i++) {\r\n"
    "    total += parseInt(form.elements[i].value, 10);\r\n"
    "  }\r\n"
    "  if (total < minimum) {\r\n"
    "    message = \"Please order at least \" + minimum + \" items.\";\r\n"
    "    alert(message);\r\n"
    "    return false;\r\n"
    "  } else {\r\n"
    "    return true;\r\n"
    "  }\r\n"
    "}\r\n"
    "function showDate(id)\r\n"
    "{\r\n"
    "  var now = new Date();\r\n"
    "  document.getElementById(id).innerHTML = now.toLocaleString();\r\n"
    "}\r\n";

const char *const VBSample =
    "Dim strName, strGreeting\r\n"
    "Dim objShell\r\n"
    "strName = \"World\"\r\n"
    "strGreeting = \"Hello \" & strName & Chr(33)\r\n"
    "Set objShell = CreateObject(\"WScript.Shell\")\r\n"
    "On Error Resume Next\r\n"
    "\r\n"
    "Function Greet(name, times)\r\n"
    "  Dim i\r\n"
    "  For i = 1 To times\r\n"
    "    MsgBox \"Hello \" & name, vbOKOnly + vbInformation, \"Greeting\"\r\n"
    "  Next\r\n"
    "  Greet = (times > 0)\r\n"
    "End Function\r\n"
    "\r\n"
    "Function Square(value)\r\n"
    "  ' Multiplies the value by itself\r\n"
    "  Square = value * value\r\n"
    "End Function\r\n"
    "\r\n"
    "If Greet(strName, 2) Then MsgBox Square(4), vbExclamation\r\n";

// This sample mixes languages: VBScript between the percent tags, HTML around it, and two
// server-side script blocks marked JScript and JavaScript. The OBJECT block sits inside an HTML
// comment.
const char *const ASPSample =
    "<%@ LANGUAGE=\"VBScript\" %>\r\n"
    "<% ' The order page %>\r\n"
    "<!-- #include file=\"header.inc\" -->\r\n"
    "<!-- #include virtual=\"/common/functions.inc\" -->\r\n"
    "<%\r\n"
    "If Request.Form(\"name\") <> \"\" Then\r\n"
    "  Session(\"name\") = Request.Form(\"name\")\r\n"
    "  Response.Redirect \"thanks.asp\"\r\n"
    "End If\r\n"
    "%>\r\n"
    "<HTML>\r\n"
    "<HEAD>\r\n"
    "<TITLE>Order Form</TITLE>\r\n"
    "</HEAD>\r\n"
    "<BODY bgcolor=\"#FFFFFF\">\r\n"
    "<FONT face=\"Arial\" size=\"2\">\r\n"
    "<FORM method=\"post\" action=\"order.asp\">\r\n"
    "Name: <INPUT type=\"text\" name=\"name\" value=\"<%= Session(\"name\") %>\">\r\n"
    "<INPUT type=\"submit\" value=\"Send\">\r\n"
    "</FORM>\r\n"
    "</FONT>\r\n"
    "<SCRIPT LANGUAGE=\"JScript\" RUNAT=\"Server\">\r\n"
    "function priceText(price)\r\n"
    "{\r\n"
    "  if (price > 100) {\r\n"
    "    return \"Special offer: \" + price;\r\n"
    "  } else {\r\n"
    "    return \"Price: \" + price;\r\n"
    "  }\r\n"
    "}\r\n"
    "</SCRIPT>\r\n"
    "<!--\r\n"
    "<OBJECT id=\"Calendar\" classid=\"clsid:8E27C92B-1264-101C-8A2F-040224009C02\">\r\n"
    "  <PARAM name=\"Day\" value=\"1\">\r\n"
    "  <PARAM name=\"Month\" value=\"12\">\r\n"
    "  <PARAM name=\"Year\" value=\"2026\">\r\n"
    "</OBJECT>\r\n"
    "-->\r\n"
    "<SCRIPT LANGUAGE=\"JavaScript\" RUNAT=\"Server\">\r\n"
    "function makeOrder(customer, items)\r\n"
    "{\r\n"
    "  var order = new Object();\r\n"
    "  order.customer = customer;\r\n"
    "  order.items = items;\r\n"
    "  order.count = items.length;\r\n"
    "  order.created = new Date();\r\n"
    "  order.total = 0;\r\n"
    "  for (var i = 0; i < items.length; i++) {\r\n"
    "    order.total += items[i].price * items[i].quantity;\r\n"
    "  }\r\n"
    "  order.shipping = order.total > 50 ? 0 : 5;\r\n"
    "  order.status = \"new\";\r\n"
    "  Application(\"lastOrder\") = order.customer;\r\n"
    "  return order;\r\n"
    "}\r\n"
    "</SCRIPT>\r\n"
    "</BODY>\r\n"
    "</HTML>\r\n";

std::unique_ptr<TKVDocument> MakeLanguageDocument(int language)
{
    // The same language numbers are used by LanguageRecord, ColourFiles, SyntaxSample and
    // SyntaxColourNodes, so a new language has to be added to all of them. Here 0 and every number
    // outside 1 to 4 give an HTML document.
    switch (language) {
    case 1: return std::make_unique<TKVCSSDocument>();
    case 2: return std::make_unique<TKVJSDocument>();
    case 3: return std::make_unique<TKVVBDocument>();
    case 4: return std::make_unique<TKVASPDocument>();
    default: return std::make_unique<TKVHTMLDocument>();
    }
}

// Indexed by language number. The paths are relative because the same name is looked up through
// programFile for reading and placed under the user folder for writing.
const char *const ColourFiles[5] = {"SyntaxColoring/htmlsyntax.col", "SyntaxColoring/csssyntax.col",
                                    "SyntaxColoring/jssyntax.col", "SyntaxColoring/vbsyntax.col",
                                    "SyntaxColoring/aspsyntax.col"};

} // namespace

// --- the record's document ------------------------------------------------------------------------

TColourDocument::TColourDocument(std::unique_ptr<TKVDocument> document, QString colourFile)
    : m_document(std::move(document)), m_colourFile(std::move(colourFile))
{
    // The document read its colour file when it was made, and keeps its own colours when that fails:
    // such a file is not written back unless a page showed the colours.
    const QString path = kv::programFile(m_colourFile);
    // Loading again here is what reveals whether the file can be read. A missing file is not
    // counted as a failure: the condition is false and m_loadFailed is left alone.
    if (IColourManager *engine = m_document ? m_document->GetMarkerEngine() : nullptr; engine && QFileInfo::exists(path))
        m_loadFailed = !Guarded([&] { engine->Load(path); });
    // The baseline for Changed. It is taken after the load above, so colours that came from the
    // file do not count as an edit.
    m_read = SavedColours();
}

TColourDocument::~TColourDocument() = default;

// Gets the colours as bytes by letting the engine save to a path that SavedBytes supplies. Without
// an engine the result is a null array, which Changed reads as "cannot be compared".
QByteArray TColourDocument::SavedColours() const
{
    IColourManager *engine = m_document ? m_document->GetMarkerEngine() : nullptr;
    if (!engine)
        return {};
    return kv::preferences::SavedBytes([engine](const QString &path) { engine->Save(path); });
}

bool TColourDocument::Changed() const
{
    // A file that could not be read is replaced by the colours its page showed; colours that could
    // not be compared count as changed once a page showed them.
    if (m_loadFailed)
        return Visited;
    const QByteArray now = SavedColours();
    // isNull is tested rather than isEmpty, because only a null array means that no snapshot was
    // made.
    if (m_read.isNull() || now.isNull())
        return Visited;
    // Contents are compared, not the number of edits: a colour changed from red to blue and back
    // to red gives equal bytes, and nothing is written.
    return now != m_read;
}

bool TColourDocument::Save() const
{
    IColourManager *engine = m_document ? m_document->GetMarkerEngine() : nullptr;
    if (!engine)
        return false;
    // The two parts are joined without a separator, so the folder string has to end with one.
    const QString path = kv::userFolder() + m_colourFile;
    // Creates the missing parent folders first. The result of mkpath is not looked at; the answer
    // of this method depends only on whether the engine's Save throws.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return Guarded([&] { engine->Save(path); });
}

// --- the page -------------------------------------------------------------------------------------

TfrmPrefSyntaxColour::TfrmPrefSyntaxColour(QWidget *owner) : TfrmChild(owner)
{
    using namespace kv::preferences;
    setObjectName(u"frmPrefSyntaxColour"_s);
    QGroupBox *group = AddPageHead(u"Editing Window - Syntax Coloring"_s,
                                   u"These options allow you to change the appearance of each Syntax Class. You can add "
                                   u"additional colours by right clicking on the drop down lists."_s);
    lblTitle = TitleLabel();
    auto *grid = new QGridLayout(group);
    auto *lblElements = new QLabel(u"&Syntax Classes :"_s, group);
    lstElements = Named(new QListWidget(group), u"lstElements"_s);
    lblElements->setBuddy(lstElements);
    grid->addWidget(lblElements, 0, 0);
    // The list covers rows 1 to 5 of column 0, beside the effect buttons in row 1 and the two
    // label and combo pairs in rows 2 to 5.
    grid->addWidget(lstElements, 1, 0, 5, 1);

    btnBold = EffectButton(group, u"btnBold"_s, u"format-text-bold"_s, u"Bold"_s);
    btnItalic = EffectButton(group, u"btnItalic"_s, u"format-text-italic"_s, u"Italic"_s);
    btnUnderline = EffectButton(group, u"btnUnderline"_s, u"format-text-underline"_s, u"Underline"_s);
    btnCurly = EffectButton(group, u"btnCurly"_s, u"~"_s, u"Curly Underline"_s);
    auto *effects = new QHBoxLayout;
    for (QToolButton *b : {btnBold, btnItalic, btnUnderline, btnCurly})
        effects->addWidget(b);
    effects->addStretch(1);
    grid->addLayout(effects, 1, 1);

    lblTextColour = new QLabel(u"&Text Color :"_s, group);
    cmbTextColour = Named(new TSysColorCombo(group), u"cmbTextColour"_s);
    lblTextColour->setBuddy(cmbTextColour);
    lblBGColour = new QLabel(u"&Background  Color :"_s, group);
    cmbBGColour = Named(new TSysColorCombo(group), u"cmbBGColour"_s);
    lblBGColour->setBuddy(cmbBGColour);
    grid->addWidget(lblTextColour, 2, 1);
    grid->addWidget(cmbTextColour, 3, 1);
    grid->addWidget(lblBGColour, 4, 1);
    grid->addWidget(cmbBGColour, 5, 1);

    txtedPreview = Named(new TGenericTextEditor(group), u"txtedPreview"_s);
    txtedPreview->setMinimumHeight(150);
    grid->addWidget(txtedPreview, 6, 0, 1, 2);
    // Only the preview row stretches, so extra height goes to the preview and not to the controls
    // above it.
    grid->setRowStretch(6, 1);

    // One menu serves both combos. Its actions work on m_popupCombo, which eventFilter sets just
    // before the menu opens.
    popColour = Named(new QMenu(this), u"popColour"_s);
    popColour->addAction(u"&Add Color"_s, this, [this] {
        if (m_popupCombo)
            PickColour(m_popupCombo);
    });
    popColour->addAction(u"&Remove Color"_s, this, [this] {
        if (m_popupCombo)
            RemoveColour(m_popupCombo);
    });

    // Guarded so that a failure in the editor cannot stop the page from being built.
    Guarded([&] { txtedPreview->SetGutterWidth(0); });
    for (TSysColorCombo *combo : {cmbTextColour, cmbBGColour}) {
        // The page watches the combos' events itself, since eventFilter has to see a right click
        // before the combo does.
        combo->installEventFilter(this);
        combo->OnChange = [this](TSysColorCombo *) { UpdateStyles(); };
    }
    // The clicked signal comes from the user's click and not from setChecked, so ShowStyle can set
    // these buttons without starting an update.
    for (QToolButton *b : {btnBold, btnItalic, btnUnderline, btnCurly})
        connect(b, &QToolButton::clicked, this, &TfrmPrefSyntaxColour::UpdateStyles);
    connect(lstElements, &QListWidget::currentRowChanged, this, &TfrmPrefSyntaxColour::lstElementsClick);
}

TfrmPrefSyntaxColour::~TfrmPrefSyntaxColour()
{
    // Saving one combo is enough, because AddColourToCombos puts each colour into both. The guard
    // matters here: an exception leaving a destructor would end the program.
    Guarded([&] { cmbTextColour->SaveUserColors(); });
    // Must happen in this body, while the preview still exists; Qt deletes the child widgets
    // later, in the base class destructor.
    DetachPreview();
}

bool TfrmPrefSyntaxColour::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        if (auto *combo = qobject_cast<TSysColorCombo *>(watched)) {
            // Set before popup, which returns at once; the menu's actions run later and read this
            // pointer.
            m_popupCombo = combo;
            popColour->popup(combo->mapToGlobal(static_cast<QMouseEvent *>(event)->position().toPoint()));
            // Consumes the click, so the combo does not react to the right button as well.
            return true;
        }
    }
    return TfrmChild::eventFilter(watched, event);
}

void TfrmPrefSyntaxColour::SetDocument(TKVDocument *document)
{
    // Only the style list follows the new document at this point. The preview is attached when
    // SetSampleText is called.
    m_document = document;
    FillStyleList();
}

void TfrmPrefSyntaxColour::SetTitle(const QString &title) { lblTitle->setText(title); }

void TfrmPrefSyntaxColour::SetSampleText(const QString &text)
{
    // The preview is attached before the text is set, so its view is already connected to the
    // colour agent when the sample arrives.
    AttachPreview();
    if (m_document)
        Guarded([&] { m_document->SetText(text); });
}

void TfrmPrefSyntaxColour::AttachPreview()
{
    // Ends an earlier connection first, so calling this twice does not leave the preview
    // registered twice with the agent.
    DetachPreview();
    if (!m_document)
        return;
    Guarded([&] {
        // The cast gives null when the document's buffer is not a TTextBuffer, and the editor then
        // receives a null document.
        txtedPreview->SetDocument(dynamic_cast<TTextBuffer *>(m_document->GetTextBufferDocument()));
        ISyntaxColorAgent *agent = m_document->GetColourAgent();
        // Without an agent only the lambda is left: the preview keeps the text but gets no colour
        // connection, and m_connection stays null.
        if (!agent)
            return;
        txtedPreview->ClearFormatting();
        // The connection is kept because DisconnectView needs the same one, and because
        // UpdateStyles refreshes the preview through it.
        m_connection = agent->ConnectView(txtedPreview);
        txtedPreview->SetColourConnection(m_connection);
    });
}

void TfrmPrefSyntaxColour::DetachPreview()
{
    if (!m_connection || !m_document)
        return;
    Guarded([&] {
        // The editor lets go of the connection before the agent ends it, so it is not left holding
        // one that is already closed.
        txtedPreview->SetColourConnection(nullptr);
        if (ISyntaxColorAgent *agent = m_document->GetColourAgent())
            agent->DisconnectView(m_connection);
    });
    // Cleared outside the guard, so a failed disconnect is not tried again by the next call.
    // Removing the document is a separate step for the same reason: it runs whether or not the
    // disconnect threw.
    m_connection = nullptr;
    Guarded([&] { txtedPreview->SetDocument(nullptr); });
}

void TfrmPrefSyntaxColour::LoadColours()
{
    Guarded([&] {
        // Without an engine this step is skipped, but ShowStyle still runs and disables the
        // controls.
        if (IColourManager *engine = m_document ? m_document->GetMarkerEngine() : nullptr)
            engine->ApplyStyles();
        ShowStyle();
    });
}

// The fixed style list of the language; the styles tag colouring adds after it are not listed.
void TfrmPrefSyntaxColour::FillStyleList()
{
    // Clearing and filling the list would otherwise emit currentRowChanged for half-built
    // contents. Because setCurrentRow is silenced too, lstElementsClick is called by hand at the
    // end.
    const QSignalBlocker block(lstElements);
    lstElements->clear();
    IColourManager *engine = m_document ? m_document->GetMarkerEngine() : nullptr;
    if (!engine)
        return;
    const int count = qMin(engine->GetStyleCount(), int(kv::styles::Count));
    // Rows are added in style order because the row number is later passed to GetStyle and
    // SetStyle as the style index. Sorting this list would make edits land on the wrong style.
    for (int i = 0; i < count; ++i)
        Guarded([&] { lstElements->addItem(engine->GetStyle(i).Name); });
    if (lstElements->count() > 0)
        lstElements->setCurrentRow(0);
    lstElementsClick();
}

void TfrmPrefSyntaxColour::lstElementsClick()
{
    ShowStyle();
    // The hint describes the selected style; it stays as it was when the style cannot be had.
    IColourManager *engine = m_document ? m_document->GetMarkerEngine() : nullptr;
    // The row is -1 when nothing is selected, which must not reach GetStyle.
    const int row = lstElements->currentRow();
    if (engine && row >= 0)
        Guarded([&] { lstElements->setToolTip(engine->GetStyle(row).Description); });
}

int TfrmPrefSyntaxColour::AddColourToCombos(qint32 colour)
{
    const QSignalBlocker a(cmbTextColour), b(cmbBGColour);
    // The index from the text combo is used for either combo. That holds only while both lists
    // contain the same colours in the same order, so colours should be added through this method
    // and not to one combo alone.
    const int index = cmbTextColour->AddColor(colour);
    cmbBGColour->AddColor(colour);
    return index;
}

void TfrmPrefSyntaxColour::ShowStyle()
{
    IColourManager *engine = m_document ? m_document->GetMarkerEngine() : nullptr;
    const int row = lstElements->currentRow();
    const bool have = engine && row >= 0;
    // While this is set UpdateStyles returns at once. Otherwise filling the text combo could write
    // back a style whose background and effects still come from the row shown before.
    m_showing = true;
    Guarded([&] {
        TSyntaxStyle style = have ? engine->GetStyle(row) : TSyntaxStyle();
        // An empty mask turns off every control below, which is how the page looks with no
        // document or no selected row.
        if (!have)
            style.Mask = 0;
        const QSignalBlocker a(cmbTextColour), b(cmbBGColour);
        // Only the parts the style's mask includes can be changed.
        const bool effects = style.Mask & kv::stylemask::Effects;
        // An effect shows as off when the mask leaves effects out, even if the style itself has
        // Bold set.
        btnBold->setChecked(effects && style.Bold);
        btnItalic->setChecked(effects && style.Italic);
        btnUnderline->setChecked(effects && style.Underline);
        btnCurly->setChecked(effects && style.Curly);
        for (QToolButton *button : {btnBold, btnItalic, btnUnderline, btnCurly})
            button->setEnabled(effects);
        // The colour is added first so that there is an item to select; a style without a colour
        // goes in as -1.
        cmbTextColour->setCurrentIndex(AddColourToCombos(ToValue(style.Foreground)));
        cmbBGColour->setCurrentIndex(AddColourToCombos(ToValue(style.Background)));
        const bool text = style.Mask & kv::stylemask::Text, back = style.Mask & kv::stylemask::Background;
        cmbTextColour->setEnabled(text);
        lblTextColour->setEnabled(text);
        cmbBGColour->setEnabled(back);
        lblBGColour->setEnabled(back);
    });
    // Reset outside the guard, so it also happens after a failure. Left set, it would make the
    // page ignore all later edits.
    m_showing = false;
}

void TfrmPrefSyntaxColour::UpdateStyles()
{
    IColourManager *engine = m_document ? m_document->GetMarkerEngine() : nullptr;
    const int row = lstElements->currentRow();
    // Changes made by ShowStyle end here, as do edits with no engine or no selected row.
    if (m_showing || !engine || row < 0)
        return;
    Guarded([&] {
        // A part the style's mask leaves out is never written, whatever its controls show.
        TSyntaxStyle style = engine->GetStyle(row);
        // The style starts as the engine's current one, so its name, mask and any part not edited
        // go back unchanged. A combo with no current item has index -1; the fixed value 0xFFFFFF
        // is then used instead of asking for item -1.
        if (style.Mask & kv::stylemask::Text)
            style.Foreground = cmbTextColour->currentIndex() < 0
                ? FromValue(0xFFFFFF)
                : FromValue(cmbTextColour->GetItemColor(cmbTextColour->currentIndex()));
        if (style.Mask & kv::stylemask::Background)
            style.Background = cmbBGColour->currentIndex() < 0
                ? FromValue(0xFFFFFF)
                : FromValue(cmbBGColour->GetItemColor(cmbBGColour->currentIndex()));
        if (style.Mask & kv::stylemask::Effects) {
            style.Bold = btnBold->isChecked();
            style.Italic = btnItalic->isChecked();
            style.Underline = btnUnderline->isChecked();
            style.Curly = btnCurly->isChecked();
        }
        // The style is stored first and applied second, so ApplyStyles already works with the new
        // values.
        engine->SetStyle(row, style);
        engine->ApplyStyles();
    });
    if (m_connection)
        Guarded([&] { m_connection->RefreshView(); });
}

void TfrmPrefSyntaxColour::PickColour(TSysColorCombo *combo)
{
    TColor colour = combo->GetItemColor(combo->currentIndex());
    // The leading colons select the global function; without them the name would mean this method.
    // The last argument is false for a negative value such as the -1 of "no colour". If the answer
    // is false, no colour is added and the style stays as it is.
    if (!::PickColour(this, &colour, colour >= 0))
        return;
    const int index = AddColourToCombos(colour);
    combo->setCurrentIndex(index); // its change handler applies the colour
}

void TfrmPrefSyntaxColour::RemoveColour(TSysColorCombo *combo)
{
    // Read once, before anything is removed, because a removal can move the current index. The
    // background combo drops its item only if the text combo did, which keeps the two lists in
    // step.
    const int index = combo->currentIndex();
    const QSignalBlocker b(cmbBGColour);
    if (cmbTextColour->RemoveColor(index))
        cmbBGColour->RemoveColor(index);
}

void TfrmPrefSyntaxColour::SaveToPreferences(TKVPreferences &)
{
    // The record's document keeps the colours: nothing to copy.
}

// --- registration ---------------------------------------------------------------------------------

namespace kv::preferences {

// The number links a node to its document class, colour file, sample and record. Node goes to the
// site as the page's name, Title to the heading on the form.
const TSyntaxColourNode SyntaxColourNodes[5] = {
    {"HTML Syntax Coloring", "Editing Window - HTML Syntax Coloring", 0},
    {"CSS Syntax Coloring", "Editing Window - CSS Syntax Coloring", 1},
    {"JavaScript Coloring", "Editing Window - JavaScript Syntax Coloring", 2},
    {"VBScript Coloring", "Editing Window - Visual Basic Script Syntax Coloring", 3},
    {"ASP Coloring", "Editing Window - ASP Syntax Coloring", 4},
};

QString SyntaxSample(int language)
{
    const char *const samples[5] = {HTMLSample, CSSSample, JSSample, VBSample, ASPSample};
    // Numbers outside the array are moved to its nearest end: -1 gives the HTML sample and 9 the
    // ASP one. Latin-1 decoding makes one character of each byte, so the samples must not contain
    // UTF-8 sequences.
    return QString::fromLatin1(samples[qBound(0, language, 4)]);
}

TPrefLanguageColour &LanguageRecord(TKVPreferences &prefs, int language)
{
    // Returns a reference into the preferences, so a document stored through it stays there. Any
    // number outside 1 to 4 leads to the HTML record.
    switch (language) {
    case 1: return prefs.CSSColour;
    case 2: return prefs.JSColour;
    case 3: return prefs.VBColour;
    case 4: return prefs.ASPColour;
    default: return prefs.HTMLColour;
    }
}

TColourDocument *LanguageDocument(TKVPreferences &prefs, int language)
{
    TPrefLanguageColour &record = LanguageRecord(prefs, language);
    // The document is made on first use and then reused, so edits survive when the page is built
    // again for the same preferences.
    if (!record.Document) {
        std::unique_ptr<TKVDocument> document;
        // A thrown exception and a null result are treated alike. The record stays empty, so the
        // next call tries again.
        if (!Guarded([&] { document = MakeLanguageDocument(language); }) || !document)
            return nullptr;
        // Unlike the switches above, this array access has no fallback: the language must be 0 to
        // 4.
        record.Document = std::make_shared<TColourDocument>(std::move(document), QString::fromLatin1(ColourFiles[language]));
    }
    return qobject_cast<TColourDocument *>(record.Document.get());
}

void RegisterSyntaxColourPages(kv::ui::IOptionPageSite *site, TMDI *mdi)
{
    if (!site)
        return;
    // The Save callback may run long after registration. QPointer becomes null if the window
    // object is destroyed, and the callback checks for that.
    QPointer<TMDI> documents = mdi;
    for (const TSyntaxColourNode &node : SyntaxColourNodes) {
        const int language = node.Language;
        const QString title = QString::fromLatin1(node.Title);
        kv::ui::TOptionPage page;
        page.Node = QString::fromLatin1(node.Node);
        // The callbacks capture copies of the number and title, because they run after this loop
        // has ended.
        page.Make = [language, title](QWidget *host, TKVPreferences &prefs) -> TfrmChild * {
            TColourDocument *record = LanguageDocument(prefs, language);
            auto *form = new TfrmPrefSyntaxColour;
            TfrmChild::MakeEmbedded(form, host);
            // Changed relies on this mark when the colour file could not be read or the colours
            // could not be compared.
            if (record)
                record->Visited = true;
            // With no record the form gets a null document: the list stays empty, the row is -1,
            // and LoadColours then leaves the controls disabled.
            form->SetDocument(record ? record->Document() : nullptr);
            form->SetTitle(title);
            GiveEditorAppearance(form->txtedPreview, prefs.DocAppearance);
            form->SetSampleText(SyntaxSample(language));
            // Comes last, so the styles are applied with the sample already in the preview.
            form->LoadColours();
            return form;
        };
        page.Save = [language, documents](TKVPreferences &prefs) {
            // Only a language whose colours the user changed gets a colour file of the user's: the
            // others keep reading theirs (or the shipped one) as it is.
            auto *record = qobject_cast<TColourDocument *>(LanguageRecord(prefs, language).Document.get());
            // The record is looked up without creating one, so a language whose page was not
            // opened costs nothing here. The order counts: Save writes the file only after Changed
            // says yes, and the open documents are told only after the write succeeded.
            if (!record || !record->Changed() || !record->Save())
                return;
            // The open documents of that language take the colours.
            if (!documents)
                return;
            const TKVDocument *model = record->Document();
            // Applied to the object, typeid gives its actual class. The comparison below is exact,
            // so a document of a class derived from this one does not match.
            const std::type_info &kind = typeid(*model);
            for (int i = 0; i < documents->DocumentCount(); ++i) {
                TKVDocument *doc = documents->Document(i);
                if (doc && typeid(*doc) == kind) {
                    // Each document has its own guard, so one that fails to reload does not keep
                    // the others from taking the colours.
                    Guarded([&] {
                        doc->LoadSyntaxColours();
                        if (IColourManager *engine = doc->GetMarkerEngine())
                            engine->ApplyStyles();
                    });
                }
            }
        };
        site->RegisterOptionPage(std::move(page));
    }
}

} // namespace kv::preferences
