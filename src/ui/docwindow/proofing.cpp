/*
 * Ties the active document and its editor panes to code completion, spelling, the thesaurus, the
 * accessibility checker, macros and drag and drop. Work starts from menu routes, from key and
 * mouse events caught by an event filter on each pane, or from the drop callbacks AddPane
 * installs. Document and pane are fetched anew from the MDI object at each entry, since either can
 * be missing or change between calls. Edits go to the document, mostly within an undo group, and
 * the pane's selection is set afterwards to fit the new text. Proofing engines are created on
 * first use and then shared.
 */
#include "ui/docwindow/proofing.h"

#include "spelling/lexicons.h"

#include "ui/common/areas.h"
#include "ui/common/owndrops.h"

#include "ui/common/ownedwindow.h"
#include "ui/docwindow/macros.h"
#include "ui/docwindow/mdi.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "documents/textbuffersearch.h"
#include "editing/edittarget.h"
#include "editing/tagcommands.h"
#include "editor/generictexteditor.h"
#include "imaging/codec.h"
#include "platform/dialogs.h"
#include "spelling/proofingengines.h"
#include "spelling/spellengine.h"
#include "spelling/thesaurus.h"
#include "spelling/wordchecker.h"
#include "documents/languagedocuments.h"
#include "ui/reference/accessibilitywindow.h"
#include "ui/spelling/spelldialog.h"
#include "ui/spelling/thesaurusdialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

// The document the Spelling dialog walks: the active document and the editor's selection.
class TDocumentSpellTarget : public ISpellTarget {
public:
    // Both pointers are borrowed and used without tests, so document and pane must outlive the
    // target; CheckSpelling checks them before building one.
    TDocumentSpellTarget(TKVDocument *doc, TGenericTextEditor *editor) : m_doc(doc), m_editor(editor) {}
    qsizetype Length() const override { return m_doc->GetLength(); }
    int TokenAt(qsizetype offset, qsizetype &start, qsizetype &length) override
    {
        const int kind = m_doc->TokenAt(offset, start, length);
        // A line break or blank between words is a token of its own, so that the walk goes on (in
        // plain text the word that ends at the blank is reported for it).
        if ((length <= 0 || start + length <= offset) && offset < m_doc->GetLength()) {
            // For example, a token at 0 of length 5 does not cover offset 5, so offset 5 is
            // reported as a token of kind 0 and length 1. The length of at least 1 lets a walk
            // that adds it move forward.
            start = offset;
            length = 1;
            return 0;
        }
        return kind;
    }
    QString Text(qsizetype start, qsizetype length) const override { return m_doc->GetTextRange(start, length); }
    void GetSelection(qsizetype &start, qsizetype &length) const override
    {
        start = m_editor->GetStart();
        length = m_editor->GetLength();
    }
    void Select(qsizetype start, qsizetype length) override
    {
        // SetRange takes two offsets, start and end, while this interface speaks of start and
        // length.
        m_editor->SetRange(start, start + length);
        m_editor->EnsureCaretVisible();
    }
    void ReplaceSelection(const QString &text) override
    {
        // The start is read before the edit, which may move the editor's selection. Afterwards the
        // new text is selected, even if its length differs from the old.
        const qsizetype start = m_editor->GetStart();
        m_doc->ReplaceRange(start, m_editor->GetLength(), text);
        m_editor->SetRange(start, start + text.size());
    }

private:
    TKVDocument *m_doc;
    TGenericTextEditor *m_editor;
};

// Width and height of an image file through the codec layer (Qt's readers for other kinds).
QSize imageSize(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    QImage image;
    try {
        bool ok = false;
        if (ext == u"png"_s)
            ok = DllReadPNG(fileName, 24, 0, image);
        else if (ext == u"jpg"_s || ext == u"jpeg"_s)
            ok = DllReadJPG(fileName, 24, 0, image);
        else if (ext == u"gif"_s)
            ok = DllReadGIF(fileName, 24, 0, image);
        // A codec that fails, yields a null image or throws does not end the search: control falls
        // through to Qt's reader below.
        if (ok && !image.isNull())
            return image.size();
    } catch (const std::exception &) {
    }
    // The size is invalid when Qt cannot read the file either, so callers have to test isValid.
    return QImageReader(fileName).size();
}

