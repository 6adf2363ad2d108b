/*
 * Connects the main window's command names and the editor's context menu to the editing functions.
 * Both kinds of handler look up the active document and pane through one target object when they
 * run, so switching documents needs no rewiring. Routed commands and menu items alike end by
 * emitting CommandDone, also after a failure that was caught. For the context menu, an event
 * filter on the panes turns mouse and keyboard requests into a position, the text there is
 * examined, and the findings are stored as properties on the menu, from which the chosen item's
 * handler reads them later. The constructor needs the menu to exist before its items are wired and
 * before the first pane is added.
 */
#include "ui/docwindow/editingcommands.h"

#include "ui/common/areas.h"
#include "ui/common/interfacehelpers.h"
#include "ui/common/notices.h"

#include "ui/common/ownedwindow.h"
#include "ui/docwindow/mdi.h"
#include "core/appservices.h"
#include "core/colourhelpers.h"
#include "core/options.h"
#include "core/partners.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "editing/contextmenu.h"
#include "editing/conversions.h"
#include "editing/extendedchars.h"
#include "editing/findreplace.h"
#include "editing/imagesizes.h"
#include "editing/publishing.h"
#include "editing/tagcommands.h"
#include "editing/tagdialogs.h"
#include "editor/generictexteditor.h"
#include "core/helpservice.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "ui/editing/editormenu.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/editing/finddialogs.h"
#include "ui/editing/undolist.h"
#include "ui/widgets/colourpicker.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>

using namespace Qt::Literals::StringLiterals;
using namespace kv::editing;

namespace {
// The toolbar slot of the Heading button.
constexpr int kHeadingSlot = 31;
} // namespace

namespace {
// Shared by all instances and not owned. It is read each time a context menu is prepared, so the
// checker must live as long as menus can be opened.
const IWordChecker *g_checker = nullptr;
} // namespace

// The active document and the selection of the active pane.
class TEditingCommands::Target : public IEditTarget {
public:
    // Holds no document or editor of its own: both are asked for again on each call, so a closed
    // document is not kept by pointer here.
    Target(TMDI *mdi, EditorQuery editor) : m_mdi(mdi), m_editor(std::move(editor)) {}
    TKVDocument *Document() const override { return m_mdi->ActiveDocument(); }
    // Null without an active document, even if a pane exists. The selection methods then report 0
    // and ignore changes.
    TGenericTextEditor *Editor() const { return Document() ? m_editor() : nullptr; }
    qsizetype SelStart() const override
    {
        TGenericTextEditor *editor = Editor();
        return editor ? editor->GetStart() : 0;
    }
    qsizetype SelLength() const override
    {
        TGenericTextEditor *editor = Editor();
        return editor ? editor->GetLength() : 0;
    }
    void SetSelection(qsizetype start, qsizetype length) override
    {
        if (TGenericTextEditor *editor = Editor()) {
            // SetRange takes an end offset, not a length: start 10 with length 4 becomes the range
            // 10 to 14.
            editor->SetRange(start, start + length);
            editor->EnsureCaretVisible();
        }
    }

private:
    TMDI *m_mdi;
    EditorQuery m_editor;
};

// Returns the name of what EditTagOfKind ran, or an empty string without a document. Two of those
// names have their dialogs behind the main window's routes, so they are started from here and not
// by the editing function.
QString TEditingCommands::EditTag(qsizetype start, qsizetype length, const QString &kind, int tokenKind)
{
    if (!m_target->Document())
        return {};
    TTagContext context;
    context.Start = start;
    context.Length = length;
    context.TagKind = kind;
    context.TokenKind = tokenKind;
    // The font and paragraph kinds open the format dialog over the selected tag.
    const QString ran = EditTagOfKind(*m_target, context);
    if (ran == u"FormatFont"_s)
        m_routes.Run(u"mnuFormatFont"_s);
    else if (ran == u"FormatParagraph"_s)
        m_routes.Run(u"mnuFormatParagraph"_s);
    return ran;
}

