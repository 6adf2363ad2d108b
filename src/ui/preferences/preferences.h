#pragma once
// The preferences while the Preferences dialog is open: one settings record per page kind, filled
// from the stores when the dialog opens, edited by the pages, and written back only on OK.
//
// Records are plain values. A colour is a 32-bit colour value (0x00BBGGRR, or 0x80000000 plus a
// system-colour index). The records of the editor-look pages (appearance, syntax filters,
// validation, the five colouring pages and tag colouring) are filled and written by the area that
// brings those pages (kv::ui::IOptionPageSite); they carry the component state those pages keep as
// byte blocks, and the objects those pages own are made by that area.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QObject;

struct TPrefGeneral {
    bool NoMultiVex = false;
    bool StartWithNewDoc = false;
    bool SaveBrowserRefresh = false;
    bool UseCustomFileDialog = false;
    bool AutoSave = false;
    bool BackupFiles = false;
    bool ReopenFiles = false;
    bool DlgCurrentDir = false;
    qint32 UndoLevel = 0;
    qint32 AutoSaveTime = 0;
    bool ShowAccessibility = false;
    bool ClipboardShortcuts = false;
    bool operator==(const TPrefGeneral &) const = default;
};

struct TPrefEditor {
    bool EditDrag = false;
    bool ParaContainer = false;
    bool EditPara = false;
    bool EditAutoIndent = false;
    bool EditTabsAsSpaces = false;
    bool EditWordWrap = false;
    qint32 EditTabSize = 0;
    qint32 EditRightMSize = 0;
    bool EditRightM = false;
    bool EditDimWhiteSpace = false;
    bool ShowGutter = false;
    bool ImageGutter = false;
    bool LineGutter = false;
    qint32 LineGutterNumber = 0;
    bool operator==(const TPrefEditor &) const = default;
};

struct TPrefHTML {
    bool HTMLSyntax = false;
    bool HTMLTagColor = false;
    bool HTMLImageTips = false;
    bool HTMLColorTips = false;
    bool HTMLEMTag = false;
    bool HTMLStrongTag = false;
    bool DocumentToolTips = false;
    bool operator==(const TPrefHTML &) const = default;
};

struct TPrefDocAppearance {
    quint32 BackColour = 0xFFFFFF;
    quint32 TextColour = 0;
    quint32 SelectionBackColor = 0x8000000D;
    quint32 SelectionTextColor = 0xFFFFFF;
    quint32 InactiveSelectionBackColor = 0x80000003;
    quint32 InactiveSelectionTextColor = 0x80000013;
    QByteArray AppearanceData; // the editor's saved appearance; empty: none
    QByteArray ReadState;      // the appearance as read when the dialog opened (an editor's own without a file)
    bool LoadFailed = false;   // the appearance file exists and could not be read
    bool Visited = false;      // the Appearance page was shown
};

struct TPrefSyntaxFilter {
    QString HTMLSyntaxFilter = QStringLiteral("ANY");
    QString ASPSyntaxFilter = QStringLiteral("ANY");
    QString DOMSyntaxFilter = QStringLiteral("ANY");
    QString JavaScriptSyntaxFilter = QStringLiteral("ANY");
    QString VBScriptSyntaxFilter = QStringLiteral("ANY");
    bool operator==(const TPrefSyntaxFilter &) const = default;
};

struct TPrefValidationColour {
    quint32 ValidColour = 0xFFFFFF;
    bool ValidUnderline = false;
    bool ValidCurlyUnderline = false;
    quint32 InValidColour = 0x0000FF;
    bool InValidUnderline = false;
    bool InValidCurlyUnderline = true;
    std::shared_ptr<QObject> SampleDocument; // made by the page's area
    // The same settings (the sample document aside).
    bool SameSettings(const TPrefValidationColour &o) const
    {
        return ValidColour == o.ValidColour && ValidUnderline == o.ValidUnderline
            && ValidCurlyUnderline == o.ValidCurlyUnderline && InValidColour == o.InValidColour
            && InValidUnderline == o.InValidUnderline && InValidCurlyUnderline == o.InValidCurlyUnderline;
    }
};