// Judged by the extension alone, in any letter case; the file is not opened.
bool isWebImage(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == u"gif"_s || ext == u"png"_s || ext == u"jpg"_s || ext == u"jpeg"_s;
}

} // namespace

TProofing::TProofing(TMDI *mdi, TGenericTextEditor *firstPane, QWidget *mainWindow)
    : QObject(mainWindow), m_mdi(mdi), m_mainWindow(mainWindow)
{
    setObjectName(u"Proofing"_s);
    m_popup = new TfrmCodeCompletion(this, mainWindow);
    m_timCodeCompletion = new QTimer(this);
    m_timCodeCompletion->setObjectName(u"timCodeCompletion"_s);
    // One shot per start: SelectionChanged restarts the timer at each change, so it fires once the
    // caret has rested for the whole delay.
    m_timCodeCompletion->setSingleShot(true);
    connect(m_timCodeCompletion, &QTimer::timeout, this, [this] {
        m_timCodeCompletion->stop();
        TKVDocument *doc = m_mdi->ActiveDocument();
        if (!doc || !editor())
            return;
        // Completion by timer starts just when an enclosing tag is found for the offset before the
        // caret. At caret 0 there is no such offset, hence the test.
        const qsizetype caret = editor()->Caret();
        TTextBufferSearch search;
        search.SetTextBuffer(doc->GetTextBuffer());
        TSearchObj tag;
        if (caret > 0 && search.FindEnclosingTag(tag, caret - 1))
            StartCodeCompletion();
    });
    AddPane(firstPane);
    // The popup goes when the program is no longer the active application.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            HideCodeCompletion();
    });
    m_accessibility = new TfrmAccessibility(mainWindow);
    connect(m_accessibility, &TfrmAccessibility::GoTo, this, [this](qsizetype line, qsizetype column) {
        TKVDocument *doc = m_mdi->ActiveDocument();
        if (!doc || !editor())
            return;
        m_mainWindow->activateWindow();
        editor()->setFocus();
        const qsizetype offset = qMin(doc->GetLength(), doc->GetLineStart(qMin(line, doc->GetLineCount() - 1)) + column);
        editor()->SetRange(offset, offset);
        editor()->EnsureCaretVisible();
    });
    connect(m_accessibility, &TfrmAccessibility::EditElementAtCaret, this, [this] {
        // The tag at the caret is selected for its dialog.
        TKVDocument *doc = m_mdi->ActiveDocument();
        if (!doc || !editor())
            return;
        TTextBufferSearch search;
        search.SetTextBuffer(doc->GetTextBuffer());
        TSearchObj tag;
        // With no tag around the caret, neither the selection nor the signal below happens.
        if (!search.FindEnclosingTag(tag, editor()->Caret()))
            return;
        editor()->SetRange(tag.Start, tag.End);
        Q_EMIT AccessibilityTagSelected(tag.Start, tag.End - tag.Start);
    });
    // A document attached to the window hides the checker (which empties it).
    connect(m_mdi, &TMDI::DocumentsChanged, this, [this] {
        // The signal can also come while the active document stays the same. Comparing with the
        // remembered one keeps the checker open in that case.
        if (m_mdi->ActiveDocument() != m_lastDocument) {
            m_lastDocument = m_mdi->ActiveDocument();
            m_accessibility->hide();
        }
    });
}

void TProofing::RouteCommands(kv::ui::ICommandRoutes &routes)
{
    // The handlers capture this object, so the routes must not be run after it is gone.
    routes.Route(u"mnuEditSpell"_s, [this] { CheckSpelling(); });
    routes.Route(u"mnuEditAccessibility"_s, [this] { ShowAccessibilityCheck(); });
    routes.Route(u"mnuEditThesaurus"_s, [this] { ShowThesaurus(); });
}

