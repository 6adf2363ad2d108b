#pragma once
// The one front end every file choice of the program goes through: the desktop's Open or Save
// dialog, the Open dialog with the "Open As: " document-type strip, or the program's own preview
// dialogs when the option asks for them. It also carries the last chosen filter from one dialog to
// the next.

#include "core/documenttype.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QComboBox;
class QLabel;
class QWidget;

// The options of the desktop dialogs (a subset is honoured; the rest are kept for callers).
enum TOpenOption : quint32 {
    ofReadOnly = 1u << 0, ofOverwritePrompt = 1u << 1, ofHideReadOnly = 1u << 2, ofNoChangeDir = 1u << 3,
    ofShowHelp = 1u << 4, ofNoValidate = 1u << 5, ofAllowMultiSelect = 1u << 6, ofExtensionDifferent = 1u << 7,
    ofPathMustExist = 1u << 8, ofFileMustExist = 1u << 9, ofCreatePrompt = 1u << 10, ofShareAware = 1u << 11,
    ofNoReadOnlyReturn = 1u << 12, ofNoTestFileCreate = 1u << 13, ofNoNetworkButton = 1u << 14,
    ofNoLongNames = 1u << 15, ofOldStyleDialog = 1u << 16, ofNoDereferenceLinks = 1u << 17,
    ofEnableIncludeNotify = 1u << 18, ofEnableSizing = 1u << 19
};
using TOpenOptions = quint32;

// The options of the preview dialogs.
enum TPTOpenOption : quint32 {
    ptofAllowMultiselect = 1u << 0, ptofCreatePrompt = 1u << 1, ptofExtensionDifferent = 1u << 2,
    ptofFileMustExist = 1u << 3, ptofHideReadOnly = 1u << 4, ptofNoChangeDir = 1u << 5,
    ptofNoDereferenceLinks = 1u << 6, ptofNoReadOnlyReturn = 1u << 7, ptofNoTestFileCreate = 1u << 8,
    ptofNoValidate = 1u << 9, ptofOverwritePrompt = 1u << 10, ptofReadOnly = 1u << 11,
    ptofPathMustExist = 1u << 12, ptofShareAware = 1u << 13, ptofShowHelp = 1u << 14,
    ptofShowHints = 1u << 15, ptofAllowTree = 1u << 16, ptofShowTree = 1u << 17
};
using TCustomOptions = quint32;

namespace kv {
// The program-wide filter texts.
QString DocumentFileFilter();
QString GraphicsFileFilter();
// The display names of the document types, in their order.
QStringList DocumentTypeNames();

// One entry of a "description|masks|description|masks" list.
struct TFilterEntry {
    QString Description;
    QString Masks; // "*.html;*.htm"
};
// Splits a filter list; a missing last mask list gives an empty one; masks are trimmed.
QList<TFilterEntry> ParseFilter(const QString &filter);
// The same entries in Qt's form, "desc (m1 m2)"; an empty list gives "All Files (*)".
QStringList QtNameFilters(const QString &filter);
// A filter list in Qt's form ("Images (*.gif *.png);;All Files (*)") in the front end's
// "description|masks" form; a list already in that form, or empty, is returned as it is.
QString PipeFilter(const QString &filter);

// One question for a file name, asked through the front end.
struct TFileQuestion {
    QString Title;
    QString InitialDir;
    QString Filter; // either form
    QString FileName;
    QString DefaultExt;
};
// The chosen existing file, or empty when cancelled.
QString AskOpenFileName(QWidget *owner, const TFileQuestion &question);
// The chosen name to save under (an existing file is confirmed first), or empty when cancelled.
QString AskSaveFileName(QWidget *owner, const TFileQuestion &question);
// Makes the browse buttons of the program's edit boxes ask through the front end.
void InstallBrowseDialog();
} // namespace kv

// The desktop's Open dialog with a strip below the standard controls holding the "Open As: "
// document-type list.
class TTypeOpenDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TTypeOpenDialog(QWidget *parent = nullptr);
    TDocumentType DocumentType() const { return m_documentType; }
    QComboBox *TypeList() const { return m_favcombo; }

    void done(int result) override;

private:
    QWidget *m_clientPanel;
    QComboBox *m_favcombo;
    QLabel *m_ftype;
    TDocumentType m_documentType = dtDefault;
};

class TFileDialog : public QObject {
    Q_OBJECT
public:
    explicit TFileDialog(QWidget *owner);
    ~TFileDialog() override;

    bool UseWinDialog = true;
    bool OpenFile = true;
    bool Preview = false;
    QString Filter;
    QString InitialDir;
    QString Title;
    TOpenOptions WinOptions = ofHideReadOnly;
    TCustomOptions CustomOptions = ptofHideReadOnly;
    QString Filename;
    QString DefaultExt;
    QStringList Files;
    int FilterIndex = 0; // kept for callers; the starting filter comes from the option
    bool FileTypeCheck = false;
    TDocumentType FileType() const { return m_fileType; }

    // Runs one dialog; true when the user confirmed.
    bool Execute();

    // Tests answer the desktop dialogs through this hook: it gets the dialog just before it would be
    // shown and returns the dialog's result.
    using TDialogHook = std::function<int(QFileDialog *)>;
    static TDialogHook SetDialogHook(TDialogHook hook);

private:
    bool executeDesktop();
    bool executePreview();

    QPointer<QWidget> m_owner;
    TDocumentType m_fileType = dtDefault;
};
