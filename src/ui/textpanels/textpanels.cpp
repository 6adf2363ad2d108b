/*
 * Puts tags, macros and clips into the active document and keeps the data behind the text panels.
 * LoadShortcuts fills a hidden menu whose keys call RunShortcut, while each panel's builder runs
 * later, when that panel is wanted. Element shortcuts, tag buttons, MacroClick and clipboard
 * digits end in ReplaceSelection, which edits in one undo group; RunMacro hands its work to a
 * callback. Panel pointers are null until their builder has run, so methods test them or build the
 * panel first. BuildMacroPanel also loads the macro tree, so looking up or adding macros depends
 * on it.
 */
#include "ui/textpanels/textpanels.h"

#include "documents/languagedocuments.h"
#include "components/syntaxmanagers.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "shell/shellcommon.h"
#include "ui/common/ownedwindow.h"
#include "ui/docwindow/docpanes.h"
#include "ui/docwindow/macros.h"
#include "ui/docwindow/mdi.h"
#include "ui/common/commandtable.h"
#include "ui/textpanels/macrodialogs.h"
#include "ui/textpanels/panels.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace kv::textpanels {

TTextPanels::TTextPanels(QMainWindow *window, const TTextPanelsParts &parts)
    : QObject(window), m_window(window), m_parts(parts)
{
    setObjectName(u"TextPanels"_s);
    // The menu belongs to the window and the macro tree to this hub, itself a child of the window,
    // so Qt deletes them all with the window.
    m_mnuTagSC = new QMenu(window);
    m_mnuTagSC->setObjectName(u"mnuTagSC"_s);
    m_macros = new TMacroTree(this);
    if (parts.Panes)
        connect(parts.Panes, &TDocPanes::HtmlSyntaxChanged, this, &TTextPanels::SyntaxDataChanged);
}

void TTextPanels::SyntaxDataChanged()
{
    // Before the panel is built there is no tree to fill. The pointer turns null again if the
    // panel is destroyed.
    if (m_tagsPanel)
        m_tagsPanel->FillHTMLTagsTree();
}

TTextPanels::~TTextPanels() = default;

// --- the shortcut list ----------------------------------------------------------------------------

void TTextPanels::LoadShortcuts()
{
    m_shortcuts.Load();
    // Old items go first, so a second load leaves no doubled keys. actions() returns a copy of the
    // list, which is why items can be deleted inside the loop.
    for (QAction *item : m_mnuTagSC->actions()) {
        m_window->removeAction(item);
        delete item;
    }
    for (const TShortcutEntry &e : m_shortcuts.Items)
        AddTagShortcutItem(e.Value, e.Name);
    m_hiddenTags = LoadHiddenTags();
}

void TTextPanels::SaveShortcutList() { m_shortcuts.Save(); }

void TTextPanels::LoadDefaultShortcuts()
{
    // The defaults are the commands' keys alone: the user's entries go.
    for (const TShortcutEntry &e : m_shortcuts.Items)
        RemoveTagShortcutItem(e.Name);
    // The loop above needs the entries' names, so the list is cleared only after it.
    m_shortcuts.Items.clear();
    m_shortcuts.Save();
}

void TTextPanels::AddTagShortcutItem(const QString &codeText, const QString &entryText)
{
    QString caption = entryText;
    // For "<TABLE>" open is 0 and close is 6, so the caption is the five characters "TABLE". A
    // macro entry such as "}{{Bold}" has no "<" and keeps its whole text; RunShortcut knows it by
    // the leading "}".
    const qsizetype open = entryText.indexOf(u'<'), close = entryText.indexOf(u'>', open + 1);
    if (open >= 0 && close > open)
        caption = entryText.mid(open + 1, close - open - 1);
    auto *item = new QAction(caption, m_mnuTagSC);
    // Text that is not a number gives code 0, and a larger number keeps only its low 16 bits.
    item->setShortcut(ShortcutSequence(quint16(codeText.toUInt())));
    item->setShortcutContext(Qt::WindowShortcut);
    item->setData(codeText);
    connect(item, &QAction::triggered, this, [this, caption] { RunShortcut(caption); });
    m_mnuTagSC->addAction(item);
    // The hidden menu is never shown: its items take their keys from the window.
    m_window->addAction(item);
}

