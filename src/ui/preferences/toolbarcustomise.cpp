/*
 * Edits the toolbar definitions in the options store and runs the dialog for them. A definition is
 * a numbered key, from Toolbar1 up to the stored total, and the dialog finds it by caption because
 * the numbers shift when an earlier one is removed. A drop on the row goes to AddEntry or
 * MoveEntry, which change the row's items and then write the whole row back. Edits reach the store
 * at once, so OK has nothing left to save, while Cancel restores the state that the constructor
 * took before the first edit.
 */
#include "ui/preferences/toolbarcustomise.h"

#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/wholefile.h"
#include "components/syntaxmanagers.h"
#include "documents/languagedocuments.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "platform/registry.h"
#include "platform/registrystore.h"
#include "ui/common/ownedwindow.h"
#include "ui/preferences/childform.h"
#include "ui/preferences/pagekit.h"
#include "ui/preferences/preferencestore.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStyledItemDelegate>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

kv::RegistryStore &Store() { return kv::preferences::Options().Reg().Store(); }

// The path is relative to the current user's root; FindKey, MakeKey and DeleteKey add that root
// themselves.
QString ConfigPath(const QString &sub) { return ProductKeyPath() + u"\\Config\\"_s + sub; }

// Only looks the key up: an absent key gives nullopt and is not created, so reading the
// definitions leaves the store as it was.
std::optional<kv::RegistryStore::KeyId> FindKey(const QString &path)
{
    return Store().findKey(kv::RegistryStore::rootId(kv::RegRoot::CurrentUser), path);
}

std::optional<kv::RegistryStore::KeyId> MakeKey(const QString &path)
{
    return Store().createKey(kv::RegistryStore::rootId(kv::RegRoot::CurrentUser), path);
}

// Makes the key `to` hold exactly what `from` holds; values and keys already equal are left alone.
void SyncKey(kv::RegistryStore::KeyId from, kv::RegistryStore::KeyId to)
{
    kv::RegistryStore &s = Store();
    // Values that the source lacks are deleted first. Names are compared without regard to case,
    // as registry names are, so a name differing only in case counts as the same value.
    const QStringList names = s.valueNames(from);
    for (const QString &name : s.valueNames(to))
        if (!names.contains(name, Qt::CaseInsensitive))
            s.deleteValue(to, name);
    for (const QString &name : names) {
        const auto value = s.readValue(from, name);
        // A value missing in the target reads as nullopt, which differs from the value at hand, so
        // this one comparison covers both new and changed values.
        if (value && s.readValue(to, name) != value)
            s.writeValue(to, name, *value);
    }
    // Subkeys get the same treatment: the surplus ones are deleted with this loop, then the others
    // are matched pair by pair.
    const QStringList keys = s.keyNames(from);
    for (const QString &key : s.keyNames(to))
        if (!keys.contains(key, Qt::CaseInsensitive))
            s.deleteKey(to, key);
    for (const QString &key : keys) {
        const auto child = s.findKey(from, key);
        // createKey also has to serve for a subkey that is already there, since the recursion then
        // updates it in place instead of rebuilding it.
        const auto target = s.createKey(to, key);
        if (child && target)
            SyncKey(*child, *target);
    }
}

// Without a source the target is left untouched rather than emptied. With one, the target ends up
// equal to it, and whatever else it held is gone.
void CopyKey(const QString &from, const QString &to)
{
    const auto source = FindKey(from);
    if (!source)
        return;
    if (const auto target = MakeKey(to))
        SyncKey(*source, *target);
}

void DeleteKey(const QString &path)
{
    Store().deleteKey(kv::RegistryStore::rootId(kv::RegRoot::CurrentUser), path);
}

// Definitions count from 1: number 3 lives in "Toolbars\Toolbar3" below the Config key.
QString DefinitionPath(int n) { return ConfigPath(u"Toolbars\\Toolbar"_s + QString::number(n)); }

// Total() reads this value back as a signed number. Add and Remove write it in the same
// transaction as the definitions, because the total alone decides which numbers are looked at.
void WriteTotal(int total)
{
    if (const auto key = MakeKey(ConfigPath(u"Toolbars"_s)))
        Store().writeValue(*key, u"TotalToolbars"_s, kv::RegValue::fromInteger(quint32(total)));
}

// A flat list of pairs: even positions hold the identifier, odd ones its companion. The two
// lookups below step by two and depend on this layout, so additions must come in pairs.
const QStringList &Companions() // identifier, companion
{
    static const QStringList list{u"Undo"_s, u"UndoDown"_s, u"Redo"_s, u"RedoDown"_s,
                                  u"New"_s,  u"NewDown"_s,  u"Resources"_s, u"RPanelsDown"_s};
    return list;
}

// Looks at the even positions only: "Undo" gives "UndoDown", while "Cut" or "UndoDown" itself
// gives an empty string.
QString CompanionOf(const QString &id)
{
    for (qsizetype i = 0; i < Companions().size(); i += 2)
        if (Companions()[i] == id)
            return Companions()[i + 1];
    return QString();
}

// Looks at the odd positions only. Entries uses it to hide the companions, which WriteEntries puts
// back behind their owners.
bool IsCompanion(const QString &id)
{
    for (qsizetype i = 1; i < Companions().size(); i += 2)
        if (Companions()[i] == id)
            return true;
    return false;
}

// The source lists and the toolbar row store an entry under the same two roles, which is what lets
// EntryOf read a dragged item from either.
constexpr int IdRole = Qt::UserRole;
constexpr int TypeRole = Qt::UserRole + 1;

// An identifier that is not in the function list gives an empty caption; RowItem then falls back
// on the identifier.
QString FunctionCaption(const QString &id)
{
    for (const TToolbarFunction &f : ToolbarFunctions())
        if (QLatin1StringView(f.Id) == id)
            return QString::fromLatin1(f.Caption);
    return QString();
}

// Held in a function-local static, so it exists from first use. It is empty until SetToolbarGlyphs
// fills it.
kv::preferences::TToolbarGlyphs &Glyphs()
{
    static kv::preferences::TToolbarGlyphs glyphs;
    return glyphs;
}

