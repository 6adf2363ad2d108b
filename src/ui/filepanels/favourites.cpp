/*
 * Turns a Netscape bookmarks page into a tree of folders and small .lnk text files under the store
 * root, and shows that tree in a panel whose entries go into the open document as links.
 * ImportBookmarkText cuts the page up with splitTags and writes a title and an address per
 * bookmark; ReadBookmarkFile reads the two back for AddressOf and LinkOf. Double click, insert
 * button and dragging build their text through LinkOf. Import and panel share the store on disk,
 * so a reload clears it, imports again and points the list at its root.
 */
#include "ui/filepanels/favourites.h"

#include "core/fileutils.h"
#include "core/options.h"
#include "core/wholefile.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/common/ownedwindow.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/shell/shelllist.h"
#include "ui/common/buttonhint.h"

#include <QAbstractItemView>
#include <QShortcut>
#include <QBoxLayout>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
const QString kMarkerText = u"Netscape Shortcuts"_s;
constexpr int kMaxDepth = 64; // folders nested deeper go into the deepest one allowed

// Replaces the whole file and reports true only when every byte was taken. The link test has to
// come before open, because Truncate would already have emptied the link's target.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Never through a link that was left in the store.
    if (QFileInfo(path).isSymLink())
        return false;
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The pieces of the text: tags (a "<!" runs to the next "-->") and the non-blank text between them.
QStringList splitTags(const QString &text)
{
    // "<H3>News</H3>" gives "<H3>", "News" and "</H3>". Both branches move i forward by at least
    // one character, so the loop ends on malformed text too; a tag that is never closed takes the
    // rest of the text.
    QStringList pieces;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text[i] == u'<') {
            qsizetype end;
            if (text.mid(i, 2) == u"<!"_s) {
                end = text.indexOf(u"-->"_s, i);
                end = end < 0 ? n : end + 3;
                // A declaration ("<!DOCTYPE ...>") without a comment end stops at its ">".
                if (!text.mid(i, 4).startsWith(u"<!--"_s)) {
                    // For "<!DOCTYPE x><DL>" without any "-->", end is first 16, the text's
                    // length; the ">" at 11 brings it back to 12, so "<DL>" is still found.
                    const qsizetype gt = text.indexOf(u'>', i);
                    if (gt >= 0 && gt < end)
                        end = gt + 1;
                }
            } else {
                end = text.indexOf(u'>', i);
                end = end < 0 ? n : end + 1;
            }
            pieces << text.mid(i, end - i);
            i = end;
        } else {
            qsizetype end = text.indexOf(u'<', i);
            if (end < 0)
                end = n;
            const QString piece = text.mid(i, end - i);
            // Blank runs between tags are dropped because the importer takes the next text piece
            // as the awaited folder name or title. Text that is kept keeps its outer spaces.
            if (!piece.trimmed().isEmpty())
                pieces << piece;
            i = end;
        }
    }
    return pieces;
}

QString hrefOf(const QString &tag)
{
    // Three alternatives for the value: double-quoted, single-quoted, or bare up to a space or
    // ">". The leading \s keeps a longer attribute name that merely ends in HREF from matching.
    static const QRegularExpression href(u"\\sHREF\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]*))"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = href.match(tag);
    if (!m.hasMatch())
        return {};
    // Only one of the three groups takes part in a match, and the others have a start of -1.
    // Testing the start instead of the text lets HREF="" count as found, with an empty address.
    for (int i = 1; i <= 3; ++i)
        if (m.capturedStart(i) >= 0)
            return m.captured(i);
    return {};
}
} // namespace

QString ShortcutStoreRoot()
{
    // No slash is added, so the store lies inside the program folder only if ProgramFolder() ends
    // with one. The result has no closing slash either; users of it add their own.
    return ProgramFolder() + u"Netscape Shortcuts"_s;
}


QString StoreNamePart(const QString &text)
{
    // Makes one path part out of free text, so that a title can't add levels or climb: "a/b"
    // becomes "a_b", ".." becomes "_.." and an empty name becomes "_".
    QString name = text;
    name.replace(u'/', u'_');
    name.replace(QChar(0), u'_');
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        name.prepend(u'_');
    return name;
}

