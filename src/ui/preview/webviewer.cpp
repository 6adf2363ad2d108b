/*
 * Shows one parsed page in a scrolling widget and runs the cycle around it: load, lay out, scroll,
 * paint, select, follow links, walk the history. A load fills the document, its anchors, name and
 * base; the layout then gives the page its height and width, from which the scroll bars get their
 * ranges, and painting draws the part at the scroll offset. Fetching a page or an image lets
 * events run in the middle of this, so m_processing and m_inLayout hold back loads, layouts and
 * text painting that such events ask for. Mouse events reach the viewer from the child surface in
 * the surface's coordinates, and adding the scroll offset turns them into places in the document.
 * A place to come back to is kept as a section and an offset inside it, which lets it outlast a
 * layout at another width.
 */
#include "ui/preview/webviewer.h"

#include "preview/htmlutils.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The document is drawn from this far into the surface.
constexpr int kLeftMargin = 5;
constexpr int kTopMargin = 1;
// Preformatted text is drawn at least this wide, and wider when a line needs it.
constexpr int kMinPaintWidth = 1300;
// One step of the up and down keys. A wheel notch moves three of them, and a page step is the
// surface's height less one, so that a strip of the old text stays in view.
constexpr int kVSmallChange = 16;
constexpr int kHSmallChange = 15;

// Collects the selected text, one line break between sections.
class TextCollector : public TSelectionWriter {
public:
    void Write(QStringView text) override
    {
        // Images and form controls hold a position in the text through a placeholder character;
        // these are left out so that they do not reach the clipboard.
        for (QChar c : text)
            if (c != ImagePlaceholder && c != ControlPlaceholder)
                Text += c;
    }
    QString Text;
};

// Compares without regard to case and by the first five characters of the extension, dot included.
bool IsImageName(const QString &name)
{
    const QString ext = URLExtension(name).toUpper().left(5);
    return ext == u".BMP"_s || ext == u".GIF"_s || ext == u".JPG"_s || ext == u".JPEG"_s || ext == u".PNG"_s;
}