// Without a glyph function each icon is null, and the row shows captions instead.
QIcon GlyphOf(const QString &id) { return Glyphs() ? Glyphs()(id) : QIcon(); }

// The identifier a row button carries for an entry ("SEP" for a separator).
QString RowIdentifier(const TToolbarEntry &entry) { return entry.Type == u"SEP"_s ? u"SEP"_s : entry.Caption; }

// The face of an entry in the row: a function's glyph (its caption when it has none), "<tag>" in
// navy, "{macro}" in red.
QListWidgetItem *RowItem(const TToolbarEntry &entry)
{
    auto *item = new QListWidgetItem;
    item->setData(IdRole, RowIdentifier(entry));
    item->setData(TypeRole, entry.Type);
    if (entry.Type == u"SEP"_s) {
        // The delegate draws a separator as a line and ignores this text when painting and
        // measuring.
        item->setText(u"|"_s);
        item->setToolTip(u"Separator"_s);
    } else if (entry.Type == u"TAGS"_s) {
        const QString &name = entry.Caption;
        // Names of up to three characters are shown whole, longer ones cut to three: "TD" becomes
        // "<TD>", "TABLE" becomes "<TAB..>". The tooltip keeps the full name.
        item->setText(name.size() < 4 ? u'<' + name + u'>' : u'<' + name.left(3) + u"..>"_s);
        item->setToolTip(name);
        item->setForeground(QColor(0x00, 0x00, 0x80));
    } else if (entry.Type == u"Macro"_s) {
        // A macro's caption already includes its braces, so they are taken off before measuring:
        // "{Date}" has the four-character name "Date" and shows as "{Dat..}", while "{Sig}" stays
        // whole.
        const QString name = entry.Caption.mid(1, entry.Caption.size() - 2);
        item->setText(name.size() < 4 ? entry.Caption : u'{' + name.left(3) + u"..}"_s);
        item->setToolTip(entry.Caption);
        item->setForeground(QColor(0xFF, 0x00, 0x00));
    } else {
        const QString caption = FunctionCaption(entry.Caption);
        const QIcon glyph = GlyphOf(entry.Caption);
        // The item gets either text or an icon, not both. The delegate relies on this: an empty
        // text means the fixed button width, and a null icon means a text-only button.
        if (glyph.isNull())
            item->setText(caption.isEmpty() ? entry.Caption : caption);
        else
            item->setIcon(glyph);
        item->setToolTip(caption);
    }
    return item;
}

// The reverse of RowItem. A separator gets an empty caption again, the same form in which
// TToolbarDefinitions::Entries returns it, so entries survive the way from store to row and back.
TToolbarEntry EntryOf(const QListWidgetItem *item)
{
    const QString type = item->data(TypeRole).toString();
    return {type == u"SEP"_s ? QString() : item->data(IdRole).toString(), type};
}

// The replaceable answer to the dialog; while it is empty, ShowCustomiseToolbars runs the dialog
// modally.
kv::preferences::TCustomiseHook &Hook()
{
    static kv::preferences::TCustomiseHook hook;
    return hook;
}

} // namespace

// --- definitions ----------------------------------------------------------------------------------

int TToolbarDefinitions::Total()
{
    // A missing key or value gives -1, which differs from a stored total of 0. Loops from 1 to the
    // total do nothing in both cases, and Add raises the -1 to 0 before counting on.
    const auto key = FindKey(ConfigPath(u"Toolbars"_s));
    const auto value = key ? Store().readValue(*key, u"TotalToolbars"_s) : std::nullopt;
    if (!value)
        return -1;
    // The total may be stored as a number or as text; text that is not a number counts as 0.
    return value->kind == kv::RegKind::Integer ? qint32(value->number) : value->text.toInt();
}

QString TToolbarDefinitions::Caption(int n)
{
    // Only the part before the first space is the name: "Main Bar" gives "Main". The options
    // report a missing caption with the KeyNotExist text, which becomes an empty string here.
    const QString caption = kv::preferences::Options().GetToolbarCaption(n);
    return caption == KeyNotExist() ? QString() : caption.section(u' ', 0, 0);
}

int TToolbarDefinitions::Find(const QString &caption)
{
    // Returns the 1-based number of the first definition whose caption matches exactly, case
    // included, or 0 for none. The number holds only until the next Remove, so callers look it up
    // anew for each operation.
    for (int n = 1; n <= Total(); ++n)
        if (Caption(n) == caption)
            return n;
    return 0;
}

// Turns the stored slots into the entries a user sees. Companions and slots without a caption are
// dropped, so an index in the result is not a slot number.
QList<TToolbarEntry> TToolbarDefinitions::Entries(int n)
{
    QList<TToolbarEntry> entries;
    TKorvexOptions &o = kv::preferences::Options();
    const int count = o.GetToolbarTotalButtons(n);
    for (int m = 0; m < count; ++m) {
        const QString type = o.GetToolbarButtonType(n, m);
        const QString caption = o.GetToolbarButtonCaption(n, m);
        // A separator is recognised by its type alone, before the caption is looked at, because
        // WriteEntries stores no caption for it.
        if (type == u"SEP"_s)
            entries.append({QString(), type});
        else if (!caption.isEmpty() && caption != KeyNotExist() && !IsCompanion(caption))
            entries.append({caption, type});
    }
    return entries;
}