TProofing::~TProofing()
{
    // The application's signals stop reaching this object as its own part goes.
    disconnect(qApp, nullptr, this, nullptr);
    // Panes can outlive this object, and their drop callbacks capture it, so callbacks and filters
    // are taken off. Panes destroyed earlier show up as null pointers and are skipped.
    for (const QPointer<TGenericTextEditor> &pane : m_panes) {
        if (!pane)
            continue;
        pane->OnDragDrop = nullptr;
        pane->OnDragOver = nullptr;
        pane->removeEventFilter(this);
        pane->viewport()->removeEventFilter(this);
    }
}

void TProofing::AddPane(TGenericTextEditor *pane)
{
    // A pane may be announced more than once; it is registered the first time.
    if (!pane || m_panes.contains(pane))
        return;
    m_panes.append(pane);
    // Key presses arrive at the pane itself and mouse presses at its viewport, so eventFilter has
    // to watch both.
    pane->installEventFilter(this);
    pane->viewport()->installEventFilter(this);
    // Only the active pane takes drops; a drag over the other one is refused.
    pane->OnDragDrop = [this, pane](const QMimeData *data, int x, int y, bool &handled) {
        // The drop is claimed as handled although nothing is inserted, so the inactive pane's text
        // stays as it is.
        if (pane != m_mdi->ActiveEditor()) {
            handled = true;
            return;
        }
        editorDragDrop(data, x, y, handled);
    };
    pane->OnDragOver = [this, pane](const QMimeData *data, int, int, bool &accept) {
        if (pane != m_mdi->ActiveEditor()) {
            accept = false;
            return;
        }
        editorDragOver(data, accept);
    };
}

// Null when no pane is active, so callers test the result before using it.
TGenericTextEditor *TProofing::editor() const
{
    return m_mdi->ActiveEditor();
}

// --- completion ---------------------------------------------------------------------------------

TKVDocument *TProofing::CompletionDocument()
{
    return m_mdi->ActiveDocument();
}

void TProofing::StartCodeCompletion()
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    // Without an options object completion counts as switched on here, whereas SelectionChanged
    // and the "<" key need the options to be present.
    if (!doc || !editor() || (KorvexOptions && !KorvexOptions->CodeCompletionOn()))
        return;
    // The callback is set before the run starts, so that no notification is missed. The popup is
    // not shown from here but from ShowCodeCompletion, when the document reports back.
    doc->SetOnCompletionNotify2([this](QObject *) { ShowCodeCompletion(); });
    try {
        // A run still under way is cancelled before the popup's candidate list is handed over for
        // the new one.
        doc->CancelCodeCompletion();
        doc->SetCandidateList(m_popup->GetCandidateInterface());
        const qsizetype start = editor()->GetStart();
        doc->StartCodeCompletion(start, start + editor()->GetLength());
    } catch (const std::exception &) {
        // No completion for this position.
    }
}

