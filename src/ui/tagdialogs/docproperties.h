#pragma once
// The document properties dialog: the BODY tag's background image and five colours with a live
// preview, the colour schemes kept in "Schemes.data", the style sheets the HEAD links, and the
// document's size with its download time. In site-wide mode it only builds a BODY tag for the
// caller to apply to many pages.

#include "core/colourhelpers.h"
#include "ui/tagdialogs/tagdialog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TWebPexor;
class TKVDocument;
class TTolvColourPicker;
class TMDI;

namespace kv::tagdialogs {

// One colour scheme.
struct TColourScheme {
    QString Name;
    QString Image;
    TColor Back = 0;
    TColor Text = 0;
    TColor Link = 0;
    TColor ALink = 0;
    TColor VLink = 0;
    bool operator==(const TColourScheme &) const = default;
};
// "Default": no image, background C0C0C0, text 000000, link 0000FF, active FF0000, visited FF00FF.
TColourScheme DefaultScheme();

// The schemes of the file; nullopt when it is missing, short or its lengths are out of bounds.
std::optional<QList<TColourScheme>> ReadSchemesFile(const QString &path);
// Writes the whole list (whole or not at all). False when the file could not be written.
bool WriteSchemesFile(const QString &path, const QList<TColourScheme> &schemes);
// The file in the program folder.
QString SchemesFilePath();

// The fields read out of a BODY start tag ("<BODY>" or empty: the defaults). A colour given by
// name is read as that colour.
TColourScheme ReadBodyTag(const QString &tag);
// The tag built from the received one (or "<BODY>"): BACKGROUND set or removed, all five colours
// set. documentFile empty: a local image path is written as a file URL.
QString BuildBodyTag(const QString &receivedTag, const TColourScheme &fields, const QString &documentFile);
// The preview page of the tag's colours.
QString PreviewPage(const QString &bodyTag, const TColourScheme &fields);

// The HREFs of the style-sheet LINK tags of the head content (lower-cased).
QStringList LinkedStyleSheets(const QString &head);
// The head content without its style-sheet LINK tags and with one LINK for each sheet, each before
// the head's last piece (at the end when the head is empty). A sheet named in sheetFiles is taken
// from the folder; paths are made relative to the document.
QString UpdateHeadLinks(const QString &head, const QStringList &sheets, const QString &folder,
                        const QStringList &sheetFiles, const QString &documentFile);

// "N Kb" and "Mm Ss" for the size and the rate in bytes per second.
QString DocumentSizeText(qint64 size);
QString DownloadTimeText(qint64 size, qint64 rate);

// Where the style sheets offered in the list live. Until the style-sheet store installs its own
// query, the per-user "StyleSheets" folder.
using TStyleSheetFolderQuery = std::function<QString(const QString &documentFile)>;
void SetStyleSheetFolderQuery(TStyleSheetFolderQuery query);
// The multiple-sheet question: the offered items and the linked sheets in, the new linked list
// out (nullopt: cancelled). Until the style-sheet store installs its own, a check list.
using TMultipleStyleChooser =
    std::function<std::optional<QStringList>(QWidget *owner, const QStringList &items, const QStringList &linked)>;
void SetMultipleStyleChooser(TMultipleStyleChooser chooser);

class TfrmDocProperties : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmDocProperties(QWidget *parent = nullptr, qint64 documentSize = 0);
    ~TfrmDocProperties() override;

    bool SiteWide = false;
    QString BodyTag; // received; the built tag after OK
    QString HeadContent;

    QList<TColourScheme> Schemes;
    QStringList LinkedSheets;
    QString StyleFolder;
    QStringList StyleFiles;

    TColourScheme Current() const;
    void Apply(const TColourScheme &fields);
    QString BuiltBodyTag() const;
    // Whether the fields build another BODY tag than the one they showed at first.
    bool BodyChanged() const;
    void ChooseScheme(int index);
    // Adds or replaces a scheme under the name with the current fields and writes the file.
    void SaveSchemeAs(const QString &name, bool replace);
    void RemoveScheme();
    void ChooseStyleSheet(const QString &item);
    void SelectSpeed(int index);

    QTabWidget *pages;
    QComboBox *cmbScheme, *cmbStyleSheet, *cmbDownload;
    QPushButton *butSave, *butRemove, *btnMultiStyle;
    TTolvColourPicker *pnlBack, *pnlDoc, *pnlStandard, *pnlActive, *pnlVisited;
    TTolvCombo *txtImgFileName;
    TWebPexor *ctlHTML;
    QLabel *lblTotalSize, *lblDownTime;

protected:
    void FormShow() override;
    void BuildResult() override;

private:
    void RefreshPreview();
    void FillStyleSheets();
    void AskSaveAs();
    void Browse();
    qint64 m_size = 0;
    bool m_filling = false;
    bool m_fillingSheets = false;
    QString m_original;
    QString m_shownTag;
};

// Opens the dialog for the document and writes the BODY tag and HEAD content after OK, in one undo
// step. Nothing without a document.
bool ShowDocumentProperties(TKVDocument *document, qint64 documentSize, QWidget *owner);
// The dialog in its site-wide mode, for no document: true after OK, with the BODY tag every document
// of the WebSite gets.
bool ChooseSiteBodyTag(QWidget *owner, QString &bodyTag);

} // namespace kv::tagdialogs
