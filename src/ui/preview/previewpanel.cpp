/*
 * Shows the active document as a web page beside the editor. The document's text is written to a
 * preview file, which then loads in the built-in frame viewer or, after UseBrowser, in the system
 * browser. Refreshes come from a timer, a save, a change of document, the toolbar and menus, F9
 * keys and editing hooks; the automatic ones mostly pass through RefreshPexor, which compares text
 * revisions and skips unchanged pages. Settings live in the registry and are read again at each
 * use. Loading lets waiting events run, so code after it must check that the panel still exists.
 */
#include "ui/preview/previewpanel.h"

#include "ui/common/ownedwindow.h"
#include "ui/preview/browserpreview.h"
#include "ui/docwindow/docwindow.h"
#include "ui/common/areas.h"
#include "ui/docwindow/mdi.h"
#include "core/fileutils.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editing/taginserted.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "platform/registry.h"
#include "ui/net/grabpage.h"
#include "preview/htmlutils.h"
#include "ui/filedialogs/folderbrowse.h"
#include "ui/preview/browsercontrol.h"
#include "ui/preview/frameviewer.h"
#include "ui/widgets/ruler.h"
#include "ui/widgets/urlhistory.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QShortcut>
#include <QDockWidget>
#include <QMainWindow>
#include <QTimer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPexorKey = u"Options\\Pexor"_s;

// The default covers two cases besides a missing value: no registry object yet, and a key that
// can't be opened. The key is opened and closed again within each call, so a caller never has to
// balance an open key.
bool ReadBool(const QString &name, bool def)
{
    if (!KorvexReg || !OpenProductKey(kPexorKey, false))
        return def;
    const bool value = ReadSettingBool(name, def);
    CloseProductKey(*KorvexReg);
    return value;
}

int ReadInt(const QString &name, int def)
{
    if (!KorvexReg || !OpenProductKey(kPexorKey, false))
        return def;
    const int value = ReadSettingInteger(name, def);
    CloseProductKey(*KorvexReg);
    return value;
}

// An Exception thrown by the write is dropped, so a setting that can't be stored doesn't disturb
// the user's action. The catch stands before CloseProductKey so that the key is closed in that
// case as well. The caller gets no word of the failure; the next read simply returns what the
// registry holds.
void WriteBool(const QString &name, bool value)
{
    if (KorvexReg && OpenProductKey(kPexorKey, true)) {
        try {
            KorvexReg->WriteBool(name, value);
        } catch (const Exception &) {
        }
        CloseProductKey(*KorvexReg);
    }
}

void WriteInt(const QString &name, int value)
{
    if (KorvexReg && OpenProductKey(kPexorKey, true)) {
        try {
            KorvexReg->WriteInteger(name, value);
        } catch (const Exception &) {
        }
        CloseProductKey(*KorvexReg);
    }
}

// The break goes between lines and not after the last one: "a" and "b" give "a", CR, LF, "b".
QString JoinCrLf(std::initializer_list<const char16_t *> lines)
{
    QStringList list;
    for (const char16_t *l : lines)
        list << QString::fromUtf16(l);
    return list.join(u"\r\n"_s);
}

bool WritePreviewText(const QString &file, const QString &text) { return kv::preview::WritePreviewText(file, text); }

// Holds a widget's painting back while it lives; a widget that was held already stays held, so
// that locks nest.
class UpdatesLock {
public:
    // The earlier state is taken before updates are switched off. An inner lock therefore finds
    // them off already, remembers false and leaves the switching on to the outermost lock.
    explicit UpdatesLock(QWidget *widget) : m_widget(widget), m_wasEnabled(widget->updatesEnabled())
    {
        m_widget->setUpdatesEnabled(false);
    }
    ~UpdatesLock()
    {
        if (m_wasEnabled && m_widget)
            m_widget->setUpdatesEnabled(true);
    }
    UpdatesLock(const UpdatesLock &) = delete;
    UpdatesLock &operator=(const UpdatesLock &) = delete;

private:
    // Becomes null when the widget is destroyed while the lock lives, which can happen because
    // locks here span a call to processEvents. The destructor tests it before touching the widget.
    QPointer<QWidget> m_widget;
    bool m_wasEnabled;
};

// The hint holds a short title and a long text split by a bar. The tooltip gets the whole string,
// the status bar just the part after the first bar: "Stop | Stop Loading the current page." leaves
// "Stop Loading the current page." there. A hint without a bar gives an empty status text.
QToolButton *MakeButton(QWidget *parent, const QString &name, const QString &text, const QString &hint,
                        const QString &icon, QStyle::StandardPixmap fallback)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setToolTip(hint);
    b->setStatusTip(hint.section(u'|', 1).trimmed());
    // The desktop's picture, else the style's own: never a letter in place of a picture. The
    // letter stays the button's name for screen readers.
    b->setIcon(QIcon::fromTheme(icon, parent->style()->standardIcon(fallback, nullptr, b)));
    b->setAccessibleName(text);
    return b;
}

} // namespace

// ---- settings ----

TPexor::TPexor(QObject *owner) : QObject(owner), m_timer(new QTimer(this))
{
    setObjectName(u"Pexor"_s);
    const QString folder = kv::privateTempFolder();
    // Without a private temporary folder no blank page is written and m_blankPage stays empty, so
    // a user of that path has to allow for an empty string.
    if (!folder.isEmpty()) {
        m_blankPage = folder + u"/Blank.htm"_s;
        kv::writeFileAtomically(m_blankPage,
                                JoinCrLf({u"<HTML>", u"<HEAD>", u"<TITLE> Korvex Professional 6 </TITLE>", u"</HEAD>",
                                          u"<BODY>", u"", u"</BODY>", u"</HTML>"})
                                    .toUtf8());
    }
    // The timer only announces that a refresh is due. Whether anything is loaded is decided by the
    // panel, which knows the active document and whether it can be seen.
    connect(m_timer, &QTimer::timeout, this, [this] { Q_EMIT RefreshDue(); });
    ApplyTimer();
}

// Brings the timer in line with the stored settings, so the constructor and both setters that
// affect it call this. The rate is kept in seconds and the timer wants milliseconds: the default
// of 10 becomes 10000. Calling it while the timer runs starts the current wait over.
void TPexor::ApplyTimer()
{
    // An interval of 0 stops the timer: a zero-interval timer would refresh without pause.
    const int seconds = Interval();
    if (Enabled() && seconds > 0) {
        m_timer->setInterval(seconds * 1000);
        m_timer->start();
    } else {
        m_timer->stop();
    }
}

