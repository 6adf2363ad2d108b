#pragma once
// TfrmFormatFont: the dialog that formats text and edits CSS rules. A tree of pages on the left, the
// chosen page beside it and a live preview of the result. Modes: 0 character style, 1 block style,
// 2 list style (one CSS rule: the caller passes the rule's style and keeps or restores it), 3 Format
// Font and 4 Format Paragraph (the caller passes the selection and takes ResultText back).
//
// Calling order: make the dialog, set Mode, WorkText, UpperCaseTags, BaseFileName and Style, call
// PrepareDialog, run it (Execute), read ResultText or the edited Style.

#include "styles/cssstyle.h"
#include "ui/common/kvdialog.h"
#include "ui/styles/formattext.h"

#include <QPointer>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::styles {

class TfrmBrowserHolder;
class TfrmPageHolder;

class TfrmFormatFont : public TKvDialog {
    Q_OBJECT
public:
    explicit TfrmFormatFont(QWidget *parent = nullptr);
    ~TfrmFormatFont() override;

    int Mode = fmFormatFont;
    bool UpperCaseTags = true;
    TStyle *Style = nullptr;
    QString WorkText;
    QString ResultText;
    QString BaseFileName;
    QString InitialText;
    QString PreviewFileName;
    bool WasLeftOpen = false;
    QPointer<TfrmBrowserHolder> CurrentPane;
    QPointer<TfrmPageHolder> CurrentPage;

    QTreeWidget *TreeView1 = nullptr;
    QWidget *pnlFormHolder = nullptr;
    QLabel *lblHeading = nullptr;
    QWidget *pnlBHolder = nullptr;
    QComboBox *cmbSelectBrowser = nullptr;
    QWidget *pnlBrowserHolder = nullptr;
    QPushButton *btnHelp = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    void PrepareDialog();
    void SetUpTreeView();
    void LoadFormPage();
    void LoadPreviewPanel();
    void SetUpNewForm();
    void ResizeBrowser(bool tall);
    static QString CreatePreviewPathAndFile();
    // Selects the tree node of that caption (as a click does); false when there is none.
    bool SelectNode(const QString &caption);
    // The caption of the page's node whose page is shown, empty when none.
    QString CurrentPageCaption() const { return m_pageCaption; }

    void done(int result) override;

private:
    void FormClose(bool ok);
    QGridLayout *m_rightGrid = nullptr;
    TStyle m_ownStyle; // the style when the caller gives none
    QString m_pageCaption;
    bool m_closed = false;
};

// True when the next Format Font or Format Paragraph dialog starts with the browser control's
// preview (the one chosen last, and the default when the browser control is there), should the
// platform draw one: it looks for the plug-in only, and leaves finding out whether the platform
// draws it (an OpenGL context made, which loads the driver) to the browser's preparation.
bool FormatPreviewUsesBrowserControl();
// Runs the dialog in mode 3 or 4 over a selection; the new text after OK, nothing after Cancel.
std::optional<QString> RunFormatTextDialog(QWidget *parent, int mode, const QString &selection, const QString &fileName);
// Runs the dialog over one CSS rule (modes 0 to 2); after Cancel the style has its values back. True
// after OK.
bool EditStyleRule(QWidget *parent, TStyle &style, int mode, const QString &baseFileName);

} // namespace kv::styles
