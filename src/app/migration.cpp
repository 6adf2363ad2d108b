/*
 * Chooses at start-up between keeping the present settings, copying those of an older key, and
 * marking a first installation. A copy lists all old keys, writes their values under the new path,
 * then reworks the stored toolbars and appends new ones. All functions share one registry object
 * with a single open key, so a helper that opens a path changes the key the next read or write
 * applies to; this is why keys are reopened so often. Toolbars are numbered from 1 and their
 * buttons from 0.
 */
#include "app/migration.h"

#include "core/korvexreg.h"

#include <QList>
#include <QMap>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

using Values = QMap<QString, kv::RegValue>;

// The leading backslash makes the path absolute, so it does not depend on the key that is open. An
// empty sub gives the product key itself.
QString productPath(const QString &sub)
{
    return u"\\"_s + ProductKeyPath() + (sub.isEmpty() ? QString() : u"\\"_s + sub);
}

// A key that can not be opened gives an empty map, and values that can not be read are left out.
// The registry object is left on this path, so callers must reopen their own key.
Values readValues(TKorvexReg &reg, const QString &path)
{
    Values values;
    if (!reg.OpenKey(path, false))
        return values;
    QStringList names;
    reg.GetValueNames(names);
    for (const QString &name : names) {
        if (auto value = reg.ReadValue(name))
            values.insert(name, *value);
    }
    return values;
}

// The key is opened for creation even when there are no values, so empty keys are copied too.
// Values already there under other names stay.
void writeValues(TKorvexReg &reg, const QString &path, const Values &values)
{
    if (!reg.OpenKey(path, true))
        return;
    for (auto it = values.begin(); it != values.end(); ++it)
        reg.WriteValue(it.key(), it.value());
}

// A number stored either as a number or as its decimal text; `def` when neither.
qint32 readNumber(TKorvexReg &reg, const QString &name, qint32 def)
{
    const auto value = reg.ReadValue(name);
    if (!value)
        return def;
    if (value->kind == kv::RegKind::Integer)
        return qint32(value->number);
    bool ok = false;
    // Text such as " 12 " gives 12; "abc", empty text and values of other kinds give the default.
    const qint32 n = value->isText() ? value->text.trimmed().toInt(&ok) : 0;
    return ok ? n : def;
}

// Writes the number in the kind the value already has (text when it is new or text).
void writeNumber(TKorvexReg &reg, const QString &name, qint32 n)
{
    const auto value = reg.ReadValue(name);
    if (value && value->kind == kv::RegKind::Integer)
        reg.WriteInteger(name, n);
    else
        reg.WriteString(name, QString::number(n));
}

// Lists a key before its subkeys, by absolute path. A key that can not be opened is still listed,
// but without anything below it.
void collectKeys(TKorvexReg &reg, const QString &path, QStringList &out)
{
    out << path;
    if (!reg.OpenKey(path, false))
        return;
    // All the names are fetched before the first recursive call, because that call opens another
    // key.
    QStringList names;
    reg.GetKeyNames(names);
    for (const QString &name : names)
        collectKeys(reg, path + u"\\"_s + name, out);
}

// An empty string stands for a missing entry, a missing caption and a caption that is not text, so
// none of these match a button name.
QString buttonCaption(const std::optional<Values> &entry)
{
    if (!entry)
        return {};
    const auto it = entry->constFind(u"Caption"_s);
    return it != entry->constEnd() && it->isText() ? it->text : QString();
}

bool isSeparator(const std::optional<Values> &entry)
{
    if (!entry)
        return false;
    // Walks the map instead of looking the name up, since map keys are case-sensitive and the
    // value name may be stored in another case. The value itself must be exactly "SEP".
    for (auto it = entry->begin(); it != entry->end(); ++it) {
        if (it.key().compare(u"Type"_s, Qt::CaseInsensitive) == 0)
            return it->isText() && it->text == u"SEP"_s;
    }
    return false;
}

} // namespace

void MigrateSyntaxFileSettings(TKorvexReg &reg, TStartupFlags &flags)
{
    try {
        // The order of the tests sets the priority: current settings first, then Korvex5, then the
        // version-less key. The two copying branches leave the flags as the caller set them.
        if (reg.KeyExists(productPath(u"SyntaxFiles"_s))) {
            flags.FirstInstall = false;
        } else if (reg.KeyExists(u"\\Software\\Tolvane\\Korvex5\\SyntaxFiles"_s)) {
            CopyOlderVersionSettings(reg, u"\\Software\\Tolvane\\Korvex5"_s, u"\\Korvex5"_s);
        } else if (reg.KeyExists(u"\\Software\\Tolvane\\Korvex\\SyntaxFiles"_s)) {
            CopyOlderVersionSettings(reg, u"\\Software\\Tolvane\\Korvex"_s, u"\\Korvex"_s);
        } else {
            flags.FirstInstall = true;
            flags.InstallerFirstRun = true;
            // Making this key is what lets the next start take the first branch instead of
            // counting as a first installation again.
            if (reg.OpenKey(productPath(u"SyntaxFiles"_s), true))
                reg.WriteString(u"syntax.bin"_s, QString());
        }
    } catch (const std::exception &e) {
        qWarning("Settings migration: %s", e.what());
    }
    // Stands after the catch so that the key is closed on failure as well.
    reg.CloseKey();
}