// The target copies m_editor and not the parameter, which has been moved from by then. Members are
// initialised in the order of their declaration, so m_editor has to be declared before m_target.
TEditingCommands::TEditingCommands(QWidget *window, kv::ui::ICommandRoutes &routes, TMDI *mdi, EditorQuery editor)
    : QObject(window), m_window(window), m_routes(routes), m_mdi(mdi), m_editor(std::move(editor)),
      m_target(std::make_unique<Target>(mdi, m_editor))
{
    setObjectName(u"EditingCommands"_s);
    // The search object and its dialogs need each other: the first is made without dialogs, the
    // dialogs are made on it, and SetDialogs then closes the circle.
    m_findReplace = std::make_unique<TFindReplace>(m_target.get(), nullptr);
    m_dialogs = new TFindReplaceDialogs(window, m_findReplace.get());
    m_findReplace->SetDialogs(m_dialogs);
    connect(m_dialogs, &TFindReplaceDialogs::Acted, this, &TEditingCommands::CommandDone);
    m_findReplace->SetProgressFactory([this]() -> TSearchProgress {
        // A progress bar with Cancel once the work has taken half a second.
        auto dialog = std::make_shared<QProgressDialog>(u"Replacing..."_s, u"Cancel"_s, 0, 1000, m_window);
        dialog->setObjectName(u"dlgReplaceProgress"_s);
        // While it is shown, input to the main window is blocked, so event processing during the
        // replacement does not let the user edit there.
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(500);
        dialog->setValue(0);
        // The callback shares ownership of the dialog, which therefore lasts as long as the search
        // keeps the callback. Progress is scaled to thousandths: 250 of 2000 gives 125. A total of
        // 0 shows as finished and avoids a division by zero. The result false means that Cancel
        // was pressed.
        return [dialog](qsizetype done, qsizetype total) {
            dialog->setValue(total > 0 ? int(done * 1000 / total) : 1000);
            // Lets a click on Cancel arrive while the replacement is still running in this thread.
            QCoreApplication::processEvents();
            return !dialog->wasCanceled();
        };
    });
    if (ExtendedChars().isEmpty())
        LoadExtendedChars();

    // Switching documents closes the open search dialogs and opens them again over the new one.
    connect(mdi, &TMDI::DocumentsChanged, this, [this] {
        TKVDocument *current = document();
        // The signal can also come without a change of the active document; the open dialogs are
        // then left as they are. The remembered pointer is only compared here, not followed.
        if (current == m_lastDocument)
            return;
        m_lastDocument = current;
        // Both dialogs are closed, and their state noted, before either is shown again. Without a
        // new document they stay closed.
        const bool find = m_findReplace->CloseFindIfVisible();
        const bool replace = m_findReplace->CloseReplaceIfVisible();
        if (!current)
            return;
        if (find)
            m_findReplace->ShowFind();
        if (replace)
            m_findReplace->ShowReplace();
    });

    // Makes a handler from an editor method. The pane is looked up when the command runs, not when
    // it is wired, and without one the command does nothing.
    auto editorDo = [this](void (TGenericTextEditor::*method)()) {
        return [this, method] {
            if (TGenericTextEditor *editor = m_target->Editor())
                (editor->*method)();
        };
    };
    wire("mnuEditUndo", editorDo(&TGenericTextEditor::Undo));
    wire("mnuEditRedo", editorDo(&TGenericTextEditor::Redo));
    wire("mnuEditCut", editorDo(&TGenericTextEditor::Cut));
    wire("mnuEditCopy", editorDo(&TGenericTextEditor::Copy));
    wire("mnuEditPaste", editorDo(&TGenericTextEditor::Paste));
    wire("mnuEditSelAll", editorDo(&TGenericTextEditor::SelectAll));
    // The undo and redo lists drop down under the toolbar's arrow beside Undo or Redo when it is
    // shown, else at the pointer.
    auto listPlace = [this](const QString &arrow) {
        // The button is found by its object name; the list opens at its lower left corner in
        // screen coordinates.
        if (auto *button = m_window->findChild<QWidget *>(arrow); button && button->isVisible())
            return button->mapToGlobal(QPoint(0, button->height()));
        return QCursor::pos();
    };
    // Mode 1 stands for the undo list, mode 0 for the redo list.
    wire("mnuEditUndoList", [this, listPlace] { ShowUndoList(1, listPlace(u"buttUndoList"_s)); });
    wire("mnuEditRedoList", [this, listPlace] { ShowUndoList(0, listPlace(u"buttRedoList"_s)); });
    wire("mnuEditFind", [this] { m_findReplace->ShowFind(); });
    wire("mnuEditReplace", [this] {
        m_findReplace->ShowReplace();
        if (TKVDocument *doc = document())
            doc->EndUndoGroup();
    });
    wire("mnuEditFindAgain", [this] { m_findReplace->FindAgain(); });

    // Options are read when the command runs, so a changed setting counts from the next use.
    // Without an options object each of them is false.
    const auto option = [](bool (TKorvexOptions::*getter)() const) {
        return KorvexOptions ? (KorvexOptions->*getter)() : false;
    };
    wire("mnuFormatBold", [this, option] { InsertBoldTags(*m_target, option(&TKorvexOptions::HTMLStrongTag)); });
    wire("mnuFormatItalic", [this, option] { InsertItalicTags(*m_target, option(&TKorvexOptions::HTMLEMTag)); });
    wire("mnuFormatUnderline", [this] { InsertUnderlineTags(*m_target); });
    wire("mnuFormatCenter", [this] { InsertCenterTags(*m_target); });
    // Format > Heading: levels 1 to 6.
    for (int level = 1; level <= 6; ++level)
        wire((QByteArray("mnuFormatH") + QByteArray::number(level)).constData(), [this, level] {
            // The level is captured by value, so each of the six routes, mnuFormatH1 to
            // mnuFormatH6, keeps its own number.
            if (document())
                InsertHeading(*m_target, level);
        });
    // The toolbar's Heading button: levels 1 to 6 and None, at the button's top right corner.
    wire("buttHeading", [this] {
        if (!document())
            return;
        TOwnedWindow<QMenu> menu(m_window);
        menu->setObjectName(u"mnuHHeading"_s);
        for (int level = 1; level <= 6; ++level) {
            QAction *item = menu->addAction(u"Heading "_s + QString::number(level));
            item->setObjectName(u"Heading"_s + QString::number(level));
            // The level travels with the item, so the choice is read from its data and not from
            // its caption; None carries 0.
            item->setData(level);
        }
        menu->addSeparator()->setObjectName(u"HeadingSep"_s);
        QAction *none = menu->addAction(u"None"_s);
        none->setObjectName(u"HeadingNone"_s);
        none->setData(0);
        // The menu runs its own event loop, during which the document may go away, so it is
        // checked a second time.
        if (QAction *chosen = menu->exec(SlotButtonPopupPoint(m_window, kHeadingSlot)); chosen && document())
            InsertHeading(*m_target, chosen->data().toInt());
    });
    wire("mnuAbsToRel", [this] { LinksToRelative(); });
    // The conversion gets a way to save the document, because a file without a place on disk gives
    // no base for links.
    wire("mnuRelToAbs", [this] { MakeLinkAbsolute(*m_target, [this] { return saveDocument(); }); });
    // The whole-document conversions tell how many changes they made.
    const auto countMessage = [](qsizetype count) { ShowMessage(CountMessage(count)); };
    wire("mnuFormatExt", [this, countMessage] {
        if (TKVDocument *doc = document()) {
            qsizetype count = 0;
            {
                // The inner block ends the busy state before the message box opens. The two
                // conversions below use the same pattern.
                THourGlass busy;
                count = ConvertExtendedCharsInDocument(*doc);
            }
            countMessage(count);
        }
    });
    wire("mnuFormatSlash", [this, countMessage] {
        if (TKVDocument *doc = document()) {
            qsizetype count = 0;
            {
                THourGlass busy;
                count = ConvertBackslashes(*doc);
            }
            countMessage(count);
        }
    });
    wire("mnuFormatCR", [this, countMessage] {
        if (!document())
            return;
        // With a selection the question: only the selection, or the whole document.
        const bool selection = !m_target->SelText().trimmed().isEmpty() &&
                               MessageDlg(u"Remove Carriage Returns only from selected text?"_s, mtConfirmation,
                                          mbYesNo) == idYes;
        // The flag is true only if the selected text holds more than white space and the answer
        // was Yes. Answering No, or selecting only blanks, leads to the whole document.
        qsizetype count = 0;
        {
            THourGlass busy;
            count = RemoveCarriageReturns(*m_target, selection);
        }
        // The count is reported for a run over the whole document, not for one on the selection.
        if (!selection)
            countMessage(count);
    });
    wire("mnuFormatStrip", [this] {
        if (TKVDocument *doc = document()) {
            THourGlass busy;
            StripTags(*doc);
        }
    });
    wire("mnuPublishDocument",
         [this] {
             // Settings are read from the options on each run. The function also gets two
             // callbacks, one that saves and one that shows the notice and tells whether it was
             // accepted.
             PublishDocument(*m_target, TPublishSettings::FromOptions(), [this] { return saveDocument(); }, [this] {
                 TOwnedWindow<TfrmPublishMsg> notice(m_window);
                 return notice->exec() == QDialog::Accepted;
             });
         });
    wire("mnuFormatImageSizes", [this] {
        if (TKVDocument *doc = document())
            CalculateImageSizes(*doc, [this](QString &path) { return askImageLocation(path); });
    });
    wire("ConvertSelectiontoTitleCase1", [this] { ConvertToTitleCase(*m_target); });

    // The toolbar's own buttons.
    wire("buttPara", [this, option] { InsertParagraphTags(*m_target, option(&TKorvexOptions::ParaContainer)); });
    wire("buttBreak", [this] { InsertLineBreak(*m_target); });
    wire("buttNOBR", [this] { InsertNonBreakingSpace(*m_target); });
    wire("mnuFormatTagCaseLower", [this] { ConvertTagCase(false); });
    wire("mnuFormatTagCaseUpper", [this] { ConvertTagCase(true); });
    wire("buttVexLink", [this] {
        // Inserted before the selection, which stays selected.
        if (!document())
            return;
        // Both values are read first, because the empty selection set below loses them. With 4
        // characters selected at 10 and a link text of 200, the text goes in at 10 and the
        // selection becomes 4 characters at 210.
        const qsizetype start = m_target->SelStart(), length = m_target->SelLength();
        const QString text = MakerLinkText();
        m_target->SetSelection(start, 0);
        m_target->SetSelText(text);
        m_target->SetSelection(start + text.size(), length);
    });
    wire("mnuEditPasteRight", [this] { SmartPaste(*m_target, QApplication::clipboard()->text()); });
    wire("mnuEditPasteTable", [this] { PasteAsTable(*m_target, QApplication::clipboard()->text()); });

    // Must come before wireMenu, which looks up items in it, and before AddPane, whose filter may
    // open it.
    m_menu = new TEditorContextMenu(window);
    wireMenu();
    // Covers just the pane that exists now. One made later needs its own AddPane call, or its
    // context menu requests do not arrive here.
    if (TGenericTextEditor *pane = m_editor())
        AddPane(pane);
}