// Qt keeps override cursors on a stack, so guards may nest (Fetch inside CoreLoad), and the
// destructor takes its own cursor off on a throw as well.
class CursorGuard {
public:
    CursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorGuard() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// ---- the surface ----

TPaintPanel::TPaintPanel(TWebPexor *viewer) : QWidget(viewer), m_viewer(viewer)
{
    setObjectName(u"PaintPanel"_s);
    // Move events are needed with no button down too, for SurfaceMouseMove to notice the link
    // under the pointer.
    setMouseTracking(true);
    // Qt then does not erase the surface before a paint, which is sound because paintEvent covers
    // the whole clip rectangle from its buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);
}

void TPaintPanel::paintEvent(QPaintEvent *event)
{
    // A paint nested in another is dropped: both would share the viewer's canvas, and the inner
    // one would clear the canvas's painter while the outer one still draws.
    if (m_painting)
        return;
    m_painting = true;
    const QRect clip = event->rect();
    // Off-screen per clip rectangle, in surface coordinates.
    QImage buffer(clip.size() * devicePixelRatio(), QImage::Format_RGB32);
    // Lets the painter count in widget units while the image holds device pixels: a clip of 200 by
    // 100 at a ratio of 2 has an image of 400 by 200.
    buffer.setDevicePixelRatio(devicePixelRatio());
    {
        // The inner block ends this painter before the image is drawn to the screen. The
        // translation lets PaintDocument use surface coordinates although the image starts at the
        // clip's corner.
        QPainter p(&buffer);
        p.translate(-clip.topLeft());
        m_viewer->PaintDocument(p, clip);
    }
    QPainter screen(this);
    screen.drawImage(clip.topLeft(), buffer);
    m_painting = false;
}

// The positions in these events are the surface's own, not the viewer's, and the handlers count on
// that.
void TPaintPanel::mousePressEvent(QMouseEvent *event) { m_viewer->SurfaceMouseDown(event); }
void TPaintPanel::mouseMoveEvent(QMouseEvent *event) { m_viewer->SurfaceMouseMove(event); }
void TPaintPanel::mouseReleaseEvent(QMouseEvent *event) { m_viewer->SurfaceMouseUp(event); }

// ---- the viewer ----

TWebPexor::TWebPexor(QWidget *parent)
    : QWidget(parent), m_canvas(std::make_unique<TQtContainer>()), m_doc(std::make_unique<TSectionList>(m_canvas.get()))
{
    setObjectName(u"WebPexor"_s);
    resize(150, 150);
    setFocusPolicy(Qt::StrongFocus);
    m_fontColour = palette().color(QPalette::ButtonText);
    m_background = palette().color(QPalette::Button);
    m_surface = new TPaintPanel(this);
    m_surface->move(1, 1);
    m_vbar = new QScrollBar(Qt::Vertical, this);
    m_vbar->setSingleStep(kVSmallChange);
    // The keyboard focus stays with the viewer, whose keyPressEvent does the scrolling; the same
    // holds for the horizontal bar.
    m_vbar->setFocusPolicy(Qt::NoFocus);
    m_vbar->hide();
    m_hbar = new QScrollBar(Qt::Horizontal, this);
    m_hbar->setSingleStep(kHSmallChange);
    m_hbar->setFocusPolicy(Qt::NoFocus);
    m_hbar->hide();
    // When ScrollTo or a drag moves the bar, the document follows here. An offset that already
    // agrees needs no repaint.
    connect(m_vbar, &QScrollBar::valueChanged, this, [this](int value) {
        if (value != m_doc->ScrollOffset) {
            m_doc->SetScrollOffset(value);
            m_surface->update();
        }
    });
    // The horizontal offset is stored nowhere but in the bar; painting reads it from there, so a
    // repaint is all that is needed.
    connect(m_hbar, &QScrollBar::valueChanged, this, [this] { m_surface->update(); });
    m_doc->ShowImages = false;
    HookDocument(*m_doc);
    m_doc->SetDefaults(m_fontName, m_preFontName, m_background, m_hotColour, m_fontColour, m_fontSize);
    m_http = new THttpCli(this);
}

// Ties a document to this viewer. It runs for the constructor's document and again in ShowPrepared
// for each one that takes its place, whose hooks until then were those of PreparePage.
void TWebPexor::HookDocument(TSectionList &doc)
{
    doc.ControlParent = m_surface;
    doc.OnBackgroundChange = [this](TSectionList *changed) {
        QPalette pal = m_surface->palette();
        pal.setColor(QPalette::Window, changed->Background);
        m_surface->setPalette(pal);
    };
    // The page keys pressed in a form control go to the viewer too, so the page scrolls while a
    // control has the focus (the control handles them as well).
    doc.OnControlKey = [this](int key) {
        // Posted rather than called, so the viewer scrolls after the control's own handler has
        // returned. The event queue owns the event and deletes it.
        QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    };
    doc.ImageHooks.ExpandName = [this](const QString &source) { return ExpandName(source); };
    doc.ImageHooks.Download = [this](const QString &address, const QString &file) {
        return DownloadURLToFile(address, file);
    };
    // After Abort this stays true until the next LoadWithHistory, so that the images still to come
    // can be given up too.
    doc.ImageHooks.Aborted = [this] { return m_aborted; };
    doc.BitmapList.SetLimit(m_imageCacheCount);
}

TWebPexor::~TWebPexor()
{
    if (m_http->State() != hsReady) {
        m_failed = m_aborted = true;
        m_http->Abort();
    }
}

// Tells OnProcessing of changes only. CoreLoad, LoadParsed and ShowPrepared write m_processing
// directly around their layout, so listeners hear nothing of that pause. A handler must not throw:
// the guards in CoreLoad and ShowPrepared call this from a destructor, where an exception ends the
// program.
void TWebPexor::SetProcessing(bool on)
{
    if (m_processing == on)
        return;
    m_processing = on;
    if (OnProcessing)
        OnProcessing(this, on);
}

// ---- loading ----

void TWebPexor::LoadFromFile(const QString &name) { LoadWithHistory(name, KindHtml); }
void TWebPexor::LoadTextFile(const QString &name) { LoadWithHistory(name, KindText); }
void TWebPexor::LoadImageFile(const QString &name) { LoadWithHistory(name, KindImage); }
void TWebPexor::LoadURL(const QString &address) { LoadWithHistory(address, KindString); }

void TWebPexor::LoadWithHistory(const QString &name, int kind)
{
    if (m_processing || name.isEmpty())
        return;
    // A new page is a new start: a transfer stopped earlier does not keep this one from loading its
    // images.
    m_aborted = false;
    // Taken before the load, because CoreLoad overwrites the name, title, kind and text and moves
    // the scroll position.
    const QString oldName = m_currentName, oldTitle = m_title;
    const int oldKind = m_kind;
    const TPosition oldPos = Position();
    const QByteArray oldText = m_currentText;
    if (kind == KindString) {
        // Fetched by address.
        CoreLoad(name, KindString, nullptr);
    } else {
        CoreLoad(name, kind);
    }
    // Loading the page already shown adds no entry. A load that throws does not get here, so the
    // history stays as it was.
    if (oldName != m_currentName || oldKind != m_kind)
        AddHistory(oldName, oldTitle, oldKind, oldPos, oldText);
}

// The name is not read from during this load: it is where relative links start and what Reload and
// the history go by. No history entry is made here.
void TWebPexor::LoadFromString(const QString &name, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    CoreLoad(name, KindString, &bytes);
}

void TWebPexor::LoadFromBytes(const QString &name, const QByteArray &bytes) { CoreLoad(name, KindString, &bytes); }

// Copies into plain values all that PreparePage needs, so that no widget is touched from another
// thread. The layout width goes along for ShowPrepared to judge whether the layout still fits.
TPageSettings TWebPexor::PageSettings() const
{
    TPageSettings settings;
    settings.FontName = m_fontName;
    settings.PreFontName = m_preFontName;
    settings.Background = m_background;
    settings.LinkColour = m_hotColour;
    settings.TextColour = m_fontColour;
    settings.FontSize = m_fontSize;
    settings.ShowImages = m_doc->ShowImages;
    settings.LayoutWidth = LayoutWidth();
    return settings;
}

// Runs on any thread: it touches nothing but the page it makes. Images are read from files only
// (a remote one is not fetched from here), and a form's controls wait for the viewer.
std::shared_ptr<TPreparedPage> TWebPexor::PreparePage(const QString &name, const QByteArray &bytes,
                                                      const TPageSettings &settings)
{
    auto page = std::make_shared<TPreparedPage>();
    const qsizetype hash = AnchorStart(name);
    // The anchor is cut off and not kept; a prepared page is shown from its top.
    page->Name = hash < 0 ? name : name.left(hash);
    page->Text = bytes;
    page->Canvas = std::make_unique<TQtContainer>();
    page->Document = std::make_unique<TSectionList>(page->Canvas.get());
    TSectionList &doc = *page->Document;
    // The hooks live in the document that the page owns, so holding the shared pointer in them
    // would keep the page alive for good. Base is read when a hook runs: it is filled after the
    // parse, in time for the layout.
    TPreparedPage *raw = page.get();
    doc.ShowImages = settings.ShowImages;
    doc.ImageHooks.ExpandName = [raw](const QString &source) { return ExpandAgainst(source, raw->Name, raw->Base); };
    doc.ImageHooks.Download = [](const QString &, const QString &) { return false; };
    doc.ImageHooks.Aborted = [] { return false; };
    bool dropped = false;
    doc.OnProcessError = [&dropped](const QString &) { dropped = true; };
    doc.SetDefaults(settings.FontName, settings.PreFontName, settings.Background, settings.LinkColour,
                    settings.TextColour, settings.FontSize);
    THtmlParser parser;
    try {
        parser.ReadHTMLBuffer(doc, page->Anchors, bytes);
    } catch (...) {
        // Kept instead of thrown, so that the part that was read can still be shown; ShowPrepared
        // throws it again on the viewer's side.
        page->Error = std::current_exception();
    }
    page->Title = parser.Title;
    page->Base = parser.Base;
    page->BaseTarget = parser.BaseTarget;
    try {
        doc.BackgroundBitmap();
        if (doc.HtmlFormList.empty() && settings.LayoutWidth > 0) {
            int curs = 0, widest = 0;
            page->Height = doc.Arrange(*page->Canvas, 0, curs, widest, settings.LayoutWidth);
            page->Widest = widest;
            page->LaidOutWidth = settings.LayoutWidth;
        }
    } catch (...) {
        // Counts as a dropped section. The width is then set to -1, which cannot equal
        // LayoutWidth(), at least 1, so ShowPrepared lays the page out anew.
        dropped = true;
    }
    // A section the layout had to drop is reported by the viewer's own layout.
    if (dropped)
        page->LaidOutWidth = -1;
    // The handler refers to a local variable of this function and must not outlive it.
    doc.OnProcessError = nullptr;
    return page;
}

void TWebPexor::ShowPrepared(const std::shared_ptr<TPreparedPage> &page)
{
    // Showing a page moves its document out, so a second call with the same page does nothing.
    if (!page || !page->Document)
        return;
    // A load or layout still running (letting events run while it fetches) finishes first.
    if (m_processing || m_inLayout) {
        // Tries again every 10 ms until the viewer is free. The lambda keeps the page alive, and
        // with the viewer as context the call is dropped if the viewer goes first.
        QTimer::singleShot(10, this, [this, page] {
            try {
                ShowPrepared(page);
            } catch (const std::exception &) {
                // The page's parse error was the caller's to hear of, and the caller has gone on.
            }
        });
        return;
    }
    CursorGuard cursor;
    SetProcessing(true);
    struct Off {
        TWebPexor *v;
        ~Off() { v->SetProcessing(false); }
    } off{this};
    // The new document takes the old one's place and what its owner set on it.
    std::unique_ptr<TSectionList> doc = std::move(page->Document);
    // The owner's handlers have to be copied while the old document is still there.
    doc->OnFormSubmit = m_doc->OnFormSubmit;
    doc->OnProcessError = m_doc->OnProcessError;
    doc->SelectionWriter = m_doc->SelectionWriter;
    doc->BitmapList.SetLimit(m_imageCacheCount);
    HookDocument(*doc);
    // The old anchors point to sections of the old document, so they go before it does.
    m_anchors = std::move(page->Anchors);
    // The document goes before the canvas: the old one was built on the old canvas, which must
    // outlive it.
    m_doc = std::move(doc);
    m_canvas = std::move(page->Canvas);
    m_doc->SelB = m_doc->SelE = 0;
    m_doc->SetScrollOffset(0);
    m_anchorPos = m_lastPos = -1;
    // The surface's palette still has the former page's background; the hook set above brings in
    // the new one.
    if (m_doc->OnBackgroundChange)
        m_doc->OnBackgroundChange(m_doc.get());
    m_currentName = page->Name;
    m_currentText = page->Text;
    m_kind = KindString;
    m_title = page->Title;
    m_base = page->Base;
    m_baseTarget = page->BaseTarget;
    // The layout made beforehand holds for one width only. A page prepared for 640 is laid out
    // again if the viewer now offers 800.
    if (page->LaidOutWidth == LayoutWidth()) {
        m_docHeight = page->Height;
        m_widest = page->Widest;
        // Marks the layout as made for this width, so a resize that keeps it only rearranges the
        // bars.
        m_lastWidth = width();
        ArrangeScrollBars();
    } else {
        m_processing = false; // layout runs its own bracket
        LayoutDocument();
        // Set again so that the guard's SetProcessing(false) sees a change and tells the listeners
        // of the end.
        m_processing = true;
    }
    ScrollTo(0);
    m_hbar->setValue(0);
    m_surface->update();
    // Last of all, so that the caller hears of the error with the readable part of the page
    // already in place.
    if (page->Error)
        std::rethrow_exception(page->Error);
}

void TWebPexor::PrepareDocument()
{
    m_doc->Clear();
    m_doc->BitmapList.Age();
    // A page can change the document's colours, so the viewer's own defaults are put back before
    // the next one is read.
    m_doc->SetDefaults(m_fontName, m_preFontName, m_background, m_hotColour, m_fontColour, m_fontSize);
    // The anchors point to sections of the document just cleared.
    m_anchors.clear();
    m_doc->SelB = m_doc->SelE = 0;
    m_anchorPos = m_lastPos = -1;
}

// Must run before the layout: the image names met there are resolved against m_base.
void TWebPexor::TakeParserOutputs(const THtmlParser &parser)
{
    m_title = parser.Title;
    m_base = parser.Base;
    m_baseTarget = parser.BaseTarget;
}

// name is a file, an address (kind 3 without text: fetched) or a page name (kind 3 with text).
void TWebPexor::CoreLoad(const QString &name, int kind, const QByteArray *text)
{
    CursorGuard cursor;
    const qsizetype hash = AnchorStart(name);
    const QString file = hash < 0 ? name : name.left(hash);
    // The anchor is kept without its # and cut to 255 characters: a.html#top gives the file a.html
    // and the anchor top.
    const QString anchor = hash < 0 ? QString() : name.mid(hash + 1).left(255);
    const bool fetch = kind == KindString && !text;
    SetProcessing(true);
    // Ends the processing state on every way out, the throws below included.
    struct Off {
        TWebPexor *v;
        ~Off() { v->SetProcessing(false); }
    } off{this};

    QByteArray page;
    if (fetch) {
        // Comes before PrepareDocument, so a failed fetch leaves the page shown untouched. After
        // Abort there is no error, and an empty page is shown instead.
        if (!GetRemoteURL(file, page)) {
            if (!m_aborted)
                throw EFileError(u"GetRemoteURL Failed on: "_s + file);
            page.clear();
        }
    } else if (kind != KindString && !QFileInfo::exists(file)) {
        throw EFileError(u"Can't locate file: "_s + file);
    } else if (text) {
        page = *text;
    }

    // From here on the old page is gone; the checks that can refuse the load have to stay above.
    PrepareDocument();
    THtmlParser parser;
    std::exception_ptr parseError;
    try {
        switch (kind) {
        case KindHtml:
            parser.ReadHTMLFile(*m_doc, m_anchors, file);
            break;
        case KindText:
            parser.ReadTextFile(*m_doc, m_anchors, file);
            break;
        case KindImage:
            // A picture is shown as a page made of a single img element.
            parser.ReadHTMLBuffer(*m_doc, m_anchors, ("<img src=\"" + QFileInfo(file).absoluteFilePath() + "\">").toUtf8());
            break;
        default:
            parser.ReadHTMLBuffer(*m_doc, m_anchors, page);
            break;
        }
    } catch (...) {
        // Held back until what could be read is laid out and on show, then thrown at the end.
        parseError = std::current_exception();
    }
    const QString oldName = m_currentName;
    // File names are made absolute so that relative links and FollowLink's comparison with the
    // page shown do not hang on the current folder.
    m_currentName = kind == KindString ? file : QFileInfo(file).absoluteFilePath();
    // Only a page from text or an address keeps its bytes; Reload and the history read files from
    // the disk again.
    m_currentText = kind == KindString ? page : QByteArray();
    m_kind = kind;
    TakeParserOutputs(parser);
    m_doc->BackgroundBitmap();
    m_processing = false; // layout runs its own bracket
    LayoutDocument();
    m_processing = true;
    // Scrolling to an anchor needs the section positions of the layout just made. Without an
    // anchor a page with a new name starts at the top, while one loaded again under the same name
    // is left for Reload to place.
    if (!anchor.isEmpty())
        ScrollToAnchor(anchor);
    else if (oldName != m_currentName) {
        ScrollTo(0);
        m_hbar->setValue(0);
    }
    m_surface->update();
    if (parseError)
        std::rethrow_exception(parseError);
}

// The common path of LoadStrings and LoadFromBuffer. The reader runs on a document already
// emptied, before this returns, so the callers' lambdas may capture by reference.
void TWebPexor::LoadParsed(const std::function<void(THtmlParser &)> &read)
{
    if (m_processing)
        return;
    SetProcessing(true);
    PrepareDocument();
    THtmlParser parser;
    try {
        read(parser);
    } catch (...) {
        SetProcessing(false);
        throw;
    }
    TakeParserOutputs(parser);
    m_processing = false;
    LayoutDocument();
    ScrollTo(0);
    m_hbar->setValue(0);
    m_surface->update();
    // The page has no name: Reload does nothing for it, and AddHistory makes no entry.
    m_currentName.clear();
    m_currentText.clear();
    // As in CoreLoad, the flag is raised again so that the next line is a change the listeners
    // hear of.
    m_processing = true;
    SetProcessing(false);
}

void TWebPexor::LoadStrings(const QStringList &lines)
{
    LoadParsed([&](THtmlParser &parser) { parser.ReadHTMLLines(*m_doc, m_anchors, lines); });
}

void TWebPexor::LoadFromBuffer(const QByteArray &text)
{
    LoadParsed([&](THtmlParser &parser) { parser.ReadHTMLBuffer(*m_doc, m_anchors, text); });
}

void TWebPexor::Reload()
{
    if (m_processing || m_currentName.isEmpty())
        return;
    // Kept by section, so the view comes back to the same part even if sections above it changed
    // height.
    const TPosition pos = Position();
    switch (m_kind) {
    case KindHtml:
    case KindText:
    case KindImage:
        CoreLoad(m_currentName, m_kind);
        break;
    default:
        // A page given as text keeps its text; a fetched page is fetched again.
        if (IsRemoteName(m_currentName))
            CoreLoad(m_currentName, KindString, nullptr);
        else {
            const QByteArray text = m_currentText;
            CoreLoad(m_currentName, KindString, &text);
        }
        break;
    }
    SetPosition(pos);
}

// Empties the view but keeps the page's name, kind and text, so Reload can bring the page back.
// The history is not touched either.
void TWebPexor::Clear()
{
    if (m_processing)
        return;
    m_doc->Clear();
    m_doc->SetDefaults(m_fontName, m_preFontName, m_background, m_hotColour, m_fontColour, m_fontSize);
    m_anchors.clear();
    m_title.clear();
    m_base.clear();
    m_baseTarget.clear();
    m_docHeight = m_widest = 0;
    m_vbar->setValue(0);
    m_vbar->hide();
    m_hbar->hide();
    m_doc->SetScrollOffset(0);
    m_doc->SelB = m_doc->SelE = 0;
    ArrangeScrollBars();
    m_surface->update();
}

// Works after a layout only, as it uses the sections' laid-out positions. The name may come with
// or without its #.
bool TWebPexor::ScrollToAnchor(const QString &name)
{
    QString n = name.startsWith(u'#') ? name.mid(1) : name;
    if (n.isEmpty())
        return false;
    // Only the name asked for is put in upper case here, so m_anchors has to hold upper-case
    // names.
    n = n.toUpper();
    for (const auto &[anchor, section] : std::as_const(m_anchors))
        if (anchor == n && section) {
            ScrollTo(section->YValue);
            m_hbar->setValue(0);
            return true;
        }
    return false;
}

// A base given by the page itself wins. Call it after the load, which replaces m_base.
void TWebPexor::SetBaseIfEmpty(const QString &base)
{
    if (m_base.isEmpty())
        m_base = base;
}

// ---- positions ----

TWebPexor::TPosition TWebPexor::Position() const
{
    int top = 0, index = 0;
    const int y = m_doc->ScrollOffset;
    if (!m_doc->SectionAt(y, top, index))
        return 0;
    // The section's index fills the upper 32 bits and the offset within it the lower 32: 20 pixels
    // into section 3 is 3 * 4294967296 + 20 = 12884901908.
    return (TPosition(quint32(index)) << 32) | quint32(y - top);
}

void TWebPexor::SetPosition(TPosition position)
{
    const int index = int(position >> 32);
    const int offset = int(position & 0xffffffffu);
    // A page that now has fewer sections keeps its present scroll position.
    if (index < 0 || index >= m_doc->Count())
        return;
    int top = 0;
    // Adds up the heights above the section as they are now: with heights 100, 50 and 80, section
    // 2 at offset 20 gives 170. ScrollTo then keeps the result in range.
    for (int i = 0; i < index; ++i)
        top += m_doc->Section(i)->SectionHeight;
    ScrollTo(top + offset);
}

// ---- history ----

void TWebPexor::AddHistory(const QString &oldName, const QString &oldTitle, int oldKind, TPosition oldPos,
                           const QByteArray &oldText)
{
    if (m_historyMax < 1 || m_currentName.isEmpty())
        return;
    // A jump that ends at the same place of the same page leaves no entry.
    if (oldName == m_currentName && oldKind == m_kind && oldPos == Position())
        return;
    // The newest entry is at index 0 and m_historyIndex marks the page shown. That entry is
    // refreshed with the place being left, and those ahead of it are dropped: with C, B, A and B
    // shown, loading D leaves D, B, A.
    if (!m_history.empty() && !oldName.isEmpty()) {
        HistoryEntry &e = m_history[size_t(m_historyIndex)];
        e = {oldName, oldTitle, oldPos, oldKind, oldText};
        m_history.erase(m_history.begin(), m_history.begin() + m_historyIndex);
    }
    m_historyIndex = 0;
    m_history.insert(m_history.begin(), HistoryEntry{m_currentName, m_title, Position(), m_kind, m_currentText});
    // Removing one entry is enough, as one is added at a time and SetHistoryMaxCount empties the
    // list when the limit falls.
    if (int(m_history.size()) > m_historyMax)
        m_history.erase(m_history.begin() + m_historyMax);
    if (OnHistoryChange)
        OnHistoryChange(this);
}

void TWebPexor::SetHistoryIndex(int index)
{
    if (index == m_historyIndex || index < 0 || index >= int(m_history.size()) || m_processing)
        return;
    // Records where the reader is now, so that coming back to this entry finds the same place.
    if (!m_currentName.isEmpty()) {
        HistoryEntry &cur = m_history[size_t(m_historyIndex)];
        cur = {m_currentName, m_title, Position(), m_kind, m_currentText};
    }
    // A copy, because the load may let events run that change the list, and CoreLoad is given a
    // pointer to its text.
    const HistoryEntry target = m_history[size_t(index)];
    // Entries of the same page, such as jumps to its anchors, need a change of position only.
    if (target.Name != m_currentName || target.Kind != m_kind) {
        if (target.Kind == KindString) {
            // A fetched page whose text was kept is shown from that text, without a new request.
            if (IsRemoteName(target.Name) && target.Text.isEmpty())
                CoreLoad(target.Name, KindString, nullptr);
            else
                CoreLoad(target.Name, KindString, &target.Text);
        } else {
            CoreLoad(target.Name, target.Kind);
        }
    }
    SetPosition(target.Pos);
    // Set after the load, so a load that throws leaves the index at the old entry.
    m_historyIndex = index;
    if (OnHistoryChange)
        OnHistoryChange(this);
}

void TWebPexor::ClearHistory()
{
    const bool had = !m_history.empty();
    m_history.clear();
    m_historyIndex = 0;
    if (had && OnHistoryChange)
        OnHistoryChange(this);
}

// ---- links ----

void TWebPexor::FollowLink()
{
    // A handler that returns true has dealt with the link itself.
    if (OnHotSpotClick && OnHotSpotClick(this, m_hot.Url))
        return;
    // The place before the jump, which the history needs for going back.
    const TPosition pos = Position();
    const QString address = m_hot.Url;
    if (address.startsWith(u'#')) {
        if (ScrollToAnchor(address))
            AddHistory(m_currentName, m_title, m_kind, pos, m_currentText);
        return;
    }
    const qsizetype hash = address.indexOf(u'#');
    // The # stays with the anchor, as it is appended to the full name below: b.html#top on the
    // page /docs/a.html loads /docs/b.html#top.
    const QString anchor = hash < 0 ? QString() : address.mid(hash);
    const QString expanded = ExpandName(hash < 0 ? address : address.left(hash));
    // A local picture has to be wrapped in a page by LoadImageFile; a remote one goes the way of
    // any other address.
    if (IsImageName(expanded) && !IsRemoteName(expanded)) {
        LoadImageFile(expanded);
    } else if (expanded != m_currentName) {
        if (IsRemoteName(expanded))
            LoadURL(expanded + anchor);
        else
            LoadFromFile(expanded + anchor);
    } else if (ScrollToAnchor(anchor)) {
        AddHistory(m_currentName, m_title, KindHtml, pos, m_currentText);
    }
}

QString TWebPexor::ExpandName(const QString &name) const { return ExpandAgainst(name, m_currentName, m_base); }

// Uses no state of a viewer, so PreparePage can resolve names with it on any thread.
QString TWebPexor::ExpandAgainst(const QString &name, const QString &current, const QString &base)
{
    const QString trimmed = TrimBlanks(name);
    // If either side is an address, the result is resolved as one, starting from the page's base
    // when it has one.
    if (IsRemoteName(current) || IsRemoteName(trimmed))
        return ResolveURL(base.isEmpty() ? current : base, trimmed);
    const QString path = URLToDosPath(trimmed);
    // An absolute path stands as it is, and a base of DosPath leaves relative paths alone as well.
    if (path.startsWith(u'/') || base.compare(u"DosPath"_s, Qt::CaseInsensitive) == 0)
        return path;
    if (!base.isEmpty()) {
        // A base that does not end in a slash counts as a file, and its folder is used:
        // /docs/index.html gives /docs/. Without any slash the folder is empty.
        QString folder = URLToDosPath(base);
        if (!folder.endsWith(u'/'))
            folder = folder.left(folder.lastIndexOf(u'/') + 1);
        return folder + path;
    }
    // With no base the page's own folder is the start: b.html on /docs/a.html becomes
    // /docs/b.html. A page name without a slash leaves the path as it is.
    const qsizetype slash = current.lastIndexOf(u'/');
    return (slash < 0 ? QString() : current.left(slash + 1)) + path;
}

// ---- fetching ----

bool TWebPexor::Fetch(const QString &address, QIODevice &into)
{
    if (!WebActive)
        return false;
    if (m_http->State() != hsReady)
        return false; // one request at a time: a nested one (an image while a page loads) waits for none
    CursorGuard cursor;
    QTimer timer;
    timer.setSingleShot(true);
    // The limit is in seconds and covers the whole request: 30 becomes 30000 ms. Zero or less
    // means no limit.
    if (TimeOut > 0) {
        timer.setInterval(TimeOut * 1000);
        connect(&timer, &QTimer::timeout, this, [this] {
            m_failed = true;
            if (m_http->State() != hsReady)
                m_http->Abort();
        });
        timer.start();
    }
    // Cleared for this request; the timer, Abort, the error handler and the result code can each
    // set it again before the end.
    m_failed = false;
    m_http->URL = address;
    m_http->Agent = UserAgent;
    // The request writes straight to the caller's device, which has to stay open until this
    // function returns.
    m_http->RcvdStream = &into;
    m_http->RcvdBody = nullptr;
    m_http->OnRequestDone = [this](THttpCli *, THttpRequest, quint16 error) {
        if (error != 0)
            m_failed = true;
    };
    // Waiting for the request lets events run, and one of them may delete the viewer. After each
    // wait this is checked before a member is touched.
    QPointer<TWebPexor> self(this);
    try {
        m_http->Get();
    } catch (const EHttpException &e) {
        if (!self)
            return false;
        m_failed = true;
        if (OnHttpError)
            OnHttpError(this, e.ErrorCode, e.Message());
    }
    if (!self)
        return false;
    // The end of the request arrives from the event queue.
    QCoreApplication::processEvents();
    if (!self)
        return false;
    if (m_http->RequestDoneError() != 0)
        m_failed = true;
    m_http->RcvdStream = nullptr;
    return !m_failed;
}

bool TWebPexor::GetRemoteURL(const QString &address, QByteArray &text)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const bool ok = Fetch(address, buffer);
    // On failure the caller's bytes stay unchanged, so no part of a page is passed on.
    if (ok)
        text = buffer.data();
    return ok;
}