void TProofing::ShowCodeCompletion()
{
    if (!m_popup || !editor())
        return;
    // Not while another application is in front.
    if (!m_mainWindow->isActiveWindow() && QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    int x = 0, y = 0, cx = 0, cy = 0, cw = 0, lh = 0;
    // The caret's offset is turned into a document point, then a viewport point, then a screen
    // position. The line height goes along so that PlaceAt can take the caret's line into account.
    editor()->OffsetToDocPoint(editor()->Caret(), x, y);
    editor()->DocPointToClient(x, y, cx, cy);
    editor()->GetCharCellSize(cw, lh);
    m_popup->PlaceAt(editor()->viewport()->mapToGlobal(QPoint(cx, cy)), lh);
    // The word and the candidates are brought up to date before the popup is shown, so it does not
    // appear with old content.
    m_popup->PrepareWord();
    m_popup->Candidates()->Sync();
    m_popup->show();
    m_popup->raise();
}

bool TProofing::IsCodeCompletionActive() const
{
    // Being visible is not enough: a popup that does not accept keys counts as inactive, so
    // HideCodeCompletion leaves it and eventFilter does not send it keys.
    return m_popup && m_popup->isVisible() && m_popup->AcceptsKeys;
}

void TProofing::HideCodeCompletion()
{
    if (IsCodeCompletionActive())
        m_popup->hide();
}

bool TProofing::IsPointInCodeCompletion(const QPoint &globalPoint) const
{
    if (!IsCodeCompletionActive())
        return false;
    const QPoint p = m_popup->mapFromGlobal(globalPoint);
    // The edges count as inside: for a width of 200, x may run from 0 to 200.
    return p.x() >= 0 && p.x() <= m_popup->width() && p.y() >= 0 && p.y() <= m_popup->height();
}

void TProofing::SelectionChanged()
{
    // Mode 1 is completion after a pause; mode 2, started by typing "<", is handled in
    // eventFilter.
    if (KorvexOptions && KorvexOptions->CodeCompletionOn() && KorvexOptions->CodeCompletionMode() == 1) {
        // A delay of 0 or less becomes 1 ms. Starting a timer that is already running begins its
        // wait again.
        m_timCodeCompletion->setInterval(qMax(1, KorvexOptions->CodeCompletionDelay()));
        m_timCodeCompletion->start();
    }
}

void TProofing::ReplaceTextRange(qsizetype start, qsizetype length, const QString &text)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc || !editor())
        return;
    doc->BeginUndoGroup(u"Typing"_s);
    doc->ReplaceRange(start, length, text);
    doc->EndUndoGroup();
    // The caret goes behind the new text: replacing 2 characters at 10 with "IMG" leaves it at 13.
    editor()->SetRange(start + text.size(), start + text.size());
}

void TProofing::InsertAtSelectionEnd(const QString &text)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc || !editor())
        return;
    // The selected text is kept and the insertion goes behind it. With a selection of 3 at offset
    // 4 and a text of 2 characters, the insert is at 7 and the caret ends at 9.
    const qsizetype end = editor()->GetStart() + editor()->GetLength();
    doc->InsertAt(end, text);
    editor()->SetRange(end + text.size(), end + text.size());
}

void TProofing::ReturnFocusToEditor()
{
    if (!editor())
        return;
    // The window is activated first because a widget gets the keyboard focus only within an active
    // window.
    m_mainWindow->activateWindow();
    editor()->setFocus();
}

void TProofing::StopCompletionTimer()
{
    m_timCodeCompletion->stop();
}