void TToolbarDefinitions::WriteEntries(int n, const QList<TToolbarEntry> &entries)
{
    // One transaction covers all the slots and the new count, so that the definition changes as a
    // whole.
    const kv::RegistryStore::Transaction transaction(Store());
    TKorvexOptions &o = kv::preferences::Options();
    // Counts slots, not entries. Undo, separator, Cut fill four of them: Undo 0, UndoDown 1, the
    // separator 2, Cut 3, and the total becomes 4.
    int m = 0;
    for (const TToolbarEntry &entry : entries) {
        if (entry.Type == u"SEP"_s) {
            // Only the type is written. A caption left in this slot by an earlier button may stay,
            // as Entries ignores it for a separator.
            o.SetToolbarButtonType(n, m, u"SEP"_s);
        } else {
            o.SetToolbarButtonCaption(n, m, entry.Caption);
            o.SetToolbarButtonType(n, m, entry.Type);
            // Only entries of type "Defined" have companions; a tag that happens to be called
            // "Undo" takes a single slot.
            if (const QString companion = entry.Type == u"Defined"_s ? CompanionOf(entry.Caption) : QString();
                !companion.isEmpty()) {
                ++m;
                o.SetToolbarButtonCaption(n, m, companion);
                o.SetToolbarButtonType(n, m, u"Defined"_s);
            }
        }
        ++m;
    }
    // The count bounds what Entries reads, so slots left over from a longer row need no deleting.
    o.SetToolbarTotalButtons(n, m);
}

// Only the text "1" means visible; any other stored value, a missing one included, counts as
// hidden.
bool TToolbarDefinitions::Visible(int n) { return kv::preferences::Options().GetToolbarVisible(n) == u"1"_s; }

void TToolbarDefinitions::SetVisible(int n, bool visible)
{
    kv::preferences::Options().SetToolbarVisible(n, visible ? u"1"_s : u"0"_s);
}

// Returns the message to show, or nullopt when the name may be used. An empty name is not refused
// here; btnNewClick deals with it. That method also tells the duplicate case from the others by
// the opening words "A Toolbar", so the wording of this message is part of the logic.
std::optional<QString> TToolbarDefinitions::RefuseName(const QString &name, const QStringList &listed)
{
    for (const QString &other : listed)
        if (other.compare(name, Qt::CaseInsensitive) == 0)
            return u"A Toolbar with the name "_s + name + u" already exists. Do you wish to choose another name?"_s;
    // Caption() cuts at the first space, so a name containing one could not be found again by
    // Find.
    if (name.contains(u' '))
        return u"The Toolbar name cannot contain spaces."_s;
    // The reserved words include the dock names that Add stores, such as "d97Top" and
    // "dockToolbar". The comparison ignores case.
    static const QStringList reserved{u"toolbarconstant"_s, u"toolbarcolors"_s, u"toolbarpartners"_s, u"d97Top"_s,
                                      u"d97Left"_s,         u"d97Right"_s,     u"d97Bottom"_s,       u"dockToolbar"_s};
    if (reserved.contains(name, Qt::CaseInsensitive))
        return u"The is not a valid Toolbar name."_s;
    return std::nullopt;
}

// Appends an empty, visible definition behind the last one and returns its number. The name is
// taken as given: checking it with RefuseName is the caller's part.
int TToolbarDefinitions::Add(const QString &name, bool inTabs)
{
    const kv::RegistryStore::Transaction transaction(Store());
    TKorvexOptions &o = kv::preferences::Options();
    // Total() is -1 when nothing is stored yet; raised to 0, it makes the first definition number
    // 1.
    const int n = qMax(0, Total()) + 1;
    WriteTotal(n);
    o.SetToolbarCaption(n, name);
    if (inTabs) {
        o.SetToolbarDockedTo(n, u"dockToolbar"_s);
        TKorvexReg &reg = o.Reg();
        int count = 0;
        if (OpenProductKey(reg, u"Config\\Toolbars"_s, true)) {
            // The old count is the new toolbar's tab index and the count then grows by one: with
            // two tabs stored, the toolbar gets index 2 and the count becomes 3. If the key cannot
            // be opened, the index stays 0.
            count = reg.ValueExists(u"TabToolbarCount"_s) ? reg.ReadInteger(u"TabToolbarCount"_s) : 0;
            reg.WriteInteger(u"TabToolbarCount"_s, count + 1);
            CloseProductKey(reg);
        }
        o.SetToolbarTabToolbarIndex(n, count);
    } else {
        o.SetToolbarDockedTo(n, u"d97Top"_s);
    }
    o.SetToolbarDockPos(n, u"0"_s);
    o.SetToolbarDockRow(n, u"0"_s);
    // The floating rectangle to start with: 381 to 775 across and 197 to 222 down, which is 394
    // wide and 25 high. The options take these numbers as text.
    o.SetToolbarFloatBottom(n, u"222"_s);
    o.SetToolbarFloatLeft(n, u"381"_s);
    o.SetToolbarFloatRight(n, u"775"_s);
    o.SetToolbarFloatRightX(n, u"0"_s);
    o.SetToolbarFloatTop(n, u"197"_s);
    o.SetToolbarVisible(n, u"1"_s);
    o.SetToolbarTotalButtons(n, 0);
    return n;
}

// Closes the gap so that numbers stay contiguous from 1. With five definitions, removing number 2
// copies 3 to 2, 4 to 3 and 5 to 4, then deletes Toolbar5 and stores a total of 4. A number out of
// range, such as the 0 of a failed Find, changes nothing.
void TToolbarDefinitions::Remove(int n)
{
    const int total = Total();
    if (n < 1 || n > total)
        return;
    const kv::RegistryStore::Transaction transaction(Store());
    // Each later definition is copied over the one before it in place, so that the keys keep
    // their order in the store.
    for (int j = n + 1; j <= total; ++j)
        CopyKey(DefinitionPath(j), DefinitionPath(j - 1));
    // After the copying, the last definition exists twice, or is itself the one to remove; either
    // way its key goes.
    DeleteKey(DefinitionPath(total));
    WriteTotal(total - 1);
}

// Keeps the definitions in two forms: a snapshot returned to the caller, and a copy under
// "BackToolbars" in the store that Restore falls back on. Without a Toolbars key the result is
// nullopt.
std::optional<kv::RegistrySnapshot> TToolbarDefinitions::Backup()
{
    const auto key = FindKey(ConfigPath(u"Toolbars"_s));
    std::optional<kv::RegistrySnapshot> rows = key ? kv::snapshotKey(Store(), *key) : std::nullopt;
    const kv::RegistryStore::Transaction transaction(Store());
    // The former copy is deleted even when there is nothing to copy, so that Restore cannot bring
    // back toolbars from an earlier run of the dialog.
    DeleteKey(ConfigPath(u"BackToolbars"_s));
    if (key)
        CopyKey(ConfigPath(u"Toolbars"_s), ConfigPath(u"BackToolbars"_s));
    return rows;
}

