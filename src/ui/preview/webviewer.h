#pragma once
// TWebPexor: a scrolling control that shows one HTML page, one plain-text file or one image, read from
// a file, fetched over HTTP or given as text. It owns the engine's document, lays it out at its own
// width, paints it double-buffered on its drawing surface, follows links, keeps a history of the pages
// it showed and lets the user select and copy text.

#include "net/httpprot.h"
#include "preview/htmlcontainer.h"
#include "preview/htmldocument.h"
#include "preview/htmlparser.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QScrollBar;
class QTimer;
class TWebPexor;

// The drawing surface of a viewer: paints the document over its background, one off-screen image per
// invalid rectangle, and hands its mouse events to the viewer.
class TPaintPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPaintPanel(TWebPexor *viewer);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TWebPexor *m_viewer;
    bool m_painting = false;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// What reading a page away from its viewer takes from the viewer: its default fonts and colours,
// whether it shows images, and the width it lays pages out at.
struct TPageSettings {
    QString FontName, PreFontName;
    QColor Background, LinkColour, TextColour;
    int FontSize = 12;
    bool ShowImages = true;
    int LayoutWidth = 0;
};

// A page read, parsed and laid out on a worker thread (TWebPexor::PreparePage), waiting to take the
// place of a viewer's document on the interface thread (TWebPexor::ShowPrepared). It owns the
// document and the measurements made for it; nothing in it belongs to a widget yet.
struct TPreparedPage {
    QString Name;
    QByteArray Text;
    std::unique_ptr<TQtContainer> Canvas;
    std::unique_ptr<TSectionList> Document;
    TAnchorNameList Anchors;
    QString Title, Base, BaseTarget;
    int Height = 0, Widest = 0;
    int LaidOutWidth = -1; // the width it was laid out at; -1: not laid out
    std::exception_ptr Error;
};
enum THTMLBorderStyle { htFocused, htNone, htSingle };

class TWebPexor : public QWidget {
    Q_OBJECT
public:
    // Page kinds.
    enum { KindHtml = 0, KindText = 1, KindImage = 2, KindString = 3 };
    // A view position: the index of the section at the top of the view in the high half, the offset
    // of the view's top inside that section in the low half.
    using TPosition = quint64;

    explicit TWebPexor(QWidget *parent = nullptr);
    ~TWebPexor() override;

    // Loading.
    void LoadFromFile(const QString &name);
    void LoadTextFile(const QString &name);
    void LoadImageFile(const QString &name);
    void LoadURL(const QString &address);
    void LoadFromString(const QString &name, const QString &text);
    void LoadFromBytes(const QString &name, const QByteArray &bytes);
    // Loading in two steps, for pages too big to read on the interface thread: PreparePage reads,
    // parses and lays out the page on any thread, from settings the viewer gave (PageSettings, on
    // the interface thread); ShowPrepared puts it in place of the page shown, as LoadFromBytes
    // would. A page with form controls, or one laid out at another width, is laid out again there.
    TPageSettings PageSettings() const;
    static std::shared_ptr<TPreparedPage> PreparePage(const QString &name, const QByteArray &bytes,
                                                      const TPageSettings &settings);
    void ShowPrepared(const std::shared_ptr<TPreparedPage> &page);
    void LoadStrings(const QStringList &lines);
    void LoadFromBuffer(const QByteArray &text);
    void Reload();
    void Clear();
    bool ScrollToAnchor(const QString &name);

    QString GetCurrentFile() const { return m_currentName; }
    int PageKind() const { return m_kind; }
    QString Title() const { return m_title; }
    QString Base() const { return m_base; }
    QString BaseTarget() const { return m_baseTarget; }
    void SetBaseIfEmpty(const QString &base);
    QString HotSpotAddress() const { return m_hot.Url; }
    QString HotSpotTarget() const { return m_hot.Target; }
    TPosition Position() const;
    void SetPosition(TPosition position);
    int SelLength() { return m_doc->SelectionLength(); }
    QString SelectedText();
    void CopyToClipboard();
    void SelectAll();

    // History: entry 0 is the newest.
    int HistoryIndex() const { return m_historyIndex; }
    int HistoryCount() const { return int(m_history.size()); }
    QString HistoryName(int i) const { return m_history[size_t(i)].Name; }
    void SetHistoryIndex(int index);
    void ClearHistory();

    // Fetching.
    bool GetRemoteURL(const QString &address, QByteArray &text);
    bool DownloadURLToFile(const QString &address, const QString &file);
    void Abort();
    bool Aborted() const { return m_aborted; }
    THttpState HttpState() const { return m_http->State(); }
    THttpCli *HttpClient() const { return m_http; }

    void SetDelayedPaint(bool on);
    bool Processing() const { return m_processing; }
    virtual void FollowLink();
    virtual QString ExpandName(const QString &name) const;
    // A link or image name made full against the page it is on and the page's base: remote names are
    // resolved as addresses, local ones become paths in the page's folder (or the base's).
    static QString ExpandAgainst(const QString &name, const QString &current, const QString &base);