TEditingCommands::~TEditingCommands()
{
    // The extended-character table is kept for the next run, also when every entry was deleted.
    SaveExtendedChars();
}

void TEditingCommands::SetWordChecker(const IWordChecker *checker) { g_checker = checker; }

TKVDocument *TEditingCommands::document() const { return m_mdi->ActiveDocument(); }

// False also when no save function has been set, so callers treat that case like a save that did
// not happen.
bool TEditingCommands::saveDocument() { return m_save && m_save(); }

void TEditingCommands::LinksToRelative()
{
    // A result of 0 alone does not say why nothing changed. The message appears only if a document
    // is still open and its file is on disk, so a new document that was not saved brings no claim
    // about its links.
    if (MakeLinksRelative(*m_target, [this] { return saveDocument(); }) == 0 && document()
        && QFileInfo::exists(m_target->FileName()))
        ShowStatusText(m_target->SelLength() > 0 ? u"The selection holds no file link to make relative."_s
                                                 : u"The document holds no file link to make relative."_s);
}

QString TEditingCommands::MakerLinkText()
{
    return u"<!-- The following line shows the Korvex Professional button, a link to Tolvane's home page -->\r\n"
           "<A HREF=\"https://www.tolvane.com/\"><IMG SRC=\"https://www.tolvane.com/images/korvexbutton.gif\" "
           "HEIGHT=\"31\" WIDTH=\"88\" ALT=\"Korvex Professional 6\" BORDER=0></A>"_s;
}