// The getters below read the registry at each call and hold no copy, so a value written elsewhere
// takes effect at the next use. The exception is the timer, which has to be told: a new refresh
// switch or rate works only once ApplyTimer has run.
bool TPexor::Enabled() const { return ReadBool(u"PexorRefresh"_s, false); }
void TPexor::SetEnabled(bool on)
{
    WriteBool(u"PexorRefresh"_s, on);
    ApplyTimer();
}
int TPexor::Interval() const { return ReadInt(u"PexorRefreshRate"_s, 10); }
void TPexor::SetInterval(int seconds)
{
    WriteInt(u"PexorRefreshRate"_s, seconds);
    ApplyTimer();
}
bool TPexor::SaveRefresh() const { return ReadBool(u"PexorRefreshSave"_s, true); }
void TPexor::SetSaveRefresh(bool on) { WriteBool(u"PexorRefreshSave"_s, on); }
bool TPexor::TagRefresh() const { return ReadBool(u"TagRefresh"_s, false); }
void TPexor::SetTagRefresh(bool on) { WriteBool(u"TagRefresh"_s, on); }
bool TPexor::DisableSize() const { return ReadBool(u"SizeDisable"_s, false); }
void TPexor::SetDisableSize(bool on) { WriteBool(u"SizeDisable"_s, on); }
// Counted in kilobytes; RefreshPexor multiplies it by 1024 before comparing it with the document's
// length. It has no effect unless DisableSize is on.
int TPexor::FileSizeLimit() const { return ReadInt(u"SizeLimit"_s, 10); }
void TPexor::SetFileSizeLimit(int kilobytes) { WriteInt(u"SizeLimit"_s, kilobytes); }
bool TPexor::UseIE() const { return ReadBool(u"UseIEPexor"_s, false); }
void TPexor::SetUseIE(bool on) { WriteBool(u"UseIEPexor"_s, on); }
bool TPexor::PexorRuler() const { return ReadBool(u"PexorRuler"_s, true); }
void TPexor::SetPexorRuler(bool on) { WriteBool(u"PexorRuler"_s, on); }
int TPexor::PexorWidth() const { return ReadInt(u"PexorWidth"_s, 500); }
void TPexor::SetPexorWidth(int pixels) { WriteInt(u"PexorWidth"_s, pixels); }

// Opens a width drag. The panel answers ResizeChanged by switching the viewer to delayed painting,
// so each call needs its EndResize, or the viewer stays in that state.
void TPexor::BeginResize()
{
    m_resizing = true;
    Q_EMIT ResizeChanged(true);
}

void TPexor::EndResize()
{
    m_resizing = false;
    Q_EMIT ResizeChanged(false);
}

// ---- the panel ----

