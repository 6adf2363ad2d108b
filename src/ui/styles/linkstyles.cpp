#include "ui/styles/linkstyles.h"

#include "core/strutils.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/previewfiles.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/localname.h"
#include "ui/styles/stylewebsites.h"
#include "website/leftout.h"
#include "website/sitereplace.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

namespace {

// The position of the needle in the bytes, ASCII letters compared without case; -1 when absent.
qsizetype findNoCase(const QByteArray &bytes, const QByteArray &needle, qsizetype from = 0)
{
    const QByteArray lower = needle.toLower();
    const qsizetype n = lower.size();
    for (qsizetype i = from; i + n <= bytes.size(); ++i) {
        qsizetype j = 0;
        while (j < n && QChar::toLower(uchar(bytes[i + j])) == uchar(lower[j]))
            ++j;
        if (j == n)
            return i;
    }
    return -1;
}

// A file's own line break: CR LF when its first line break is one, else LF.
QByteArray lineBreakOf(const QByteArray &bytes)
{
    const qsizetype lf = bytes.indexOf('\n');
    return lf > 0 && bytes[lf - 1] == '\r' ? QByteArray("\r\n") : lf < 0 ? QByteArray("\r\n") : QByteArray("\n");
}

bool looksWide(const QByteArray &bytes)
{
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"))
        return true;
    return bytes.left(4096).contains('\0');
}

// The tag forms of a sheet link already in a text: the tag itself and its href with either slash.
qsizetype findLink(const QByteArray &bytes, const QString &tag)
{
    qsizetype at = findNoCase(bytes, tag.toUtf8());
    if (at < 0)
        at = findNoCase(bytes, QString(tag).replace(u'/', u'\\').toUtf8());
    return at;
}

bool hasLink(const QByteArray &bytes, const QString &tag, const QString &href)
{
    if (findLink(bytes, tag) >= 0)
        return true;
    for (const QString &form : {href, QString(href).replace(u'/', u'\\')})
        for (const QString &quoted : {u"href=\""_s + form + u"\""_s, u"href='"_s + form + u"'"_s})
            if (findNoCase(bytes, quoted.toUtf8()) >= 0)
                return true;
    return false;
}

} // namespace

QString LinkTagFor(const QString &htmlFile, const QString &sheetPath)
{
    return u"<LINK REL=\"StyleSheet\" HREF=\""_s + BackslashesToSlashes(MakeRelativePath(htmlFile, sheetPath)) + u"\">"_s;
}

TLinkResult LinkStylesIntoFile(const QString &file, const TLinkJob &job, QString *leftOut)
{
    // The file's own folder holds it: a link at its name that leads out of there is not followed.
    const QString cleaned = QDir::cleanPath(QDir(file).absolutePath());
    return LinkStylesIntoFile(TFolderBeneath(cleaned.left(qMax<qsizetype>(1, cleaned.lastIndexOf(u'/')))), file, job, leftOut);
}