void TEditingCommands::ConvertTagCase(bool upper)
{
    // The selection is kept over the same range.
    if (TKVDocument *doc = document()) {
        // The old offsets are put back unadjusted. They mark the same text only as long as the
        // conversion changes letters and not the length.
        const qsizetype start = m_target->SelStart(), length = m_target->SelLength();
        doc->ChangeTagCase(upper);
        m_target->SetSelection(start, length);
    }
}

// Shows the message of a failed handler and returns normally, so the caller goes on to emit
// CommandDone. It catches what derives from std::exception; a handler should throw nothing else.
void TEditingCommands::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        MessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

// Gives handlers to the two element items that wireMenu left disabled.
void TEditingCommands::SetElementItems(std::function<void()> select, std::function<void()> collapse)
{
    for (auto [name, handler] : {std::pair{"popMainSelectElement", std::move(select)},
                                 std::pair{"popMainCollapseElement", std::move(collapse)}}) {
        QAction *item = m_menu->Item(QString::fromLatin1(name));
        // The waiting mark also guards against a second connection: once it is gone, another call
        // skips the item, and the handler from the first call stays.
        if (!item->property(kv::ui::kWaitingProperty).toBool())
            continue;
        // An invalid QVariant removes the dynamic property, so ShowEditorContextMenu no longer
        // disables the item.
        item->setProperty(kv::ui::kWaitingProperty, QVariant());
        item->setStatusTip(QString());
        item->setEnabled(true);
        // The lambda takes its own copy of the handler, since the pair it comes from ends with
        // this pass of the loop.
        connect(item, &QAction::triggered, this, [this, handler = handler] {
            guarded(handler);
            Q_EMIT CommandDone();
        });
    }
}