// Walks the pieces once, with state telling what the next text means. In <DL><H3>News</H3><DL><A
// HREF="x">Daily</A></DL></DL>, "News" becomes a folder, "Daily" becomes News/Daily.lnk holding
// "Daily" and "x", and the first </DL> leads back to root. Returns the number of successful
// writes.
int ImportBookmarkText(const QString &html, const QString &root)
{
    QDir().mkpath(root);
    writeText(root + u"/Files.id"_s, kMarkerText.toUtf8());
    // The folder path as parts below root: "</DL>" drops the last part, never more.
    QStringList folder;
    bool insideList = false;
    int state = 3; // 0 a folder name expected, 2 a bookmark title expected, 3 nothing
    QString address;
    int written = 0;
    QString joined = html;
    // Line breaks go before splitting, so a title can't contain the CR LF that separates it from
    // the address in the stored file.
    joined.remove(u'\r');
    joined.remove(u'\n');
    for (const QString &piece : splitTags(joined)) {
        if (piece.contains(u"<!--"_s))
            continue;
        const QString upper = piece.toUpper();
        // The fourth character is checked so that only a real DL tag starts the list, with or
        // without attributes. Everything before it, such as the page title and main heading, is
        // skipped.
        if (upper.startsWith(u"<DL"_s) && (upper.size() == 3 || upper[3] == u'>' || upper[3].isSpace()))
            insideList = true;
        if (!insideList)
            continue;
        if (upper.startsWith(u"</DL"_s)) {
            if (!folder.isEmpty())
                folder.removeLast();
        } else if (upper.startsWith(u"<H3"_s)) {
            state = 0;
        } else if (upper.startsWith(u"</H3>"_s)) {
            state = 3;
        } else if (upper.startsWith(u"<A "_s)) {
            state = 2;
            address = hrefOf(piece);
        } else if (!piece.contains(u'<')) {
            // The title goes through StoreNamePart for the file name only; the first line inside
            // keeps it unchanged, so "A/B" is stored in "A_B.lnk" but still reads "A/B". Two equal
            // titles in one folder share a file: the later one replaces the earlier, and both are
            // counted.
            const QString base = root + u'/' + folder.join(u'/');
            if (state == 0) {
                if (folder.size() < kMaxDepth) {
                    folder << StoreNamePart(piece);
                    QDir().mkpath(root + u'/' + folder.join(u'/'));
                }
                state = 3;
            } else if (state == 2) {
                // A name the file system refuses (too long) leaves that bookmark out.
                if (writeText(base + u'/' + StoreNamePart(piece + u".lnk"_s), (piece + u"\r\n"_s + address).toUtf8()))
                    ++written;
                state = 3;
            }
        }
    }
    return written;
}

QString FindNetscapeBookmarkFile()
{
    // The remembered path wins while it still names a file. Otherwise the user is asked, and an
    // empty result means that they declined or chose nothing usable.
    QString path = KorvexOptions ? KorvexOptions->NetscapeBookmark() : QString();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return path;
    if (MessageDlg(u"Your Netscape Bookmarks file could not be found. Do you want to try to find this file yourself?"_s,
                   mtError, mbYesNo) != mrYes)
        return {};
    path = kv::AskOpenFileName(nullptr, {QString(), QFileInfo(path).absolutePath(), u"HTML Files (*.htm, *.html)|*.html;*.htm;"_s,
                                         u"bookmark.htm"_s, QString()});
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    // Remembered so that the next import finds the file without asking.
    if (KorvexOptions)
        KorvexOptions->SetNetscapeBookmark(path);
    return path;
}

// Empties the folder but leaves the folder itself; the recursive call's folder is removed by its
// caller. Only the marker and entries ending in ".lnk", in that exact case, are deleted as files.
void ClearShortcutFolder(const QString &folder)
{
    QDir dir(folder);
    dir.remove(u"Files.id"_s);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.isSymLink()) {
            // A link is removed itself; what it points to is never touched.
            if (entry.fileName().endsWith(u".lnk"_s) || entry.isDir())
                QFile::remove(entry.filePath());
        } else if (entry.isDir()) {
            ClearShortcutFolder(entry.filePath());
            // rmdir removes only empty folders, so a subfolder that still holds some other file
            // stays along with it.
            dir.rmdir(entry.fileName());
        } else if (entry.fileName().endsWith(u".lnk"_s)) {
            QFile::remove(entry.filePath());
        }
    }
}

void ImportNetscapeBookmarks()
{
    // Folder and marker are made before the search, so the store exists even when no bookmarks
    // file is found.
    const QString root = ShortcutStoreRoot();
    QDir().mkpath(root);
    writeText(root + u"/Files.id"_s, kMarkerText.toUtf8());
    const QString file = FindNetscapeBookmarkFile();
    QString text;
    if (file.isEmpty() || !kv::ReadWholeFileUtf8(file, text))
        return;
    ImportBookmarkText(text, root);
}