TLinkResult LinkStylesIntoFile(const TFolderBeneath &root, const QString &file, const TLinkJob &job, QString *leftOut)
{
    const QString name = NameBelowFolder(file, root.Folder());
    // Opened once below the folder, without following a link on the way or blocking, regular files
    // only: a link out of the folder, a pipe or a device put at a page's name is named, never read.
    const TOpenedFile opened = root.Open(file);
    if (!opened.IsOpen()) {
        if (opened.Refusal() == TOpenRefusal::Missing)
            return TLinkResult::Missing;
        if (leftOut)
            *leftOut = LeftOutRefusedText(name, opened.Refusal());
        return TLinkResult::LeftOut;
    }
    // A preview page the program wrote (known by its mark) is never linked.
    if (kv::preview::IsOwnPreviewPage(file, opened.Descriptor()))
        return TLinkResult::Unchanged;
    // The sheet's path is written from where the page really is: a page named through a link to its
    // folder ("docs/page.html", "docs" leading to "products/widgets") is the page in
    // "products/widgets", and its link must find the sheet from there.
    const QString place = root.PlaceOf(opened);
    // The open documents of the page, whatever name they were opened by: the ones that read the
    // file opened here (a second hard link, a symbolic link to it, the user's own link from elsewhere).
    const QList<TKVDocument *> documents = job.OpenDocuments ? job.OpenDocuments(file, TFileKey::Of(opened.Info()))
                                                             : QList<TKVDocument *>();
    if (documents.isEmpty() && job.CheckedOut && job.CheckedOut(file))
        return TLinkResult::Locked;
    // A page the user may not write (the system's answer for the file opened, or no write
    // permission at all, even for root) stays as it is, as every write of a page holds it.
    if (!kv::MayWriteFile(opened.Descriptor()))
        return TLinkResult::ReadOnly;
    // Read through what was opened, refused when memory can not hold it.
    QByteArray bytes;
    if (!opened.ReadAll(bytes))
        return TLinkResult::Failed;
    if (bytes.isEmpty())
        return TLinkResult::Unchanged;
    if (looksWide(bytes))
        return TLinkResult::NotText;
    const QByteArray lineBreak = lineBreakOf(bytes);
    const QString folder = job.SheetFolder.endsWith(u'/') || job.SheetFolder.isEmpty() ? job.SheetFolder
                                                                                           : job.SheetFolder + u"/"_s;
    QStringList added, removed;
    bool noHead = false;
    for (const QString &sheet : job.SheetsToAdd) {
        const QString href = BackslashesToSlashes(MakeRelativePath(place, folder + sheet));
        const QString tag = LinkTagFor(place, folder + sheet);
        if (hasLink(bytes, tag, href))
            continue;
        const qsizetype head = findNoCase(bytes, "</head>");
        if (head < 0) {
            noHead = true;
            continue;
        }
        bytes.insert(head, tag.toUtf8() + lineBreak);
        added << tag;
    }
    for (const QString &sheet : job.SheetsToRemove) {
        const QString tag = LinkTagFor(place, folder + sheet);
        const qsizetype at = findLink(bytes, tag);
        if (at < 0)
            continue;
        bytes.remove(at, tag.toUtf8().size());
        removed << tag;
    }
    if (added.isEmpty() && removed.isEmpty() && noHead) {
        // A page with no end of its head has no place for the link: named, left as it is.
        if (leftOut)
            *leftOut = kv::ShownLocalName(name) + u" (no </HEAD> to put the style sheet's link before)"_s;
        return TLinkResult::LeftOut;
    }
    if (added.isEmpty() && removed.isEmpty())
        return TLinkResult::Unchanged;
    // Written back in the place it was read from, while that name still holds the file that was read.
    QString error;
    if (!opened.WriteBack(bytes, &error)) {
        if (ChangedSinceOpened(opened)) {
            if (leftOut)
                *leftOut = LeftOutRefusedText(name, TOpenRefusal::Changed);
            return TLinkResult::LeftOut;
        }
        return TLinkResult::Failed;
    }
    // The open documents take the same change, undoably, and save over the file written from now on.
    for (TKVDocument *document : documents) {
        document->FileRewritten(TFileKey::Of(opened.Info()));
        QString buffer = document->GetText();
        for (const QString &tag : std::as_const(added)) {
            const qsizetype at = buffer.indexOf(u"</head>"_s, 0, Qt::CaseInsensitive);
            if (at < 0 || buffer.contains(tag, Qt::CaseInsensitive))
                continue;
            const QString insert = tag + QString::fromLatin1(lineBreak);
            document->ReplaceRange(at, 0, insert);
            buffer.insert(at, insert);
        }
        for (const QString &tag : std::as_const(removed)) {
            qsizetype at = buffer.indexOf(tag, 0, Qt::CaseInsensitive);
            if (at < 0)
                at = buffer.indexOf(QString(tag).replace(u'/', u'\\'), 0, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            document->ReplaceRange(at, tag.size(), QString());
            buffer.remove(at, tag.size());
        }
    }
    return TLinkResult::Changed;
}

QStringList CollectFilesBelow(const QString &folder, const std::function<bool(const QString &)> &take,
                              QStringList *leftOut)
{
    // Walked as the WebSite's walks are: the folder opened once, each level listed below it without
    // following a link, so that a link to a folder is not walked into and a subfolder swapped for a
    // link after its level was listed is not entered; what is left out is named.
    QStringList files;
    const TFolderBeneath root(folder);
    if (!root.IsOpen())
        return files;
    const auto note = [leftOut](const QString &text, const QString &) {
        if (leftOut)
            *leftOut << text;
    };
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const TFolderInside entries = root.List(pending.takeFirst());
        NoteLeftOut(entries, folder, note);
        for (const QString &file : entries.Files)
            if (!take || take(file))
                files << file;
        pending << entries.Folders;
    }
    return files;
}