QString TTextPanels::RemoveTagShortcutItem(const QString &caption)
{
    for (QAction *item : m_mnuTagSC->actions()) {
        if (item->text() != caption)
            continue;
        // Read before the delete, because the data goes with the item.
        const QString code = item->data().toString();
        m_window->removeAction(item);
        delete item;
        return code;
    }
    return {};
}

void TTextPanels::RunShortcut(const QString &caption)
{
    // Without a document the key inserts nothing. It is reported as taken only while the HTML Tags
    // panel has the focus, and is otherwise dropped silently.
    if (!DocumentOpen()) {
        if (m_tagsPanel && m_tagsPanel->HasFocus())
            MessageDlg(u"Shortcut key already assigned to "_s + caption, mtWarning, mbOK);
        return;
    }
    if (caption.startsWith(u'}')) {
        // A macro: "}{" + "{name}".
        const QString braced = caption.mid(2);
        // "}{{Bold}" leaves "{Bold}" here. A shorter rest can not hold both braces, and a single
        // character would give mid below a negative length.
        if (braced.size() < 2)
            return;
        QStringList lines;
        if (!kv::macros::LoadMacroLines(lines, MacroFile()))
            return;
        // From the 6 characters of "{Bold}" this takes 4, "Bold", and the file is searched for
        // "}{Bold}}{{". An entry whose macro is no longer in the saved file therefore does
        // nothing.
        const QString name = braced.mid(1, braced.size() - 2);
        for (const QString &line : lines)
            if (line.contains(u"}"_s + braced + u"}{{"_s)) {
                RunMacro(name);
                return;
            }
        return;
    }
    IElementSyntaxManager *manager = SyntaxManager();
    const TElementInfo *element = manager ? manager->FindElement(caption) : nullptr;
    // An element the current syntax does not know inserts nothing, not even a bare tag.
    if (!element)
        return;
    ReplaceSelection(WrapInElement(element, caption, SelectedText()), caption);
}

TKeyOutcome TTextPanels::ShortcutKey(const QString &entryName, quint16 code, bool accepted, bool deleteKey,
                                     QString *shortcutText)
{
    // This check comes before assigning and deleting, so a taken key changes nothing and leaves
    // shortcutText as it was. The program's keys are asked first, then the list's entries.
    if (code != 0) {
        // A key the program has (a command's, a menu's, the window's) or another entry holds.
        QString owner;
        if (const kv::ui::TProgramKey *command = TShortcutList::CommandOwner(code))
            owner = command->Owner;
        else if (const int entry = m_shortcuts.FindOwner(QString::number(code)); entry >= 0)
            owner = TShortcutList::OwnerName(m_shortcuts.Items[entry].Name);
        if (!owner.isEmpty()) {
            MessageBoxWithCaption(u"Shortcut key already assigned to "_s + owner, u"Shortcut key in use"_s, mtWarning, mbOK);
            return TKeyOutcome::InUse;
        }
    }
    if (accepted) {
        RemoveTagShortcutItem(entryName);
        m_shortcuts.SetValue(entryName, QString::number(code));
        AddTagShortcutItem(QString::number(code), entryName);
        SaveShortcutList();
        if (shortcutText)
            *shortcutText = ShortcutText(code);
        return TKeyOutcome::Assigned;
    }
    // Delete on a node without an entry falls through to Ignored, and nothing is saved.
    if (deleteKey && m_shortcuts.IndexOfName(entryName) >= 0) {
        RemoveTagShortcutItem(entryName);
        m_shortcuts.Remove(entryName);
        SaveShortcutList();
        if (shortcutText)
            shortcutText->clear();
        return TKeyOutcome::Removed;
    }
    return TKeyOutcome::Ignored;
}

void TTextPanels::RenameShortcutEntry(const QString &oldEntry, const QString &newEntry)
{
    // Read before the entry is removed, since the new entry takes over the same code. An unknown
    // old name leaves the list and the saved copy untouched.
    const QString value = m_shortcuts.Value(oldEntry);
    if (m_shortcuts.IndexOfName(oldEntry) < 0)
        return;
    RemoveTagShortcutItem(oldEntry);
    m_shortcuts.Remove(oldEntry);
    if (!newEntry.isEmpty()) {
        m_shortcuts.SetValue(newEntry, value);
        AddTagShortcutItem(value, newEntry);
    }
    SaveShortcutList();
}

void TTextPanels::ShowShortcutList()
{
    TOwnedWindow<TfrmListShortcuts> form(m_window);
    form->Fill(m_shortcuts);
    RunModal(*form);
}

// --- hidden elements ------------------------------------------------------------------------------