void TToolbarDefinitions::Restore(const std::optional<kv::RegistrySnapshot> &stored)
{
    // The rows as they were, under their old ids: a definition deleted and made again would
    // otherwise come back at the end of the store's order, behind the keys made after it.
    if (stored && kv::restoreKey(Store(), *stored))
        return;
    // Reached when there is no snapshot or it could not be put back. With no copy in the store
    // either, the definitions stay as they are.
    if (!FindKey(ConfigPath(u"BackToolbars"_s)))
        return;
    const kv::RegistryStore::Transaction transaction(Store());
    // Because CopyKey makes the target equal to the copy, toolbars added since the backup
    // disappear and deleted ones return.
    CopyKey(ConfigPath(u"BackToolbars"_s), ConfigPath(u"Toolbars"_s));
}

// --- the lists ------------------------------------------------------------------------------------

const QList<TToolbarFunction> &ToolbarFunctions()
{
    // Each pair is the caption shown to the user and the identifier stored in the definitions. The
    // order here is the order on the Functions page. Changing an identifier would cut existing
    // definitions off from their caption and glyph; changing a caption only alters the display.
    static const QList<TToolbarFunction> list{
        {"Separator", "SEP"},
        {"New File", "New"},
        {"Open File", "Open"},
        {"Import Text File", "ImportText"},
        {"Open Remote File", "OpenRemote"},
        {"Open Website", "OpenWebsite"},
        {"Close WebSite", "CloseWebsite"},
        {"Korvex Express", "KVXOpen"},
        {"Save File", "Save"},
        {"Save File As", "SaveAs"},
        {"Save All", "SaveAll"},
        {"Close Document", "Close"},
        {"Close All", "CloseAll"},
        {"Save Remote File", "SaveRemote"},
        {"Cut", "Cut"},
        {"Copy", "Copy"},
        {"Paste", "Paste"},
        {"Paste Left Aligned", "PasteLeft"},
        {"Paste into Table", "PasteTable"},
        {"Find", "Find"},
        {"Replace", "Replace"},
        {"Undo", "Undo"},
        {"Redo", "Redo"},
        {"Preview", "Preview"},
        {"Spell", "Spell"},
        {"Thesaurus", "Thes"},
        {"Accessibility", "Accessibility"},
        {"Print", "Print"},
        {"Preferences", "Preferences"},
        {"Image", "Image"},
        {"Link", "Link"},
        {"Target", "Target"},
        {"Comment", "Comment"},
        {"Line", "Line"},
        {"List", "List"},
        {"Definition List", "DefList"},
        {"Form Wizard", "Form"},
        {"Frame Wizard", "Frame"},
        {"Table Wizard", "Table"},
        {"Quick Table", "QTable"},
        {"Embeded Object", "Embed"},
        {"Dynamic HTML", "DHTML"},
        {"Convert Tags to Lowercase", "TagsLower"},
        {"Convert Tags to Uppercase", "TagsUpper"},
        {"Korvex Link", "KorvexLink"},
        {"Font", "Font"},
        {"Bold", "Bold"},
        {"Italic", "Italic"},
        {"Underline", "Underline"},
        {"Centre", "Centre"},
        {"Document Properties", "Background"},
        {"Document Information", "Information"},
        {"Paragraph", "Para"},
        {"Break", "Break"},
        {"Non-Breaking Space", "NOBR"},
        {"Heading", "Heading"},
        {"Go to Bookmark", "Bookmark"},
        {"Go to Line Number", "LineNo"},
        {"Find Matching Character", "Matching"},
        {"Go to the Top of the Document", "Top"},
        {"Go to the Bottom of the Document", "Bottom"},
        {"Go to the Head of the Document", "Head"},
        {"Go To the Body of the Document", "Body"},
        {"Go to the Previous / Next Tag", "Tag"},
        {"Go to the Previous / Next Error", "Error"},
        {"Resource Panels", "Resources"},
        {"Color Picker", "QuickColor"},
        {"PEXOR", "Pexor"},
        {"Pexor Ruler", "PexorRuler"},
        {"Table", "TableTag"},
        {"Table Row", "TableRow"},
        {"Table Data Cell", "TableDataCell"},
        {"FrameSet", "FrameSetTag"},
        {"Frame", "FrameTag"},
        {"NoFrames", "NoFrames"},
        {"Checkbox", "CheckBox"},
        {"Textbox", "TextBox"},
        {"File", "File"},
        {"Hidden", "Hidden"},
        {"Password", "Password"},
        {"Radio", "Radio"},
        {"Push", "Push"},
        {"Reset", "Reset"},
        {"Submit", "Submit"},
        {"Text Area", "TextArea"},
        {"Form List", "FormList"},
        {"Form Image", "FormImage"},
    };
    return list;
}

// Takes the name between "}{" and "}}{{" on each line and puts it in single braces. In
// "{a}{Date}}{{text" the marks are found at 2 and 8, so four characters from position 4 give
// "{Date}". The result is sorted, with case taken into account.
QStringList MacroListCaptions(const QString &macroFileText)
{
    QStringList captions;
    for (const QString &line : macroFileText.split(QRegularExpression(u"\r\n|\r|\n"_s))) {
        if (!line.contains(u'{'))
            continue;
        const qsizetype start = line.indexOf(u"}{"_s);
        const qsizetype end = line.indexOf(u"}}{{"_s);
        // Skips lines lacking either mark. It also covers a line whose first "}{" is the one
        // inside "}}{{", where the end lies before the name could start and the length would be
        // negative.
        if (start < 0 || end < start + 2)
            continue;
        captions << u'{' + line.mid(start + 2, end - start - 2) + u'}';
    }
    captions.sort();
    return captions;
}

