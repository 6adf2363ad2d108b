#pragma once
// The frame-set viewer: a page that may be a frame set is shown as a tree of panels (the top frame
// set, nested frame sets, frames), each frame holding its own single-page viewer. Borders between
// frames can be dragged unless NORESIZE forbids it; links are resolved to their target frames; the
// history keeps whole frame sets.

#include "preview/htmlparser.h"
#include "ui/preview/webviewer.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

// Frame sizes as a FRAMESET's ROWS or COLS gives them: 1..5000 pixels; -1..-99 a relative weight;
// -101..-1000 a percentage stored as -(100 + percent).
std::vector<int> ParseFrameSizes(const QString &value);
// The pixel sizes of the entries over an extent.
std::vector<int> ComputeFrameSizes(const std::vector<int> &specified, int extent);

class TFrameSet;
class TSubFrameSet;
class TFramePexor;

class TFrameBase : public QWidget {
    Q_OBJECT
public:
    TFrameBase(TFrameSet *master, TSubFrameSet *parentSet, QWidget *parent);
    virtual void LoadSources() = 0;
    virtual void ReloadSources(qint64 position) = 0;
    virtual void SaveAndUnload() = 0;
    virtual bool CheckNoResize(bool &firstLocked, bool &lastLocked) = 0;

    TFrameSet *MasterSet = nullptr;
    TSubFrameSet *ParentSet = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TFrame : public TFrameBase {
    Q_OBJECT
public:
    TFrame(TFrameSet *master, TSubFrameSet *parentSet);
    ~TFrame() override;
    void LoadSources() override;
    void ReloadSources(qint64 position) override;
    void SaveAndUnload() override;
    bool CheckNoResize(bool &firstLocked, bool &lastLocked) override;
    void MakeViewer();

    bool NoScroll = false;
    bool NoResize = false;
    TWebPexor *Viewer = nullptr;
    TSubFrameSet *Nested = nullptr;
    qint64 SavedPosition = 0;
    QString Source;
    QString Name;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class TSubFrameSet : public TFrameBase, public TFrameSetBuilder {
    Q_OBJECT
public:
    TSubFrameSet(TFrameSet *master, TSubFrameSet *parentSet, QWidget *parent);
    ~TSubFrameSet() override;

    // What the parser calls.
    void ApplyAttributes(const TAttributeList &attributes) override;
    TFrameSetBuilder *AddChildSet() override;
    void AddFrame(const TAttributeList &attributes, const QString &documentName) override;
    void FinishSizes() override;

    void LoadSources() override;
    void ReloadSources(qint64 position) override;
    void SaveAndUnload() override;
    bool CheckNoResize(bool &firstLocked, bool &lastLocked) override;
    virtual void ClearFrames();
    void ComputeSizes(int extentWidth, int extentHeight);
    void ApplyBounds();
    // The frame that holds this set; nullptr for the top set.
    TFrame *HolderFrame() const;

    // Border handling, with a point in this set's coordinates; false when the set passed it on.
    void BorderMouse(QEvent::Type type, QPoint point, Qt::MouseButton button, QWidget *receiver);

    std::vector<TFrameBase *> Children;
    std::vector<int> Specified;   // A
    std::vector<int> Computed;    // B
    std::vector<int> Ends;        // C, C[0] = 0
    std::vector<char> Locks;      // L
    int Total = 0;
    bool Rows = false;
    QString Base, BaseTarget;

protected:
    void resizeEvent(QResizeEvent *event) override;

    int m_dragBorder = -1;
    int m_hoverBorder = -1;
    QWidget *m_dragLine = nullptr;
    void StartPointer(QPoint point);
    int Along(QPoint p) const { return Rows ? p.y() : p.x(); }
    int Extent() const { return Rows ? height() : width(); }
};

class TFrameSet : public TSubFrameSet {
    Q_OBJECT
public:
    explicit TFrameSet(TFramePexor *owner);
    ~TFrameSet() override;
    void ClearFrames() override;
    void LoadFromFile(const QString &file, const QString &anchor);
    void LoadFromBuffer(const QString &address, const QString &anchor, const QByteArray &buffer);
    void LoadIntoFrame(TFrame *frame, const QString &address, const QString &anchor);
    void ReplaceSubFrameSet(TSubFrameSet *set, const QString &address, const QString &anchor);
    void SetActiveViewer(TWebPexor *viewer) { ActiveViewer = viewer; }
    void ResetSize() { m_recorded = QSize(); }

    QString Title;
    QString Address;
    QMap<QString, TFrame *> FrameNames;
    std::vector<TWebPexor *> Viewers;
    TWebPexor *ActiveViewer = nullptr;
    TFramePexor *Owner = nullptr;
    int Depth = 0;
    THtmlParser *Parser = nullptr; // the parser while a FRAMESET is read

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize m_recorded;
};

class TFramePexor : public QWidget {
    Q_OBJECT
public:
    explicit TFramePexor(QWidget *parent = nullptr);
    ~TFramePexor() override;

    void LoadFromFile(const QString &name);
    void GoToAddress(const QString &address);
    void LoadAddress(const QString &address);
    void Reload();
    void Clear();
    void StopLoading();
    void SetHistoryIndex(int index);
    int HistoryIndex() const { return m_historyIndex; }
    int HistoryCount() const { return int(m_history.size()); }
    QString HistoryAddress(int i) const { return m_history[size_t(i)].Address; }
    bool GetRemoteURL(const QString &address, QByteArray &text);
    bool DownloadURLToFile(const QString &address, const QString &file);
    QString GetCurrentFile() const;
    QString GetDocumentTitle() const;
    TWebPexor *GetActiveViewer() const;
    int ViewerCount() const;
    TWebPexor *Viewers(int index) const;
    QString LastLinkAddress() const { return m_lastLinkAddress; }
    QString ExpandName(const QString &name) const;
    QString HTMLSource() const;
    QByteArray HTTPBuffer() const { return m_httpBuffer; }
    bool Busy() const { return m_loading || !m_processingList.empty(); }
    void SetDelayedPaint(bool on);
    TFrameSet *CurrentSet() const { return m_current; }

    // Settings handed to every frame viewer.
    void ConfigureViewer(TWebPexor *viewer);
    bool ViewImages = true;
    int ImageCacheCount = 5;
    bool NoSelect = false;
    QColor DefBackground;
    QColor DefFontColor;
    QColor DefHotSpotColor = QColor(0, 0, 255);
    int DefFontSize = 12;
    QString DefFontName = QStringLiteral("Times New Roman");
    QString DefPreFontName = QStringLiteral("Courier New");
    int HistoryMaxCount = 0;
    bool WebActive = false;
    int TimeOut = 0;
    void SetHistoryMaxCount(int count);

    // Events.
    std::function<void(TWebPexor *, const QString &target, const QString &url, const QString &qurl)>
        OnHotSpotTargetCovered;
    std::function<bool(TFramePexor *, const QString &target, const QString &url)> OnHotSpotTargetClick;
    std::function<void(TFramePexor *, const QString &target, const QString &url)> OnBlankWindowRequest;
    std::function<void(TFramePexor *)> OnHistoryChange;
    std::function<void(TFramePexor *, bool busy)> OnProcessing;
    // A page's HTTP request changed state (looking up its host, waiting for the answer, ...).
    std::function<void(TFramePexor *)> OnStateChange;
    // The state and the host name of the request that reported last.
    THttpState HttpState() const { return m_stateClient ? m_stateClient->State() : hsReady; }
    QString HostName() const;

    // Used by the frames.
    bool HotSpotClick(TWebPexor *viewer, const QString &address);
    void ViewerProcessing(TWebPexor *viewer, bool on);
    void SameSetHistory(const QString &oldAddress, const QString &oldTitle, qint64 oldPosition);
    TWebPexor *Fetcher() const { return m_fetcher; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Without a pop-up of the owner's: "Forward in Frame" and "Back in Frame".
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Entry {
        QString Address;
        TFrameSet *Set = nullptr;
        QString Title;
        qint64 Pos = 0;
    };
    void LoadURL(const QString &address);
    void NewTopSet(const std::function<void(TFrameSet *)> &load);
    void AddTopHistory(TFrameSet *oldSet, qint64 oldPosition);
    void DropEntries(size_t from, size_t to);
    void FreeIfUnused(TFrameSet *set);
    void SetLoading(bool on);
    void PlaceSet(TFrameSet *set);

    TFrameSet *m_current = nullptr;
    TWebPexor *m_fetcher = nullptr; // fetches the top-level pages
    std::vector<Entry> m_history;
    int m_historyIndex = 0;
    std::vector<TWebPexor *> m_processingList;
    bool m_loading = false;
    bool m_busyReported = false;
    bool m_delayedPaint = false;
    // The viewer of a page being replaced: the first viewer of the new page takes over its text
    // measurements (a refresh of the same page measures the same words).
    QPointer<TWebPexor> m_measuredBy;
    QString m_lastTyped;
    QString m_lastLinkAddress, m_lastLinkTarget;
    QByteArray m_httpBuffer;
    QPointer<THttpCli> m_stateClient;
    void WatchHttpState(TWebPexor *viewer);
};
