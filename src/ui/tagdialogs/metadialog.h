#pragma once
// The document information dialog: the page's title, base address, redirection and the author,
// description, keywords and distribution META lines, read out of the HEAD content and written back
// into it, everything else of the head kept as it was. In multi-file mode (the WebSite-wide
// operations) the title, base and redirection are left alone and the caller builds each page's
// head from the fields the user left.

#include "ui/tagdialogs/tagdialog.h"

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class TKVDocument;

namespace kv::tagdialogs {

// What the dialog's fields hold.
struct TMetaFields {
    QString Title;
    QString Base;
    QString Author;
    QString Description;
    QString Keywords; // the memo's text
    bool KeywordsAsTyped = true;
    bool KeywordsUpper = false;
    bool KeywordsLower = false;
    bool UseName = false; // NAME instead of HTTP-EQUIV
    bool Local = false;   // distribution "Local", else "Global"
    bool Redirection = false;
    int Delay = 0;
    QString RedirectUrl;
    bool DeleteBlank = true; // blank boxes delete the related lines
};

// The fields found in the head content (a field whose line is missing stays empty).
TMetaFields ParseHeadText(const QString &head);
// The new head content: the lines of the fields replaced, removed or appended, the resource-type
// and generator lines added when missing. A line whose closing part is missing has only its own
// tag replaced, so the rest of the head is never lost. multiFile: title, base and refresh stay.
QString BuildHeadText(const QString &head, const TMetaFields &fields, bool multiFile);

class TfrmMeta : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmMeta(QWidget *parent = nullptr);
    ~TfrmMeta() override;

    bool MultiFileMode = false;
    QString GivenHead;
    QString WorkingHead;
    QString DocumentFileName;
    QString DocumentBodyTag;

    void SetHeadText(const QString &head);
    // The working head built with the fields as they stand.
    QString BuildHeadText() const;
    TMetaFields Fields() const;

    QTabWidget *pageDoc;
    TTolvCombo *cmbTitle, *cmbBase, *cmbAuthor, *cmbRedirection;
    QPlainTextEdit *memDescription, *memKeywords;
    QCheckBox *chkKeywords, *chkUppercase, *chkLowercase, *chkName, *chkRedirection;
    QComboBox *cmbDistribution, *cmbBlankFields;
    QSpinBox *spinDelay;

protected:
    void FormShow() override;
    void BuildResult() override;

private:
    void LoadKeywords();
    void SaveKeywords();
    void SetRedirectionEnabled(bool on);
    QLabel *m_waitLabel = nullptr, *m_secondsLabel = nullptr, *m_urlLabel = nullptr;
};

// The content of the document's first HEAD element, its start tag with or without attributes;
// empty for a page without one.
QString ReadHeadContent(const QString &documentText);
// Writes the content of the document's first HEAD element; a page without one gets a HEAD element
// with the content after its HTML start tag (at the page's start when it has none either).
void WriteHeadContent(TKVDocument &document, const QString &content);

// Opens the dialog on the document's HEAD content and writes the new head after OK, in one undo
// step (a page without a HEAD gets one). Nothing without a document.
bool ShowMetaTagsDialog(TKVDocument *document, QWidget *owner);
// The dialog in its multi-file mode: after OK the builder of each document's head content from the
// fields as the user left them (title, base and redirection kept); after Cancel an empty one.
std::function<QString(const QString &head)> ChooseSiteHeadBuilder(QWidget *owner);

} // namespace kv::tagdialogs