// Registers a handler under a command name. The name is copied into a QString during the call, so
// a temporary buffer, as used for the heading levels, is good enough.
void TEditingCommands::wire(const char *name, std::function<void()> handler)
{
    m_routes.Route(QString::fromLatin1(name), [this, handler = std::move(handler)] {
        guarded(handler);
        Q_EMIT CommandDone();
    });
}

// Connects the context menu's items directly, not through the routes. Some names exist in both
// places and lead to the same functions, but they are separate connections.
void TEditingCommands::wireMenu()
{
    auto on = [this](const char *name, std::function<void()> handler, bool swallow = false) {
        connect(m_menu->Item(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler, swallow] {
            // With swallow set, a failure of whatever type ends the command without a message;
            // CommandDone is still emitted. Without it, the error is shown as for routed commands.
            if (swallow) {
                try {
                    handler();
                } catch (...) {
                }
            } else {
                guarded(handler);
            }
            Q_EMIT CommandDone();
        });
    };
    auto editor = [this] { return m_target->Editor(); };
    on("popMainUndo", [editor] { if (auto *e = editor()) e->Undo(); });
    on("popMainRedo", [editor] { if (auto *e = editor()) e->Redo(); });
    on("popMainCut", [editor] { if (auto *e = editor()) e->Cut(); });
    on("popMainCopy", [editor] { if (auto *e = editor()) e->Copy(); });
    on("popMainPaste", [editor] { if (auto *e = editor()) e->Paste(); });
    on("popMainSmartPaste", [this] { SmartPaste(*m_target, QApplication::clipboard()->text()); });
    on("popMainDelete", [this] {
        // Without a selection nothing is deleted, not even the character at the caret.
        if (m_target->SelLength() > 0)
            m_target->SetSelText(QString());
    });
    on("mnuRelToAbs", [this] { MakeLinkAbsolute(*m_target, [this] { return saveDocument(); }); }, true);
    on("mnuAbsToRel", [this] { LinksToRelative(); }, true);
    // The two flags run opposite ways: lower case is true here but false for ConvertTagCase, whose
    // parameter means upper.
    on("mnuConvertLower", [this] { ConvertSelectionCase(*m_target, true); }, true);
    on("mnuConvertUpper", [this] { ConvertSelectionCase(*m_target, false); }, true);
    on("mnuConvertTitleCase", [this] { ConvertToTitleCase(*m_target); });
    on("mnuTagsLowercase", [this] { ConvertTagCase(false); }, true);
    on("mnuTagsUppercase", [this] { ConvertTagCase(true); }, true);
    on("mnuTable", [this] {
        TKVDocument *doc = document();
        if (!doc)
            return;
        doc->BeginUndoGroup(u"Convert Selection to Table"_s);
        m_target->SetSelText(TextToTable(m_target->SelText()));
        doc->EndUndoGroup();
    }, true);
    on("mnuStripTags", [this] {
        if (TKVDocument *doc = document())
            StripTags(*doc);
    });
    on("popMainHREF", [this] {
        // The item's status tip doubles as the link's target, so it has to hold the bare path and
        // not a help text.
        const QString path = m_menu->Item(u"popMainHREF"_s)->statusTip();
        if (!path.isEmpty() && m_openFile)
            m_openFile(path);
    });
    on("popEditColor", [this] {
        // The menu has selected the "#" and six digits under the point.
        TColor colour = HexToColor(m_target->SelText());
        // The variable goes in with the colour now in the text and comes back with the choice. If
        // the picker is cancelled, the text stays as it is.
        if (PickColour(nullptr, &colour))
            m_target->ReplaceAndSelect(u"#"_s + RGBToHexText(colour));
    });
    on("popMainEdit", [this] {
        // The tag under the point is selected and its kind's dialog opens on it.
        EditTag(m_menu->property("kvContextStart").toLongLong(), m_menu->property("kvContextLength").toLongLong(),
                m_menu->property("kvContextKind").toString(), m_menu->property("kvContextToken").toInt());
    });
    on("popMainCalculateImage", [this] {
        m_target->SetSelection(m_menu->property("kvContextStart").toLongLong(),
                               m_menu->property("kvContextLength").toLongLong());
        QString tag = m_target->SelText();
        // The function works on a copy of the tag. The copy is written back only for this one
        // result; with others the document keeps its tag.
        if (!tag.isEmpty() &&
            CalculateImageSize(m_target->FileName(), tag, [this](QString &path) { return askImageLocation(path); }) == 6)
            m_target->ReplaceAndSelect(tag);
    });
    // Hidden in every context; run, it opens the selected IMG tag's picture.
    on("popPSP", [this] { OpenTagImageInPaintShopPro(m_target->SelText(), m_target->FileName()); });
    on("popMainPreview", [this] {
        if (!m_imagePreviewer)
            return;
        // The preview function takes no arguments, so the tag is selected before it is called.
        m_target->SetSelection(m_menu->property("kvContextStart").toLongLong(),
                               m_menu->property("kvContextLength").toLongLong());
        m_imagePreviewer();
    });
    on("mnHelpHTML", [] { ShowMessage(u"Not Yet Implemented"_s); });
    on("mnuHelpEditor", [] {
        ShowHelpTopic(u"SREG>Software\\Tolvane\\Korvex6\\HTMLHelp*SNC>1*URL>How_To_Use_the_Korvex_Editor.htm*"_s);
    });
    // The list dialog on the selection, or on the whole list whose start tag the menu was opened on.
    on("mnuBList", [this] {
        // Rebuilds the context from the menu's stored properties, because the object computed at
        // opening time is gone when the item is chosen.
        TTagContext context;
        context.Start = m_menu->property("kvContextStart").toLongLong();
        context.Length = m_menu->property("kvContextLength").toLongLong();
        context.TokenKind = m_menu->property("kvContextToken").toInt();
        context.TagKind = m_menu->property("kvContextKind").toString();
        ShowListDialog(*m_target, context);
    });
    // The image lab (Preview Image) and the navigation view (the element items) come with their
    // windows.
    for (const char *name : {"popMainPreview", "popMainSelectElement", "popMainCollapseElement"}) {
        QAction *item = m_menu->Item(QString::fromLatin1(name));
        // The mark matters more than the disabling below it: each opening of the menu sets item
        // states anew, and marked items are then switched off again.
        item->setProperty(kv::ui::kWaitingProperty, true);
        item->setStatusTip(kv::ui::waitingHint(item->statusTip()));
        item->setEnabled(false);
    }
    connect(m_menu, &TEditorContextMenu::SuggestionChosen, this,
            [this](qsizetype start, const QString &word, const QString &replacement) {
                TKVDocument *doc = document();
                // The word was found when the menu was built. If the text at that place is no
                // longer the same word, for instance "teh" at offset 40, the suggestion is dropped
                // and nothing else is overwritten.
                if (!doc || doc->GetTextRange(start, word.size()) != word)
                    return;
                m_target->SetSelection(start, word.size());
                m_target->SetSelText(replacement);
            });
}

