#pragma once
// The file commands: every road to a document ends here (File menu and toolbar, the command line,
// recent files, files dropped from a file manager, automation). They open, create, import, save
// and close documents through the document manager and the document window, and keep the two
// flags that stop an open inside an open and a tab switch inside Close All.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;
class TKVDocument;
class TMDI;
class TfrmDoc;
class QWidget;

class TFileCommands : public QObject {
    Q_OBJECT
public:
    // The file dialogs, replaceable by tests: Open answers the chosen files and the index of the
    // chosen file type (-1: none); Import answers one file. Empty: cancelled.
    struct TOpenChoice {
        QStringList Files;
        int FilterIndex = -1;
        int Kind = 0; // the "Open As" choice; 0 (Default): the kind follows the filter or the file
    };
    using OpenQuery = std::function<TOpenChoice(const QString &folder)>;
    using ImportQuery = std::function<QString(const QString &folder)>;
    // Runs a dialog modally (New, Import Text) in place of exec(); a test answers it. Default: exec().
    using DialogRunner = std::function<int(QWidget *dialog)>;

    TFileCommands(TMDI *mdi, TfrmDoc *docWindow, QWidget *owner, QObject *parent = nullptr);

    // The document filter of the Open dialog, one "caption (masks)" per file type, and the
    // document kind each type opens its files as (0: by the file's extension).
    static QStringList DocumentFilters();
    static int KindOfFilter(int index, const QString &fileName);

    // Opens the file, or switches to its tab when it is open. False when another open is running or
    // no document for the file is open afterwards.
    bool OpenDocumentFile(const QString &fileName);
    bool OpeningDocument() const { return m_opening; }
    bool ClosingAllDocuments() const { return m_closingAll; }

    void OpenDocumentDialog();
    // Files named on the command line or handed over by another copy of the program, as full
    // paths: each opens, in order, as File > Open opens it (a document of its kind, a WebSite file as
    // the WebSite, an open document is switched to); a file of no document type opens as text. One
    // WebSite is open at a time: the first one given opens, before the documents, so that it closes
    // none of them. What can not be opened (a missing file, a folder, a device or a pipe, a file
    // that is not text, a further WebSite) is told in one message. Answers the last document file given that is open
    // afterwards (empty: none).
    QString OpenGivenFiles(const QStringList &files);
    void NewDocumentFromDialog();
    // A new document from the Normal template (the built-in one when none is set or it is gone).
    void NewNormalDocument();
    void NewDocumentFromTemplateFile(const QString &fileName);
    void ImportTextFile();
    // Saves every modified document; false when one was not saved.
    bool SaveAllDocuments();
    // Closes the documents one by one, stopping at the first Cancel; true when all are closed.
    bool CloseAllDocuments();
    // Files dropped from a file manager: documents open, any other file gets one message.
    void DropFiles(const QStringList &fileNames);
    // The local files of a drop, or empty when it carries none.
    static QStringList LocalFilesOf(const QMimeData *data);

    // Opens a WebSite file (".kws") given to any of the roads above; such a file never opens as a
    // text document. Empty: a WebSite file opens nothing.
    std::function<bool(const QString &)> OpenWebSiteFile;
    static bool IsWebSiteFile(const QString &fileName);

    static OpenQuery SetOpenQuery(OpenQuery query);
    static ImportQuery SetImportQuery(ImportQuery query);
    static DialogRunner SetDialogRunner(DialogRunner runner);

Q_SIGNALS:
    // A document was opened, made or closed: command states follow.
    void DocumentsChanged();
    // The preview panel is hidden while many files open or all close, and shown again after.
    void PreviewPanelHold(bool hold);

private:
    // Opens the files as File > Open does, each document as the kind `kindOf` gives (0: by its
    // extension), holding the preview panel back while more than one opens.
    void OpenEach(const QStringList &files, const std::function<int(const QString &)> &kindOf);
    // A new untitled document holding the template's text; false when the template can not be read.
    bool NewFromTemplate(const QString &templateFile);

    TMDI *m_mdi;
    TfrmDoc *m_docWindow;
    QWidget *m_owner;
    bool m_opening = false;
    bool m_closingAll = false;
};