void CopyOlderVersionSettings(TKorvexReg &reg, const QString &oldRoot, const QString &replaced)
{
    try {
        QStringList keys;
        // The whole list is gathered before anything is written, so keys made by the copy can not
        // enter the walk.
        collectKeys(reg, oldRoot, keys);
        for (const QString &key : keys) {
            QString target = key;
            // For example, "\Software\Tolvane\Korvex5\Config" becomes
            // "\Software\Tolvane\Korvex6\Config".
            target.replace(replaced, u"\\Korvex6"_s, Qt::CaseInsensitive);
            writeValues(reg, target, readValues(reg, key));
        }
    } catch (const std::exception &e) {
        qWarning("Copying older settings: %s", e.what());
    }
    // This must come before the new toolbars are added: it removes buttons captioned Table, Frame
    // and Form, which the new toolbars contain. Each step has its own try, so a failed copy does
    // not stop the later ones.
    try {
        UpgradeToolbarButtons(reg);
    } catch (const std::exception &e) {
        qWarning("Upgrading toolbars: %s", e.what());
    }
    try {
        AddNewDefaultToolbars(reg);
    } catch (const std::exception &e) {
        qWarning("Adding toolbars: %s", e.what());
    }
    reg.CloseKey();
}

// Reads each toolbar's buttons into a list, edits the list, then rewrites the numbered keys. The
// insertions do not check for buttons already present, so a second run would add them again.
void UpgradeToolbarButtons(TKorvexReg &reg)
{
    const QString toolbars = productPath(u"Config\\Toolbars"_s);
    if (!reg.OpenKey(toolbars, false))
        return;
    const qint32 total = readNumber(reg, u"TotalToolbars"_s, 0);
    for (qint32 n = 1; n <= total; ++n) {
        const QString bar = toolbars + u"\\Toolbar"_s + QString::number(n);
        if (!reg.OpenKey(bar, false))
            continue;
        // The default of -1 tells a toolbar without a button count, which is skipped, from one
        // with a count of 0.
        const qint32 count = readNumber(reg, u"TotalButtons"_s, -1);
        if (count < 0)
            continue;
        QList<std::optional<Values>> entries;
        for (qint32 m = 0; m < count; ++m) {
            const QString key = bar + u"\\Button"_s + QString::number(m);
            // A missing button key keeps its place as an empty entry, so the numbers of the
            // buttons after it still match.
            entries << (reg.KeyExists(key) ? std::optional<Values>(readValues(reg, key)) : std::nullopt);
        }
        // Inserts copies of entry m after it, each with the given caption ("" for a separator).
        auto insertAfter = [&entries](qsizetype m, std::initializer_list<const char16_t *> captions) {
            qsizetype at = m;
            for (const char16_t *caption : captions) {
                // Each copy is made from the entry just before it, so the values not set here
                // carry over. A separator made after "Open" therefore still has the caption
                // "Open".
                Values copy = entries[at].value_or(Values());
                const QString text = QString::fromUtf16(caption);
                if (text.isEmpty()) {
                    copy.insert(u"Type"_s, kv::RegValue::fromString(u"SEP"_s));
                } else {
                    copy.insert(u"Caption"_s, kv::RegValue::fromString(text));
                    copy.insert(u"Type"_s, kv::RegValue::fromString(u"Defined"_s));
                }
                entries.insert(at + 1, copy);
                ++at;
            }
            // The index after the last inserted entry. The loop must go on from here, because a
            // separator that inherited the caption "Open" would otherwise match again and insert
            // without end.
            return at + 1;
        };
        qsizetype m = 0;
        // Example: New, Open, Table, separator, Save. New gains one entry, so m is 2; Open gains
        // three, so m is 6; Table and its separator go, and Save ends the list at 7 entries.
        while (m < entries.size()) {
            if (!entries[m]) {
                ++m;
                continue;
            }
            const QString caption = buttonCaption(entries[m]);
            if (caption == u"New"_s) {
                m = insertAfter(m, {u"NewDown"});
            } else if (caption == u"Open"_s) {
                m = insertAfter(m, {u"", u"ImportText", u""});
            } else if (caption == u"SaveAs"_s) {
                m = insertAfter(m, {u"SaveAll"});
            } else if (caption == u"Thes"_s) {
                m = insertAfter(m, {u"", u"Accessibility"});
            } else if (caption == u"CloseWebsite"_s) {
                m = insertAfter(m, {u"", u"CloseAll", u"Close"});
            } else if (caption == u"Form"_s || caption == u"Frame"_s) {
                // m stays where it is, because the following entry has moved into this place and
                // has yet to be looked at.
                entries.removeAt(m);
            } else if (caption == u"Table"_s) {
                entries.removeAt(m);
                if (m < entries.size() && isSeparator(entries[m]))
                    entries.removeAt(m);
            } else {
                ++m;
            }
        }
        // Write the buttons back in their new places.
        const qsizetype keep = std::max<qsizetype>(count, entries.size());
        // Covers the old and the new count, so a toolbar that shrank from 5 buttons to 4 does not
        // keep a stale Button4.
        for (qsizetype i = 0; i < keep; ++i)
            reg.DeleteKey(bar + u"\\Button"_s + QString::number(i));
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i])
                writeValues(reg, bar + u"\\Button"_s + QString::number(i), *entries[i]);
        }
        // Deleting and writing buttons opened other keys, so the toolbar is opened again. The
        // count includes empty entries, as it marks the end of the numbering.
        if (reg.OpenKey(bar, false))
            writeNumber(reg, u"TotalButtons"_s, qint32(entries.size()));
    }
}