bool TWebPexor::DownloadURLToFile(const QString &address, const QString &file)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed or stopped
    // download leaves an existing file as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!Fetch(address, out)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

void TWebPexor::Abort()
{
    if (m_http->State() != hsReady) {
        // m_failed ends the present request as a failure. m_aborted lasts longer: CoreLoad reads
        // it to show an empty page in place of an error, and the image hook reads it too.
        m_failed = m_aborted = true;
        m_http->Abort();
    }
}

// ---- properties ----

void TWebPexor::Relayout()
{
    if (m_doc->Count() > 0)
        LayoutKeepingPosition();
    m_surface->update();
}

void TWebPexor::SetDefFontName(const QString &name)
{
    if (name.compare(m_doc->FontName, Qt::CaseInsensitive) == 0)
        return;
    m_fontName = name;
    // Passes the document's present background, not the viewer's default, so a background set by
    // the page survives the change of font.
    m_doc->SetDefaults(m_fontName, m_preFontName, m_doc->Background, m_hotColour, m_fontColour, m_fontSize);
    Relayout();
}

void TWebPexor::SetDefPreFontName(const QString &name)
{
    if (name.compare(m_doc->PreFontName, Qt::CaseInsensitive) == 0)
        return;
    m_preFontName = name;
    m_doc->SetDefaults(m_fontName, m_preFontName, m_doc->Background, m_hotColour, m_fontColour, m_fontSize);
    Relayout();
}