void TTextPanels::HideTag(const QString &name)
{
    // Names that differ only in case count as one element: with "table" hidden, "TABLE" is not
    // added and no signal is sent.
    if (name.isEmpty() || m_hiddenTags.contains(name, Qt::CaseInsensitive))
        return;
    m_hiddenTags << name;
    SaveHiddenTags(m_hiddenTags);
    Q_EMIT HiddenTagsChanged();
}

void TTextPanels::ShowAllTags()
{
    m_hiddenTags.clear();
    SaveHiddenTags(m_hiddenTags);
    Q_EMIT HiddenTagsChanged();
}

// --- macros ---------------------------------------------------------------------------------------

QString TTextPanels::MacroFile() const { return kv::macros::MacroFilePath(); }

bool TTextPanels::SaveMacroFile()
{
    QString why;
    if (m_macros->Save(MacroFile(), &why))
        return true;
    MessageDlg(u"The macros could not be saved to \""_s + MacroFile() + u"\".\n\n"_s + why, mtError, mbOK);
    return false;
}

QStandardItem *TTextPanels::CreateMacro(const QString &name, const QString &before, const QString &after, QStandardItem *under)
{
    TOwnedWindow<TfrmEditMacro> form(m_window);
    // Set once, outside the loop, so that a refused name brings the form back with what the user
    // typed.
    form->SetTexts(name, before, after);
    for (;;) {
        // The form and this hub go with the main window, which may close while the form or a box waits.
        if (!form || !RunModal(*form, this))
            return nullptr;
        const QString entered = form->txtMacroName->text();
        if (m_macros->MacroNameExists(entered)) {
            MessageDlg(u"A Macro named "_s + entered + u" already exists"_s, mtError, mbOK);
            continue;
        }
        if (const QString problem = MacroNameProblem(entered); !problem.isEmpty()) {
            MessageDlg(problem, mtWarning, mbOK);
            continue;
        }
        QStandardItem *node = m_macros->AddMacro(under, entered, form->BeforeText(), form->AfterText());
        // The result is not passed on: if the save fails the user is told, the macro stays in the
        // tree and its node is still returned.
        SaveMacroFile();
        return node;
    }
}

QStandardItem *TTextPanels::CreateMacroInEditor(const QString &name, const QString &before, const QString &after)
{
    // The editor comes first for two reasons: building it loads the macro file, so CreateMacro
    // checks and saves against the stored macros, and its selected node is the place for the new
    // one. Without a panel the parent is null.
    TMacroPanel *editor = EnsureMacroPanel(true);
    QStandardItem *node = CreateMacro(name, before, after, editor ? editor->SelectedNode() : nullptr);
    // The node is tested first, because null can mean that the main window closed during the
    // dialog and took this hub along. The member is used instead of editor, which may be gone by
    // now.
    if (node && m_macroPanel)
        m_macroPanel->SelectNode(node);
    return node;
}

void TTextPanels::RunMacro(const QString &name)
{
    if (!DocumentOpen() || !m_parts.RunMacro)
        return;
    m_parts.RunMacro(name);
}

void TTextPanels::RunToolbarMacro(const QString &hint)
{
    try {
        // The macros are the panel's: it is built (hidden) when it is not yet, with the main
        // window's updates held meanwhile.
        if (!m_macroPanel && m_window) {
            // The former state is put back rather than plain true, so updates a caller had already
            // held stay held.
            const bool updates = m_window->updatesEnabled();
            m_window->setUpdatesEnabled(false);
            EnsureMacroPanel();
            m_window->setUpdatesEnabled(updates);
        }
        QStandardItem *node = m_macros->FindMacro(hint);
        if (!node)
            return;
        // With a panel the button acts like a double click on the macro's node; without one the
        // name goes straight to the callback.
        if (m_macroPanel) {
            m_macroPanel->SelectNode(node);
            m_macroPanel->treeMacroDblClick();
        } else {
            RunMacro(hint);
        }
    } catch (...) {
    }
}