TPreviewPanel::TPreviewPanel(const TPreviewHost &host, QWidget *parent)
    : QWidget(parent), m_host(host), m_pexor(new TPexor(this))
{
    setObjectName(u"panBack"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The toolbar and viewer area are built before anything is connected or sized, because the
    // handlers and the calls at the end of this constructor use their widgets without testing for
    // null.
    BuildToolbar();
    layout->addWidget(panPexorToolbar);
    auto *bevToolbar = new QFrame(this);
    bevToolbar->setObjectName(u"bevToolbar"_s);
    bevToolbar->setFrameShape(QFrame::HLine);
    bevToolbar->setFrameShadow(QFrame::Sunken);
    layout->addWidget(bevToolbar);
    BuildViewerArea();
    layout->addWidget(scrViewer, 1);

    // Qt does not support exceptions passing through its event loop, so one that escapes a refresh
    // started by the timer has to end here.
    connect(m_pexor, &TPexor::RefreshDue, this, [this] {
        try {
            RefreshPexor();
        } catch (...) {
        }
    });
    connect(m_pexor, &TPexor::ResizeChanged, this, [this](bool on) { ctlPexor->SetDelayedPaint(on); });
    connect(host.MDI, &TMDI::DocumentsChanged, this, &TPreviewPanel::DocumentsChanged);
    // The revision is forgotten with the document: the map is keyed by address, and a later
    // document allocated at the same address would otherwise pass as already shown. The closing
    // document is still in the count at this point, which is why the reset is told to subtract
    // one.
    connect(host.MDI, &TMDI::DocumentClosing, this, [this](TKVDocument *doc) {
        m_shownRevision.remove(doc);
        if (m_activeSeen == doc)
            m_activeSeen = nullptr;
        ResetPreviewWhenEmpty(true);
    });
    // Goes through RefreshPexor, so a save loads nothing when the panel is hidden, the document is
    // over the size limit or its current revision is already shown.
    connect(host.DocWindow, &TfrmDoc::DocumentSaved, this, [this] {
        if (m_pexor->SaveRefresh())
            RefreshPexor();
    });

    // SetViewWidth comes first because it fills m_viewWidth, the width SetRulers applies whenever
    // the rulers are turned on later. Passing the stored number through it also clamps a value out
    // of range.
    const int width = m_pexor->PexorWidth();
    editPexorWidth->setText(QString::number(width));
    SetViewWidth(editPexorWidth->text());
    if (!m_pexor->PexorRuler())
        SetRulers(false);
    SetToolbarSize(!KorvexOptions || KorvexOptions->PexorToolbarLarge());
}

TPreviewPanel::~TPreviewPanel()
{
    // The button's own hidden flag tells the toolbar's size. isVisible would not do, since it is
    // also false when a parent window is closed or hidden, as it may well be while the panel is
    // destroyed.
    if (KorvexOptions && btnGetPage)
        KorvexOptions->SetPexorToolbarLarge(!btnGetPage->isHidden());
    ctlPexor->StopLoading();
    const QString placeholder = PlaceholderFile();
    kv::preview::RemovePreviewFile(placeholder);
}

bool TPreviewPanel::CreatedThisRun(const QString &file) { return kv::preview::CreatedThisRun(file); }

void TPreviewPanel::BuildToolbar()
{
    panPexorToolbar = new QWidget(this);
    panPexorToolbar->setObjectName(u"panPexorToolbar"_s);
    auto *row = new QHBoxLayout(panPexorToolbar);
    row->setContentsMargins(1, 0, 1, 0);
    row->setSpacing(0);
    btnShowPexor = MakeButton(panPexorToolbar, u"btnShowPexor"_s, u"\u2261"_s, u"Toggle Pexor options"_s, QString(),
                                QStyle::SP_ToolBarVerticalExtensionButton);
    btnBack = MakeButton(panPexorToolbar, u"btnBack"_s, u"<"_s, u"Go Backward | Go backward to the previous page"_s,
                         u"go-previous"_s, QStyle::SP_ArrowBack);
    btnForward = MakeButton(panPexorToolbar, u"btnForward"_s, u">"_s, u"Go Forward | Go forward to the next page"_s,
                            u"go-next"_s, QStyle::SP_ArrowForward);
    btnAbort = MakeButton(panPexorToolbar, u"btnAbort"_s, u"x"_s, u"Stop | Stop Loading the current page."_s,
                          u"process-stop"_s, QStyle::SP_BrowserStop);
    btnRefresh = MakeButton(panPexorToolbar, u"btnRefresh"_s, u"R"_s,
                            u"Reload | Reload the current page (Ctrl + F9)"_s, u"view-refresh"_s, QStyle::SP_BrowserReload);
    btnGetPage = MakeButton(panPexorToolbar, u"btnGetPage"_s, u"D"_s, u"Download Document Source"_s,
                            u"document-save"_s, QStyle::SP_DialogSaveButton);
    // These three start disabled because there is no history and nothing is loading. HistoryChange
    // and OnProcessing switch them for the viewer, the browser's signals once UseBrowser has run.
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    btnAbort->setEnabled(false);
    cmbURL = new TURLHistory(panPexorToolbar);
    cmbURL->setObjectName(u"cmbURL"_s);
    cmbURL->SetRegistryKey(u"\\Software\\Tolvane\\Korvex6\\Config\\Recent\\Downloads"_s);
    cmbURL->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnPexorMin = MakeButton(panPexorToolbar, u"btnPexorMin"_s, u"v"_s,
                             u"Maximize Edit View |  Maximize the view of the editing window (Ctrl + Shift + F9)"_s,
                             u"go-down"_s, QStyle::SP_ArrowDown);
    btnPexorMax = MakeButton(panPexorToolbar, u"btnPexorMax"_s, u"^"_s,
                             u"Maximize Pexor View | Maximize the view of the Pexor Window (Shift + F9)"_s, u"go-up"_s, QStyle::SP_ArrowUp);
    btnPexorRestore = MakeButton(panPexorToolbar, u"btnPexorRestore"_s, u"="_s,
                                 u"Restore Split View | Restore the two windows to their split position"_s, QString(),
                                 QStyle::SP_TitleBarNormalButton);
    for (QWidget *w : {static_cast<QWidget *>(btnShowPexor), static_cast<QWidget *>(btnBack),
                       static_cast<QWidget *>(btnForward), static_cast<QWidget *>(btnAbort),
                       static_cast<QWidget *>(btnRefresh), static_cast<QWidget *>(btnGetPage)})
        row->addWidget(w);
    row->addWidget(cmbURL, 1);
    row->addWidget(btnPexorMin);
    row->addWidget(btnPexorMax);
    row->addWidget(btnPexorRestore);

    // The address box is hidden just when the toolbar is small, so its state serves as the current
    // size and the click asks for the opposite one.
    connect(btnShowPexor, &QToolButton::clicked, this, [this] { SetToolbarSize(cmbURL->isHidden()); });
    connect(btnBack, &QToolButton::clicked, this, &TPreviewPanel::GoBack);
    connect(btnForward, &QToolButton::clicked, this, &TPreviewPanel::GoForward);
    connect(btnAbort, &QToolButton::clicked, this, &TPreviewPanel::StopPreview);
    connect(btnRefresh, &QToolButton::clicked, this, &TPreviewPanel::RefreshActiveDocument);
    connect(btnGetPage, &QToolButton::clicked, this, &TPreviewPanel::btnGetPageClick);
    connect(btnPexorMax, &QToolButton::clicked, this, [this] { ShowMode(0); });
    // Loading is stopped before the panel shrinks to its toolbar, as the page would no longer be
    // seen.
    connect(btnPexorMin, &QToolButton::clicked, this, [this] {
        StopPreview();
        ShowMode(1);
    });
    connect(btnPexorRestore, &QToolButton::clicked, this, [this] { ShowMode(2); });
    const auto go = [this] {
        const QString text = cmbURL->currentText().trimmed();
        if (text.isEmpty())
            return;
        ShowAddress(text);
        cmbURL->AddCurrentURL();
    };
    connect(cmbURL, &QComboBox::activated, this, go);
    // Picking an entry from the list and pressing Return in the field are separate signals, so
    // both lead to the same handler. The field exists only while the combo box is editable.
    if (cmbURL->lineEdit())
        connect(cmbURL->lineEdit(), &QLineEdit::returnPressed, this, go);
}

// Builds a grid with the horizontal ruler above, the vertical ruler at the left and one row in the
// remaining cell. That row holds the page, the drag bar, the width box and a filler. It ends by
// connecting the viewer's callbacks to the buttons and the status text.
void TPreviewPanel::BuildViewerArea()
{
    scrViewer = new QScrollArea(this);
    scrViewer->setObjectName(u"scrViewer"_s);
    scrViewer->setFrameShape(QFrame::NoFrame);
    scrViewer->setWidgetResizable(true);
    panRulerBack = new QWidget;
    panRulerBack->setObjectName(u"panRulerBack"_s);
    auto *grid = new QGridLayout(panRulerBack);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    rulerPexorH = new TTolvRuler(panRulerBack);
    rulerPexorH->setObjectName(u"rulerPexorH"_s);
    rulerPexorH->setFixedHeight(20);
    rulerPexorH->SetOffset(20);
    rulerPexorV = new TTolvRuler(panRulerBack);
    rulerPexorV->setObjectName(u"rulerPexorV"_s);
    rulerPexorV->SetOrientation(orVertical);
    rulerPexorV->setFixedWidth(20);

    auto *row = new QWidget(panRulerBack);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    panPexor = new QFrame(row);
    panPexor->setObjectName(u"panPexor"_s);
    static_cast<QFrame *>(panPexor)->setFrameShape(QFrame::NoFrame);
    auto *inner = new QVBoxLayout(panPexor);
    inner->setContentsMargins(0, 0, 0, 0);
    ctlPexor = new TFramePexor(panPexor);
    ctlPexor->setObjectName(u"ctlPexor"_s);
    ctlPexor->NoSelect = false;
    ctlPexor->SetHistoryMaxCount(10);
    ctlPexor->WebActive = true;
    ctlPexor->TimeOut = 0;
    inner->addWidget(ctlPexor);
    splitViewer = new QFrame(row);
    splitViewer->setObjectName(u"splitViewer"_s);
    static_cast<QFrame *>(splitViewer)->setFrameShape(QFrame::VLine);
    splitViewer->setFixedWidth(8);
    splitViewer->setCursor(Qt::SplitHCursor);
    // The drag bar is a plain frame with no behaviour of its own; eventFilter turns its mouse
    // events into a change of the page's width.
    splitViewer->installEventFilter(this);
    panViewWidth = new QWidget(row);
    panViewWidth->setObjectName(u"panViewWidth"_s);
    auto *widthLayout = new QVBoxLayout(panViewWidth);
    widthLayout->setContentsMargins(2, 0, 2, 0);
    editPexorWidth = new QLineEdit(panViewWidth);
    editPexorWidth->setObjectName(u"editPexorWidth"_s);
    editPexorWidth->setFixedWidth(48);
    editPexorWidth->setFrame(false);
    widthLayout->addWidget(editPexorWidth);
    widthLayout->addStretch();
    // Takes the room left over in the row, so that the page keeps its fixed width instead of being
    // stretched. With the rulers off, SetRulers gives the page a stretch of its own.
    auto *panFiller = new QWidget(row);
    panFiller->setObjectName(u"panFiller"_s);
    rowLayout->addWidget(panPexor);
    rowLayout->addWidget(splitViewer);
    rowLayout->addWidget(panViewWidth);
    rowLayout->addWidget(panFiller, 1);
    grid->addWidget(rulerPexorH, 0, 1);
    grid->addWidget(rulerPexorV, 1, 0);
    grid->addWidget(row, 1, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    scrViewer->setWidget(panRulerBack);

    popPexorWidth = new QMenu(this);
    popPexorWidth->setObjectName(u"popPexorWidth"_s);
    popPexorWidth->addAction(u"640 Pixels Wide"_s, this, [this] { SetViewWidth(u"640"_s); });
    popPexorWidth->addAction(u"800 Pixels Wide"_s, this, [this] { SetViewWidth(u"800"_s); });
    popPexorWidth->addAction(u"1024 Pxiels Wide"_s, this, [this] { SetViewWidth(u"1024"_s); });
    popPexorWidth->addSeparator();
    // What remains of the visible area after the parts that share the row with the page: a
    // viewport of 900, less a bar of 8, a width box of 52 and a ruler of 20, gives 820. A result
    // below 1 is raised to 1 by SetViewWidth.
    popPexorWidth->addAction(u"Fit To Screen Width"_s, this, [this] {
        SetViewWidth(QString::number(scrViewer->viewport()->width() - splitViewer->width() - panViewWidth->width()
                                     - rulerPexorV->width()));
    });
    editPexorWidth->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editPexorWidth, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { popPexorWidth->popup(editPexorWidth->mapToGlobal(p)); });
    connect(editPexorWidth, &QLineEdit::editingFinished, this, [this] { SetViewWidth(editPexorWidth->text()); });

    popPexor = new QMenu(this);
    popPexor->setObjectName(u"popPexor"_s);
    QAction *back = popPexor->addAction(u"Back"_s, this, &TPreviewPanel::GoBack);
    back->setObjectName(u"popBack"_s);
    QAction *forward = popPexor->addAction(u"Forward"_s, this, &TPreviewPanel::GoForward);
    forward->setObjectName(u"popForward"_s);
    // Loads the page afresh from its top. Unlike RefreshActiveDocument it neither restores the
    // scroll positions nor records the revision, so the next automatic refresh may load the same
    // text once more.
    popPexor->addAction(u"Refresh"_s, this, [this] {
        TKVDocument *doc = m_host.MDI->ActiveDocument();
        if (!doc)
            return;
        QString text;
        const QString file = PreviewFileFor(doc, &text);
        ShowPreviewFile(file, text);
    });
    popPexor->addAction(u"Stop"_s, this, &TPreviewPanel::StopPreview);
    popPexor->addSeparator();
    popPexor->addAction(u"View Document Source"_s, this, &TPreviewPanel::btnGetPageClick);
    // With this policy Qt emits the signal connected below instead of calling the viewer's own
    // contextMenuEvent, so the panel's menu replaces the one the viewer would show.
    ctlPexor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ctlPexor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { popPexor->popup(ctlPexor->mapToGlobal(p)); });

    ctlPexor->OnHistoryChange = [this](TFramePexor *) { HistoryChange(); };
    // An empty address means the pointer has left the link, and the status text is cleared.
    ctlPexor->OnHotSpotTargetCovered = [this](TWebPexor *, const QString &, const QString &url, const QString &qurl) {
        SetStatus(url.isEmpty() ? QString() : qurl);
    };
    ctlPexor->OnProcessing = [this](TFramePexor *, bool busy) {
        btnAbort->setEnabled(busy);
        if (!busy)
            SetStatus(u"Site Completed."_s);
    };
    ctlPexor->OnStateChange = [this](TFramePexor *viewer) {
        if (viewer->HttpState() == hsDnsLookup)
            SetStatus(u"Connecting to "_s + viewer->HostName() + u"..."_s);
        else if (viewer->HttpState() == hsWaitingHeader)
            SetStatus(viewer->HostName() + u" found. Loading Site."_s);
    };
}