void TWebPexor::SetDefFontSize(int size)
{
    // Sizes below 6 are raised to 6.
    m_fontSize = std::max(6, size);
    m_doc->SetDefaults(m_fontName, m_preFontName, m_doc->Background, m_hotColour, m_fontColour, m_fontSize);
    Relayout();
}

void TWebPexor::SetDefFontColor(const QColor &colour)
{
    m_fontColour = colour;
    m_doc->FontColor = colour;
    // Colours change no measures, so refreshed fonts and a repaint do, without a layout.
    m_doc->RefreshFonts();
    m_surface->update();
}

void TWebPexor::SetDefHotSpotColor(const QColor &colour)
{
    m_hotColour = colour;
    m_doc->LinkColor = colour;
    m_doc->RefreshFonts();
    m_surface->update();
}

void TWebPexor::SetDefBackground(const QColor &colour)
{
    if (m_processing)
        return;
    m_background = colour;
    m_doc->SetBackground(colour);
    m_surface->update();
}

void TWebPexor::SetViewImages(bool on)
{
    if (on == m_doc->ShowImages || m_processing)
        return;
    CursorGuard cursor;
    SetProcessing(true);
    m_doc->ShowImages = on;
    if (m_doc->Count() > 0) {
        // LayoutKeepingPosition returns at once while the flag is up, so it is lowered for the
        // call and raised again for the closing SetProcessing.
        m_processing = false;
        LayoutKeepingPosition();
        m_processing = true;
        m_surface->update();
    }
    m_doc->BackgroundBitmap();
    SetProcessing(false);
}