void TTextPanels::MacroClick(const QString &caption)
{
    if (!DocumentOpen())
        return;
    QString name = caption;
    // "{Bold}" and "Bold" both look up "Bold".
    if (name.startsWith(u'{') && name.endsWith(u'}'))
        name = name.mid(1, name.size() - 2);
    QStringList lines;
    if (!kv::macros::LoadMacroLines(lines, MacroFile()))
        return;
    // Line breaks in the document's own style.
    const int type = m_parts.Mdi->ActiveDocument()->GetLineEndType();
    const QString lineBreak = type == 0 ? u"\r"_s : type == 1 ? u"\n"_s : u"\r\n"_s;
    QString replacement;
    // A macro that can not be applied ends here, before the document is touched.
    if (!kv::macros::ApplyMacro(lines, name, lineBreak, SelectedText(), replacement))
        return;
    // The caret stays where it was.
    TGenericTextEditor *editor = m_parts.Mdi->ActiveEditor();
    // Read before ReplaceSelection moves the caret. With the caret at 10 and 7 characters inserted
    // there it would stand at 17; SetRange returns it to 10 with nothing selected.
    const qsizetype caret = editor->Caret();
    ReplaceSelection(replacement, name);
    editor->SetRange(caret, caret);
}

void TTextPanels::RunToolbarTag(const QString &hint)
{
    try {
        if (!DocumentOpen())
            return;
        // The tags are the HTML Tags panel's: it is built (hidden) when it is not yet, the button's
        // element is selected there and its tag inserted by the panel. The node's expansion is left
        // alone and its attribute names are not added, so that a button always inserts the tag its
        // caption shows.
        if (!m_tagsPanel && m_parts.BuildPanel && m_window) {
            const bool updates = m_window->updatesEnabled();
            m_window->setUpdatesEnabled(false);
            m_parts.BuildPanel(u"tpnlTags"_s, false);
            m_window->setUpdatesEnabled(updates);
        }
        if (m_tagsPanel) {
            if (QTreeWidgetItem *node = m_tagsPanel->FindElementNode(hint)) {
                m_tagsPanel->treeTags->setCurrentItem(node);
                ReplaceSelection(m_tagsPanel->BuildTagFromTagTree(SelectedText(), false), hint);
                return;
            }
        }
        // An element the panel hides (or no panel at all): the button still inserts it.
        IElementSyntaxManager *manager = SyntaxManager();
        const TElementInfo *element = manager ? manager->FindElement(hint) : nullptr;
        // This path writes the tag in capitals, so "table" inserts "<TABLE>", while the undo name
        // keeps the hint as given. An unknown element inserts nothing.
        if (element)
            ReplaceSelection(WrapInElement(element, hint.toUpper(), SelectedText()), hint);
    } catch (...) {
    }
}

bool TTextPanels::RemoveMacroFromToolbars(const QString &name)
{
    const QString caption = u"{"_s + name + u"}"_s;
    bool removed = false;
    TKorvexReg reg;
    if (!OpenProductKey(reg, u"Config\\Toolbars"_s, false))
        return false;
    // Toolbars are numbered from 1, their buttons from 0. Without a stored count the loop does not
    // run.
    const int total = reg.ValueExists(u"TotalToolbars"_s) ? ReadSettingInteger(reg, u"TotalToolbars"_s, 0) : 0;
    for (int n = 1; n <= total; ++n) {
        const QString key = u"Config\\Toolbars\\Toolbar"_s + QString::number(n);
        if (!OpenProductKey(reg, key, false))
            continue;
        const int buttons = ReadSettingInteger(reg, u"TotalButtons"_s, 0);
        int found = -1;
        for (int m = 0; m < buttons && found < 0; ++m)
            if (OpenProductKey(reg, key + u"\\Button"_s + QString::number(m), false)
                && ReadSettingString(reg, u"Caption"_s) == caption)
                found = m;
        if (found < 0)
            continue;
        // The later buttons move up one place with their captions and types.
        for (int m = found; m + 1 < buttons; ++m) {
            // With 4 buttons and the match at 1, button 2 is copied to 1 and 3 to 2; afterwards
            // Button3 is deleted and the count becomes 3. Going upwards, each button is read
            // before it is overwritten.
            QString nextCaption, nextType;
            if (OpenProductKey(reg, key + u"\\Button"_s + QString::number(m + 1), false)) {
                nextCaption = ReadSettingString(reg, u"Caption"_s);
                nextType = ReadSettingString(reg, u"Type"_s);
            }
            if (OpenProductKey(reg, key + u"\\Button"_s + QString::number(m), true)) {
                reg.WriteString(u"Caption"_s, nextCaption);
                reg.WriteString(u"Type"_s, nextType);
            }
        }
        // The steps above left reg on a button's key, so the toolbar's own key is opened again
        // before its last button and its count are changed.
        if (OpenProductKey(reg, key, false)) {
            reg.DeleteKey(u"Button"_s + QString::number(buttons - 1));
            reg.WriteInteger(u"TotalButtons"_s, buttons - 1);
        }
        removed = true;
    }
    CloseProductKey(reg);
    return removed;
}