// Asks whether the panel would be seen if its window were, so a minimised window still counts as
// visible. The parent is tested too because hiding the dock does not set the panel's own hidden
// flag.
bool TPreviewPanel::IsPexorVisible() const
{
    const QWidget *dock = parentWidget();
    return isVisibleTo(window()) && (!dock || dock->isVisibleTo(window()));
}

void TPreviewPanel::SetStatus(const QString &text) { if (m_host.SetStatusText)
        m_host.SetStatusText(text); }

QString TPreviewPanel::PlaceholderFile() const { return ProgramFolder() + u"KVTMP.HTM"_s; }

// Returns the file to load and, when asked, the text to put in it; callers hand both to code that
// does the writing. A null document gives an empty name and leaves the text untouched. Callers
// that need just the name, to compare it with an address, pass a null text.
QString TPreviewPanel::PreviewFileFor(TKVDocument *document, QString *text) const
{
    if (!document)
        return {};
    QString body = document->GetText();
    // Pairs are replaced before single returns. The other way round each CR LF would become two
    // line feeds, doubling the lines. As it stands, "a", CR LF, "b", CR, "c" ends up as three
    // lines.
    body.replace(u"\r\n"_s, u"\n"_s);
    body.replace(u'\r', u'\n');
    // The user's own file of the preview's name is never overwritten, and a folder we may not write
    // in is previewed from the private temporary folder, with links still resolved from the
    // document's folder.
    QString base;
    const QString file = kv::preview::SafePreviewFile(
        document->FileName, document->FileName.isEmpty() ? GetPreviewTempFile() : m_host.DocWindow->PreviewFileName(),
        &base);
    if (!base.isEmpty())
        body = kv::preview::WithBaseLine(body, base);
    if (text)
        *text = body;
    return file;
}

// A document not yet in the map counts as dirty, so its first refresh goes through. With no active
// document there is nothing to show and the answer is false.
bool TPreviewPanel::PexorDirty() const
{
    TKVDocument *doc = m_host.MDI->ActiveDocument();
    if (!doc)
        return false;
    const auto it = m_shownRevision.find(doc);
    return it == m_shownRevision.end() || it.value() != doc->GetTextBuffer()->GetRevision();
}