bool TProofing::eventFilter(QObject *watched, QEvent *event)
{
    TGenericTextEditor *active = editor();
    // A press in either pane closes the popup, but the event is not consumed, so the click still
    // places the caret.
    if (event->type() == QEvent::MouseButtonPress) {
        for (const QPointer<TGenericTextEditor> &pane : m_panes)
            if (pane && watched == pane->viewport())
                HideCodeCompletion();
    }
    // From here on the event is a key press in the active pane with a document open; everything
    // else takes the normal path.
    if (!active || watched != active || event->type() != QEvent::KeyPress || !m_mdi->ActiveDocument())
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // While the popup is active it sees each key first. The keys it does not handle go on to the
    // editor, and the shortcuts below are not looked at.
    if (IsCodeCompletionActive()) {
        bool handled = false;
        m_popup->HandleEditorKey(key, handled);
        return handled;
    }
    const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
    const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
    // Works in every completion mode. Returning true keeps the blank from being typed into the
    // text.
    if (ctrl && !shift && key->key() == Qt::Key_Space) {
        StartCodeCompletion();
        return true;
    }
    if (!ctrl && key->text() == u"<"_s && KorvexOptions && KorvexOptions->CodeCompletionOn() &&
        KorvexOptions->CodeCompletionMode() == 2)
        // Once the "<" is in the text.
        QMetaObject::invokeMethod(this, &TProofing::StartCodeCompletion, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

// --- spelling and thesaurus ---------------------------------------------------------------------

TProofingEngines *TProofing::Engines()
{
    // Created on first need and kept for later calls. This object is the parent and so deletes it.
    if (!m_engines)
        m_engines = new TProofingEngines(kv::spell::ConfiguredDictionary(), u"en_US"_s, this);
    return m_engines;
}

TSpellEngine *TProofing::SpellEngine()
{
    return Engines()->Speller();
}

TThesaurusEngine *TProofing::Thesaurus()
{
    return Engines()->Thesaurus();
}

IWordChecker *TProofing::WordChecker()
{
    if (!m_checker)
        m_checker = std::make_unique<TSpellWordChecker>(SpellEngine());
    // The checker stays owned here; callers get a borrowed pointer.
    return m_checker.get();
}

void TProofing::CheckSpelling()
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    TGenericTextEditor *pane = editor();
    if (!doc || !pane)
        return;
    // The target lives on this stack frame, so the dialog must be done with it when the call
    // returns. The undo group around the call makes all corrections of one session a single undo
    // step.
    TDocumentSpellTarget target(doc, pane);
    doc->BeginUndoGroup(u"Spelling"_s);
    ::CheckSpelling(&target, SpellEngine(), m_mainWindow);
    doc->EndUndoGroup();
    pane->setFocus();
}

void TProofing::ShowThesaurus()
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    // Held weakly because the pane can be destroyed while the dialog is open; the test after exec
    // relies on this.
    const QPointer<TGenericTextEditor> pane = editor();
    if (!doc || !pane)
        return;
    qsizetype start = pane->GetStart(), length = pane->GetLength();
    if (length == 0) {
        // The word at the caret.
        qsizetype ws = 0, wl = 0;
        // No word found, or an exception from the look-up, leaves the length at 0. The dialog then
        // opens with an empty word.
        try {
            if (doc->FindWord(start, ws, wl) && wl > 0) {
                start = ws;
                length = wl;
            }
        } catch (const std::exception &) {
        }
    }
    const QString word = length > 0 ? doc->GetTextRange(start, length).trimmed() : QString();
    // The dialog shows at once; the engines open meanwhile (once) and its look-up waits for them.
    TProofingEngines *engines = Engines();
    engines->Load();
    TOwnedWindow<TfrmThesaurus> dialog(engines->IsLoaded() ? engines->Thesaurus() : nullptr, m_mainWindow);
    // The dialog was built without an engine in this case and receives it through this callback
    // once loading is done.
    if (!engines->IsLoaded())
        engines->WhenLoaded(dialog.get(), [engines, d = dialog.get()] { d->SetEngine(engines->Thesaurus()); });
    dialog->SetWord(word);
    // The document can be closed while the dialog waits (by an automation call): then nothing is
    // replaced.
    if (dialog->exec() == QDialog::Accepted && !dialog->Word().isEmpty() && pane && m_mdi->ActiveDocument() == doc) {
        // Uses the range found before the dialog opened, and then selects the word put in.
        doc->ReplaceRange(start, length, dialog->Word());
        pane->SetRange(start, start + dialog->Word().size());
    }
}

// --- accessibility --------------------------------------------------------------------------------

void TProofing::ShowAccessibilityCheck()
{
    // The cast gives null both when no document is open and when the active one is not HTML.
    auto *doc = dynamic_cast<TKVHTMLDocument *>(m_mdi->ActiveDocument());
    if (!doc)
        return;
    THourGlass busy;
    // Remembered before the window is shown, so that a later DocumentsChanged for this same
    // document does not hide it.
    m_lastDocument = doc;
    m_accessibility->SetTextBuffer(doc->GetTextBuffer());
    m_accessibility->SetSyntaxManager(kv::LanguageHost().GetRuzodirUvarodEzi());
    m_accessibility->SetScriptSyntaxManager(kv::LanguageHost().GetScriptSyntaxManager());
    m_accessibility->show();
    // RunCheck runs in this same call, without a return to the event loop, so the window is
    // painted now rather than after the check.
    m_accessibility->repaint();
    try {
        m_accessibility->RunCheck();
    } catch (const std::exception &e) {
        MessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
    }
}

// --- macros -------------------------------------------------------------------------------------

void TProofing::BuildMacroMenu(QMenu *mnuMacros)
{
    kv::macros::BuildMacroMenu(mnuMacros, [this](const QString &name) { RunMacro(name); });
}