void TWebPexor::SetImageCacheCount(int count)
{
    count = std::clamp(count, 0, 20);
    if (count != m_imageCacheCount) {
        m_imageCacheCount = count;
        m_doc->BitmapList.SetLimit(count);
    }
}

void TWebPexor::SetNoSelect(bool on)
{
    m_noSelect = on;
    if (on) {
        m_doc->SelB = m_doc->SelE = 0;
        m_surface->update();
    }
}

void TWebPexor::SetScrollBars(TScrollStyle style)
{
    if (style == m_scrollBars)
        return;
    m_scrollBars = style;
    // No width equals -1, so if a load in progress turns the next call away, the next resize after
    // it lays the page out.
    m_lastWidth = -1;
    LayoutKeepingPosition();
    m_surface->update();
}

void TWebPexor::SetBorderStyle(THTMLBorderStyle style)
{
    m_borderStyle = style;
    // A border moves the surface in by one pixel on each side. LayoutWidth does not depend on it,
    // so the text needs no new layout.
    ArrangeScrollBars();
    update();
}

void TWebPexor::SetHistoryMaxCount(int count)
{
    if (count < 0 || count == m_historyMax)
        return;
    // A lower limit empties the whole history instead of trimming it. A limit of 0 then keeps
    // AddHistory from adding anything.
    if (count < m_historyMax)
        ClearHistory();
    m_historyMax = count;
}