// The careful way to refresh, meant to be called often: it returns early when nothing is open, the
// panel can't be seen, the document is too large or its text is already shown.
// RefreshActiveDocument is the way past the last two tests.
void TPreviewPanel::RefreshPexor()
{
    TKVDocument *doc = m_host.MDI->ActiveDocument();
    if (!doc || m_host.MDI->DocumentCount() == 0 || !IsPexorVisible())
        return;
    // With a limit of 10 the bound is 10240: a document of exactly that length is still shown, one
    // of 10241 is not. The product is formed in 64 bits so that a large limit can't overflow an
    // int.
    if (m_pexor->DisableSize() && qint64(m_pexor->FileSizeLimit()) * 1024 < doc->GetLength())
        return;
    if (!PexorDirty())
        return;
    // A failed update is dropped and the revision is recorded below all the same. The timer
    // therefore doesn't try the same text again at each tick; the next change to the document
    // does.
    try {
        QString text;
        const QString file = PreviewFileFor(doc, &text);
        UpdatePreview(file, text);
    } catch (...) {
    }
    m_shownRevision.insert(doc, doc->GetTextBuffer()->GetRevision());
}

// Serves explicit requests such as the Reload button and Ctrl+F9, and a change of document. It
// tests neither the size limit nor the revision, so an unchanged page is loaded again, for
// instance to pick up an edited image.
void TPreviewPanel::RefreshActiveDocument()
{
    TKVDocument *doc = m_host.MDI->ActiveDocument();
    if (!doc)
        return;
    QString text;
    const QString file = PreviewFileFor(doc, &text);
    UpdatePreview(file, text);
    m_shownRevision.insert(doc, doc->GetTextBuffer()->GetRevision());
}

// Reloads the page and puts each frame back where it was scrolled to. Positions are saved by
// viewer index before the load and given back in the same order after it.
void TPreviewPanel::UpdatePreview(const QString &file, const QString &text)
{
    if (m_host.MDI->DocumentCount() == 0 || !IsPexorVisible())
        return;
    // Remembered to notice a link followed while events run below. If it has changed by then,
    // another page is on show and the saved positions don't belong to it.
    const QString lastLink = ctlPexor->LastLinkAddress();
    std::vector<TWebPexor::TPosition> positions;
    for (int i = 0; i < ctlPexor->ViewerCount(); ++i)
        positions.push_back(ctlPexor->Viewers(i)->Position());
    // The viewer is painted once, at the place it was scrolled to: not first at the top.
    const UpdatesLock lock(ctlPexor);
    // Events get their turn: the panel can be freed meanwhile (its window closed).
    const QPointer<TPreviewPanel> self(this);
    ShowPreviewFile(file, text);
    if (!self)
        return;
    QCoreApplication::processEvents();
    if (!self)
        return;
    // The new text may hold more or fewer frames than the old one, so the loop stops at the
    // smaller of the two counts.
    if (ctlPexor->LastLinkAddress() == lastLink)
        for (int i = 0; i < int(positions.size()) && i < ctlPexor->ViewerCount(); ++i)
            ctlPexor->Viewers(i)->SetPosition(positions[size_t(i)]);
}

// Waiting events run first, then the file is written, then it is loaded; the file must be complete
// before the viewer or browser opens it. The first step can destroy the panel, hence the guard
// right after it.
void TPreviewPanel::ShowPreviewFile(const QString &file, const QString &text)
{
    const QPointer<TPreviewPanel> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    WritePreviewText(file, text);
    // Only the viewer changes: the rest of the window is not painted again.
    const UpdatesLock lock(ctlPexor);
    if (m_browser && !file.isEmpty() && KorvexOptions) {
        // The browser loads the page from the server the main window maps its folder to.
        QStringList servers;
        KorvexOptions->GetServerPaths(servers);
        // An address that comes back unchanged means no server covers the file's folder, and the
        // page is then read from disk. A changed one is loaded like any other address.
        const QString address = MapPreviewFileToServer(file, KorvexOptions->UseServers(), servers);
        if (address != file) {
            ShowAddress(address);
            return;
        }
        // From the disk, the page reads what it would from its document's folder: the document's
        // own folder and WebSite, and the parts its links name, wherever the preview file stands.
        if (IsPexorVisible()) {
            // The placeholder page belongs to no document, even if one is active, so it is loaded
            // with an empty reach instead of that document's folders.
            TKVDocument *doc = file == PlaceholderFile() ? nullptr : m_host.MDI->ActiveDocument();
            const QString site = m_host.WebSiteFolder ? m_host.WebSiteFolder() : QString();
            const auto reach = doc ? kv::preview::PreviewReach(doc->FileName, text, site) : kv::preview::TPreviewReach();
            m_browser->NavigateWithin(file, reach.PageFolders, reach.LinkedFolders);
        }
        return;
    }
    ShowAddress(file);
}

// The browser is sent nowhere while the panel is hidden, whereas the built-in viewer loads
// regardless. SetPexorPanelVisible makes up for this by refreshing when the panel is shown.
void TPreviewPanel::ShowAddress(const QString &address)
{
    if (m_browser) {
        if (IsPexorVisible())
            m_browser->Navigate(address);
        return;
    }
    try {
        ctlPexor->GoToAddress(address);
    } catch (...) {
        // The preview shown before stays.
    }
}

void TPreviewPanel::ShowPlaceholderPage()
{
    const QString file = PlaceholderFile();
    ShowPreviewFile(file, JoinCrLf({u"<HTML>", u"<BODY  BGCOLOR=\"#FFFFFF\">", u"<CENTER>",
                                    u"<FONT FACE=\"Tahoma\" SIZE=\"-1\" COLOR=\"#808080\"><B>PEXOR Internal Preview "
                                    u"Area</B></FONT>",
                                    u"", u"</CENTER>", u"</BODY>", u"</HTML>"}));
}

// Shows the placeholder when no document remains. During a close the departing document is still
// counted: with one open, 1 - 1 = 0 and the placeholder comes; with two, the preview is left
// alone.
void TPreviewPanel::ResetPreviewWhenEmpty(bool closing)
{
    if (m_host.MDI->DocumentCount() - (closing ? 1 : 0) <= 0)
        ShowPlaceholderPage();
}

void TPreviewPanel::DocumentsChanged()
{
    TKVDocument *doc = m_host.MDI->ActiveDocument();
    if (doc && doc != m_activeSeen) {
        // Another document became active: it is shown at once.
        m_activeSeen = doc;
        if (IsPexorVisible())
            RefreshActiveDocument();
    } else if (!doc) {
        m_activeSeen = nullptr;
    }
}