// --- the progress dialog ---------------------------------------------------------------------------

TfrmLinkStyles::TfrmLinkStyles(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmLinkStyles"_s);
    setWindowTitle(u"Linking HTML Documents to Style Sheets"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Linking HTML documents to external style sheets...."_s, this));
    m_file = new QLabel(this);
    m_count = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    layout->addWidget(m_file);
    layout->addWidget(m_count);
    layout->addWidget(m_progress);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    resize(420, 150);
    connect(m_cancel, &QPushButton::clicked, this, [this] { CancelRequested = true; });
    // The open WebSite is backed up before its files change, as its backup settings say.
    const TStyleWebSiteHooks &webSites = StyleWebSiteHooks();
    if (webSites.WebSiteOpen() && webSites.Backup)
        webSites.Backup();
    QTimer::singleShot(10, this, [this] {
        if (isVisible())
            RunBatch();
    });
}

void TfrmLinkStyles::SetUpProgress()
{
    setWindowTitle(TitleText.isEmpty() ? u"Processing HTML Files..."_s : TitleText);
    if (!Files.isEmpty())
        m_progress->setRange(0, int(Files.size()));
}

void TfrmLinkStyles::RunBatch()
{
    // Events get their turn between files, and the dialog can be freed meanwhile (its owner
    // closed): the files done so far are flushed, and nothing of the dialog is read again.
    const QPointer<TfrmLinkStyles> self(this);
    QApplication::processEvents();
    if (!self)
        return;
    const QStringList files = Files;
    const int total = int(files.size());
    int n = 0;
    // Whoever runs the dialog, a file another user of the open WebSite has checked out is skipped.
    TLinkJob job = Job;
    const TStyleWebSiteHooks &webSites = StyleWebSiteHooks();
    if (!job.CheckedOut && webSites.WebSiteOpen() && webSites.IsCheckedOut)
        job.CheckedOut = webSites.IsCheckedOut;
    // The pages stay inside the folder, opened once for the run (or, without one, each page's own).
    const TFolderBeneath root(Folder);
    // Each page is replaced whole; the flushes to disk come once, before the walk says it is done.
    kv::TBatchedWrites batch;
    for (const QString &file : files) {
        ++n;
        m_count->setText(CountText(total, u"Processed %1 of %2 file."_s, u"Processed %1 of %2 files."_s).arg(n));
        m_progress->setValue(n);
        QString leftOut;
        const TLinkResult result = Folder.isEmpty() ? LinkStylesIntoFile(file, job, &leftOut) : LinkStylesIntoFile(root, file, job, &leftOut);
        m_file->setText(result == TLinkResult::Locked ? u"Locked: "_s + file : file);
        if (result == TLinkResult::Locked)
            SomeFilesLocked = true;
        else if (result == TLinkResult::ReadOnly || result == TLinkResult::NotText || result == TLinkResult::Failed)
            NotChanged << file;
        else if (result == TLinkResult::LeftOut)
            LeftOut << (leftOut.isEmpty() ? kv::ShownLocalName(file) : leftOut);
        QApplication::processEvents();
        if (!self || CancelRequested)
            break;
    }
    QString flushError;
    if (!batch.Finish(&flushError))
        MessageDlg(flushError, mtError, mbOK);
    if (!self)
        return;
    // What is told after the walk, read before the first box lets events through again.
    QStringList warnings;
    if (CancelRequested)
        warnings << u"The linking of the HTML documents to the external style sheets was not completed."_s;
    else
        m_file->setText(u"Finished Processing"_s);
    if (SomeFilesLocked)
        warnings << u"Not all files were processed as some files locked by another user."_s;
    if (!NotChanged.isEmpty()) {
        QStringList shown = NotChanged.mid(0, 20);
        if (NotChanged.size() > shown.size())
            shown << u"..."_s;
        warnings << u"These files were left unchanged because they are read-only or not plain text:\r\n"_s
                        + shown.join(u"\r\n"_s);
    }
    if (!LeftOut.isEmpty())
        warnings << LeftOutSummaryText(LeftOut);
    for (const QString &warning : std::as_const(warnings))
        MessageDlg(warning, mtWarning, mbOK);
    if (self && isVisible())
        accept();
}

} // namespace kv::styles