// May be called again to exchange the function; the item is switched on only the first time. An
// empty function does not enable it, and the item's handler checks for that case too.
void TEditingCommands::SetImagePreviewer(std::function<void()> preview)
{
    m_imagePreviewer = std::move(preview);
    QAction *item = m_menu->Item(u"popMainPreview"_s);
    if (m_imagePreviewer && item->property(kv::ui::kWaitingProperty).toBool()) {
        // False serves as well as removing the property, since the mark is read with toBool.
        item->setProperty(kv::ui::kWaitingProperty, false);
        item->setStatusTip(QString());
        item->setEnabled(true);
    }
}

int TEditingCommands::askImageLocation(QString &path)
{
    const int answer = MessageDlg(u"Korvex was unable to determine the location of this image, would you like to find the location of this file?"_s,
                                  mtConfirmation, mbYesNoCancel);
    // The path changes only if a file is chosen. Yes followed by a cancelled file dialog leaves it
    // alone and still returns idYes, so a caller cannot take the answer alone as proof of a new
    // path.
    if (answer == idYes) {
        const QString chosen = kv::AskOpenFileName(
            m_window, {QString(), KorvexOptions ? KorvexOptions->GraphicsDirectory() : QString(), kv::GraphicsFileFilter(), QString(), QString()});
        if (!chosen.isEmpty())
            path = chosen;
    }
    return answer;
}