void TProofing::RunMacro(const QString &name)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc || !editor())
        return;
    QStringList lines;
    // The macro file is read again on each run, so changes to it take effect without a restart.
    const QString path = kv::macros::MacroFilePath();
    if (!kv::macros::LoadMacroLines(lines, path)) {
        MessageDlg(u"Cannot open file \"%1\". No such file or directory."_s.arg(QDir::toNativeSeparators(path)), mtError, mbOK);
        return;
    }
    const int type = doc->GetLineEndType();
    // Line breaks in the macro's output follow the document's own kind: 0 is CR, 1 is LF, and any
    // other value gives CR LF.
    const QString lineBreak = type == 0 ? u"\r"_s : type == 1 ? u"\n"_s : u"\r\n"_s;
    const qsizetype start = editor()->GetStart(), length = editor()->GetLength();
    QString replacement;
    // When the macro cannot be applied, the document is left untouched. Leaving before the undo
    // group opens also avoids an empty undo step.
    if (!kv::macros::ApplyMacro(lines, name, lineBreak, doc->GetTextRange(start, length), replacement))
        return;
    doc->BeginUndoGroup(name);
    doc->ReplaceRange(start, length, replacement);
    doc->EndUndoGroup();
    editor()->SetRange(start + replacement.size(), start + replacement.size());
}

// --- drops ----------------------------------------------------------------------------------------

QString TProofing::TagForDroppedFile(const QString &fileName) const
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    const QFileInfo info(fileName);
    QString href;
    // A saved document gets a path relative to its folder: for /site/pages/a.html the file
    // /site/img/b.gif becomes ../img/b.gif. An unsaved one has no folder to start from, so a file
    // URL is used.
    if (doc && !doc->FileName.isEmpty())
        href = QDir(QFileInfo(doc->FileName).absolutePath()).relativeFilePath(info.absoluteFilePath());
    else
        href = QUrl::fromLocalFile(info.absoluteFilePath()).toString();
    if (!isWebImage(fileName))
        return u"<A HREF=\"%1\">%2</A>"_s.arg(href, info.fileName());
    QString tag = u"<IMG SRC=\"%1\""_s.arg(href);
    const QSize size = imageSize(fileName);
    // An image whose size cannot be read still gets its tag, without the WIDTH and HEIGHT
    // attributes.
    if (size.isValid())
        tag += u" WIDTH=\"%1\" HEIGHT=\"%2\""_s.arg(size.width()).arg(size.height());
    tag += u" BORDER=\"0\" ALT=\"%1 - %2 Bytes\">"_s.arg(info.fileName()).arg(info.size());
    return tag;
}

void TProofing::SetPanelDrop(const QString &format, TPanelDrop drop)
{
    // A handler for a format already present replaces the earlier one; an empty function
    // unregisters the format.
    if (drop)
        m_panelDrops.insert(format, std::move(drop));
    else
        m_panelDrops.remove(format);
}

bool TProofing::isPanelDrag(const QMimeData *data) const
{
    if (data->hasFormat(QString::fromLatin1(kv::ui::kMacroDragFormat)) ||
        data->hasFormat(QString::fromLatin1(kv::ui::kLocalFilesDragFormat)))
        return true;
    for (auto it = m_panelDrops.cbegin(); it != m_panelDrops.cend(); ++it)
        if (data->hasFormat(it.key()))
            return true;
    return false;
}

// For a panel's drag the accept flag is left as the pane passed it in.
void TProofing::editorDragOver(const QMimeData *data, bool &accept) const
{
    // Our panels' drags are taken; anything else as the pane takes it by itself: text or files.
    if (!isPanelDrag(data))
        accept = data->hasText() || data->hasUrls();
}

void TProofing::selectDropTarget(int x, int y)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    // A selection the user has made takes precedence over the drop point.
    if (!doc || editor()->GetLength() != 0)
        return;
    // A hit on a word that is not blank selects the word, another hit in the same area moves the
    // caret there, and hits elsewhere change nothing. The offset is compared with the length
    // before FindWord is asked, as a drop behind the text has no word.
    const TEditorHitTest hit = editor()->HitTest(x, y);
    qsizetype ws = 0, wl = 0;
    try {
        if (hit.Area == 9 && hit.Offset < doc->GetLength() && doc->FindWord(hit.Offset, ws, wl) && wl > 0 &&
            !doc->GetTextRange(ws, wl).trimmed().isEmpty())
            editor()->SetRange(ws, ws + wl);
        else if (hit.Area == 9)
            editor()->SetRange(hit.Offset, hit.Offset);
    } catch (const std::exception &) {
    }
}

