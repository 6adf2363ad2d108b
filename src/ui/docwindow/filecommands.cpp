#include "ui/docwindow/filecommands.h"

#include "ui/common/ownedwindow.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/docwindow/newdialogs.h"
#include "core/documenttype.h"
#include "core/appservices.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "platform/localname.h"
#include "platform/programfolder.h"
#include "ui/filedialogs/filedialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <iterator>
#include <utility>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct TFilterRow {
    const char *Caption;
    const char *Masks; // ';'-separated
    int Kind;          // 0: by extension
};

// The Open dialog's file types, in order, with the document kind each opens as.
constexpr TFilterRow kDocumentFilters[] = {
    {"HTML Files (*.htm, *.html, *.shtml)", "*.html;*.htm;*.shtml", 1},
    {"Korvex Template (*.tpl)", "*.tpl", 1},
    {"CSS Files (*.css)", "*.css", 2},
    {"JavaScript Files (*.jss, *.js)", "*.jss;*.js", 3},
    {"VBScript Files (*.vbs)", "*.vbs", 4},
    {"ASP Files (*.asp)", "*.asp", 5},
    {"Cold Fusion Markup Files (*.cfm)", "*.cfm", 1},
    {"Text Files (*.txt)", "*.txt", 6},
    {"All Files (*.*)", "*", 0},
};

TFileCommands::OpenQuery &openQuery()
{
    static TFileCommands::OpenQuery query;
    return query;
}
TFileCommands::ImportQuery &importQuery()
{
    static TFileCommands::ImportQuery query;
    return query;
}
TFileCommands::DialogRunner &dialogRunner()
{
    static TFileCommands::DialogRunner runner;
    return runner;
}

int runDialog(QDialog &dialog)
{
    return dialogRunner() ? dialogRunner()(&dialog) : dialog.exec();
}

// The busy cursor for the life of the object.
class TBusy {
public:
    TBusy() { QApplication::setOverrideCursor(kv::busyCursorShape()); }
    ~TBusy() { QApplication::restoreOverrideCursor(); }
    TBusy(const TBusy &) = delete;
    TBusy &operator=(const TBusy &) = delete;
};

// A flag raised for the life of the object, lowered also when an exception passes.
class TRaised {
public:
    explicit TRaised(bool &flag) : m_flag(flag) { m_flag = true; }
    ~TRaised() { m_flag = false; }
    TRaised(const TRaised &) = delete;
    TRaised &operator=(const TRaised &) = delete;

private:
    bool &m_flag;
};

QString documentFolder()
{
    return TfrmDoc::StartFolder();
}

// Whether the file's extension names a document type: one of the document extensions of the
// options (an empty extension counts as one), or one given a document kind.
bool hasDocumentType(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix();
    if (!KorvexOptions)
        return true;
    return KorvexOptions->IsDocumentExtension(suffix.isEmpty() ? QString() : u"."_s + suffix)
        || KorvexOptions->GetFileType(suffix) > 0;
}

// Whether the file reads as text: its first 8 KB hold no zero byte, or it begins with a byte order
// mark, or its zero bytes all stand in odd or all in even places (UTF-16 without a mark, which
// the text buffer reads as such). A program, an image or an archive does not.
bool looksLikeText(const QString &file)
{
    // Opened without blocking (a pipe put in the file's place is refused, never waited on).
    const TOpenedFile f = OpenRegularFile(file);
    if (!f.IsOpen())
        return true; // opening it tells why it can not be read
    QByteArray head(8192, Qt::Uninitialized);
    ssize_t n;
    do
        n = ::pread(f.Descriptor(), head.data(), size_t(head.size()), 0);
    while (n < 0 && errno == EINTR);
    head.truncate(qMax<qsizetype>(0, qsizetype(n)));
    if (!head.contains('\0'))
        return true;
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || head.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
        return true;
    bool even = false, odd = false;
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (head[i] == '\0')
            (i % 2 ? odd : even) = true;
    }
    return even != odd;
}

template <typename F>
void guardedStep(const char *what, F &&body)
{
    try {
        body();
    } catch (const std::exception &e) {
        qWarning("%s: %s", what, e.what());
    }
}

} // namespace

TFileCommands::TFileCommands(TMDI *mdi, TfrmDoc *docWindow, QWidget *owner, QObject *parent)
    : QObject(parent), m_mdi(mdi), m_docWindow(docWindow), m_owner(owner)
{
    setObjectName(u"FileCommands"_s);
}