TMacroPanel *TTextPanels::EnsureMacroPanel(bool show)
{
    // With show the callback runs even for a built panel, to bring it to the front. It reaches
    // BuildMacroPanel, which sets m_macroPanel, so the member is read after the call and is still
    // null if nothing was built.
    if ((show || !m_macroPanel) && m_parts.BuildPanel)
        m_parts.BuildPanel(u"tpnlMacros"_s, show);
    return m_macroPanel;
}

// --- documents ------------------------------------------------------------------------------------

bool TTextPanels::DocumentOpen() const
{
    // Once this is true, callers use the document and the editor without further tests.
    return m_parts.Mdi && m_parts.Mdi->ActiveDocument() && m_parts.Mdi->ActiveEditor();
}

QString TTextPanels::SelectedText() const
{
    if (!DocumentOpen())
        return {};
    TGenericTextEditor *editor = m_parts.Mdi->ActiveEditor();
    return m_parts.Mdi->ActiveDocument()->GetTextRange(editor->GetStart(), editor->GetLength());
}

bool TTextPanels::ReplaceSelection(const QString &text, const QString &undoName)
{
    if (!DocumentOpen())
        return false;
    TKVDocument *doc = m_parts.Mdi->ActiveDocument();
    TGenericTextEditor *editor = m_parts.Mdi->ActiveEditor();
    // Both are read before the edit, as the caret is worked out from the old start: 4 characters
    // selected at 10 and replaced by 7 leave it at 17. With nothing selected this is a plain
    // insert.
    const qsizetype start = editor->GetStart(), length = editor->GetLength();
    doc->BeginUndoGroup(undoName);
    doc->ReplaceRange(start, length, text);
    doc->EndUndoGroup();
    editor->SetRange(start + text.size(), start + text.size());
    return true;
}

QString TTextPanels::WrapInElement(const TElementInfo *element, const QString &caption, const QString &text,
                                   const QString &attributes)
{
    // The attributes follow the caption directly, so they must bring their own leading space. "B"
    // around "x" gives "<B>x</B>" when the end tag is required, and only "<B>x" otherwise or for a
    // null element.
    QString result = u"<"_s + caption + attributes + u">"_s + text;
    if (element && element->EndTag == TEndTagRule::Required)
        result += u"</"_s + caption + u">"_s;
    return result;
}

IElementSyntaxManager *TTextPanels::SyntaxManager() { return kv::LanguageHost().GetRuzodirUvarodEzi(); }

// --- the clipboard ring ---------------------------------------------------------------------------

void TTextPanels::SetClip(int row, const QString &text)
{
    if (row < 0 || row >= kMaxClips)
        return;
    // Rows in between are filled with empty texts: with 2 clips held, row 5 adds 4 entries and
    // then sets the last.
    while (m_clips.size() <= row)
        m_clips << QString();
    m_clips[row] = text;
    Q_EMIT ClipsChanged();
}

int TTextPanels::ClipRows() const { return m_clipRows; }

void TTextPanels::ConfigureClipboardRows(bool initial)
{
    // Saved under the old row count, before it changes. The first call must skip this: the slots
    // are not loaded yet, and an empty slot deletes its stored value.
    if (!initial)
        SaveClipboardRing();
    int rows = 20;
    try {
        rows = KorvexOptions ? KorvexOptions->ClipboardLines() : 20;
    } catch (...) {
        rows = 20;
    }
    // An option of 150 becomes 99 and -3 becomes 0, so row numbers stay below kMaxClips.
    m_clipRows = qBound(0, rows, 99);
    LoadClipboardRing();
    Q_EMIT ClipsChanged();
}