bool ReadBookmarkFile(const QString &file, QString &title, QString &address)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // At most 64 KB are read. For "Daily\r\nx", first is 5 and there is no second break, so the
    // address is everything from 7 on: "x". Without any CR LF the file is refused and title and
    // address stay as they were.
    const QString text = QString::fromUtf8(f.read(64 * 1024));
    const qsizetype first = text.indexOf(u"\r\n"_s);
    if (first < 0)
        return false;
    title = text.left(first);
    const qsizetype second = text.indexOf(u"\r\n"_s, first + 2);
    address = second < 0 ? text.mid(first + 2) : text.mid(first + 2, second - first - 2);
    return true;
}

QString BuildBookmarkLink(const QString &address, const QString &label, bool documentOpen, const QString &documentFile)
{
    // Only the tag text passes through ApplyTagCase, since a changed case in the address could
    // break it. With no document open there is nothing to be relative to, and the address is used
    // as stored.
    QString link = TKorvexOptions::ApplyTagCase(u"<A HREF=\""_s);
    link += documentOpen ? PathToFileURL(MakeRelativePath(documentFile, address)) : address;
    link += u"\">"_s + TextBeforeFirstDot(label).trimmed() + TKorvexOptions::ApplyTagCase(u"</A>"_s);
    return link;
}

// --- the panel -------------------------------------------------------------------------------------------

TFavouritesPanel::TFavouritesPanel(const TDocumentAccess &document, QWidget *parent)
    : QWidget(parent), m_document(document)
{
    setObjectName(u"pnlFaves"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto makeList = [this](const char *name, const QString &folder, const QString &filter) {
        auto *list = new TPTShellList(this);
        list->setObjectName(QString::fromLatin1(name));
        list->SetFileFilter(filter);
        list->SetViewStyle(TPTShellList::vsReport);
        QDir().mkpath(folder);
        list->SetFolder(folder);
        list->OnDblClickOpen = [this](const QString &) {
            InsertSelected();
            return true;
        };
        // Connected after SetFolder on purpose: updateUpButtons needs ptlstNSFaves and btnNSUp,
        // which are both set only after makeList has returned.
        connect(list, &TPTShellList::FolderChanged, this, [this] { updateUpButtons(); });
        // An entry dragged into the editor is its link.
        list->Model()->OnDragData = [this](const QStringList &paths, QMimeData *data) {
            const QString link = paths.size() == 1 ? LinkOf(paths.constFirst()) : QString();
            if (link.isEmpty())
                return;
            // With the file's URL left in, a drop target could take the .lnk file instead of the
            // link text. Folders and multiple selections give no link and keep their usual drag
            // data.
            data->removeFormat(u"text/uri-list"_s);
            data->setText(link);
        };
        return list;
    };
    ptlstNSFaves = makeList("ptlstNSFaves", ShortcutStoreRoot(), u"*.lnk"_s);
    layout->addWidget(ptlstNSFaves, 1);
    auto *bar = new QFrame(this);
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setFixedHeight(23);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(3, 1, 3, 1);
    barLayout->setSpacing(1);
    auto button = [bar](const char *name, const QString &hint, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        kv::ui::SetButtonHint(b, hint);
        b->setIcon(bar->style()->standardIcon(icon));
        b->setFixedSize(25, 21);
        return b;
    };
    btnInsert = button("btnInsertBookmark", u"Insert Selected Bookmark"_s, QStyle::SP_ArrowLeft);
    btnNSUp = button("btnNSUp", u"Up One Level"_s, QStyle::SP_FileDialogToParent);
    for (QWidget *w : std::initializer_list<QWidget *>{btnInsert, btnNSUp})
        barLayout->addWidget(w);
    barLayout->addStretch(1);
    layout->addWidget(bar);
    connect(btnInsert, &QToolButton::clicked, this, [this] { InsertSelected(); });
    connect(btnNSUp, &QToolButton::clicked, this, &TFavouritesPanel::UpOneLevel);
    // The pop-up menu: "View Page", "Reload Bookmarks" and "Refresh".
    ptlstNSFaves->OnPopup = [this](const QPoint &at) {
        const auto menu = TOwnedWindow<QMenu>::Adopt(CreateListMenu());
        menu->exec(at);
    };
    // F5 in the bookmark list reads it again.
    for (QAbstractItemView *view : ptlstNSFaves->findChildren<QAbstractItemView *>()) {
        auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), view, [this] {
            ptlstNSFaves->FillList();
            updateUpButtons();
        });
        // The default context would claim F5 for the whole window; this one limits it to the view
        // that has the focus.
        refresh->setContext(Qt::WidgetShortcut);
    }
    updateUpButtons();
}