// --- the dialog -----------------------------------------------------------------------------------

namespace {

// Each entry of the row drawn as the toolbar shows it: a button with its glyph or caption, or a
// separator line.
class TRowButtonDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The widths of the toolbar's own buttons: the undo and redo buttons carry their list's arrow,
    // the bookmark and line-number entries a field, the tag and error ones a pair of arrows. A
    // caption wider than its button widens it.
    static int ButtonWidth(const QString &id, const QString &type)
    {
        // A button's width depends on its type first and its identifier second, so a tag named
        // "Undo" still gets the width of a tag.
        if (type == u"SEP"_s)
            return 13;
        if (type == u"TAGS"_s || type == u"Macro"_s)
            return 40;
        if (id == u"Undo"_s || id == u"Redo"_s)
            return 33;
        if (id == u"Bookmark"_s || id == u"LineNo"_s)
            return 83;
        if (id == u"Tag"_s || id == u"Error"_s)
            return 45;
        return 30;
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int width = ButtonWidth(index.data(IdRole).toString(), index.data(TypeRole).toString());
        const QString text = index.data(Qt::DisplayRole).toString();
        // An entry with a glyph has no text and keeps its fixed width. A separator does have text,
        // the "|", and has to be excluded by its type.
        if (text.isEmpty() || index.data(TypeRole).toString() == u"SEP"_s)
            return {width, 29};
        // The text gets 10 pixels of margin: on a button 30 wide, a caption of 50 pixels makes it
        // 60, while one of 15 leaves it at 30.
        return {std::max(width, option.fontMetrics.horizontalAdvance(text) + 10), 29};
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        if (index.data(TypeRole).toString() == u"SEP"_s) {
            // A darker line with a lighter one directly to its right gives the separator an
            // engraved look.
            painter->setPen(option.palette.color(QPalette::Mid));
            painter->drawLine(r.center().x(), r.top() + 2, r.center().x(), r.bottom() - 2);
            painter->setPen(option.palette.color(QPalette::Light));
            painter->drawLine(r.center().x() + 1, r.top() + 2, r.center().x() + 1, r.bottom() - 2);
            return;
        }
        QStyleOptionToolButton button;
        button.initFrom(option.widget);
        button.rect = r;
        // Assigned, not added, so that what initFrom took from the list widget's own state does
        // not show on each button. Selection and hovering are then added from the item's state.
        button.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_AutoRaise;
        if (option.state & QStyle::State_Selected)
            button.state |= QStyle::State_Sunken | QStyle::State_On;
        if (option.state & QStyle::State_MouseOver)
            button.state |= QStyle::State_MouseOver;
        button.subControls = QStyle::SC_ToolButton;
        button.activeSubControls = QStyle::SC_None;
        button.features = QStyleOptionToolButton::None;
        button.icon = index.data(Qt::DecorationRole).value<QIcon>();
        button.iconSize = QSize(16, 16);
        button.text = index.data(Qt::DisplayRole).toString();
        button.toolButtonStyle = button.icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly;
        // Only tags and macros carry a colour. RowItem sets it as the item's foreground, which Qt
        // stores as a brush, hence the conversion.
        const QVariant foreground = index.data(Qt::ForegroundRole);
        if (foreground.isValid())
            button.palette.setColor(QPalette::ButtonText, foreground.value<QBrush>().color());
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        // The raised bevel of a toolbar button, then its face.
        QStyleOptionFrame frame;
        // Copies only the base part of the option, with the rectangle, state and palette, so the
        // bevel matches the face drawn over it.
        frame.QStyleOption::operator=(button);
        frame.lineWidth = 1;
        style->drawPrimitive(QStyle::PE_PanelButtonTool, &frame, painter, option.widget);
        style->drawComplexControl(QStyle::CC_ToolButton, &button, painter, option.widget);
    }
};

