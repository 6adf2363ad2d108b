#pragma once
// The small windows of WebSite publishing: the Publishing Options question of an upload, the
// WebSite-Wide Replace dialog, the Edit WebSite Resource dialog of a checked resource, and the
// general progress window of long WebSite jobs.

#include "ui/common/kvdialog.h"
#include "ui/net/ftpprogress.h"
#include "website/linkchecker.h"
#include "website/resourcecollect.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;

// "Publishing Options": publish into a copy for the server (0) or the documents themselves (1).
class TfrmPublishTo : public TKvDialog {
    Q_OBJECT
public:
    explicit TfrmPublishTo(QWidget *parent = nullptr);
    int PublishChoice = 0;
    QRadioButton *rbServer, *rbDocument;

protected:
    void LoadValues() override;
    void SaveValues() override;
};

namespace kv::ui {
// The shared transfer progress window over a long WebSite run (a check, a resource collection), with
// the owner's main window disabled while it shows; both undone on every way out. Cancel sets the
// flag the run reads before each step.
class TSiteRunWindow {
public:
    TSiteRunWindow(QWidget *owner, const QString &caption);
    ~TSiteRunWindow();
    TSiteRunWindow(const TSiteRunWindow &) = delete;
    TSiteRunWindow &operator=(const TSiteRunWindow &) = delete;

    TfrmFTPProgress *Form() const { return m_form; }
    // Lets Cancel and repaints have their turn, then answers whether Cancel was pressed.
    bool Cancelled();
    bool WasCancelled() const { return m_cancelled; }

private:
    QPointer<QWidget> m_main;
    QPointer<TfrmFTPProgress> m_form;
    bool m_cancelled = false;
};

// The hooks of a check that show its progress in the run window: the document and "Checking
// Document..." as item and status, the bar over the document.
TCheckHooks RunWindowCheckHooks(TSiteRunWindow &run);
} // namespace kv::ui

// A general progress window with a Cancel button the caller polls.
class TfrmGeneralProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGeneralProgress(QWidget *parent = nullptr);
    void SetMax(int n);
    void SetText(const QString &text);
    void SetCaption(const QString &text);
    void StepIt();
    bool Cancelled() const { return m_cancelled; }

    QLabel *lblText;
    QProgressBar *ProgressBar;
    QPushButton *btnCancel;

private:
    bool m_cancelled = false;
};

// "WebSite-Wide Replace": the folder or files chosen, and the way to change them.
class TfrmWSReplace : public TKvDialog {
    Q_OBJECT
public:
    enum TAction { raBody = 0, raInformation = 1, raText = 2, raPublishing = 3 };

    explicit TfrmWSReplace(QWidget *parent = nullptr);
    void ShowSelectedFolder(const QString &folder);
    void ShowFileList(const QStringList &files);

    // The results, after OK.
    int Action = raText;
    QString FindText, ReplaceText; // line breaks as a single CR
    bool MatchCase = false, WholeWord = false;

    QPushButton *btnBody, *btnInformation, *btnText, *btnPublishing;
    QPlainTextEdit *memFind, *memReplace;
    QCheckBox *chkCase, *chkWholeWord;
    QStackedWidget *Pages;
    QTreeWidget *tvFolder;
    QListWidget *lvFiles;

protected:
    bool ValidateValues() override;
    void SaveValues() override;

private:
    void chooseAction(int action);
};

// "Edit WebSite Resource": replaces a checked link's target (mode 1) or collects an outside
// resource into the WebSite (mode 0), for all or for the selected using documents.
class TfrmEditError : public TKvDialog {
    Q_OBJECT
public:
    enum TMode { emCollect = 0, emReplace = 1 };

    TfrmEditError(TCustomDocList &entry, int mode, const QString &documentsFolder, QWidget *parent = nullptr);

    // Opens a using document with its tag selected (Edit Files).
    std::function<void(const QString &document, qint32 offset, const QString &tag)> OpenDocumentAtTag;
    // The replacement in an open document's buffer, as the file gets it.
    TOpenDocumentTagReplace ReplaceTagInOpenDocument;
    QList<QPair<QString, QString>> UploadTags;

    // After the dialog: left through Edit Files; every use handled.
    bool EditedFiles = false;
    bool AllHandled = false;

    QLineEdit *edtTarget;
    QLabel *lblCaption, *lblTarget;
    QListWidget *lvDocuments;
    QRadioButton *rbAll, *rbSelected;
    QPushButton *btnBrowse, *btnEditFiles;

protected:
    void LoadValues() override;
    bool ValidateValues() override;

private:
    void apply();
    void editFiles();
    void browse();

    TCustomDocList &m_entry;
    int m_mode;
    QString m_documents;
    QString m_oldTarget;
};