TFileCommands::OpenQuery TFileCommands::SetOpenQuery(OpenQuery query)
{
    return std::exchange(openQuery(), std::move(query));
}
TFileCommands::ImportQuery TFileCommands::SetImportQuery(ImportQuery query)
{
    return std::exchange(importQuery(), std::move(query));
}
TFileCommands::DialogRunner TFileCommands::SetDialogRunner(DialogRunner runner)
{
    return std::exchange(dialogRunner(), std::move(runner));
}

QStringList TFileCommands::DocumentFilters()
{
    QStringList filters;
    for (const TFilterRow &row : kDocumentFilters)
        filters << QString::fromLatin1(row.Caption).section(u" ("_s, 0, 0) + u" ("_s
                       + QString::fromLatin1(row.Masks).replace(u';', u' ') + u")"_s;
    return filters;
}

int TFileCommands::KindOfFilter(int index, const QString &fileName)
{
    if (index < 0 || index >= int(std::size(kDocumentFilters)))
        return 0;
    const TFilterRow &row = kDocumentFilters[index];
    // A name typed under a type it does not match opens by its own extension.
    for (const QString &mask : QString::fromLatin1(row.Masks).split(u';')) {
        if (QDir::match(mask, QFileInfo(fileName).fileName()))
            return row.Kind;
    }
    return 0;
}

bool TFileCommands::IsWebSiteFile(const QString &fileName)
{
    return QFileInfo(fileName).suffix().compare(u"kws"_s, Qt::CaseInsensitive) == 0;
}

bool TFileCommands::OpenDocumentFile(const QString &fileName)
{
    if (m_opening)
        return false;
    // A missing file opens nothing and answers false: the callers move a recent entry to the top,
    // check a WebSite page out or select a tag in it only when the document is really open.
    if (kv::NameMayBeAnotherFile(fileName)) {
        MessageDlg(kv::NameNotUtf8Message(fileName), mtError, mbOK);
        return false;
    }
    if (!QFileInfo(fileName).isFile())
        return false;
    if (IsWebSiteFile(fileName))
        return OpenWebSiteFile && OpenWebSiteFile(QFileInfo(fileName).absoluteFilePath());
    bool opened = true;
    {
        TRaised opening(m_opening);
        const int open = m_mdi->FindDocument(fileName);
        if (open >= 0)
            m_mdi->SwitchToDocument(open);
        else // a Korvex Express file opens as the page it converts to, under another name
            opened = m_docWindow->OpenLocalFile(QFileInfo(fileName).absoluteFilePath());
    }
    Q_EMIT DocumentsChanged();
    return opened;
}

void TFileCommands::OpenDocumentDialog()
{
    TOpenChoice choice;
    if (openQuery()) {
        choice = openQuery()(documentFolder());
    } else {
        TOwnedWindow<TFileDialog> dialog(m_owner);
        dialog->OpenFile = true;
        dialog->Title = u"Open File"_s;
        dialog->Preview = KorvexOptions && KorvexOptions->DlgPreview();
        dialog->Filter = kv::DocumentFileFilter();
        dialog->InitialDir = documentFolder();
        dialog->WinOptions = ofHideReadOnly | ofAllowMultiSelect | ofPathMustExist | ofFileMustExist;
        dialog->CustomOptions = ptofAllowMultiselect | ptofFileMustExist | ptofHideReadOnly | ptofPathMustExist;
        dialog->FileTypeCheck = true;
        if (KorvexOptions)
            dialog->DefaultExt = KorvexOptions->DefaultDocExtension();
        if (dialog->Execute()) {
            choice.Files = dialog->Files;
            choice.FilterIndex = KorvexOptions ? KorvexOptions->FileFilterIndex() - 1 : 0;
            choice.Kind = int(dialog->FileType());
        }
    }
    if (choice.Files.isEmpty())
        return;
    if (KorvexOptions)
        KorvexOptions->SetLastHTMLDir(QFileInfo(choice.Files.first()).absolutePath());
    OpenEach(choice.Files, [&choice](const QString &file) {
        return choice.Kind != 0 ? choice.Kind : KindOfFilter(choice.FilterIndex, file);
    });
}