// The picture of the shown toolbar: a row of its buttons, which takes list entries and its own
// buttons by drag and drop.
class TToolbarRow : public QListWidget {
public:
    TToolbarRow(TfrmCustomise *dialog, QWidget *parent) : QListWidget(parent), m_dialog(dialog)
    {
        setFlow(QListView::LeftToRight);
        setWrapping(false);
        setSpacing(1);
        setItemDelegate(new TRowButtonDelegate(this));
        // Without mouse tracking, the view would get no move events while no button is pressed,
        // and the hover look could lag behind the pointer.
        setMouseTracking(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedHeight(48);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
        // The list shows no menu itself; it emits a signal, which the dialog answers with the
        // "Remove Button" menu.
        setContextMenuPolicy(Qt::CustomContextMenu);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { acceptFromKnownSource(event); }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        acceptFromKnownSource(event);
        // A button does not take a list entry with its own identifier.
        QListWidget *source = qobject_cast<QListWidget *>(event->source());
        const QModelIndex at = indexAt(event->position().toPoint());
        // Ignoring just this button's rectangle shows the refusal while dragging. AddEntry makes
        // the same comparison again when the drop comes, so the two must agree.
        if (source && source != this && source->currentItem() && at.isValid()
            && at.data(IdRole).toString() == RowIdentifier(EntryOf(source->currentItem())))
            event->ignore(visualRect(at));
    }
    void dropEvent(QDropEvent *event) override
    {
        QListWidget *source = qobject_cast<QListWidget *>(event->source());
        const QModelIndex at = indexAt(event->position().toPoint());
        // -1 stands for a drop beyond the buttons; both AddEntry and MoveEntry take it to mean the
        // end of the row.
        const int position = at.isValid() ? at.row() : -1;
        // The dialog changes the row itself. If the drop reported a move, Qt's view would
        // afterwards remove the dragged item from its source as well, and the moved button would
        // be lost.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        if (source == this) {
            if (currentRow() >= 0)
                m_dialog->MoveEntry(currentRow(), position);
        } else if (source && source->currentItem()) {
            // An entry from another list is copied by value, so the source item stays where it is.
            m_dialog->AddEntry(EntryOf(source->currentItem()), position);
        }
    }

private:
    template <class E>
    void acceptFromKnownSource(E *event)
    {
        // The source is null when the drag comes from another application, so such drags are
        // refused along with those from other kinds of widget.
        if (qobject_cast<QListWidget *>(event->source()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    TfrmCustomise *m_dialog;
};

// A list that can only be dragged from, and whose items are copied, so that an entry stays
// available after use.
QListWidget *SourceList(QWidget *parent, const QString &name)
{
    auto *list = kv::preferences::Named(new QListWidget(parent), name);
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragOnly);
    list->setDefaultDropAction(Qt::CopyAction);
    return list;
}

// Creating the item with the list as its parent appends it, which is why the constructor can then
// reach it as the last item.
void AddSourceItem(QListWidget *list, const QString &text, const QString &id, const QString &type)
{
    auto *item = new QListWidgetItem(text, list);
    item->setData(IdRole, id);
    item->setData(TypeRole, type);
}

} // namespace

TfrmCustomise::TfrmCustomise(const QList<QPair<QString, bool>> &listed, const QStringList &tags, bool tabsShown,
                             QWidget *parent)
    : QDialog(parent), m_tabsShown(tabsShown)
{
    using namespace kv::preferences;
    setObjectName(u"frmCustomise"_s);
    setWindowTitle(u"Customize Toolbars"_s);
    resize(640, 460);
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *boxToolbars = new QGroupBox(u"Toolbars"_s, this);
    auto *tv = new QVBoxLayout(boxToolbars);
    lstToolbars = Named(new QListWidget(boxToolbars), u"lstToolbars"_s);
    lstToolbars->setAccessibleName(u"Toolbars"_s);
    tv->addWidget(lstToolbars);
    auto *tb = new QHBoxLayout;
    btnNew = MakeButton(boxToolbars, u"btnNew"_s, u"&New"_s);
    btnDelete = MakeButton(boxToolbars, u"btnDelete"_s, u"&Delete"_s);
    btnDelete->setEnabled(false);
    tb->addWidget(btnNew);
    tb->addWidget(btnDelete);
    tv->addLayout(tb);
    top->addWidget(boxToolbars);
    pageCustom = Named(new QTabWidget(this), u"pageCustom"_s);
    lstFunctions = SourceList(pageCustom, u"lstFunctions"_s);
    lstTags = SourceList(pageCustom, u"lstTags"_s);
    lstMacros = SourceList(pageCustom, u"lstMacros"_s);
    lstFunctions->setAccessibleName(u"Functions"_s);
    lstTags->setAccessibleName(u"Tags"_s);
    lstMacros->setAccessibleName(u"Macros"_s);
    pageCustom->addTab(lstFunctions, u"Functions"_s);
    pageCustom->addTab(lstTags, u"Tags"_s);
    pageCustom->addTab(lstMacros, u"Macros"_s);
    top->addWidget(pageCustom, 1);
    outer->addLayout(top, 1);
    auto *help = new QLabel(u"To add buttons to a toolbar, drag the desired function from the Buttons List onto the "
                            u"Selected Toolbar. To delete buttons, right-click on the  button to remove, and select "
                            u"Remove Button from the Popup Menu."_s,
                            this);
    help->setWordWrap(true);
    outer->addWidget(help);
    auto *boxSelected = new QGroupBox(u"Selected Toolbar"_s, this);
    auto *sv = new QVBoxLayout(boxSelected);
    pantooltop = Named(new QLabel(boxSelected), u"pantooltop"_s);
    // The row gets the dialog as well as its parent widget, because it passes drops on to the
    // dialog's AddEntry and MoveEntry.
    scrollToolbar = Named(new TToolbarRow(this, boxSelected), u"scrollToolbar"_s);
    scrollToolbar->setAccessibleName(u"Selected Toolbar"_s);
    sv->addWidget(pantooltop);
    sv->addWidget(scrollToolbar);
    outer->addWidget(boxSelected);
    outer->addWidget(new QLabel(u"The Colors Toolbar is not customizable."_s, this));
    auto *bottom = new QHBoxLayout;
    btnHelp = MakeButton(this, u"btnHelp"_s, u"&Help"_s);
    btnOK = MakeButton(this, u"btnOK"_s, u"&OK"_s);
    btnOK->setDefault(true);
    btnCancel = MakeButton(this, u"btnCancel"_s, u"&Cancel"_s);
    bottom->addWidget(btnHelp);
    bottom->addStretch(1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    outer->addLayout(bottom);

    // Both buttons end in done(), where the difference between keeping and restoring the edits is
    // made.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] {
        ShowHelpTopic(u"SREG>Software\\Tolvane\\Korvex6\\HTMLHelp*SNC>1*URL>tb_Customizing_Toolbars.htm*"_s);
    });
    connect(btnNew, &QPushButton::clicked, this, &TfrmCustomise::btnNewClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmCustomise::btnDeleteClick);
    connect(scrollToolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = scrollToolbar->indexAt(at);
        if (!index.isValid())
            return;
        TOwnedWindow<QMenu> popDelete(this);
        popDelete->setObjectName(u"popDelete"_s);
        QAction *remove = popDelete->addAction(u"&Remove Button"_s);
        // The position arrives in viewport coordinates and is mapped from there. A menu closed
        // without a choice returns null, which is not the action, so nothing is removed.
        if (popDelete->exec(scrollToolbar->viewport()->mapToGlobal(at)) == remove)
            RemoveEntry(index.row());
    });

    // The copy Cancel puts back, then the lists.
    try {
        // Has to come before anything can be edited, since edits go straight to the store. A
        // failure here does not keep the dialog from opening.
        m_opened = TToolbarDefinitions::Backup();
    } catch (const std::exception &) {
    }
    for (const TToolbarFunction &f : ToolbarFunctions()) {
        AddSourceItem(lstFunctions, QString::fromLatin1(f.Caption), QString::fromLatin1(f.Id),
                      QLatin1StringView(f.Id) == "SEP" ? u"SEP"_s : u"Defined"_s);
        lstFunctions->item(lstFunctions->count() - 1)->setIcon(GlyphOf(QString::fromLatin1(f.Id)));
    }
    {
        const QSignalBlocker block(lstToolbars);
        // The check marks come from the caller's list, not from the stored visibility.
        for (const auto &[caption, shown] : listed) {
            auto *item = new QListWidgetItem(caption, lstToolbars);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
        }
    }
    btnDelete->setEnabled(lstToolbars->count() > 0);
    QString macros;
    kv::ReadWholeFileUtf8(kv::programFile(u"KVMacros.mac"_s), macros);
    for (const QString &caption : MacroListCaptions(macros))
        AddSourceItem(lstMacros, caption, caption, u"Macro"_s);
    QStringList sortedTags = tags;
    sortedTags.sort(Qt::CaseInsensitive);
    for (const QString &tag : std::as_const(sortedTags))
        AddSourceItem(lstTags, tag, tag, u"TAGS"_s);
    pageCustom->setCurrentIndex(0);

    // Connected only after the lists are filled, so that setting the first check marks does not
    // write to the definitions.
    connect(lstToolbars, &QListWidget::currentRowChanged, this, &TfrmCustomise::RefreshToolbar);
    connect(lstToolbars, &QListWidget::itemChanged, this, [](QListWidgetItem *item) {
        // Ticking a toolbar writes its visibility at once. A name without a definition gives 0 and
        // is passed over.
        if (const int n = TToolbarDefinitions::Find(item->text()))
            TToolbarDefinitions::SetVisible(n, item->checkState() == Qt::Checked);
    });
    if (lstToolbars->count() > 0)
        lstToolbars->setCurrentRow(0);
}

