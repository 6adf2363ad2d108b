#pragma once
// The export wizard ("Apply Style Sheet"): applies the sheet or style selected in the style tree to
// documents, as a LINK tag, a STYLE block or an inline SPAN or DIV, for the active document, every
// open document, the documents of a WebSite or every HTML file below a folder.

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidgetItem;
class TKVDocument;

namespace kv::styles {

// The documents the wizard works on.
struct TExportDocuments {
    std::function<QList<TKVDocument *>()> Open;        // every open document
    std::function<TKVDocument *()> Active;             // the active one, or none
    std::function<bool(const QString &)> ReplaceSelection; // over the active document's selection
    std::function<QString()> SelectionText;
};

// Inserts the text before the first "</head>" of the document (any case); false without one.
bool InsertBeforeHead(TKVDocument *document, const QString &text);

class TfrmExportStyle : public QDialog {
    Q_OBJECT
public:
    TfrmExportStyle(QTreeWidgetItem *node, const QString &sheetPath, TExportDocuments documents, QWidget *parent = nullptr);

    QStringList LocationList;
    QString BrowsedWebSiteFolder;

    QStackedWidget *Pages;
    QRadioButton *rbInsert, *rbLink, *rbTop, *rbInline, *rbDiv, *rbSpan;
    QComboBox *cmbTarget, *cmbWebSite;
    QGroupBox *grpWebSite, *grpFolder;
    QLineEdit *edtFolder;
    QPushButton *btnNext, *btnBack, *btnFinish, *btnCancel, *btnHelp;
    QLabel *lblHeading;

    void Next();
    void Back();
    void Finish();
    void UpdateButtons();
    // A WebSite chosen in the list (or browsed to): it becomes the open WebSite, the one open before
    // closed after a word to the user.
    void ChooseWebSite(const QString &name);
    // The WebSite file a name of the list stands for: "<name>.kws" in its location's folder, or in
    // the browsed folder when the list does not name it.
    QString WebSiteFileOf(const QString &name) const;

    // The file dialogs; tests replace them.
    static std::function<QString(QWidget *)> &FolderHook();
    static std::function<QString(QWidget *)> &WebSiteFileHook();

private:
    void fillTargets(bool link);
    bool confirmOpenWebSite(const QString &what);
    void linkFolder(const QString &folder, const QString &name, bool webSite);
    // What the wizard needs of the tree node, taken when it opens: the tree may be reloaded while
    // it is open (a WebSite opened from its list changes the style-sheet locations).
    QString m_caption;
    QString m_inlineStyle;
    bool m_hasStyle = false;
    QStringList m_rules;
    QString m_sheetPath;
    TExportDocuments m_documents;
    bool m_isSheet;
};

} // namespace kv::styles