void AddNewDefaultToolbars(TKorvexReg &reg)
{
    struct Bar {
        const char16_t *caption, *dockedTo, *dockPos, *dockRow, *floatBottom, *floatLeft, *floatRight;
        std::initializer_list<const char16_t *> buttons;
    };
    static const Bar bars[] = {
        {u"Table Toolbar", u"dockToolbar", u"0", u"0", u"90", u"541", u"621",
         {u"Table", u"QTable", u"TableTag", u"TableRow", u"TableDataCell"}},
        {u"Frame Toolbar", u"dockToolbar", u"0", u"0", u"90", u"541", u"621",
         {u"Frame", u"FrameSetTag", u"FrameTag", u"NoFrames"}},
        {u"Form Toolbar", u"dockToolbar", u"0", u"0", u"90", u"541", u"621",
         {u"Form", u"CheckBox", u"TextBox", u"Hidden", u"Password", u"Radio", u"Reset", u"Submit", u"TextArea",
          u"FormList", u"FormImage"}},
        {u"View", u"d97Top", u"80", u"1", u"200", u"0", u"500", {u"Resources", u"RPanelsDown", u"Pexor", u"PexorRuler"}},
    };
    const QString toolbars = productPath(u"Config\\Toolbars"_s);
    if (!reg.OpenKey(toolbars, true))
        return;
    // A negative stored total counts as 0. With 5 toolbars stored, the new ones become Toolbar6 to
    // Toolbar9 and the total ends at 9.
    qint32 total = std::max(0, readNumber(reg, u"TotalToolbars"_s, 0));
    for (const Bar &bar : bars) {
        ++total;
        // The previous round left a button key open, and the total belongs to the parent of all
        // toolbars.
        reg.OpenKey(toolbars, false);
        writeNumber(reg, u"TotalToolbars"_s, total);
        const QString key = toolbars + u"\\Toolbar"_s + QString::number(total);
        reg.OpenKey(key, true);
        const QList<std::pair<const char16_t *, const char16_t *>> values = {
            {u"Caption", bar.caption},        {u"DockedTo", bar.dockedTo},   {u"DockPos", bar.dockPos},
            {u"DockRow", bar.dockRow},        {u"FloatBottom", bar.floatBottom}, {u"FloatLeft", bar.floatLeft},
            {u"FloatRight", bar.floatRight}, {u"FloatRightX", u"0"},        {u"FloatTop", bar.caption == std::u16string_view(u"View") ? u"0" : u"198"},
            {u"Visible", u"1"},
            {u"TotalButtons", nullptr},
        };
        // The null value of TotalButtons stands for the length of the bar's button list, so the
        // View bar gets "4". Everything is written as text.
        for (const auto &[name, value] : values) {
            reg.WriteString(QString::fromUtf16(name),
                            value ? QString::fromUtf16(value) : QString::number(bar.buttons.size()));
        }
        int m = 0;
        for (const char16_t *button : bar.buttons) {
            reg.OpenKey(key + u"\\Button"_s + QString::number(m++), true);
            reg.WriteString(u"Caption"_s, QString::fromUtf16(button));
            reg.WriteString(u"Type"_s, u"Defined"_s);
        }
    }
    reg.OpenKey(toolbars, false);
    const qint32 tabs = readNumber(reg, u"TabToolbarCount"_s, 0);
    // A missing, zero or negative count stays as it is, while 4 becomes 7. The position below is
    // written in either case.
    if (tabs > 0)
        writeNumber(reg, u"TabToolbarCount"_s, tabs + 3);
    writeNumber(reg, u"TabToolbarPosition"_s, 388);
}