// Rebuilds the picture from the stored definition. The label takes the toolbar's caption, which
// the other methods then use as the name of the toolbar being edited; an empty label means that
// none is, and AddEntry refuses.
void TfrmCustomise::RefreshToolbar()
{
    m_refreshing = true;
    scrollToolbar->clear();
    QListWidgetItem *selected = lstToolbars->currentItem();
    const int n = selected ? TToolbarDefinitions::Find(selected->text()) : 0;
    if (n) {
        for (const TToolbarEntry &entry : TToolbarDefinitions::Entries(n))
            scrollToolbar->addItem(RowItem(entry));
        pantooltop->setText(TToolbarDefinitions::Caption(n));
    } else {
        pantooltop->clear();
    }
    m_refreshing = false;
}

QList<TToolbarEntry> TfrmCustomise::RowEntries() const
{
    QList<TToolbarEntry> entries;
    for (int i = 0; i < scrollToolbar->count(); ++i)
        entries << EntryOf(scrollToolbar->item(i));
    return entries;
}

// Writes the whole row after each change. The definition is looked up by the label's caption, not
// by the list selection, so the buttons go to the toolbar they were read from.
void TfrmCustomise::WriteToolbarToReg()
{
    if (const int n = TToolbarDefinitions::Find(pantooltop->text()))
        TToolbarDefinitions::WriteEntries(n, RowEntries());
}

// Looks for the button on each toolbar, the shown one included, and offers to take it from there.
// True means that no copy was found or that each question was answered with Yes; one No forbids
// the adding.
bool TfrmCustomise::CheckForDuplicates(const QString &id)
{
    bool allowed = true;
    for (int n = 1; n <= TToolbarDefinitions::Total(); ++n) {
        QList<TToolbarEntry> entries = TToolbarDefinitions::Entries(n);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // Separators may occur any number of times. The others are compared by caption alone,
            // whatever their type.
            if (entries[i].Type == u"SEP"_s || entries[i].Caption != id)
                continue;
            const QString text = u"This button already exists on the "_s + TToolbarDefinitions::Caption(n)
                                 + u" Toolbar. Do you wish to move it?"_s;
            if (MessageDlg(text, mtConfirmation, mbYesNo) == mrYes) {
                entries.removeAt(i);
                TToolbarDefinitions::WriteEntries(n, entries);
                // When the button came from the shown toolbar, the row is rebuilt. Positions and
                // item pointers taken before the call are then no longer valid, which is why
                // AddEntry looks for its target again.
                if (TToolbarDefinitions::Caption(n) == pantooltop->text())
                    RefreshToolbar();
                // Removing has shifted the entries, so the scan of this toolbar ends here and goes
                // on with the next one.
                break;
            }
            allowed = false;
        }
    }
    return allowed;
}

// Inserts the entry in front of the button at the position, or at the end for a position outside
// the row. Returns false, with nothing inserted, when no toolbar is shown, when the target has the
// same identifier or when the user declines to move an existing button.
bool TfrmCustomise::AddEntry(const TToolbarEntry &entry, int position)
{
    if (pantooltop->text().isEmpty())
        return false;
    if (position < 0 || position >= scrollToolbar->count())
        position = -1;
    // The button dropped on: its identifier and which of the buttons with that identifier it is,
    // so that it can be found again after the check below has refreshed the row.
    QString targetId;
    int occurrence = 0;
    if (position >= 0) {
        targetId = scrollToolbar->item(position)->data(IdRole).toString();
        if (targetId == RowIdentifier(entry))
            return false;
        // Counts the equal identifiers to the left. In the row Bold, SEP, Copy, SEP, a drop on
        // position 3 is on the separator with occurrence 1.
        for (int i = 0; i < position; ++i)
            occurrence += scrollToolbar->item(i)->data(IdRole).toString() == targetId;
    }
    if (entry.Type != u"SEP"_s && !CheckForDuplicates(entry.Caption))
        return false;
    if (position >= 0) {
        position = -1;
        for (int i = 0, seen = 0; i < scrollToolbar->count(); ++i) {
            // The count advances only on matching identifiers. If Bold is dragged onto the second
            // separator of Bold, SEP, Copy, SEP and its old copy is removed, the row is SEP, Copy,
            // SEP; the second separator is found at 2 and Bold goes in front of it.
            if (scrollToolbar->item(i)->data(IdRole).toString() == targetId && seen++ == occurrence) {
                position = i;
                break;
            }
        }
    }
    if (position < 0)
        position = scrollToolbar->count();
    scrollToolbar->insertItem(position, RowItem(entry));
    WriteToolbarToReg();
    return true;
}