void TFileCommands::OpenEach(const QStringList &files, const std::function<int(const QString &)> &kindOf)
{
    if (files.isEmpty())
        return;
    const bool hold = files.size() > 1;
    if (hold)
        Q_EMIT PreviewPanelHold(true);
    {
        TBusy busy;
        for (const QString &file : files) {
            guardedStep("Open", [&] {
                if (IsWebSiteFile(file)) {
                    if (OpenWebSiteFile)
                        OpenWebSiteFile(QFileInfo(file).absoluteFilePath());
                    return;
                }
                const int open = m_mdi->FindDocument(file);
                if (open >= 0)
                    m_mdi->SwitchToDocument(open);
                else
                    m_docWindow->OpenLocalFile(QFileInfo(file).absoluteFilePath(), kindOf(file));
            });
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (hold)
        Q_EMIT PreviewPanelHold(false);
    Q_EMIT DocumentsChanged();
}

QString TFileCommands::OpenGivenFiles(const QStringList &files)
{
    QStringList problems, documents;
    QString webSite;
    for (const QString &file : files) {
        const QFileInfo info(file);
        if (kv::NameMayBeAnotherFile(file)) {
            problems << kv::NameNotUtf8Message(file);
        } else if (!info.exists()) {
            problems << u"The file %1 could not be found."_s.arg(file);
        } else if (info.isDir()) {
            problems << u"%1 is a folder, not a file."_s.arg(file);
        } else if (!info.isFile()) {
            // A device or a named pipe: reading it may never end.
            problems << u"%1 is not a regular file: Korvex cannot open it."_s.arg(file);
        } else if (IsWebSiteFile(file)) {
            if (webSite.isEmpty())
                webSite = file;
            else
                problems << u"Only one WebSite is open at a time: %1 was not opened."_s.arg(file);
        } else if (!hasDocumentType(file) && !TfrmDoc::IsExpressFile(file) && !looksLikeText(file)) {
            problems << u"The file %1 is not a text file: Korvex cannot open it."_s.arg(file);
        } else {
            documents << file;
        }
    }
    if (!webSite.isEmpty())
        OpenEach({webSite}, [](const QString &) { return 0; });
    // A file of a document type opens as its kind, like File > Open with "All Files"; any other
    // (a Markdown file, a PHP script, a log) as text.
    OpenEach(documents, [](const QString &file) { return hasDocumentType(file) ? 0 : int(dtText); });
    if (!problems.isEmpty())
        MessageDlg(problems.join(u'\n'), mtError, mbOK);
    for (qsizetype i = documents.size() - 1; i >= 0; --i) {
        if (m_mdi->FindDocument(documents[i]) >= 0)
            return documents[i];
    }
    return QString();
}

bool TFileCommands::NewFromTemplate(const QString &templateFile)
{
    QString text;
    if (!templateFile.isEmpty()) {
        // The template's text exactly as it is in the file, read as every file is read; one that can
        // not be read (too big for memory, no file) is told, naming it.
        QString error;
        if (!LoadFileToString(templateFile, text, &error)) {
            MessageDlg(u"The template %1 could not be read.\n\n%2"_s.arg(kv::ShownLocalName(templateFile), error), mtError,
                       mbOK);
            return false;
        }
    }
    if (templateFile.isEmpty())
        text = DefaultNormalTemplate();
    m_mdi->NewDocument(int(dtHTML), text);
    Q_EMIT DocumentsChanged();
    return true;
}

void TFileCommands::NewNormalDocument()
{
    guardedStep("New document", [&] {
        EnsureNormalTemplate();
        QString normal = KorvexOptions ? KorvexOptions->NormalTemplate() : QString();
        if (normal.isEmpty() || !QFileInfo(normal).isFile())
            normal = kv::programFile(u"Template/Normal.tpl"_s);
        if (!NewFromTemplate(QFileInfo(normal).isFile() ? normal : QString()))
            NewFromTemplate(QString());
    });
}

void TFileCommands::NewDocumentFromTemplateFile(const QString &fileName)
{
    guardedStep("New from template", [&] {
        if (QFileInfo(fileName).isFile())
            NewFromTemplate(fileName);
    });
}

void TFileCommands::NewDocumentFromDialog()
{
    TOwnedWindow<TfrmNew> dialog(m_owner);
    const int result = runDialog(*dialog);
    if (!dialog)
        return; // gone with its owner
    if (!dialog->TemplateToEdit.isEmpty()) {
        OpenDocumentFile(dialog->TemplateToEdit);
        return;
    }
    if (result != QDialog::Accepted)
        return;
    const QString chosen = dialog->SelectedTemplate;
    const QString express = GetExpressEditionPath();
    if (!express.isEmpty() && chosen == express) {
        QProcess::startDetached(express, {});
        return;
    }
    if (chosen.isEmpty() || !QFileInfo(chosen).isFile())
        NewNormalDocument();
    else
        NewFromTemplate(chosen);
}

void TFileCommands::ImportTextFile()
{
    QString file;
    if (importQuery()) {
        file = importQuery()(documentFolder());
    } else {
        file = kv::AskOpenFileName(m_owner, {u"Select Text File To Import"_s, documentFolder(),
                                             u"Text Files (*.txt)|*.txt|All Files (*.*)|*.*"_s, QString(), QString()});
    }
    if (file.isEmpty())
        return;
    if (KorvexOptions)
        KorvexOptions->SetLastHTMLDir(QFileInfo(file).absolutePath());
    TOwnedWindow<TfrmImportText> dialog(m_owner);
    dialog->FileName = file;
    dialog->NewDocument = m_mdi->DocumentCount() == 0;
    if (runDialog(*dialog) != QDialog::Accepted)
        return;
    if (dialog->NewDocument) {
        NewNormalDocument();
        if (TKVDocument *doc = m_mdi->ActiveDocument())
            doc->SetText(dialog->ResultText);
    } else if (m_mdi->ActiveDocument()) {
        m_mdi->Active()->SetSelText(dialog->ResultText);
    }
    m_mdi->RefreshTabs();
}

bool TFileCommands::SaveAllDocuments()
{
    bool all = true;
    bool savedAs = false, saved = false;
    const int active = m_mdi->ActiveIndex();
    TKVDocument *activeDocument = m_mdi->ActiveDocument();
    for (int i = 0; i < m_mdi->DocumentCount(); ++i) {
        TKVDocument *doc = m_mdi->Document(i);
        if (!doc)
            continue;
        try {
            const bool named = !doc->RemoteName.isEmpty() || !doc->FileName.isEmpty();
            if (named && !doc->Modified)
                continue;
            m_mdi->SwitchToDocument(i);
            // An untitled document is named, changed or not.
            if (!named) {
                savedAs = true;
                if (!m_docWindow->SaveAs() || m_docWindow->FileName().isEmpty())
                    all = false;
            } else {
                saved = true;
                if (!m_docWindow->Save())
                    all = false;
            }
        } catch (const std::exception &) {
            all = false;
        }
    }
    if (savedAs && active >= 0 && active < m_mdi->DocumentCount())
        m_mdi->SwitchToDocument(active);
    else if (saved)
        for (int i = 0; i < m_mdi->DocumentCount(); ++i)
            if (m_mdi->Document(i) == activeDocument)
                m_mdi->SwitchToDocument(i);
    m_mdi->RefreshTabs();
    return all;
}

bool TFileCommands::CloseAllDocuments()
{
    bool all = false;
    Q_EMIT PreviewPanelHold(true);
    try {
        TBusy busy;
        TRaised closing(m_closingAll);
        // The documents from the selected one on, as the close routine does; a Cancel stops.
        all = m_mdi->CloseAllDocuments();
    } catch (const std::exception &e) {
        // A failure is not a success: what is still open stays open and the caller is told.
        qWarning("Close All: %s", e.what());
        all = false;
    }
    Q_EMIT PreviewPanelHold(false);
    Q_EMIT DocumentsChanged();
    return all;
}

QStringList TFileCommands::LocalFilesOf(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

void TFileCommands::DropFiles(const QStringList &fileNames)
{
    for (const QString &name : fileNames) {
        const QString suffix = QFileInfo(name).suffix();
        const QString ext = suffix.isEmpty() ? QString() : u"."_s + suffix;
        if (IsWebSiteFile(name) && OpenWebSiteFile && QFileInfo(name).isFile())
            OpenWebSiteFile(QFileInfo(name).absoluteFilePath());
        else if (!ext.isEmpty() && KorvexOptions && KorvexOptions->IsDocumentExtension(ext) && QFileInfo(name).isFile())
            OpenDocumentFile(name);
        else
            MessageDlg(u"Korvex cannot open a file of this type."_s, mtError, mbOK);
    }
}