    // Properties.
    QString DefFontName() const { return m_fontName; }
    void SetDefFontName(const QString &name);
    QString DefPreFontName() const { return m_preFontName; }
    void SetDefPreFontName(const QString &name);
    int DefFontSize() const { return m_fontSize; }
    void SetDefFontSize(int size);
    QColor DefFontColor() const { return m_fontColour; }
    void SetDefFontColor(const QColor &colour);
    QColor DefHotSpotColor() const { return m_hotColour; }
    void SetDefHotSpotColor(const QColor &colour);
    QColor DefBackground() const { return m_background; }
    void SetDefBackground(const QColor &colour);
    bool ViewImages() const { return m_doc->ShowImages; }
    void SetViewImages(bool on);
    int ImageCacheCount() const { return m_imageCacheCount; }
    void SetImageCacheCount(int count);
    bool NoSelect() const { return m_noSelect; }
    void SetNoSelect(bool on);
    TScrollStyle ScrollBars() const { return m_scrollBars; }
    void SetScrollBars(TScrollStyle style);
    THTMLBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(THTMLBorderStyle style);
    int HistoryMaxCount() const { return m_historyMax; }
    void SetHistoryMaxCount(int count);
    bool WebActive = false;
    int TimeOut = 0; // seconds; 0 waits as long as the HTTP client does
    QString UserAgent;

    // Events.
    std::function<void(TWebPexor *, const QString &src, const QString &qurl)> OnHotSpotCovered;
    std::function<bool(TWebPexor *, const QString &src)> OnHotSpotClick; // true: handled
    std::function<void(TWebPexor *)> OnHistoryChange;
    std::function<void(TWebPexor *, bool on)> OnProcessing;
    std::function<void(TWebPexor *, int code, const QString &message)> OnHttpError;
    std::function<void(TWebPexor *)> OnEnter;

    // Geometry and layout, for the owner and for tests.
    TSectionList &Document() { return *m_doc; }
    // Takes over the text measurements of a viewer this one replaces.
    void TakeMeasurements(TWebPexor &other) { m_canvas->TakeMeasurements(*other.m_canvas); }
    TPaintPanel *Surface() const { return m_surface; }
    QScrollBar *VScrollBar() const { return m_vbar; }
    QScrollBar *HScrollBar() const { return m_hbar; }
    int DocumentHeight() const { return m_docHeight; }
    void LayoutDocument();
    void ScrollTo(int y);
    void UpdateSurface();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    friend class TPaintPanel;
    struct HistoryEntry {
        QString Name;
        QString Title;
        TPosition Pos = 0;
        int Kind = 0;
        QByteArray Text; // the page text of an entry given as text or fetched
    };

    void PaintDocument(QPainter &painter, const QRect &clip);
    void SurfaceMouseDown(QMouseEvent *event);
    void SurfaceMouseMove(QMouseEvent *event);
    void SurfaceMouseUp(QMouseEvent *event);
    void ExtendSelection(int x, int y);
    void AutoScroll();

    void LoadWithHistory(const QString &name, int kind);
    void CoreLoad(const QString &name, int kind, const QByteArray *text = nullptr);
    void AddHistory(const QString &oldName, const QString &oldTitle, int oldKind, TPosition oldPos,
                    const QByteArray &oldText);
    void PrepareDocument();
    void TakeParserOutputs(const THtmlParser &parser);
    // Loads a page that `read` parses: the document is emptied first, then laid out from the top.
    void LoadParsed(const std::function<void(THtmlParser &)> &read);
    void SetProcessing(bool on);
    void LayoutKeepingPosition();
    void ArrangeScrollBars();
    void Relayout();
    int SurfaceHeight() const;
    int MaxScroll() const;
    bool Fetch(const QString &address, QIODevice &into);

    // The document shown and its measurements; a prepared page brings its own pair in their place.
    std::unique_ptr<TQtContainer> m_canvas;
    std::unique_ptr<TSectionList> m_doc;
    // Gives a document the viewer's hooks (images, controls, background, form keys).
    void HookDocument(TSectionList &doc);
    int LayoutWidth() const;
    TAnchorNameList m_anchors;
    TPaintPanel *m_surface = nullptr;
    QScrollBar *m_vbar = nullptr;
    QScrollBar *m_hbar = nullptr;
    THttpCli *m_http = nullptr;
    QTimer *m_delayTimer = nullptr;
    bool m_timerFired = false;

    QString m_currentName;
    QByteArray m_currentText; // the text of a page of kind 3
    int m_kind = KindHtml;
    QString m_title, m_base, m_baseTarget;
    TUrlTarget m_hot;
    std::vector<HistoryEntry> m_history;
    int m_historyIndex = 0;
    int m_historyMax = 0;
    bool m_processing = false;
    bool m_inLayout = false;
    bool m_failed = false;
    bool m_aborted = false;

    int m_docHeight = 0;
    int m_widest = 0;
    int m_lastWidth = -1;
    int m_anchorPos = -1;
    int m_lastPos = -1;
    bool m_focusedAtDown = false;
    bool m_selecting = false;
    bool m_autoScroll = false;

    QString m_fontName = QStringLiteral("Times New Roman");
    QString m_preFontName = QStringLiteral("Courier New");
    int m_fontSize = 12;
    QColor m_fontColour;
    QColor m_hotColour = QColor(0, 0, 255);
    QColor m_background;
    int m_imageCacheCount = 5;
    bool m_noSelect = false;
    TScrollStyle m_scrollBars = ssBoth;
    THTMLBorderStyle m_borderStyle = htFocused;
};