void TfrmCustomise::MoveEntry(int from, int to)
{
    if (from < 0 || from >= scrollToolbar->count() || from == to)
        return;
    // Moving the last button to the end would change nothing, so the definition is not rewritten.
    if (to < 0 && from == scrollToolbar->count() - 1)
        return;
    // Taking the item out shifts those to its right by one, which gives the rule below. In A B C
    // D, moving 0 to 2 leaves B C D and yields B C A D; moving 3 to 1 yields A D B C.
    QListWidgetItem *item = scrollToolbar->takeItem(from);
    // A button dropped on one to its right goes behind it; on one to its left, in front of it.
    const int at = to < 0 ? scrollToolbar->count() : to;
    scrollToolbar->insertItem(at, item);
    WriteToolbarToReg();
}

void TfrmCustomise::RemoveEntry(int index)
{
    if (index < 0 || index >= scrollToolbar->count())
        return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete scrollToolbar->takeItem(index);
    WriteToolbarToReg();
}

// Asks until a name is accepted or the user gives up, then creates the toolbar and selects it.
void TfrmCustomise::btnNewClick()
{
    QStringList listed;
    for (int i = 0; i < lstToolbars->count(); ++i)
        listed << lstToolbars->item(i)->text();
    for (;;) {
        const std::optional<QString> answer =
            TfrmChild::AskText(this, u"New Toolbar"_s, u"Please enter a Name for the new Toolbar :"_s);
        if (!answer)
            return;
        const QString name = *answer;
        if (const std::optional<QString> refusal = TToolbarDefinitions::RefuseName(name, listed)) {
            // For a name already in use the message is itself a question: Yes asks for another
            // name, No ends the whole action. The other refusals are only warnings, after which
            // the question is repeated.
            if (refusal->startsWith(u"A Toolbar"_s)) {
                if (MessageDlg(*refusal, mtConfirmation, mbYesNo) != mrYes)
                    return;
            } else {
                MessageDlg(*refusal, mtWarning, mbOK);
            }
            continue;
        }
        // An empty name passes RefuseName, so it is caught here and ends the action without a
        // message.
        if (name.trimmed().isEmpty())
            return;
        TToolbarDefinitions::Add(name, m_tabsShown);
        // Keeps the list silent while the item is checked and selected: Add has already stored the
        // toolbar as visible. As the selection signal is blocked too, RefreshToolbar is called
        // directly.
        const QSignalBlocker block(lstToolbars);
        auto *item = new QListWidgetItem(name, lstToolbars);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        btnDelete->setEnabled(true);
        lstToolbars->setCurrentRow(lstToolbars->count() - 1);
        RefreshToolbar();
        return;
    }
}

void TfrmCustomise::btnDeleteClick()
{
    QListWidgetItem *item = lstToolbars->currentItem();
    if (!item)
        return;
    // The definition goes first, while the item's text is still there to find it by. A name
    // without a definition gives 0, which Remove ignores.
    TToolbarDefinitions::Remove(TToolbarDefinitions::Find(item->text()));
    {
        const QSignalBlocker block(lstToolbars);
        delete item;
        // The last remaining toolbar becomes the selected one. In an empty list the row is -1, and
        // the refresh below then clears the picture.
        lstToolbars->setCurrentRow(lstToolbars->count() - 1);
    }
    btnDelete->setEnabled(lstToolbars->count() > 0);
    RefreshToolbar();
}

void TfrmCustomise::closeEvent(QCloseEvent *event)
{
    // The title bar's close button is neither OK nor Cancel: the edits stay in the definitions and
    // the toolbars show them when they are next built.
    m_keepEdits = true;
    // Qt's handler rejects the dialog, and so calls done(), from within this call; the flag
    // therefore has to be set before it and cleared after it.
    QDialog::closeEvent(event);
    m_keepEdits = false;
}

void TfrmCustomise::done(int result)
{
    // Any result other than Accepted puts the definitions back, unless closeEvent has asked to
    // keep them. An error while restoring is swallowed so that the dialog still closes.
    if (result != QDialog::Accepted && !m_keepEdits) {
        try {
            TToolbarDefinitions::Restore(m_opened);
        } catch (const std::exception &) {
        }
    }
    QDialog::done(result);
}

namespace kv::preferences {

// To be set before the dialog is built: the icons are fetched as the list items are created, and
// the Functions page is filled only once.
void SetToolbarGlyphs(TToolbarGlyphs glyphs) { Glyphs() = std::move(glyphs); }

// Returns the hook that was set before, so that a caller can put it back afterwards.
TCustomiseHook SetCustomiseHook(TCustomiseHook hook)
{
    TCustomiseHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

// Returns true only when the dialog ended as accepted. After the title bar's close button the
// result is false although the edits remain stored.
bool ShowCustomiseToolbars(const QList<QPair<QString, bool>> &listed, bool tabsShown, QWidget *parent)
{
    QStringList tags;
    // The tag names only fill one page, so an error here, or no element manager at all, leaves
    // that page short or empty and the dialog opens all the same.
    try {
        if (IElementSyntaxManager *elements = LanguageHost().GetRuzodirUvarodEzi())
            for (const TElementInfo *element : elements->Elements())
                tags << element->Name;
    } catch (const std::exception &) {
    }
    TOwnedWindow<TfrmCustomise> dialog(listed, tags, tabsShown, parent);
    if (!Hook())
        return dialog->exec() == QDialog::Accepted;
    // A test's answer closes the dialog as the button would.
    const int result = Hook()(dialog.get());
    // Goes through done() so that a result other than Accepted restores the definitions, just as
    // Cancel does.
    dialog->done(result);
    return result == QDialog::Accepted;
}

} // namespace kv::preferences
