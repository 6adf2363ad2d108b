/*
 * Shared building blocks for the preference pages: small buttons and rows for their layouts, help
 * contexts and accessible names for their controls, and a way to capture what a save routine
 * writes as bytes. Help contexts come from one fixed table keyed by the object names of page and
 * control, which serves both the lookup of a single number and the pass over a whole page. That
 * pass and the one that names lists work on finished pages, so controls must be created, named and
 * linked to their labels first.
 */
#include "ui/preferences/pagekit.h"

#include "platform/programfolder.h"
#include "ui/common/glyphs.h"

#include <QAbstractItemView>
#include <QFile>
#include <QIcon>
#include <QTemporaryFile>

using namespace Qt::Literals::StringLiterals;

namespace kv::preferences {

// Runs save against a temporary path and returns the file's contents. A null array means failure:
// no folder, no temporary file, an exception from save, or a result that cannot be opened. An
// empty but non-null array means the file was there with nothing in it, which is also the result
// when save returns without writing. Callers must therefore test isNull(), not isEmpty(), to
// detect failure.
QByteArray SavedBytes(const std::function<void(const QString &path)> &save)
{
    const QString folder = kv::privateTempFolder();
    if (folder.isEmpty())
        return {};
    // The folder is joined without a separator, so it has to end in one. Qt replaces the X's with
    // characters that make the name unique.
    QTemporaryFile file(folder + u"saved-XXXXXX"_s);
    if (!file.open())
        return {};
    // The real name exists only once the file has been opened.
    const QString path = file.fileName();
    // Closing releases the handle but leaves the file on disk, so save can open the path itself.
    file.close();
    QByteArray bytes;
    try {
        save(path);
        // Reading through a fresh handle picks up whatever now lies at the path, even if save
        // replaced the file instead of rewriting it.
        QFile written(path);
        if (written.open(QIODevice::ReadOnly)) {
            bytes = written.readAll();
            if (bytes.isNull())
                bytes = QByteArray(""); // an empty file is a state too
        }
    } catch (...) {
        // Drops anything already read, so an exception at any point gives the null result.
        bytes = QByteArray();
    }
    // Reached after a failed save too, because the catch block swallows the exception.
    QFile::remove(path);
    return bytes;
}

QToolButton *MakeOpenButton(QWidget *parent, const QString &name)
{
    auto *button = Named(new QToolButton(parent), name);
    // The second theme icon is the fallback for the first; if the theme has neither, the icon
    // stays null and the button shows dots instead.
    button->setIcon(QIcon::fromTheme(u"document-open"_s, QIcon::fromTheme(u"folder-open"_s)));
    if (button->icon().isNull())
        button->setText(u"..."_s);
    button->setToolTip(u"Browse"_s);
    return button;
}

// The picture argument has two uses: a name starting with "format-" is drawn as a glyph, and any
// other string becomes the button's text.
QToolButton *EffectButton(QWidget *parent, const QString &name, const QString &picture, const QString &hint)
{
    auto *button = Named(new QToolButton(parent), name);
    button->setCheckable(true);
    if (picture.startsWith(u"format-"_s))
        button->setIcon(kv::ui::StripGlyph(picture, button));
    else
        button->setText(picture);
    button->setToolTip(hint);
    // A button with only a glyph has no text for a screen reader, so the hint serves as its name
    // too.
    button->setAccessibleName(hint);
    button->setFixedSize(25, 25);
    return button;
}

namespace {
// Plain character pointers let the whole table be constexpr; they are compared as Latin-1 with the
// object names.
struct THelpContext {
    const char *Page;
    const char *Control;
    int Context;
};
// The help contexts of the preference pages' controls, by page and control.
constexpr THelpContext kHelpContexts[] = {
    {"frmPrefGeneral", "chkMultiVex", 413},
    {"frmPrefGeneral", "chkNewDoc", 414},
    {"frmPrefGeneral", "chkRestoreSession", 415},
    {"frmPrefGeneral", "chkAutoSave", 416},
    {"frmPrefGeneral", "txtSaveRate", 417},
    {"frmPrefGeneral", "txtUndoLevel", 418},
    {"frmPrefGeneral", "chkBrowserRefresh", 420},
    {"frmPrefGeneral", "chkBackup", 419},
    {"frmPrefGeneral", "chkCurrDir", 421},
    {"frmPrefGeneral", "chkDialog", 422},
    {"frmPrefGeneral", "chkAccessibility", 423},
    {"frmPrefFileFilter", "lbFilters", 400},
    {"frmPrefFileFilter", "butAddFilter", 401},
    {"frmPrefFileFilter", "butRemoveFilter", 402},
    {"frmPrefFileFilter", "txtFilterDesc", 403},
    {"frmPrefFileFilter", "lbFilterExt", 404},
    {"frmPrefEnvironment", "chkSoundEffects", 393},
    {"frmPrefEnvironment", "chkCursor", 394},
    {"frmPrefEnvironment", "chkBackgroundColor", 395},
    {"frmPrefEnvironment", "colorBackground", 396},
    {"frmPrefEnvironment", "chkBackgroundImage", 397},
    {"frmPrefEnvironment", "editBackgroundImage", 398},
    {"frmPrefEditing", "chkDragEdit", 382},
    {"frmPrefEditing", "chkPContainer", 383},
    {"frmPrefEditing", "chkFields", 384},
    {"frmPrefEditing", "chkIndent", 390},
    {"frmPrefEditing", "chkWordWrap", 386},
    {"frmPrefEditing", "spinTabSize", 387},
    {"frmPrefEditing", "spinRightM", 388},
    {"frmPrefEditing", "chkRightM", 389},
    {"frmPrefEditing", "chkDimWhiteSpace", 385},
    {"frmPrefEditing", "chkGutter", 391},
    {"frmPrefEditing", "chkLineGutter", 392},
    {"frmPrefHTML", "chkHighLight", 424},
    {"frmPrefHTML", "chkTagColour", 425},
    {"frmPrefHTML", "chkDocumentTips", 427},
    {"frmPrefHTML", "chkImageTips", 428},
    {"frmPrefHTML", "chkColorTips", 429},
    {"frmPrefHTML", "chkEM", 430},
    {"frmPrefHTML", "chkStrong", 440},
    {"frmPrefFileTypes", "txtDocExt", 407},
    {"frmPrefFileTypes", "txtBackExt", 408},
    {"frmPrefFileTypes", "lstExtensions", 409},
    {"frmPrefFileTypes", "butAddExt", 410},
    {"frmPrefFileTypes", "butRemoveExt", 411},
    {"frmPrefFileTypes", "cmbFileTypes", 412},
    {"frmPrefCodeCompletion", "chkCloseTag", 366},
    {"frmPrefCodeCompletion", "chkCodeCompletion", 361},
    {"frmPrefCodeCompletion", "radPassiveCode", 362},
    {"frmPrefCodeCompletion", "radTagCode", 363},
    {"frmPrefCodeCompletion", "radActiveCode", 364},
    {"frmPrefCodeCompletion", "trackCode", 365},
    {"frmPrefPEXOR", "chkLowMem", 438},
    {"frmPrefPEXOR", "cmbIE", 439},
    {"frmPrefPEXOR", "chkPexor", 440},
    {"frmPrefPEXOR", "chkPexorRuler", 441},
    {"frmPrefPEXOR", "chkInsert", 442},
    {"frmPrefPEXOR", "chkPexorSave", 443},
    {"frmPrefPEXOR", "chkPexorRefresh", 444},
    {"frmPrefPEXOR", "numPexorRefresh", 445},
    {"frmPrefPEXOR", "chkSize", 446},
    {"frmPrefPEXOR", "spinSize", 447},
    {"frmPrefDirectories", "txtDocuments", 368},
    {"frmPrefDirectories", "txtTemplates", 369},
    {"frmPrefDirectories", "txtGraphics", 370},
    {"frmPrefDirectories", "txtPublished", 371},
    {"frmPrefDirectories", "txtBackupDir", 372},
    {"frmPrefBrowsers", "lvBrowsers", 357},
    {"frmPrefBrowsers", "butAdd", 358},
    {"frmPrefBrowsers", "butEdit", 359},
    {"frmPrefBrowsers", "butDelete", 360},
    {"frmPrefPublishing", "chkPubDir", 432},
    {"frmPrefPublishing", "chkReplaceSlash", 433},
    {"frmPrefPublishing", "chkConvertExt", 434},
    {"frmPrefPublishing", "chkRemoveCR", 435},
    {"frmPrefPublishing", "radTagCase", 436},
    {"frmPrefPublishing", "radFileFormat", 437},
    {"frmPrefAutoReplace", "txtReplace", 352},
    {"frmPrefAutoReplace", "txtWith", 353},
    {"frmPrefAutoReplace", "stgPublish", 354},
    {"frmPrefAutoReplace", "butPubAdd", 355},
    {"frmPrefAutoReplace", "butPubDel", 356},
};
} // namespace

// Linear search in which both names must match exactly, case included. For example,
// "frmPrefGeneral" with "txtSaveRate" gives 417, while an unlisted pair gives 0.
int HelpContextOfControl(const QString &page, const QString &name)
{
    for (const THelpContext &entry : kHelpContexts)
        if (page == QLatin1StringView(entry.Page) && name == QLatin1StringView(entry.Control))
            return entry.Context;
    return 0;
}

// Entries whose control is not found on the page are skipped silently, so renaming a control
// without changing the table loses its help context.
void ApplyHelpContexts(QWidget *page)
{
    for (const THelpContext &entry : kHelpContexts)
        if (page->objectName() == QLatin1StringView(entry.Page))
            if (QWidget *control = page->findChild<QWidget *>(QString::fromLatin1(entry.Control)))
                SetHelpContext(control, entry.Context);
}

// Gives item views the text of the label whose buddy they are, without mnemonic and colon:
// "&Extensions:" becomes "Extensions". A name already set is kept, so with two labels for one view
// the first one found wins. Buddies that are not item views, such as line edits, are left alone.
void NameListsByTheirLabels(QWidget *page)
{
    for (const QLabel *label : page->findChildren<QLabel *>()) {
        auto *view = qobject_cast<QAbstractItemView *>(label->buddy());
        if (view && view->accessibleName().isEmpty())
            view->setAccessibleName(label->text().remove(u'&').remove(u':').trimmed());
    }
}

// The row belongs to the given layout and is returned for further changes. With stretch, the spare
// width collects after the widgets, and anything the caller adds later lands beyond that gap.
QHBoxLayout *Row(QBoxLayout *layout, const QList<QWidget *> &widgets, bool stretch)
{
    auto *row = new QHBoxLayout;
    for (QWidget *w : widgets)
        row->addWidget(w);
    if (stretch)
        row->addStretch(1);
    layout->addLayout(row);
    return row;
}

} // namespace kv::preferences