// Entry 0 is the newest page, so Forward moves toward 0 and Back toward the end. With three
// entries and index 1 both are enabled; at index 2 Back is off, at 0 Forward is off. The buttons
// and the menu items get the same tests.
void TPreviewPanel::HistoryChange()
{
    const int index = ctlPexor->HistoryIndex(), count = ctlPexor->HistoryCount();
    btnForward->setEnabled(index > 0);
    btnBack->setEnabled(index < count - 1);
    for (QAction *a : popPexor->actions()) {
        if (a->objectName() == u"popForward"_s)
            a->setEnabled(index > 0);
        else if (a->objectName() == u"popBack"_s)
            a->setEnabled(index < count - 1);
    }
    // The address box names the user's document, not the preview file made from it. A newest
    // address that is not the active document's preview leaves the box as it is, so a typed web
    // address stays.
    if (count > 0) {
        const QString newest = ctlPexor->HistoryAddress(0);
        TKVDocument *doc = m_host.MDI->ActiveDocument();
        if (newest == QFileInfo(GetPreviewTempFile()).absoluteFilePath() && (!doc || doc->FileName.isEmpty()))
            cmbURL->setEditText(u"Untitled"_s);
        else if (!doc)
            cmbURL->setEditText(newest);
        else if (newest == QFileInfo(PreviewFileFor(doc, nullptr)).absoluteFilePath())
            cmbURL->setEditText(doc->FileName.isEmpty() ? u"Untitled"_s : doc->FileName);
    }
    // The placeholder is an internal file, so its path is cleared from the box. Without this the
    // Download button would also take it for a page, as it reads its address from there.
    if (cmbURL->currentText().compare(PlaceholderFile(), Qt::CaseInsensitive) == 0)
        cmbURL->setEditText(QString());
}

void TPreviewPanel::StopPreview()
{
    if (!m_browser)
        ctlPexor->StopLoading();
    else if (IsPexorVisible())
        m_browser->Stop();
}

// The viewer counts its history from the newest page, so going back adds one to the index. Button
// and menu item are enabled only while index < count - 1, which keeps the sum in range.
void TPreviewPanel::GoBack()
{
    if (m_browser)
        m_browser->GoBack();
    else
        ctlPexor->SetHistoryIndex(ctlPexor->HistoryIndex() + 1);
}

void TPreviewPanel::GoForward()
{
    if (m_browser)
        m_browser->GoForward();
    else
        ctlPexor->SetHistoryIndex(ctlPexor->HistoryIndex() - 1);
}

QString TPreviewPanel::GetCurrentAddress() const
{
    if (m_browser)
        return m_browser->LocationURL();
    return ctlPexor->HistoryCount() > 0 ? ctlPexor->HistoryAddress(ctlPexor->HistoryIndex()) : QString();
}

// The source argument is left untouched when the browser has no address, the local file doesn't
// exist or the fetch fails, so the caller should pass in what it wants to see in those cases.
void TPreviewPanel::GetDocumentSource(QString &source)
{
    if (!m_browser) {
        source = ctlPexor->HTMLSource();
        return;
    }
    const QString address = m_browser->LocationURL();
    if (address.isEmpty())
        return;
    const QUrl url(address);
    const QString local = url.isLocalFile() ? url.toLocalFile() : url.scheme().isEmpty() ? address : QString();
    if (!local.isEmpty()) {
        if (QFileInfo(local).isFile())
            source = kv::preview::WithoutPreviewMark(ReadTextFileToString(local));
        return;
    }
    // The built-in viewer fetches the page again although the browser displays it. This is one
    // reason UseBrowser keeps that viewer alive.
    QByteArray text;
    if (ctlPexor->GetRemoteURL(address, text))
        source = QString::fromUtf8(text);
}

// ---- the system browser in place of the viewer ----

void TPreviewPanel::UseBrowser(TBrowserControl *browser)
{
    // From here on a non-null m_browser steers navigation, stopping and reading of the source to
    // the browser. The built-in viewer is hidden and moved to the main window but not deleted,
    // since UpdatePreview, GetDocumentSource and the destructor still call it.
    m_browser = browser;
    // Back, Forward and the address box follow the browser's signals from now on; a history change
    // in the hidden viewer must not overwrite them.
    ctlPexor->OnHistoryChange = nullptr;
    ctlPexor->hide();
    ctlPexor->setParent(m_host.Window);
    ctlPexor->hide();
    browser->setParent(panPexor);
    browser->setObjectName(u"ctlIE"_s);
    panPexor->layout()->addWidget(browser);
    browser->show();

    auto *frame = new QFrame(panPexorToolbar);
    frame->setObjectName(u"panPercentage"_s);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panPercentage = frame;
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    lblPercentage = new QLabel(frame);
    lblPercentage->setObjectName(u"lblPercentage"_s);
    lblPercentage->setFixedSize(36, 16);
    lblPercentage->setAlignment(Qt::AlignCenter);
    QFont font(u"Arial"_s);
    font.setPixelSize(11);
    lblPercentage->setFont(font);
    QPalette palette = lblPercentage->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    palette.setColor(QPalette::WindowText, QColor(0, 128, 0));
    lblPercentage->setPalette(palette);
    lblPercentage->setAutoFillBackground(true);
    lblPercentage->hide();
    frameLayout->addWidget(lblPercentage);
    // Right of the address combo, left of the buttons that close the row.
    auto *row = static_cast<QHBoxLayout *>(panPexorToolbar->layout());
    row->insertWidget(row->indexOf(cmbURL) + 1, panPercentage);
    panPercentage->hide();
    // Applies the current size again so that the new percentage frame, hidden a line above,
    // appears if the toolbar is large.
    SetToolbarSize(!cmbURL->isHidden());

    browser->OnBeforeNavigate = [this](const QString &) { return !IsPexorVisible(); };
    browser->OnNewWindow = [] { return true; };
    connect(browser, &TBrowserControl::CommandStateChange, this, [this](int command, bool enable) {
        if (command == TBrowserControl::CommandForward)
            btnForward->setEnabled(enable);
        else if (command == TBrowserControl::CommandBack)
            btnBack->setEnabled(enable);
    });
    connect(browser, &TBrowserControl::DownloadBegin, this, [this] { btnAbort->setEnabled(true); });
    connect(browser, &TBrowserControl::DownloadComplete, this, [this] { btnAbort->setEnabled(false); });
    connect(browser, &TBrowserControl::NavigateComplete, this, &TPreviewPanel::BrowserNavigateComplete);
    connect(browser, &TBrowserControl::ProgressChange, this, &TPreviewPanel::BrowserProgress);
    connect(browser, &TBrowserControl::StatusTextChange, this, &TPreviewPanel::SetStatus);
    connect(browser, &TBrowserControl::Entered, this, [this] {
        // The document's text goes to its preview file, so that the browser's own reload shows it.
        if (TKVDocument *doc = m_host.MDI->ActiveDocument()) {
            QString text;
            const QString file = PreviewFileFor(doc, &text);
            WritePreviewText(file, text);
        }
    });
}