void TEditingCommands::AddPane(TGenericTextEditor *pane)
{
    // A null pane is ignored. Adding the same pane twice does no harm, because Qt keeps a filter
    // object only once per watched object.
    if (pane && pane->viewport()) {
        pane->viewport()->installEventFilter(this);
        // The Applications key sends its request to the pane itself, not to its viewport.
        pane->installEventFilter(this);
    }
}

// Watches both the pane and its viewport, and the type of the watched object tells which one sent
// the event. True means the request is dealt with and goes no further.
bool TEditingCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Menu) {
        if (auto *pane = qobject_cast<TGenericTextEditor *>(watched)) {
            showMenuAtCaret(pane);
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // A request not made from the keyboard is passed on to the pane, because the viewport
        // branch below is the one that handles the mouse.
        if (auto *pane = qobject_cast<TGenericTextEditor *>(watched)) {
            // From the keyboard: the menu opens at the caret.
            if (menuEvent->reason() != QContextMenuEvent::Keyboard)
                return false;
            showMenuAtCaret(pane);
            return true;
        }
        // The right press itself opens the menu (the document window's mouse handling); the request
        // that follows it asks for nothing more. The gutter has a menu of its own.
        auto *viewport = qobject_cast<QWidget *>(watched);
        auto *pane = viewport ? qobject_cast<TGenericTextEditor *>(viewport->parentWidget()) : nullptr;
        // Positions left of the text area belong to the gutter and fall through to the default
        // handling.
        if (pane && pane->viewport() == viewport && menuEvent->pos().x() >= pane->TextAreaLeft()) {
            if (menuEvent->reason() == QContextMenuEvent::Mouse)
                return true;
            // Reached for requests to the viewport that did not come from the mouse; their own
            // position is used.
            ShowEditorContextMenu(pane, menuEvent->pos().x(), menuEvent->pos().y());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TEditingCommands::showMenuAtCaret(TGenericTextEditor *pane)
{
    // The Applications key: the pointer goes to the caret and the menu opens there.
    const auto pointAt = [pane](qsizetype offset) {
        int x = 0, y = 0, cx = 0, cy = 0;
        pane->OffsetToDocPoint(offset, x, y);
        pane->DocPointToClient(x, y, cx, cy);
        // Moves the point inside the character cell, away from its edges. With a line height of
        // 16, a caret at (40, 64) gives (41, 72).
        return QPoint(cx + 1, cy + pane->LineHeight() / 2);
    };
    QPoint at = pointAt(pane->Caret());
    // A caret at the end of a line: the menu of the character before it.
    if (pane->HitTest(at.x(), at.y()).Area != 9 && pane->Caret() > 0)
        at = pointAt(pane->Caret() - 1);
    QCursor::setPos(pane->viewport()->mapToGlobal(at));
    ShowEditorContextMenu(pane, at.x(), at.y());
}

// Prepares the menu for a point in viewport coordinates and shows it. The order counts: the pane
// is made active, the text is examined, the results are stored for the handlers, and item states
// are set last.
void TEditingCommands::ShowEditorContextMenu(TGenericTextEditor *pane, int x, int y)
{
    // The menu's commands work on the active pane: the pane clicked becomes it.
    if (pane && pane != m_mdi->ActiveEditor()) {
        // A pane can become active only if it holds a document. If the switch did not take place,
        // the menu is not opened, as its commands would change the other pane's text.
        for (int index : {0, 1})
            if (m_mdi->Pane(index) == pane && m_mdi->PaneDocument(index))
                m_mdi->SetActivePane(index, false);
        if (pane != m_mdi->ActiveEditor())
            return;
    }
    TKVDocument *doc = document();
    if (!doc || !pane)
        return;
    // On a line right of its text the pane reports the line's end (2): that is the text's too; below
    // the last line (3) and on the gutter nothing pops up.
    const TEditorHitTest hit = pane->HitTest(x, y);
    if (hit.Area != 9 && hit.Area != 2)
        return;
    // Passed to both the examination and the menu, so that the two agree on whether this is an
    // HTML document.
    const bool isHtml = dynamic_cast<TKVHTMLDocument *>(doc) != nullptr;
    const TEditorContext context =
        ComputeEditorContext(*doc, hit.Offset, isHtml, pane->GetLength() > 0, doc->FileName, g_checker);
    m_menu->ApplyContext(context, isHtml);
    // The popup returns at once and the handlers run later, so the findings are kept on the menu.
    // They stay there until the next opening overwrites them.
    m_menu->setProperty("kvContextStart", qlonglong(context.ContextStart));
    m_menu->setProperty("kvContextLength", qlonglong(context.ContextLength));
    m_menu->setProperty("kvContextToken", context.ContextTokenKind);
    m_menu->setProperty("kvContextKind", context.ContextTagKind);
    if (!context.PopUp)
        return;
    // Selects the "#" and its six digits, 7 characters in all: a colour at 120 gives the range 120
    // to 127. The colour command later reads this selection.
    if (context.EditColor)
        pane->SetRange(context.ColourStart, context.ColourStart + 7);
    // The clipboard may have no data object, hence the null check before asking for text.
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    m_menu->ApplyStates(pane->GetLength() > 0, doc->UndoCount() > 0, doc->RedoCount() > 0, clip && clip->hasText());
    // Has to follow ApplyStates, so that no item still waiting for its window is left enabled by
    // the states just set. The search also reaches items in sub-menus.
    for (QAction *item : m_menu->findChildren<QAction *>())
        if (item->property(kv::ui::kWaitingProperty).toBool())
            item->setEnabled(false);
    // The Macros sub-menu is built again from the macro file; it is enabled only with macros.
    if (auto *macros = m_menu->findChild<QMenu *>(u"mnuMacros"_s)) {
        // Emptied first, or each opening would add the macros once more. Without a function to
        // fill it, the sub-menu stays empty and disabled.
        macros->clear();
        if (m_macroMenu)
            m_macroMenu(macros);
        const bool any = !macros->actions().isEmpty();
        macros->setEnabled(any);
        // The sub-menu's entry in the parent menu is set as well, so that the entry shows the same
        // state.
        macros->menuAction()->setEnabled(any);
    }
    m_menu->popup(pane->viewport()->mapToGlobal(QPoint(x, y)));
}

void TEditingCommands::ShowUndoList(int mode, const QPoint &globalPos)
{
    // Made on the heap with the main window as its argument, because show returns at once and the
    // list must outlast this call. Mode, document and level are set before it becomes visible.
    auto *list = new TfrmUndo(m_window);
    list->UndoMode = mode;
    list->SetDocument(document());
    // Without an options object, ten steps are used.
    list->SetLevel(KorvexOptions ? KorvexOptions->UndoLevel() : 10);
    list->move(globalPos);
    list->show();
}