// ---- layout and scrolling ----

void TWebPexor::LayoutDocument()
{
    // Images fetched during layout let events run: a resize then must not start a second layout.
    if (m_inLayout)
        return;
    m_inLayout = true;
    // Lowers the flag even when the layout throws; otherwise later layouts and painting would stay
    // blocked.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_inLayout};
    m_widest = 0;
    int curs = 0;
    m_docHeight = m_doc->Arrange(*m_canvas, 0, curs, m_widest, LayoutWidth());
    m_lastWidth = this->width();
    ArrangeScrollBars();
}

int TWebPexor::LayoutWidth() const
{
    // Room for the vertical bar is set aside even while it is hidden, so its coming and going does
    // not change the line width. A width of 800 with a bar of 16 gives 774; the 10 is what
    // ArrangeScrollBars adds to m_widest.
    const int vbarWidth = m_vbar->sizeHint().width();
    const int width = m_scrollBars == ssNone || m_scrollBars == ssHorizontal ? this->width() - 10
                                                                              : this->width() - vbarWidth - 10;
    return std::max(1, width);
}

void TWebPexor::LayoutKeepingPosition()
{
    if (m_processing)
        return;
    SetProcessing(true);
    // Has to be read before the layout changes the section heights it is worked out from.
    const TPosition pos = Position();
    LayoutDocument();
    SetPosition(pos);
    SetProcessing(false);
}

int TWebPexor::SurfaceHeight() const { return m_surface->height(); }

int TWebPexor::MaxScroll() const { return std::max(0, m_docHeight - SurfaceHeight()); }

