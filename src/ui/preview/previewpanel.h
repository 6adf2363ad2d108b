#pragma once
// The preview panel of the main window: the frame-set viewer showing the active document, its
// toolbar (back, forward, stop, reload, page download, the address combo, maximise and restore), the
// pixel rulers and the view width; and the road by which the active document's text reaches it
// (TPexor's settings and refresh timer, RefreshPexor, UpdatePreview, ShowPreviewFile).

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QTimer;
class QToolButton;
class TBrowserControl;
class TFramePexor;
class TKVDocument;
class TTolvRuler;
class TURLHistory;
class TWinSplit;
class QMainWindow;
class TMDI;
class TfrmDoc;
namespace kv::ui {
struct TAreaSetup;
}

// What the panel needs of the main window: the window itself, the documents, and two services.
struct TPreviewHost {
    QMainWindow *Window = nullptr;
    TMDI *MDI = nullptr;
    TfrmDoc *DocWindow = nullptr;
    // Opens a file as a document (a downloaded page).
    std::function<bool(const QString &)> OpenDocumentFile;
    // Shows a text in the status panel.
    std::function<void(const QString &)> SetStatusText;
    // The documents folder of the WebSite that is open; empty when none is.
    std::function<QString()> WebSiteFolder;
};

// The preview settings ("Options\Pexor"), the refresh timer and the resize state. Every read goes
// to the settings store; a missing value reads as its default.
class TPexor : public QObject {
    Q_OBJECT
public:
    explicit TPexor(QObject *owner);

    bool Enabled() const;
    void SetEnabled(bool on);
    int Interval() const;
    void SetInterval(int seconds);
    bool SaveRefresh() const;
    void SetSaveRefresh(bool on);
    bool TagRefresh() const;
    void SetTagRefresh(bool on);
    bool DisableSize() const;
    void SetDisableSize(bool on);
    int FileSizeLimit() const;
    void SetFileSizeLimit(int kilobytes);
    bool UseIE() const;
    void SetUseIE(bool on);
    bool PexorRuler() const;
    void SetPexorRuler(bool on);
    int PexorWidth() const;
    void SetPexorWidth(int pixels);

    void BeginResize();
    void EndResize();
    bool Resizing() const { return m_resizing; }
    QTimer *Timer() const { return m_timer; }
    QString BlankPagePath() const { return m_blankPage; }

Q_SIGNALS:
    void RefreshDue();
    void ResizeChanged(bool resizing);

private:
    void ApplyTimer();

    QTimer *m_timer;
    QString m_blankPage;
    bool m_resizing = false;
};

// The panel itself (panBack), placed below the documents.
class TPreviewPanel : public QWidget {
    Q_OBJECT
public:
    TPreviewPanel(const TPreviewHost &host, QWidget *parent);
    ~TPreviewPanel() override;

    TFramePexor *Viewer() const { return ctlPexor; }
    TPexor *Settings() const { return m_pexor; }
    TURLHistory *AddressCombo() const { return cmbURL; }

    // The refresh road.
    void RefreshPexor();
    void UpdatePreview(const QString &file, const QString &text);
    void ShowPreviewFile(const QString &file, const QString &text);
    void ShowPlaceholderPage();
    void ResetPreviewWhenEmpty(bool closing);
    void ShowAddress(const QString &address);
    // The preview file and the text written to it for the active document; empty file without one.
    QString PreviewFileFor(TKVDocument *document, QString *text) const;
    // Ctrl+F9: the active document shown now.
    void RefreshActiveDocument();
    // True when the active document changed since it was last shown.
    bool PexorDirty() const;
    QString PlaceholderFile() const;

    void StopPreview();
    void GoBack();
    void GoForward();
    bool IsPexorVisible() const;
    void SetPexorPanelVisible(bool visible);
    void TogglePexorPanel() { SetPexorPanelVisible(!IsPexorVisible()); }
    void SetRulers(bool visible);
    void ToggleRulers();
    bool Rulers() const { return m_rulers; }
    void SetToolbarSize(bool large);
    void SetViewWidth(const QString &text);
    // View modes: 0 preview maximised, 1 editor maximised, 2 split.
    void ShowMode(int mode);
    int ViewMode() const { return m_viewMode; }

    // The system browser shows the pages in place of the viewer (the browser variant of the main
    // window). The viewer stays, hidden, for fetching pages; Back, Forward and Stop go to the browser,
    // which never navigates while the panel is hidden and never opens a window of its own.
    void UseBrowser(TBrowserControl *browser);
    TBrowserControl *Browser() const { return m_browser; }
    // The address shown: the browser's, else the viewer's newest history entry.
    QString GetCurrentAddress() const;
    // The source of the page shown: the viewer's, or the browser's page read again from where it came
    // (a local file, else fetched by the hidden viewer). A failed read leaves source as it was.
    void GetDocumentSource(QString &source);

    // Written by the road for every file it created this run: only those may be overwritten.
    static bool CreatedThisRun(const QString &file);

protected:
    // Dragging the splitter right of the page sets the view width.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildToolbar();
    void BuildViewerArea();
    void HistoryChange();
    void DocumentsChanged();
    void btnGetPageClick();
    void SetStatus(const QString &text);
    void BrowserNavigateComplete(const QString &address);
    void BrowserProgress(int progress, int maximum);

    TPreviewHost m_host;
    TPexor *m_pexor;
    QWidget *panPexorToolbar = nullptr;
    QToolButton *btnShowPexor = nullptr;
    QToolButton *btnBack = nullptr;
    QToolButton *btnForward = nullptr;
    QToolButton *btnAbort = nullptr;
    QToolButton *btnRefresh = nullptr;
    QToolButton *btnGetPage = nullptr;
    QToolButton *btnPexorMin = nullptr;
    QToolButton *btnPexorMax = nullptr;
    QToolButton *btnPexorRestore = nullptr;
    TURLHistory *cmbURL = nullptr;
    QScrollArea *scrViewer = nullptr;
    QWidget *panRulerBack = nullptr;
    TTolvRuler *rulerPexorH = nullptr;
    TTolvRuler *rulerPexorV = nullptr;
    QWidget *panPexor = nullptr;
    TFramePexor *ctlPexor = nullptr;
    QWidget *splitViewer = nullptr;
    QWidget *panViewWidth = nullptr;
    QLineEdit *editPexorWidth = nullptr;
    QMenu *popPexor = nullptr;
    QMenu *popPexorWidth = nullptr;
    TBrowserControl *m_browser = nullptr;
    QWidget *panPercentage = nullptr;
    QLabel *lblPercentage = nullptr;

    int m_viewWidth = 500;
    int m_viewMode = 2;
    int m_shownHeight = 0; // the panel's height when it was last hidden
    int m_splitHeight = 0; // the panel's height in the split view, kept while a view is maximised
    bool m_rulers = true;
    int m_dragStartX = -1;
    int m_dragStartWidth = 0;
    // The text revision of each document when it was last shown.
    QHash<const TKVDocument *, qint64> m_shownRevision;
    const TKVDocument *m_activeSeen = nullptr;
};

// Binds the panel's keys (Ctrl+F9 refresh, Shift+F9 and Alt+F9 maximise the preview or the editor)
// and the View menu's panel and ruler commands to the window.
void InstallPreviewCommands(const kv::ui::TAreaSetup &setup, TPreviewPanel *panel);
// The panel's part of the second start-up stage: the placeholder page without documents, the panel
// shown as the options say.
void PreviewSecondStage(TMDI *mdi, TPreviewPanel *panel);