void TTextPanels::SaveClipboardRing()
{
    // Without the panel the ring was never read, and saving it would replace stored texts with
    // empty slots.
    if (!m_clipboardBuilt)
        return;
    try {
        TKorvexReg reg;
        if (KorvexOptions && KorvexOptions->SaveClipboard()) {
            if (OpenProductKey(reg, u"Config\\Clipboard"_s, true)) {
                for (int row = 0; row < m_clipRows; ++row) {
                    const QString name = u"Contents"_s + QString::number(row);
                    // An empty slot removes its value, so that an old text does not come back at
                    // the next load. Values past m_clipRows are left alone and are read again if
                    // the row count grows.
                    if (!Clip(row).isEmpty())
                        reg.WriteString(name, Clip(row));
                    else if (reg.ValueExists(name))
                        reg.DeleteValue(name);
                }
            }
        } else if (OpenProductKey(reg, u"Config"_s, false) && reg.KeyExists(u"Clipboard"_s)) {
            // With saving switched off, the texts stored earlier are removed too.
            reg.DeleteKey(u"Clipboard"_s);
        }
        CloseProductKey(reg);
    } catch (const std::exception &) {
    }
}

void TTextPanels::LoadClipboardRing()
{
    // When saving is off the slots in memory stay as they are, so changing the row count does not
    // lose them.
    if (!m_clipboardBuilt || !KorvexOptions || !KorvexOptions->SaveClipboard())
        return;
    try {
        TKorvexReg reg;
        if (OpenProductKey(reg, u"Config\\Clipboard"_s, true)) {
            QStringList clips;
            for (int row = 0; row < m_clipRows; ++row) {
                const QString name = u"Contents"_s + QString::number(row);
                const QString text = reg.ValueExists(name) ? ReadSettingString(reg, name) : QString();
                clips << (text == KeyNotExist() ? QString() : text);
            }
            // Assigned only after the whole loop, so an exception on the way leaves the old slots
            // in place.
            m_clips = clips;
        }
        CloseProductKey(reg);
    } catch (const std::exception &) {
    }
}

void TTextPanels::FreeClipboardSlots()
{
    m_clips.clear();
    Q_EMIT ClipsChanged();
}

void TTextPanels::CloseClipboardRing()
{
    if (!m_clipboardBuilt)
        return;
    // Saving comes first, since freed slots would count as empty and their stored values would be
    // deleted.
    SaveClipboardRing();
    FreeClipboardSlots();
}

void TTextPanels::PasteClipboardSlot(int digit)
{
    const QString text = Clip(digit);
    // An empty or absent slot leaves the selection alone; replacing it with nothing would delete
    // it.
    if (!text.isEmpty())
        ReplaceSelection(text, u"Paste"_s);
}

void TTextPanels::StoreClipboardSlot(int digit)
{
    // Waiting events are handled first, so the selection is read as they leave it.
    QCoreApplication::processEvents();
    const QString selection = SelectedText();
    // A digit past the configured rows is ignored, such as 9 with 5 rows. An empty selection is
    // stored as well and so clears the slot.
    if (digit >= 0 && digit < m_clipRows)
        SetClip(digit, selection);
}

} // namespace kv::textpanels

// --- the panels' builders -------------------------------------------------------------------------

#include "ui/widgets/toolpanel.h"

#include <QVBoxLayout>

namespace kv::textpanels {

namespace {
// The host's content widget becomes the panel's Qt parent, so the panel is deleted with it and the
// hub's QPointer turns null. Use it once for each host, as a widget holds only one layout. Panel
// needs a constructor taking the hub and a parent widget.
template <class Panel>
Panel *fillPanel(TToolPanel *host, TTextPanels *hub)
{
    auto *layout = new QVBoxLayout(host->Content());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new Panel(hub, host->Content());
    layout->addWidget(panel);
    return panel;
}
} // namespace

void TTextPanels::BuildMacroPanel(TToolPanel *panel)
{
    // The callback supplies a node's key text: "{Bold}" is looked up as "}{{Bold}", the form
    // RunShortcut takes apart.
    m_macros->Load(MacroFile(), [this](const QString &nodeText) {
        return ShortcutText(m_shortcuts.Value(u"}{"_s + nodeText));
    });
    m_macroPanel = fillPanel<TMacroPanel>(panel, this);
}

void TTextPanels::BuildTagsPanel(TToolPanel *panel) { m_tagsPanel = fillPanel<THTMLTagsPanel>(panel, this); }

void TTextPanels::BuildClipboardPanel(TToolPanel *panel)
{
    // The order counts: without the flag LoadClipboardRing returns at once, and the slots are
    // loaded before the panel over them is made.
    m_clipboardBuilt = true;
    ConfigureClipboardRows(true);
    m_clipboardPanel = fillPanel<TClipboardPanel>(panel, this);
}

void TTextPanels::BuildExtCharPanel(TToolPanel *panel) { m_extCharPanel = fillPanel<TExtCharPanel>(panel, this); }

} // namespace kv::textpanels