void TWebPexor::ArrangeScrollBars()
{
    const int w = width(), h = height(), s = m_vbar->sizeHint().width();
    const int W = m_widest + 10, D = m_docHeight;
    const int b = m_borderStyle == htNone ? 0 : 1;
    const bool both = m_scrollBars == ssBoth;
    // Each bar takes room that can make the other one necessary. With a viewer of 800 by 600, bars
    // of 16, D = 590 and W = 790, neither is needed alone, but 590 >= 582 and 790 > 784 bring in
    // the vertical bar, and 790 > 784 then the horizontal one.
    const bool vNeeded = (m_scrollBars == ssVertical || both) && (D >= h - 2 || (both && D >= h - 2 - s && W > w - s));
    const bool hNeeded = (m_scrollBars == ssHorizontal || both) && (W > w || (vNeeded && W > w - s));
    const int iw = vNeeded ? w - s : w;
    const int sw = std::max(0, iw - 2 * b);
    const int sh = std::max(0, h - 2 * b - (hNeeded ? s : 0));
    m_surface->setGeometry(b, b, sw, sh);
    m_hbar->setVisible(hNeeded);
    m_hbar->setGeometry(b, h - s - b, iw - b, s);
    m_hbar->setPageStep(std::max(1, iw - 20));
    // The range is the part of the page that does not fit: W = 1000 in a surface 782 wide gives 0
    // to 218, and a page that fits gives 0.
    m_hbar->setRange(0, std::max(0, std::max(W, iw - 2 * b) - sw));
    m_vbar->setGeometry(w - s - b, b, s, sh);
    m_vbar->setPageStep(std::max(1, sh - kVSmallChange));
    m_vbar->setVisible(vNeeded);
    // A smaller range makes Qt pull the bar's value in, and its valueChanged handler moves the
    // document along.
    m_vbar->setRange(0, std::max(0, D - sh));
}

void TWebPexor::ScrollTo(int y)
{
    y = std::clamp(y, 0, MaxScroll());
    m_vbar->setValue(y);
    // The bar sends no signal when its value does not change, so the document's offset is set here
    // as well.
    m_doc->SetScrollOffset(y);
    m_surface->update();
}

// Paints at once, where update() would wait for the event loop.
void TWebPexor::UpdateSurface() { m_surface->repaint(); }

void TWebPexor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_inLayout)
        return;
    // With the width unchanged the lines break as before, so a new height affects the bars only.
    if (width() == m_lastWidth)
        ArrangeScrollBars();
    else if (!m_processing)
        LayoutKeepingPosition();
    // A taller surface can leave the old offset past the new end; this brings it back into range,
    // or to the top when the whole page fits.
    if (m_docHeight < SurfaceHeight())
        ScrollTo(0);
    else
        ScrollTo(m_vbar->value());
}

void TWebPexor::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The focused style depends on hasFocus(), which is why focusInEvent and focusOutEvent ask for
    // a repaint. Without a frame the edge is drawn in the window colour, over any earlier one.
    const bool framed = m_borderStyle == htSingle || (m_borderStyle == htFocused && hasFocus());
    p.setPen(framed ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Window));
    if (m_borderStyle != htNone)
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    // The corner between the two bars.
    if (m_vbar->isVisible() && m_hbar->isVisible())
        p.fillRect(QRect(m_vbar->x(), m_hbar->y(), m_vbar->width(), m_hbar->height()), palette().color(QPalette::Button));
}

void TWebPexor::PaintDocument(QPainter &painter, const QRect &clip)
{
    const QImage background = m_doc->ShowImages ? m_doc->BackgroundBitmapImage : QImage();
    if (background.isNull() || background.height() == 0 || background.width() == 0) {
        painter.fillRect(clip, m_doc->Background);
    } else {
        const int v = m_doc->ScrollOffset, x0 = m_hbar->value();
        const int bh = background.height(), bw = background.width();
        // The tiles are aligned to the page, not to the clip, so they scroll with the text: at
        // offset 130 with tiles 50 high, a clip from 0 starts at 130 / 50 * 50 - 130 = -30.
        for (int y = (clip.top() + v) / bh * bh - v; y <= clip.bottom(); y += bh)
            for (int x = (clip.left() + x0) / bw * bw - x0; x <= clip.right(); x += bw)
                painter.drawImage(x, y, background);
    }
    // While a load or a layout runs, or while delayed painting holds the drawing back, only the
    // background is shown.
    if (m_processing || m_inLayout)
        return;
    // Each paint starts the timer afresh, so the text appears once a second has passed without
    // one.
    if (m_delayTimer && !m_timerFired) {
        m_delayTimer->start();
        return;
    }
    const int width = std::max(kMinPaintWidth, m_widest + 2 * kLeftMargin);
    m_canvas->SetPainter(&painter);
    painter.save();
    painter.setClipRect(clip);
    m_doc->Paint(*m_canvas, clip, kTopMargin - kTopMargin, kLeftMargin - m_hbar->value(), width);
    painter.restore();
    // The painter belongs to the caller's buffer and ends with it, so the canvas must not keep it.
    m_canvas->SetPainter(nullptr);
}

void TWebPexor::SetDelayedPaint(bool on)
{
    // Whether the timer exists is itself the setting.
    if (on == (m_delayTimer != nullptr))
        return;
    if (on) {
        m_delayTimer = new QTimer(this);
        m_delayTimer->setInterval(1000);
        m_delayTimer->setSingleShot(true);
        connect(m_delayTimer, &QTimer::timeout, this, [this] {
            // Raised just for this repaint, which runs before the next line; update() would paint
            // after the flag had fallen.
            m_timerFired = true;
            m_surface->repaint();
            m_timerFired = false;
        });
    } else {
        delete m_delayTimer;
        m_delayTimer = nullptr;
        m_timerFired = false;
        m_surface->repaint();
    }
}

// ---- keys ----