// The browser's counterpart of the address part in HistoryChange, with the address it arrived at
// in place of the newest history entry. Paths are made absolute before comparing, so a relative
// and a full spelling of one file match.
void TPreviewPanel::BrowserNavigateComplete(const QString &address)
{
    TKVDocument *doc = m_host.MDI->ActiveDocument();
    const auto same = [](const QString &a, const QString &b) {
        return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
    };
    // The temporary preview file also shows a named document whose own preview name is taken.
    if (same(address, GetPreviewTempFile()) && (!doc || doc->FileName.isEmpty()))
        cmbURL->setEditText(u"Untitled"_s);
    else if (!doc)
        cmbURL->setEditText(address);
    else if (same(address, PreviewFileFor(doc, nullptr)))
        cmbURL->setEditText(doc->FileName.isEmpty() ? u"Untitled"_s : doc->FileName);
    if (cmbURL->currentText().compare(PlaceholderFile(), Qt::CaseInsensitive) == 0)
        cmbURL->setEditText(QString());
}

// A progress of 250 out of 1000 shows 25%. The product is formed in 64 bits because 30000000 * 100
// already exceeds an int. Progress without a known maximum shows an empty label, and zero or less
// hides it.
void TPreviewPanel::BrowserProgress(int progress, int maximum)
{
    lblPercentage->setVisible(progress > 0);
    if (progress > 0 && maximum > 0)
        lblPercentage->setText(QString::number(qint64(progress) * 100 / maximum) + u'%');
    else if (progress > 0)
        lblPercentage->clear();
}

void TPreviewPanel::SetPexorPanelVisible(bool visible)
{
    auto *dockWidget = qobject_cast<QDockWidget *>(parentWidget());
    QMainWindow *main = m_host.Window;
    if (dockWidget && main && dockWidget->isVisible() != visible) {
        if (!visible) {
            // The height the user gave the panel comes back with it.
            m_shownHeight = dockWidget->height();
            dockWidget->setVisible(false);
        } else {
            // Shown for the first time: a third of the room the documents have, as in split mode.
            const int room = main->centralWidget() ? main->centralWidget()->height() : main->height();
            const int height = m_shownHeight > 0 ? m_shownHeight : room / 3;
            // The dock is shown before it is resized, since resizeDocks works on docks that take
            // part in the layout. With no remembered height and 900 pixels of room, the panel gets
            // 300.
            dockWidget->setVisible(true);
            main->resizeDocks({dockWidget}, {height}, Qt::Vertical);
        }
    } else if (QWidget *dock = parentWidget()) {
        dock->setVisible(visible);
    } else {
        setVisible(visible);
    }
    // The page may be out of date because refreshes are skipped while the panel is hidden, so
    // showing it loads the active document at once.
    if (m_host.MDI->DocumentCount() == 0)
        ResetPreviewWhenEmpty(false);
    else if (visible)
        RefreshActiveDocument();
}

// The rulers, drag bar and width box come and go together, as they make sense only for a page of
// fixed width. With them the page is held at m_viewWidth; without them it fills the row.
void TPreviewPanel::SetRulers(bool visible)
{
    m_rulers = visible;
    for (QWidget *w : {static_cast<QWidget *>(rulerPexorH), static_cast<QWidget *>(rulerPexorV), splitViewer,
                       panViewWidth})
        w->setVisible(visible);
    if (visible) {
        panPexor->setFixedWidth(m_viewWidth);
        if (auto *row = qobject_cast<QBoxLayout *>(panPexor->parentWidget()->layout()))
            row->setStretchFactor(panPexor, 0);
    } else {
        // Undoes setFixedWidth, which sets the minimum and maximum alike. Both have to be
        // released, or the page would keep its old width in spite of the stretch given below.
        panPexor->setMinimumWidth(0);
        panPexor->setMaximumWidth(QWIDGETSIZE_MAX);
        if (auto *row = qobject_cast<QBoxLayout *>(panPexor->parentWidget()->layout()))
            row->setStretchFactor(panPexor, 1);
    }
}

void TPreviewPanel::ToggleRulers() { SetRulers(!m_rulers); }

// Takes the width as typed text. "0" becomes 1 and "20000" becomes 10000; "abc" empties the box
// and keeps the width in force. With the rulers off the number is stored and remembered but not
// applied until they return.
void TPreviewPanel::SetViewWidth(const QString &text)
{
    bool ok = false;
    int value = text.trimmed().toInt(&ok);
    if (!ok) {
        editPexorWidth->clear();
        return;
    }
    value = std::clamp(value, 1, 10000);
    m_viewWidth = value;
    if (m_rulers)
        panPexor->setFixedWidth(value);
    m_pexor->SetPexorWidth(value);
    editPexorWidth->setText(QString::number(value));
}

void TPreviewPanel::SetToolbarSize(bool large)
{
    for (QWidget *w : {static_cast<QWidget *>(btnBack), static_cast<QWidget *>(btnForward),
                       static_cast<QWidget *>(btnAbort), static_cast<QWidget *>(btnGetPage),
                       static_cast<QWidget *>(cmbURL)})
        w->setVisible(large);
    const int height = large ? 22 : 8;
    for (QToolButton *b : {btnShowPexor, btnRefresh, btnPexorMin, btnPexorMax, btnPexorRestore, btnBack, btnForward,
                           btnAbort, btnGetPage})
        b->setFixedHeight(height);
    panPexorToolbar->setFixedHeight(large ? 24 : 8);
    // The frame exists only after UseBrowser, so it is tested for null here.
    if (panPercentage)
        panPercentage->setVisible(large);
    // In this mode the panel is just as high as its toolbar plus 4, so a new toolbar height means
    // a new panel height: 28 when large, 12 when small.
    if (m_viewMode == 1)
        ShowMode(1);
}

// Mode 0 gives the panel nearly all the room, 1 shrinks it to the toolbar and 2 restores the
// split. The mode is stored even when there is no dock to resize, since SetToolbarSize consults
// it.
void TPreviewPanel::ShowMode(int mode)
{
    const int previous = m_viewMode;
    m_viewMode = mode;
    // The document area and the panel share the window through the dock's splitter: maximising
    // one shrinks the other to its least.
    QWidget *dock = parentWidget();
    QMainWindow *main = m_host.Window;
    if (!dock || !main)
        return;
    auto *dockWidget = qobject_cast<QDockWidget *>(dock);
    if (!dockWidget)
        return;
    // The room that documents and panel share. With 600 for the documents and 300 for the panel it
    // is 900: mode 0 then asks for 860, and mode 2 without a remembered height for 300.
    const int whole = main->centralWidget() ? main->centralWidget()->height() + dock->height() : dock->height();
    // Leaving the split view keeps the height the user gave the panel; Restore brings it back (a
    // third of the room until there is one).
    if (previous == 2 && mode != 2 && dock->isVisible())
        m_splitHeight = dock->height();
    int height = m_splitHeight > 0 ? m_splitHeight : whole * 1 / 3;
    if (mode == 0)
        height = whole - 40;
    else if (mode == 1)
        height = panPexorToolbar->height() + 4;
    main->resizeDocks({dockWidget}, {height}, Qt::Vertical);
}