// Expects a document and an active pane, which editorDragDrop has checked. Either isMacro is set
// and macro holds a name, or markup holds the text to insert; both left empty mean there is
// nothing to do.
void TProofing::panelDropMarkup(const QMimeData *data, QString &markup, bool &isMacro, QString &macro)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    const QString macroFormat = QString::fromLatin1(kv::ui::kMacroDragFormat);
    if (data->hasFormat(macroFormat)) {
        isMacro = true;
        macro = QString::fromUtf8(data->data(macroFormat));
        return;
    }
    // Read after selectDropTarget has run, so it can be the word under the drop point.
    const QString selection = doc->GetTextRange(editor()->GetStart(), editor()->GetLength());
    const QString filesFormat = QString::fromLatin1(kv::ui::kLocalFilesDragFormat);
    if (data->hasFormat(filesFormat)) {
        // The first dragged file: an image tag for a web image (in place of the word under the
        // drop point), else a link around that word.
        const QString file = QString::fromUtf8(data->data(filesFormat)).section(u'\n', 0, 0);
        if (!file.isEmpty())
            markup = isWebImage(file) ? kv::editing::BuildImageTag(doc->FileName, file, QString())
                                      : kv::editing::BuildLinkTag(doc->FileName, file, selection);
        return;
    }
    for (auto it = m_panelDrops.cbegin(); it != m_panelDrops.cend(); ++it) {
        if (!data->hasFormat(it.key()))
            continue;
        // The registered handler gets the raw bytes of its format and the selection, and returns
        // the finished markup.
        markup = it.value()(data->data(it.key()), selection);
        return;
    }
}

void TProofing::editorDragDrop(const QMimeData *data, int x, int y, bool &handled)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc || !editor())
        return;
    if (isPanelDrag(data)) {
        handled = true;
        // The target is selected before the markup is built, because a link or a panel's handler
        // may wrap the selected text.
        selectDropTarget(x, y);
        bool isMacro = false;
        QString markup, macro;
        panelDropMarkup(data, markup, isMacro, macro);
        if (isMacro) {
            // The macro runs as on a double-click in its tree, around the selection made here.
            RunMacro(macro);
        } else if (!markup.isEmpty()) {
            // The insertion works on a target with its own selection. The pane's selection is
            // copied in beforehand and the resulting one is copied back after the undo group
            // closes.
            TDocumentTarget target(doc);
            target.SetSelection(editor()->GetStart(), editor()->GetLength());
            doc->BeginUndoGroup(u"Drop"_s);
            kv::editing::InsertTag(target, markup, QString(), true);
            doc->EndUndoGroup();
            editor()->SetRange(target.SelStart(), target.SelStart() + target.SelLength());
        }
        editor()->AfterDrop();
        return;
    }
    // handled stays false for a drag of plain text, which leaves that drop to the pane.
    if (!data->hasUrls())
        return;
    QStringList files;
    // Folders, missing files and web addresses are passed over. If nothing remains, the drop is
    // also left to the pane.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return;
    handled = true;
    // Nothing selected: the word under the drop point is what the dropped markup replaces.
    selectDropTarget(x, y);
    QString markup;
    // Several files give their tags one after another, with nothing in between, and go in as one
    // undo step.
    for (const QString &file : files)
        markup += TagForDroppedFile(file);
    // Taken after selectDropTarget, which may have moved the selection. The inserted markup is
    // selected at the end.
    const qsizetype start = editor()->GetStart();
    doc->BeginUndoGroup(u"Drop"_s);
    doc->ReplaceRange(start, editor()->GetLength(), markup);
    doc->EndUndoGroup();
    editor()->SetRange(start, start + markup.size());
    editor()->AfterDrop();
}
