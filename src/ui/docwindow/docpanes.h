#pragma once
// The document window's face: the two editor panes one above the other in the splitter
// `splitEditors`, each under a title bar with the document list button, the document's name and a
// close button (the first pane also has the button that opens a document in the second pane), and
// the option bar `panButtons` below them with the view toggles. The documents and which pane shows
// which belong to the document manager; this widget shows its state and passes the clicks on.

#include <QWidget>

#include <functional>

class QLabel;
class QSplitter;
class QToolButton;
class TfrmGenericList;
class TGenericTextEditor;
class TKVDocument;
class TMDI;

class TDocPanes : public QWidget {
    Q_OBJECT
public:
    explicit TDocPanes(QWidget *parent = nullptr);
    ~TDocPanes() override;

    // Connects the panes to the document manager (which must know both panes already).
    void Attach(TMDI *mdi);
    // Closes the active document (the close buttons); unset, the manager closes it itself.
    void SetCloseCommand(std::function<void()> close) { m_close = std::move(close); }
    // Switches the program's tag colours on or off (the main window's tag-colour manager).
    void SetTagHighlightingCommand(std::function<void(bool)> apply) { m_tagHighlighting = std::move(apply); }
    // The tag colours follow `spdTag` and the active pane is coloured again.
    void ApplyTagHighlighting();
    // The active document's weight on `lblDocWeight`: its text and the files it shows.
    void ShowDocumentWeight();

    // Applies the display settings: the syntax filters, the editor appearance file, the tag colours,
    // every open document's colours and validation styles; then the editing options to both panes
    // and the option bar's buttons from them.
    void SetDisplay();
    // The syntax managers take the syntax-filter options; when the HTML filter changed, the open
    // documents are checked again and HtmlSyntaxChanged follows.
    void ApplySyntaxFilters();
    // Both panes take "SyntaxColoring/appearance.col" when it exists (a failure on one pane does
    // not stop the other).
    void LoadEditorAppearance();
    // Every open document's syntax check follows the "Syntax Highlighting" option.
    void ApplyHTMLSyntaxOption();
    // Shows the active document's line-end type on `spdFormat`.
    void ShowLineEndGlyph();
    // The gutter's menu (Hide Gutter, Display Line Numbers) at the screen point.
    void ShowGutterMenu(const QPoint &globalPos);
    // After the gutter's edge was dragged in the active pane: the gutter option goes on, and once
    // the mouse button is up the other pane takes the same width.
    void SyncGutterWidth();
    // A small or a large option bar (`EditorToolbarLarge`).
    void SetOptionBarLarge(bool large);

    TGenericTextEditor *txtDocument;
    TGenericTextEditor *txtDocument2;
    QSplitter *splitEditors;
    QWidget *panTop;
    QWidget *Panel2;
    QLabel *lblTitle;
    QLabel *lblTitle2;
    QToolButton *spdDocuments;
    QToolButton *spdDocuments2;
    QToolButton *spdOpenDocument;
    QToolButton *spdClose;
    QToolButton *spdClose2;
    QWidget *panButtons;
    QToolButton *btnShowButtons;
    QToolButton *spdSyntax;
    QToolButton *spdTag;
    QToolButton *spdGutter;
    QToolButton *spdWordWrap;
    QToolButton *spdFields;
    QToolButton *spdInsert;
    QToolButton *spdFormat;
    QLabel *lblDocWeight;

public Q_SLOTS:
    void spdCloseClick();
    void spdClose2Click();
    void spdDocumentsClick();
    void spdDocuments2Click();
    void spdOpenDocumentClick();
    void spdSyntaxClick();
    void spdTagClick();
    void spdGutterClick();
    void spdWordWrapClick();
    void popHideGutterClick();
    void popLineNumbersClick();
    void spdFieldsClick();
    void spdInsertClick();
    void spdFormatClick();
    void btnShowButtonsClick();
    void lblDocWeightClick();

Q_SIGNALS:
    // The element-syntax manager took another HTML filter, or the panes handed filters to a manager
    // for the first time (the syntax data is loaded): the lists built from it are out of date.
    void HtmlSyntaxChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The titles, the colours of the active and the inactive title bar and the second pane's
    // visibility follow the manager.
    void UpdatePanes();
    void ShowDocumentList(QToolButton *button, std::function<void(int)> chosen);

    TMDI *m_mdi = nullptr;
    std::function<void()> m_close;
    std::function<void(bool)> m_tagHighlighting;
    bool m_largeBar = true;
    // The element-syntax manager the filters were last handed to.
    const void *m_filteredManager = nullptr;
    // Set once the panes are made: the syntax managers come after them (the main window gives them
    // the filters when it has made them), so the first display settings leave the filters alone
    // rather than make and load managers of their own that nobody uses.
    bool m_made = false;
};