// The caller must delete the menu after use. Its parent is the panel, so otherwise each pop-up
// would stay alive until the panel goes.
QMenu *TFavouritesPanel::CreateListMenu()
{
    TPTShellList *list = ptlstNSFaves;
    auto *menu = new QMenu(this);
    QAction *view = menu->addAction(u"View Page"_s);
    view->setObjectName(u"popViewPage"_s);
    // Only where the window can show a page (the preview variants, while their panel is shown).
    view->setEnabled(CanViewPage && CanViewPage());
    connect(view, &QAction::triggered, this, [this, list] {
        // The selection is read when the action fires, not when the menu is built. A folder has no
        // address, so choosing it does nothing.
        const QStringList selected = list->SelectedPaths();
        const QString address = selected.isEmpty() ? QString() : AddressOf(selected.constFirst()).trimmed();
        if (!address.isEmpty() && ViewPage)
            ViewPage(address);
    });
    menu->addSeparator();
    menu->addAction(u"Reload Bookmarks"_s, this, &TFavouritesPanel::ReloadBookmarks);
    menu->addAction(u"Refresh"_s, this, [this, list] {
        list->FillList();
        updateUpButtons();
    });
    return menu;
}

QString TFavouritesPanel::AddressOf(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QString title, address;
    return ReadBookmarkFile(path, title, address) ? address : QString();
}

void TFavouritesPanel::updateUpButtons()
{
    auto atRoot = [](TPTShellList *list, const QString &root) {
        // Canonical paths make links and differing spellings of the same folder compare equal.
        return QDir(list->Folder()).canonicalPath() == QDir(root).canonicalPath();
    };
    btnNSUp->setEnabled(!atRoot(ptlstNSFaves, ShortcutStoreRoot()));
}

void TFavouritesPanel::UpOneLevel()
{
    TPTShellList *list = ptlstNSFaves;
    // Tested here as well as on the button, because InsertSelected calls this directly and must
    // not leave the store either.
    if (QDir(list->Folder()).canonicalPath() != QDir(ShortcutStoreRoot()).canonicalPath())
        list->GoUp();
    updateUpButtons();
}

QString TFavouritesPanel::LinkOf(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    // The document hooks are optional, so each is tested before it is called.
    const bool open = m_document.DocumentOpen && m_document.DocumentOpen();
    const QString docFile = open && m_document.DocumentFileName ? m_document.DocumentFileName() : QString();
    QString title, address;
    if (!ReadBookmarkFile(path, title, address))
        return {};
    return BuildBookmarkLink(address, title, open, docFile);
}

// Acts on the first selected row and returns true only when a link was inserted; opening a folder
// or going up returns false. Those two come before the document test, so browsing works with no
// document open.
bool TFavouritesPanel::InsertSelected()
{
    TPTShellList *list = ptlstNSFaves;
    const QList<int> rows = list->SelectedRows();
    if (rows.isEmpty())
        return false;
    const TPTShListData &item = list->Model()->Item(rows.first());
    const QString path = list->Model()->PathOf(rows.first());
    if (item.IsFolder) {
        list->SetFolder(path);
        updateUpButtons();
        return false;
    }
    if (QFileInfo(path).completeBaseName() == u"Up one directory"_s) {
        UpOneLevel();
        return false;
    }
    if (!m_document.DocumentOpen || !m_document.DocumentOpen() || !m_document.InsertText)
        return false;
    const QString link = LinkOf(path);
    if (link.isEmpty())
        return false;
    m_document.InsertText(link);
    return true;
}

void TFavouritesPanel::ReloadBookmarks()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (ShowStatus)
        ShowStatus(u"Reloading Netscape Bookmarks."_s);
    // Cleared first so that bookmarks no longer in the page don't linger beside the new ones.
    ClearShortcutFolder(ShortcutStoreRoot());
    ImportNetscapeBookmarks();
    // The list may have been showing a subfolder that has just been removed, so it goes back to
    // the root.
    ptlstNSFaves->SetFolder(ShortcutStoreRoot());
    if (ShowStatus)
        ShowStatus(QString());
    QGuiApplication::restoreOverrideCursor();
    updateUpButtons();
}