// One language's colouring: the document whose colouring the page edits (made by the page's area)
// and the page's last saved copy of that colouring.
struct TPrefLanguageColour {
    std::shared_ptr<QObject> Document;
    QByteArray ColourData;
};
using TPrefHTMLColour = TPrefLanguageColour;
using TPrefCSSColour = TPrefLanguageColour;
using TPrefJSColour = TPrefLanguageColour;
using TPrefVBColour = TPrefLanguageColour;
using TPrefASPColour = TPrefLanguageColour;

struct TPrefFileFilter {
    QStringList Filters; // description "=" masks separated by commas
    bool operator==(const TPrefFileFilter &) const = default;
};

struct TPrefCodeCompletion {
    bool HTMLCloseTag = false;
    bool CodeCompletionOn = false;
    qint32 CodeCompletionMode = 0;
    qint32 CodeCompletionDelay = 0;
    qint32 CodeCompletionTextStyle = 0;
    bool CodeCompletionHexColors = false;
    bool CodeCompletionMatchCase = false;
    bool operator==(const TPrefCodeCompletion &) const = default;
};

struct TPrefEnvironment {
    bool SoundFX = false;
    bool AnimCursor = false;
    bool UseBackgroundColor = false;
    QString BackgroundColor;
    bool UseBackgroundImage = false;
    QString BackgroundImage;
    bool TopResourcePanelTabs = false;
    bool operator==(const TPrefEnvironment &) const = default;
};

struct TPrefFileTypes {
    QString DefaultDocExtension;
    QString BackupExt;
    QStringList Extensions; // without "."
    bool operator==(const TPrefFileTypes &) const = default;
};

struct TPrefDirectories {
    QString PublishDirectory;
    QString TemplateDirectory;
    QString AutoSaveDirectory;
    bool BackupToCurrentDir = false;
    QString DocumentDirectory;
    QString GraphicsDirectory;
    bool operator==(const TPrefDirectories &) const = default;
};

struct TPrefDictionaries {
    QStringList Lexicons; // lexicon base names found, then the names of the languages ticked
    bool operator==(const TPrefDictionaries &) const = default;
};

struct TPrefAutoReplace {
    QStringList Replacements; // text "=" replacement
    bool operator==(const TPrefAutoReplace &) const = default;
};

struct TPrefPublishing {
    bool PublishToDir = false;
    bool PublishCR = false;
    bool PublishExtChar = false;
    bool PublishSlash = false;
    qint32 PublishFileFormat = 0;
    qint32 PublishTagCase = 0;
    bool operator==(const TPrefPublishing &) const = default;
};

struct TPrefPexor {
    bool LowMemDoc = false;
    bool DisableSize = false;
    bool Enabled = false;
    bool PexorRuler = false;
    bool SaveRefresh = false;
    bool UseIE = false;
    bool TagRefresh = false;
    bool ShowPexor = false;
    qint32 Interval = 0;
    qint32 FileSizeLimit = 0;
    bool operator==(const TPrefPexor &) const = default;
};

struct TPrefBrowsers {
    QStringList Names;
    QStringList Paths;
    bool operator==(const TPrefBrowsers &) const = default;
};

struct TPrefTagColours {
    std::shared_ptr<QObject> TagColours; // the tag-colour object the page edits; none: the page is off
};

struct TPrefServers {
    QStringList LocalDirs;
    QStringList ServerPaths;
    bool UseServers = true;
    bool operator==(const TPrefServers &) const = default;
};

// The transfer object: every record, for one opening of the dialog.
class TKVPreferences {
public:
    TPrefGeneral General;
    TPrefEditor Editor;
    TPrefHTML HTML;
    TPrefDocAppearance DocAppearance;
    TPrefSyntaxFilter SyntaxFilter;
    TPrefValidationColour ValidationColour;
    TPrefHTMLColour HTMLColour;
    TPrefCSSColour CSSColour;
    TPrefJSColour JSColour;
    TPrefVBColour VBColour;
    TPrefASPColour ASPColour;
    TPrefFileFilter FileFilter;
    TPrefCodeCompletion CodeCompletion;
    TPrefEnvironment Environment;
    TPrefFileTypes FileTypes;
    TPrefDirectories Directories;
    TPrefDictionaries Dictionaries;
    TPrefAutoReplace AutoReplace;
    TPrefPublishing Publishing;
    TPrefPexor Pexor;
    TPrefBrowsers Browsers;
    TPrefTagColours TagColours;
    TPrefServers Servers;
};