// Installed on the application for the F9 keys and on the drag bar for the mouse, so it sees the
// events of unrelated objects too. Whatever isn't one of these two cases must be passed on
// unchanged.
bool TPreviewPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The window test leaves F9 to dialogs and other top-level windows. The widget check comes
    // first because the cast after it is valid only for widgets.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == m_host.Window) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F9) {
            const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
            int action = -1;
            // Ctrl reloads, Shift enlarges the panel, and Alt or Ctrl+Shift shrinks it. F9 alone
            // and other combinations pass through. The mask drops further modifiers, such as the
            // keypad flag, which would spoil the exact comparisons.
            if (mods == Qt::ControlModifier)
                action = 0;
            else if (mods == Qt::ShiftModifier)
                action = 1;
            else if (mods == Qt::AltModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
                action = 2;
            if (action >= 0) {
                // Accepting ShortcutOverride makes Qt deliver the key as an ordinary KeyPress
                // instead of firing a shortcut bound to it. The action waits for that KeyPress, so
                // one stroke doesn't run it twice.
                event->accept();
                if (event->type() == QEvent::KeyPress) {
                    if (action == 0)
                        RefreshActiveDocument();
                    else if (action == 1)
                        ShowMode(0);
                    else {
                        StopPreview();
                        ShowMode(1);
                    }
                }
                return true;
            }
        }
    }
    const QEvent::Type type = event->type();
    if (watched != splitViewer
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return QWidget::eventFilter(watched, event);
    // Only the mouse events of the splitter are looked at as such.
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            m_dragStartX = int(mouse->globalPosition().x());
            m_dragStartWidth = panPexor->width();
            m_pexor->BeginResize();
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (m_dragStartX >= 0) {
            // The starting width plus the distance moved since the press: 500 pressed at x 700 and
            // now at 650 gives 450, and never less than 1. Global positions are used because the
            // bar itself moves along with the page's edge.
            panPexor->setFixedWidth(std::max(1, m_dragStartWidth + int(mouse->globalPosition().x()) - m_dragStartX));
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragStartX >= 0 && mouse->button() == Qt::LeftButton) {
            m_dragStartX = -1;
            m_pexor->EndResize();
            // The width is stored in the registry and shown in the box only now, once per drag,
            // and not at each mouse move.
            SetViewWidth(QString::number(panPexor->width()));
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Downloads the page named in the address box to a chosen folder and opens the result as a
// document. Each of the waits, for the question, the folder and the download, is followed by a
// check that the panel still exists.
void TPreviewPanel::btnGetPageClick()
{
    const QString address = cmbURL->currentText().trimmed();
    if (address.isEmpty())
        return;
    // The panel can be freed while a box or the folder dialog waits (its window closed).
    const QPointer<TPreviewPanel> self(this);
    const int answer = MessageDlg(u"Korvex is preparing to download "_s + address + u". Do you want Korvex to "_s
                                      + u"download the images in the document as well as the HTML file?"_s,
                                  mtConfirmation, mbYesNoCancel);
    if (answer == mrCancel || !self)
        return;
    const QString folder = kv::BrowseForFolder(this, u"Choose Directory"_s);
    if (folder.isEmpty() || !self)
        return;
    TOwnedWindow<TfrmGrabPage> form(this);
    form->LocalFolder = folder;
    form->PageURL = address;
    // Yes fetches the images as well, No just the HTML file; Cancel has already returned above.
    form->PageOnly = answer == mrNo;
    form->exec();
    if (!form)
        return; // gone with the panel
    if (!form->PageFile().isEmpty())
        if (m_host.OpenDocumentFile)
            m_host.OpenDocumentFile(form->PageFile());
}

// Connects the panel with the rest of the window: keys, editing hooks and View menu items. The
// hooks are not tied to the panel's lifetime, so they hold a guarded pointer and do nothing once
// it is gone.
void InstallPreviewCommands(const kv::ui::TAreaSetup &setup, TPreviewPanel *panel)
{
    // The F9 keys reach the panel from any control of the window, the editor included, before the
    // control sees them.
    qApp->installEventFilter(panel);
    // With "TagRefresh" on, markup inserted into the shown document is previewed at once.
    kv::editing::SetTagInsertedHook([guarded = QPointer<TPreviewPanel>(panel)](TKVDocument &document) {
        (void)document; // the document of the active window
        // An insertion is a direct request to see the result, so the size limit that holds for
        // automatic refreshes isn't applied here.
        if (guarded && guarded->Settings()->TagRefresh())
            guarded->RefreshActiveDocument();
    });
    // A BODY tag or HEAD written back shows in the panel once the command has finished (a dialog
    // that writes both refreshes once: the second refresh finds the page shown).
    kv::editing::SetHeaderRewrittenHook([guarded = QPointer<TPreviewPanel>(panel)](TKVDocument &) {
        if (guarded)
            QTimer::singleShot(0, guarded.data(), [guarded] {
                if (guarded)
                    guarded->RefreshPexor();
            });
    });
    // The two View items show by their check what they switch, kept in step with the panel.
    const auto check = [window = QPointer<QMainWindow>(setup.Window), panel] {
        if (!window)
            return;
        const std::pair<const char16_t *, bool> items[] = {{u"mnuViewPexor", panel->IsPexorVisible()},
                                                           {u"mnuViewPexorRuler", panel->Rulers()}};
        for (const auto &[name, on] : items)
            if (QAction *item = window->findChild<QAction *>(QString::fromUtf16(name))) {
                item->setCheckable(true);
                item->setChecked(on);
            }
    };
    // The panel can be shown or hidden by other ways than its menu item, so the checks are set
    // each time the menu is about to open. With the panel as context, the connection ends when it
    // is destroyed.
    if (QMenu *view = setup.Window->findChild<QMenu *>(u"mnuView"_s))
        QObject::connect(view, &QMenu::aboutToShow, panel, check);
    setup.Commands->Route(u"mnuViewPexor"_s, [panel, check] { panel->TogglePexorPanel(); check(); }, false);
    setup.Commands->Route(u"mnuViewPexorRuler"_s, [panel, check] { panel->ToggleRulers(); check(); }, false);
}

// Sets the panel's state at start-up from the stored option. The panel is shown or hidden before
// ShowMode, which resizes a dock that should be in place by then. The last call loads the
// placeholder again if no document is open, now that the panel's visibility is settled.
void PreviewSecondStage(TMDI *mdi, TPreviewPanel *panel)
{
    const bool show = KorvexOptions && KorvexOptions->ShowPexor();
    if (mdi->DocumentCount() == 0)
        panel->ShowPlaceholderPage();
    panel->SetPexorPanelVisible(show);
    if (show)
        panel->ShowMode(2); // a third of the window below the documents
    panel->ResetPreviewWhenEmpty(false);
}