void TWebPexor::keyPressEvent(QKeyEvent *event)
{
    int y = m_vbar->value();
    switch (event->key()) {
    case Qt::Key_PageUp: y -= m_vbar->pageStep(); break;
    case Qt::Key_PageDown: y += m_vbar->pageStep(); break;
    case Qt::Key_Home: y = 0; break;
    // Past the last valid offset on purpose: ScrollTo clamps it to the end, as it does for the
    // other keys.
    case Qt::Key_End: y = m_docHeight; break;
    case Qt::Key_Up: y -= kVSmallChange; break;
    case Qt::Key_Down: y += kVSmallChange; break;
    // Returns without ScrollTo, since the bar clamps the value itself and its signal repaints the
    // surface.
    case Qt::Key_Left: m_hbar->setValue(m_hbar->value() - kHSmallChange); return;
    case Qt::Key_Right: m_hbar->setValue(m_hbar->value() + kHSmallChange); return;
    default:
        if (event->matches(QKeySequence::Copy)) {
            CopyToClipboard();
            return;
        }
        if (event->matches(QKeySequence::SelectAll)) {
            SelectAll();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    ScrollTo(y);
}

void TWebPexor::wheelEvent(QWheelEvent *event)
{
    // A notch is 120 units, which gives 120 / 120 * 3 * 16 = 48 pixels, upwards when the delta is
    // positive.
    ScrollTo(m_vbar->value() - event->angleDelta().y() / 120 * 3 * kVSmallChange);
    event->accept();
}

void TWebPexor::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
    if (OnEnter)
        OnEnter(this);
}

void TWebPexor::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---- mouse and selection ----

void TWebPexor::SurfaceMouseDown(QMouseEvent *event)
{
    // Read before setFocus changes it: a click that brings the focus starts no selection, though
    // its release can still follow a link.
    m_focusedAtDown = hasFocus();
    setFocus(Qt::MouseFocusReason);
    m_selecting = false;
    if (event->button() != Qt::LeftButton || !m_focusedAtDown)
        return;
    int lineTop = 0, lineHeight = 0, caretX = 0;
    m_doc->HitCell = nullptr;
    const QPoint p = event->position().toPoint();
    const int position = m_doc->PositionAt(*m_canvas, p.x(), p.y() + m_doc->ScrollOffset, lineTop, lineHeight, caretX);
    // A negative position means no text was hit; ExtendSelection then leaves the selection alone.
    m_anchorPos = position;
    if (position < 0)
        return;
    if (m_doc->SelB < m_doc->SelE)
        m_surface->update();
    m_doc->SelB = m_doc->SelE = position;
    m_lastPos = position;
    m_selecting = true;
}

void TWebPexor::SurfaceMouseMove(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    TUrlTarget target;
    const bool link = m_doc->HotSpotAt(*m_canvas, p.x(), target, p.y() + m_doc->ScrollOffset);
    m_surface->setCursor(link ? Qt::PointingHandCursor : cursor().shape());
    // The handler hears of changes only. Leaving a link counts as one and is reported with empty
    // strings.
    if (target.Url != m_hot.Url) {
        m_hot = target;
        if (OnHotSpotCovered)
            OnHotSpotCovered(this, target.Url, target.Url.isEmpty() ? QString() : ExpandName(target.Url));
    }
    if (event->buttons() & Qt::LeftButton) {
        if (!m_autoScroll && (p.y() <= 0 || p.y() > height())) {
            // Keeps further moves from starting a second loop. The zero timer lets AutoScroll's
            // loop run after this mouse event has been dealt with.
            m_autoScroll = true;
            QTimer::singleShot(0, this, &TWebPexor::AutoScroll);
        }
        if (!m_noSelect)
            ExtendSelection(p.x(), p.y());
    }
}

void TWebPexor::ExtendSelection(int x, int y)
{
    if (!m_selecting || m_anchorPos < 0)
        return;
    y = std::clamp(y, 0, height());
    int lineTop = 0, lineHeight = 0, caretX = 0;
    const int p = m_doc->PositionAt(*m_canvas, x, y + m_doc->ScrollOffset, lineTop, lineHeight, caretX);
    if (p != m_lastPos && p >= 0 && !m_noSelect) {
        // The anchor stays where the button went down, so dragging backwards works too: anchor 40
        // and position 25 select 25 to 40.
        m_doc->SelB = std::min(m_anchorPos, p);
        m_doc->SelE = std::max(m_anchorPos, p);
        m_surface->update();
    }
    if (p >= 0)
        m_lastPos = p;
}

void TWebPexor::SurfaceMouseUp(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    // Takes in the last movement, and has to come before m_selecting is cleared, as
    // ExtendSelection does nothing without it.
    ExtendSelection(p.x(), p.y());
    m_focusedAtDown = false;
    m_autoScroll = false;
    const bool wasSelecting = m_selecting;
    m_selecting = false;
    // A drag over two or more positions was a selection, not a click. A smaller slip of the hand
    // still follows the link.
    if (wasSelecting && m_doc->SelE - m_doc->SelB > 1)
        return;
    TUrlTarget target;
    if (m_doc->HotSpotAt(*m_canvas, p.x(), target, p.y() + m_doc->ScrollOffset)) {
        m_hot = target;
        // The page may be replaced: the click ends here.
        QTimer::singleShot(0, this, [self = QPointer<TWebPexor>(this)] {
            if (!self)
                return;
            try {
                self->FollowLink();
            } catch (const Exception &) {
                // A missing page leaves the page shown as it was.
            }
        });
    }
}

// Scrolls while the button is held with the pointer above or below the viewer. It asks for the
// pointer's place itself, because a pointer held still sends no move events.
void TWebPexor::AutoScroll()
{
    QPointer<TWebPexor> self(this);
    QElapsedTimer since;
    bool first = true;
    while (self && m_autoScroll && (QApplication::mouseButtons() & Qt::LeftButton)) {
        const int y = mapFromGlobal(QCursor::pos()).y();
        if (y >= 1 && y <= height())
            break;
        // At most one step in about 100 ms; the first one does not wait, as the clock has not been
        // started yet.
        if (first || since.elapsed() > 100) {
            first = false;
            since.restart();
            // More than 15 pixels outside scrolls eight times as fast: in a viewer 300 high, y =
            // 310 moves 16 pixels and y = 320 moves 128.
            const int step = y < -15 ? -8 * kVSmallChange : y <= 0 ? -kVSmallChange
                             : y > height() + 15 ? 8 * kVSmallChange : kVSmallChange;
            ScrollTo(m_vbar->value() + step);
            const QPoint local = m_surface->mapFromGlobal(QCursor::pos());
            ExtendSelection(local.x(), local.y());
            m_surface->repaint();
        }
        // Delivers the release or move that ends the loop. It may also delete the viewer, hence
        // the test of self before any member is used.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (self)
        m_autoScroll = false;
}

QString TWebPexor::SelectedText()
{
    if (m_doc->SelB >= m_doc->SelE)
        return {};
    TextCollector collector;
    TSelectionWriter *previous = m_doc->SelectionWriter;
    // The collector is local, so the document's own writer is put back as soon as the selection
    // has been written.
    m_doc->SelectionWriter = &collector;
    m_doc->WriteSelection();
    m_doc->SelectionWriter = previous;
    return collector.Text;
}

void TWebPexor::CopyToClipboard()
{
    const QString text = SelectedText();
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TWebPexor::SelectAll()
{
    if (m_noSelect)
        return;
    m_doc->SelB = 0;
    m_doc->SelE = m_doc->Len;
    m_surface->update();
}
