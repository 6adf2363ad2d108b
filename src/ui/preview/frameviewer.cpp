/*
 * Shows an HTML document, divided into frames or not, as a tree of widgets: sets hold frames and
 * further sets, and a frame holds either a page viewer or the set its source describes. A load
 * builds a new top set beside the shown one; the parser fills it, the frames then load their
 * sources recursively, and only on success does it replace the old one. Names, the viewer list,
 * the nesting depth and the parser in use are shared through the top set. The control keeps older
 * top sets alive, unloaded, as its history, and link clicks in the viewers come back to it to
 * choose the destination frame.
 */
#include "ui/preview/frameviewer.h"

#include "preview/htmlutils.h"
#include "ui/common/ownedwindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// Characters kept of a source in AddFrame and of the address in LoadFromBuffer. Sources assigned
// elsewhere are not cut.
constexpr int kMaxSource = 80;
// Frames load while the depth is 0 to 3, so a page that names itself as its own frame stops after
// four nested loads and the next frame stays empty.
constexpr int kMaxDepth = 3;
constexpr int kBevel = 2;      // the lowered frame around a viewer of a multi-frame set
constexpr int kEdge = 3;       // a point this close to a set's edge belongs to the enclosing set
// Pixels on either side of a border, inclusive, within which the mouse can take hold of it.
constexpr int kBorderReach = 4;

bool IsImageFile(const QString &name)
{
    const QString ext = URLExtension(name).toLower();
    return ext == u".gif"_s || ext == u".jpg"_s || ext == u".jpeg"_s || ext == u".bmp"_s || ext == u".png"_s;
}

bool IsTextFile(const QString &name) { return URLExtension(name).toLower() == u".txt"_s; }

// The second part begins with the mark itself, so joining both parts gives back the original;
// callers rely on this when they append the anchor. Without a mark the second part is empty.
std::pair<QString, QString> SplitAnchor(const QString &address)
{
    const qsizetype hash = AnchorStart(address);
    if (hash < 0)
        return {address, QString()};
    return {address.left(hash), address.mid(hash)};
}

// Keeps the final slash, so a relative name can be appended directly: /docs/a.htm gives /docs/. A
// name without a slash gives an empty string.
QString FolderOf(const QString &file)
{
    const qsizetype slash = file.lastIndexOf(u'/');
    return slash < 0 ? QString() : file.left(slash + 1);
}

// The whole page is limited to 255 characters, so a long address loses its tail.
QString ErrorPage(const QString &address)
{
    return (u"<p><img src=\"qw%&.bmp\" alt=\"Error\"> Can't load "_s + address).left(255);
}

} // namespace

// ---- sizes ----

std::vector<int> ParseFrameSizes(const QString &value)
{
    // Packs three kinds of size into one int: 1 to 5000 are pixels, -1 to -99 are star weights,
    // and -101 to -1000 are percentages with 100 added. For example "100,30%,2*,*" gives 100,
    // -130, -2, -1.
    std::vector<int> sizes;
    qsizetype i = 0;
    // A carriage return ends the list just as the end of the string does.
    const auto atEnd = [&] { return i >= value.size() || value[i] == u'\r'; };
    if (value.isEmpty())
        return sizes;
    // Each field between commas yields exactly one entry, an empty one counting as a star, so
    // entries stay matched to frames by position: "50,,*" gives 50, -1, -1, and "50," gives 50,
    // -1.
    while (true) {
        while (!atEnd() && value[i] != u'*' && value[i] != u',' && !value[i].isDigit())
            ++i;
        if (!atEnd() && value[i].isDigit()) {
            qint64 n = 0;
            int digits = 0;
            while (!atEnd() && value[i].isDigit()) {
                // Clamping at each digit keeps the multiplication within 64 bits however long the
                // number is; digits after the twentieth are only stepped over.
                if (digits < 20)
                    n = std::min<qint64>(n * 10 + value[i].digitValue(), std::numeric_limits<int>::max());
                ++digits;
                ++i;
            }
            // Zero becomes one, so no entry is ever 0, a value ComputeFrameSizes would give no
            // space to: "0%" is stored as -101.
            n = std::max<qint64>(1, n);
            // Skips to the unit, which drops a fraction: "30.5%" is read as 30%.
            while (!atEnd() && value[i] != u'%' && value[i] != u'*' && value[i] != u',')
                ++i;
            if (!atEnd() && value[i] == u'*') {
                // The limit of 99 keeps weights clear of the percentages, which begin at -101.
                sizes.push_back(-int(std::min<qint64>(99, n)));
                ++i;
            } else if (!atEnd() && value[i] == u'%') {
                // The limit applies after 100 is added, so at most 900% is stored.
                sizes.push_back(-int(std::min<qint64>(1000, n + 100)));
                ++i;
            } else {
                sizes.push_back(int(std::min<qint64>(n, 5000)));
            }
        } else {
            sizes.push_back(-1);
            if (!atEnd() && value[i] == u'*')
                ++i;
        }
        // Whatever follows the unit in this field is ignored.
        while (!atEnd() && value[i] != u',')
            ++i;
        if (atEnd())
            break;
        ++i; // the comma
    }
    return sizes;
}

// Pixels are served first, then percentages, then stars share the rest. With 100, -130, -2, -1 in
// 600 pixels, 500 remain after the fixed size, 30% takes 180, and the other 320 over three weights
// gives 106 each: the result is 100, 180, 212, 106. The two pixels lost to division are made up
// when ApplyBounds scales the sizes.
std::vector<int> ComputeFrameSizes(const std::vector<int> &specified, int extent)
{
    qint64 pixels = 0, percents = 0, weights = 0;
    for (int s : specified) {
        if (s > 0)
            pixels += s;
        else if (s <= -101)
            percents += -s - 100;
        else if (s < 0)
            weights += -s;
    }
    std::vector<int> out(specified.size(), 0);
    const qint64 room = extent - pixels;
    if (room > 0) {
        // Percentages refer to the whole extent but can't take more than the pixel sizes leave.
        // Two entries of 80% in 400 pixels ask for 640, get 400 together and so 200 each.
        const qint64 percentRoom = percents > 0 ? std::min<qint64>(room, MulDiv(extent, int(percents), 100)) : 0;
        const qint64 unit = weights > 0 ? (room - percentRoom) / weights : 0;
        for (size_t i = 0; i < specified.size(); ++i) {
            const int s = specified[i];
            if (s > 0)
                out[i] = s;
            else if (s <= -101)
                out[i] = MulDiv(-s - 100, int(percentRoom), int(percents));
            else if (s < 0)
                out[i] = int(-s * unit);
        }
    } else {
        // The pixel sizes alone fill or exceed the extent, so they are scaled down and the other
        // entries stay at zero: 300, 300 and a star in 400 pixels give 200, 200, 0.
        for (size_t i = 0; i < specified.size(); ++i)
            if (specified[i] > 0 && pixels > 0)
                out[i] = MulDiv(specified[i], extent, int(pixels));
    }
    for (int &v : out)
        v = std::max(0, v);
    return out;
}

// ---- the base ----

TFrameBase::TFrameBase(TFrameSet *master, TSubFrameSet *parentSet, QWidget *parent)
    : QWidget(parent), MasterSet(master), ParentSet(parentSet)
{
    // Without tracking, moves would arrive only with a button held, and the cursor could not
    // change over a border.
    setMouseTracking(true);
}

// Hands the event to the set that owns the borders, in that set's coordinates. The widget that got
// the event goes along as the receiver, because the cursor has to be set on that one.
static void PassMouse(TFrameBase *self, QMouseEvent *event, QEvent::Type type)
{
    auto *set = qobject_cast<TSubFrameSet *>(self);
    if (!set)
        set = self->ParentSet;
    if (!set)
        return;
    const QPoint p = self->mapTo(set, event->position().toPoint());
    set->BorderMouse(type, p, event->button(), self);
}

void TFrameBase::mousePressEvent(QMouseEvent *event) { PassMouse(this, event, QEvent::MouseButtonPress); }
void TFrameBase::mouseMoveEvent(QMouseEvent *event) { PassMouse(this, event, QEvent::MouseMove); }
void TFrameBase::mouseReleaseEvent(QMouseEvent *event) { PassMouse(this, event, QEvent::MouseButtonRelease); }

// ---- a frame ----

TFrame::TFrame(TFrameSet *master, TSubFrameSet *parentSet) : TFrameBase(master, parentSet, parentSet)
{
    setObjectName(u"Frame"_s);
}

TFrame::~TFrame()
{
    if (MasterSet) {
        // Two frames may carry the same name and the later one takes the entry, so the entry is
        // removed only if it still points to this frame.
        if (!Name.isEmpty() && MasterSet->FrameNames.value(Name) == this)
            MasterSet->FrameNames.remove(Name);
        if (Viewer) {
            std::erase(MasterSet->Viewers, Viewer);
            if (MasterSet->ActiveViewer == Viewer)
                MasterSet->ActiveViewer = nullptr;
            // The owner is null here while ~TFrameSet deletes its frames, so a control being
            // destroyed is not called.
            if (MasterSet->Owner)
                MasterSet->Owner->ViewerProcessing(Viewer, false);
            // The viewer goes with the frame: its events must not reach a control that may be gone.
            Viewer->OnProcessing = nullptr;
        }
    }
}

void TFrame::resizeEvent(QResizeEvent *)
{
    // Only a lone frame directly in the top set goes without the bevel. The rim left free around
    // the viewer is where the mouse meets the frame itself, and so where a border can be grabbed.
    const bool bevelled = MasterSet && (ParentSet != MasterSet || MasterSet->Children.size() > 1);
    const QRect inner = bevelled ? rect().adjusted(kBevel, kBevel, -kBevel, -kBevel) : rect();
    if (Viewer)
        Viewer->setGeometry(inner);
    // A nested set takes the whole area, as its own frames draw their viewers in by the bevel.
    if (Nested)
        Nested->setGeometry(rect());
}

// Needs a master set with an owner. The viewer is configured and wired to the control before
// anything is loaded into it, so its events during the load are already heard.
void TFrame::MakeViewer()
{
    Viewer = new TWebPexor(this);
    Viewer->setObjectName(u"FrameViewer"_s);
    if (NoScroll)
        Viewer->SetScrollBars(ssNone);
    TFramePexor *owner = MasterSet->Owner;
    owner->ConfigureViewer(Viewer);
    MasterSet->Viewers.push_back(Viewer);
    // The frame may already have its final size and get no further resize event, so the viewer is
    // placed by a direct call; the handler doesn't use its argument.
    resizeEvent(nullptr);
    Viewer->show();
}

// Fills the frame from Source, either with a nested set or with a viewer. An empty source or too
// deep a nesting leaves it blank, with neither.
void TFrame::LoadSources()
{
    if (Source.isEmpty() || MasterSet->Depth > kMaxDepth)
        return;
    TFramePexor *owner = MasterSet->Owner;
    const bool remote = IsRemoteName(Source);
    QString address = Source, anchor;
    // Only local pages have the anchor taken off here; image and text names are used whole, and a
    // remote address keeps its anchor.
    if (!remote && !IsImageFile(Source) && !IsTextFile(Source))
        std::tie(address, anchor) = SplitAnchor(Source);
    // Counts the loads in progress above this one. The matching decrement is reached after a
    // caught error too, because the handler below does not rethrow.
    ++MasterSet->Depth;
    try {
        address = owner->ExpandName(address);
        THtmlParser parser;
        QByteArray fetched;
        bool fetchedOk = false;
        bool frameSet = false;
        if (!IsImageFile(address) && !IsTextFile(address)) {
            if (remote) {
                // The bytes are kept for both uses, the test for a frame set and the load itself,
                // so the address is fetched once.
                fetchedOk = owner->GetRemoteURL(address, fetched);
                frameSet = fetchedOk && parser.TestFrameSetBuffer(fetched);
            } else {
                frameSet = parser.TestFrameSetFile(address);
            }
        }
        if (frameSet) {
            // The widget parent is this frame, which is how HolderFrame later finds the way from
            // the nested document to the enclosing one.
            Nested = new TSubFrameSet(MasterSet, ParentSet, this);
            Nested->setGeometry(rect());
            // AddFrame and FinishSizes read the base, target and title from this parser while it
            // runs. The pointer is cleared before the children load, since each of them may set it
            // to a parser of its own.
            MasterSet->Parser = &parser;
            if (remote)
                parser.ReadFrameSetBuffer(*Nested, fetched, address);
            else
                parser.ReadFrameSetFile(*Nested, address);
            MasterSet->Parser = nullptr;
            for (TFrameBase *child : Nested->Children)
                child->LoadSources();
            bool first = false, last = false;
            // Called to fill the set's Locks; the two results are not needed here.
            Nested->CheckNoResize(first, last);
            Nested->show();
        } else {
            MakeViewer();
            // A failed fetch shows as an empty page, not as the error page.
            if (remote)
                Viewer->LoadFromBytes(address, fetchedOk ? fetched : QByteArray());
            else if (IsImageFile(address))
                Viewer->LoadImageFile(address);
            else if (IsTextFile(address))
                Viewer->LoadTextFile(address);
            else
                Viewer->LoadFromFile(address + anchor);
            Viewer->SetBaseIfEmpty(MasterSet->Base);
        }
    } catch (const std::exception &) {
        // The parser lived inside the try block, so the pointer must not outlast it.
        MasterSet->Parser = nullptr;
        // The error may have come before a viewer was made, for instance while the name was
        // expanded.
        if (!Viewer)
            MakeViewer();
        Viewer->LoadFromBuffer(ErrorPage(address).toUtf8());
    }
    --MasterSet->Depth;
}

// Loads the frame again after SaveAndUnload. A negative position stands for the one saved there;
// any other value is used as given.
void TFrame::ReloadSources(qint64 position)
{
    if (Source.isEmpty())
        return;
    // The nested set stays as it was built and only its leaves load again; the document that
    // described it is not read a second time.
    if (Nested) {
        for (TFrameBase *child : Nested->Children)
            child->ReloadSources(position);
        bool first = false, last = false;
        Nested->CheckNoResize(first, last);
        return;
    }
    if (!Viewer)
        return;
    try {
        if (IsRemoteName(Source))
            Viewer->LoadURL(Source);
        else if (IsImageFile(Source))
            Viewer->LoadImageFile(Source);
        else if (IsTextFile(Source))
            Viewer->LoadTextFile(Source);
        else
            Viewer->LoadFromFile(Source);
    } catch (const std::exception &) {
        Viewer->LoadFromBuffer(ErrorPage(Source).toUtf8());
    }
    // Set after the load, since a position refers to the content now in the viewer.
    Viewer->SetPosition(TWebPexor::TPosition(position < 0 ? SavedPosition : position));
    Viewer->SetBaseIfEmpty(MasterSet->Base);
}

// Empties the viewer but keeps the widget, leaving enough for ReloadSources to restore the page.
void TFrame::SaveAndUnload()
{
    if (Nested) {
        Nested->SaveAndUnload();
        return;
    }
    if (Viewer) {
        // Links followed inside the frame have moved the viewer on, so its current file replaces
        // the original source.
        if (!Viewer->GetCurrentFile().isEmpty())
            Source = Viewer->GetCurrentFile();
        // Has to be read before Clear empties the page.
        SavedPosition = qint64(Viewer->Position());
        Viewer->Clear();
    }
}

// A locked frame locks the borders on both of its sides, hence the same answer for first and last.
bool TFrame::CheckNoResize(bool &firstLocked, bool &lastLocked)
{
    firstLocked = lastLocked = NoResize;
    return NoResize;
}

// ---- a frame set ----

TSubFrameSet::TSubFrameSet(TFrameSet *master, TSubFrameSet *parentSet, QWidget *parent)
    : TFrameBase(master, parentSet, parent)
{
    setObjectName(u"SubFrameSet"_s);
}

TSubFrameSet::~TSubFrameSet() = default;

// Null for the top set and for a set declared inside another in the same document, whose parents
// are the control and a set; only the outermost set of a nested document sits in a frame.
TFrame *TSubFrameSet::HolderFrame() const { return qobject_cast<TFrame *>(parentWidget()); }

// Rows win when both attributes are present. With neither, Specified stays as it is and
// FinishSizes fills it with stars.
void TSubFrameSet::ApplyAttributes(const TAttributeList &attributes)
{
    if (const TAttribute *rows = attributes.Find(RowsSy)) {
        Rows = true;
        Specified = ParseFrameSizes(rows->Str);
    } else if (const TAttribute *cols = attributes.Find(ColsSy)) {
        Specified = ParseFrameSizes(cols->Str);
    }
}

TFrameSetBuilder *TSubFrameSet::AddChildSet()
{
    auto *set = new TSubFrameSet(MasterSet, this, this);
    Children.push_back(set);
    set->show();
    return set;
}

// Appends a frame and works out its source, relative to the document's base if it has one and to
// the document's folder otherwise. With no attributes it makes a blank, unnamed frame, which the
// callers use for padding and for plain pages.
void TSubFrameSet::AddFrame(const TAttributeList &attributes, const QString &documentName)
{
    const bool remote = IsRemoteName(documentName);
    const QString folder = remote ? URLFolder(documentName) : FolderOf(documentName);
    auto *frame = new TFrame(MasterSet, this);
    if (const TAttribute *name = attributes.Find(NameSy)) {
        // Names are stored in upper case, and HotSpotClick converts the target likewise, so the
        // lookup ignores case.
        frame->Name = name->Str.toUpper();
        MasterSet->FrameNames.insert(frame->Name, frame);
    }
    if (const TAttribute *src = attributes.Find(SrcSy)) {
        // Outside a parse there is no parser and so no base.
        const QString base = MasterSet->Parser ? MasterSet->Parser->Base : QString();
        QString source;
        if (remote) {
            source = ResolveURL(base.isEmpty() ? folder : base, TrimBlanks(src->Str));
        } else {
            source = URLToDosPath(TrimBlanks(src->Str)).left(kMaxSource);
            // A relative local name gets a folder in front: that of the document without a base,
            // that of the base with one. The base "DosPath" resolves it against the current
            // directory of the process instead.
            if (!source.startsWith(u'/')) {
                if (base.isEmpty())
                    source = folder + source;
                else if (base.compare(u"DosPath"_s, Qt::CaseInsensitive) != 0)
                    source = FolderOf(URLToDosPath(base)) + source;
                else
                    source = QFileInfo(source).absoluteFilePath();
            }
        }
        frame->Source = source.left(kMaxSource);
    }
    // The presence of the attribute counts, whatever its value.
    frame->NoResize = attributes.Find(NoResizeSy) != nullptr;
    if (const TAttribute *scrolling = attributes.Find(ScrollingSy))
        frame->NoScroll = scrolling->Str.compare(u"NO"_s, Qt::CaseInsensitive) == 0;
    frame->setGeometry(rect());
    // The order of Children must follow the order of Specified, as sizes are matched by index.
    Children.push_back(frame);
    frame->show();
}

// Brings frames and sizes to the same count, which the layout and the border dragging index by.
// Three frames with one size of 100 get 100, -1, -1.
void TSubFrameSet::FinishSizes()
{
    while (Children.size() > Specified.size())
        Specified.push_back(-1);
    // Sizes without a frame get blank ones, so the space they describe stays reserved.
    while (Children.size() < Specified.size())
        AddFrame({}, MasterSet->Address);
    // Copied now because the parser is gone once the reading ends, while links and relative names
    // need the base and target later.
    if (MasterSet->Parser) {
        Base = MasterSet->Parser->Base;
        BaseTarget = MasterSet->Parser->BaseTarget;
        if (this == MasterSet)
            MasterSet->Title = MasterSet->Parser->Title;
    }
    ComputeSizes(width(), height());
    ApplyBounds();
}

// The results serve as shares of Total, not as final pixels; ApplyBounds scales them to the
// current extent.
void TSubFrameSet::ComputeSizes(int extentWidth, int extentHeight)
{
    Computed = ComputeFrameSizes(Specified, Rows ? extentHeight : extentWidth);
    Total = 0;
    for (int v : Computed)
        Total += v;
}

// Lays the children out in proportion and records the borders: Ends[0] is 0 and Ends[k] lies
// between child k-1 and child k. Shares of 100 and 200 in 600 pixels give sizes 200 and 400 and
// Ends 0, 200, 600.
void TSubFrameSet::ApplyBounds()
{
    const int extent = Extent();
    Ends.assign(Children.size() + 1, 0);
    Locks.resize(Children.size() + 1, 0);
    int running = 0;
    for (size_t i = 0; i < Children.size(); ++i) {
        const int size = Total > 0 && i < Computed.size() ? MulDiv(Computed[i], extent, Total) : 0;
        if (Rows)
            Children[i]->setGeometry(0, running, width(), size);
        else
            Children[i]->setGeometry(running, 0, size, height());
        running += size;
        Ends[i + 1] = running;
    }
}

void TSubFrameSet::resizeEvent(QResizeEvent *)
{
    // Once shares exist they are only scaled, so a border the user has moved keeps its relative
    // place. A total of zero means there was no room yet, and the sizes are worked out afresh.
    if (Total == 0)
        ComputeSizes(width(), height());
    ApplyBounds();
}

void TSubFrameSet::LoadSources()
{
    for (TFrameBase *child : Children)
        child->LoadSources();
}

void TSubFrameSet::ReloadSources(qint64 position)
{
    for (TFrameBase *child : Children)
        child->ReloadSources(position);
}

void TSubFrameSet::SaveAndUnload()
{
    for (TFrameBase *child : Children)
        child->SaveAndUnload();
}

// Rebuilds Locks, indexed like Ends: child i lies between borders i and i + 1 and locks both. With
// three frames and only the first locked, Locks is 1, 1, 0, 0, so border 1 is fixed and border 2
// can be dragged. The result is true if any child is locked, which makes the parent lock the
// borders around this whole set.
bool TSubFrameSet::CheckNoResize(bool &firstLocked, bool &lastLocked)
{
    Locks.assign(Children.size() + 1, 0);
    bool result = false;
    firstLocked = lastLocked = false;
    for (size_t i = 0; i < Children.size(); ++i) {
        bool first = false, last = false;
        if (Children[i]->CheckNoResize(first, last)) {
            Locks[i] = Locks[i + 1] = 1;
            result = true;
        }
        if (i == 0)
            firstLocked = first;
        if (i + 1 == Children.size())
            lastLocked = last;
    }
    return result;
}

void TSubFrameSet::ClearFrames()
{
    // Deleted at once, not later: each frame's destructor takes its name and viewer out of the
    // master set, which must still be there.
    while (!Children.empty()) {
        delete Children.back();
        Children.pop_back();
    }
    Specified.clear();
    Computed.clear();
    Rows = false;
    Locks.clear();
    Ends.clear();
    Total = 0;
    Base.clear();
    BaseTarget.clear();
    // Border numbers refer to the frames just removed, so a drag in progress ends here too.
    m_dragBorder = m_hoverBorder = -1;
    delete m_dragLine;
    m_dragLine = nullptr;
}

// Handles hovering, dragging and dropping of borders, numbered from 1 to n - 1 as in Ends. A move
// remembers the border under the mouse, a press starts a drag only on a remembered one, and the
// release turns the new position into shares.
void TSubFrameSet::BorderMouse(QEvent::Type type, QPoint point, Qt::MouseButton button, QWidget *receiver)
{
    // Near the outer edges a point belongs to the enclosing set.
    const bool nearEdge = point.x() < kEdge || point.y() < kEdge || point.x() >= width() - kEdge
                          || point.y() >= height() - kEdge;
    TFrame *holder = HolderFrame();
    // A drag already begun stays with this set, even when the mouse comes near the edge.
    if (m_dragBorder < 0 && nearEdge && holder && holder->ParentSet) {
        holder->ParentSet->BorderMouse(type, mapTo(holder->ParentSet, point), button, receiver);
        return;
    }
    const int n = int(Children.size());
    const int at = Along(point);
    if (type == QEvent::MouseMove) {
        if (m_dragBorder >= 0) {
            // Leaves at least one pixel to the frames on both sides.
            const int pos = std::clamp(at, Ends[m_dragBorder - 1] + 1, Ends[m_dragBorder + 1] - 1);
            if (m_dragLine)
                m_dragLine->setGeometry(Rows ? QRect(0, pos - 1, width(), 2) : QRect(pos - 1, 0, 2, height()));
            return;
        }
        int best = -1, bestDistance = 0;
        for (int k = 1; k < n && k < int(Ends.size()); ++k) {
            const int d = at - Ends[k];
            // The tie rule matters for a frame of zero size. With two borders at 100, a mouse at
            // 102 picks the later and one at 98 the earlier, so the chosen border can be pulled
            // outwards to open the frame.
            if (best < 0 || std::abs(d) < std::abs(bestDistance) || (std::abs(d) == std::abs(bestDistance) && d >= 0)) {
                best = k;
                bestDistance = d;
            }
        }
        const bool usable = best > 0 && std::abs(bestDistance) <= kBorderReach
                            && !(best < int(Locks.size()) && Locks[best]);
        m_hoverBorder = usable ? best : -1;
        receiver->setCursor(usable ? (Rows ? Qt::SplitVCursor : Qt::SplitHCursor) : Qt::ArrowCursor);
    } else if (type == QEvent::MouseButtonPress) {
        if (button == Qt::LeftButton && m_hoverBorder > 0) {
            m_dragBorder = m_hoverBorder;
            m_dragLine = new QWidget(this);
            m_dragLine->setAutoFillBackground(true);
            QPalette pal = m_dragLine->palette();
            pal.setColor(QPalette::Window, Qt::darkGray);
            m_dragLine->setPalette(pal);
            // Runs the drag branch once, as m_dragBorder is set by now, so the line has its place
            // before it is shown.
            BorderMouse(QEvent::MouseMove, point, Qt::NoButton, receiver);
            m_dragLine->show();
            m_dragLine->raise();
        }
    } else if (type == QEvent::MouseButtonRelease) {
        if (button == Qt::LeftButton && m_dragBorder > 0) {
            const int k = m_dragBorder;
            m_dragBorder = -1;
            delete m_dragLine;
            m_dragLine = nullptr;
            Ends[k] = std::clamp(at, Ends[k - 1] + 1, Ends[k + 1] - 1);
            const int whole = Ends[n];
            // Turns pixels back into shares of the same Total. With a Total of 300 over 600
            // pixels, a border dropped at 150 gives shares of 75 and 225.
            if (whole > 0)
                for (int i = 0; i < n; ++i)
                    Computed[size_t(i)] = MulDiv(Ends[i + 1] - Ends[i], Total, whole);
            ApplyBounds();
            update();
        }
    }
}

// ---- the top set ----

TFrameSet::TFrameSet(TFramePexor *owner) : TSubFrameSet(this, nullptr, owner), Owner(owner)
{
    setObjectName(u"FrameSet"_s);
    MasterSet = this;
}

TFrameSet::~TFrameSet()
{
    // The frames go first, while the names and the viewer list they leave still exist; the owner may
    // be on its way out already.
    Owner = nullptr;
    ClearFrames();
}

void TFrameSet::ClearFrames()
{
    // The frames go before the lists are emptied, because their destructors still look themselves
    // up there.
    TSubFrameSet::ClearFrames();
    FrameNames.clear();
    Viewers.clear();
    Title.clear();
    Address.clear();
    // An invalid size never equals the real one, so the next resize event computes the sizes
    // again.
    m_recorded = QSize();
    ActiveViewer = nullptr;
}

void TFrameSet::resizeEvent(QResizeEvent *)
{
    // The loads below record the size they laid out for, so an event for that same size changes
    // nothing. For a new size the top set starts again from Specified, which keeps pixel sizes in
    // pixels, where the base class only scales its shares.
    if (size() == m_recorded)
        return;
    ComputeSizes(width(), height());
    ApplyBounds();
    m_recorded = size();
}

// Reads the file as a frame set, or else shows it as a page in one frame that fills the set.
void TFrameSet::LoadFromFile(const QString &file, const QString &anchor)
{
    // Checked before anything is cleared, so a missing file leaves the set unchanged.
    if (!QFileInfo::exists(file))
        throw EFileError(u"Can't locate file: "_s + file);
    ClearFrames();
    Depth = 0;
    Address = QFileInfo(file).absoluteFilePath();
    THtmlParser parser;
    Parser = &parser;
    bool frames = false;
    try {
        // The parser fills this set through the builder methods and returns false for a page
        // without frames; images and text files are not parsed at all.
        frames = !IsImageFile(file) && !IsTextFile(file) && parser.ReadFrameSetFile(*this, Address);
    } catch (...) {
        // The parser is local, so the pointer is cleared before the exception leaves.
        Parser = nullptr;
        throw;
    }
    Parser = nullptr;
    if (frames) {
        for (TFrameBase *child : Children)
            child->LoadSources();
        bool first = false, last = false;
        CheckNoResize(first, last);
    } else {
        // Removes whatever the unsuccessful read may have added. This clears the address as well,
        // so it is set again.
        ClearFrames();
        Address = QFileInfo(file).absoluteFilePath();
        AddFrame({}, Address);
        auto *frame = static_cast<TFrame *>(Children.back());
        frame->Source = Address + anchor;
        Specified = {-1};
        // The single frame gets its size before the load, so the viewer is made at the right size.
        ComputeSizes(width(), height());
        ApplyBounds();
        frame->LoadSources();
        if (frame->Viewer)
            Title = frame->Viewer->Title();
    }
    m_recorded = size();
}

// The counterpart of LoadFromFile for bytes already fetched; the address serves only for naming
// and for resolving relative names.
void TFrameSet::LoadFromBuffer(const QString &address, const QString &anchor, const QByteArray &buffer)
{
    ClearFrames();
    Depth = 0;
    Address = address;
    THtmlParser parser;
    Parser = &parser;
    bool frames = false;
    try {
        frames = parser.ReadFrameSetBuffer(*this, buffer, address);
    } catch (...) {
        // A parse that fails is treated as a page without frames, not reported to the caller.
        frames = false;
    }
    Parser = nullptr;
    if (frames) {
        for (TFrameBase *child : Children)
            child->LoadSources();
        bool first = false, last = false;
        CheckNoResize(first, last);
    } else {
        ClearFrames();
        Address = address;
        AddFrame({}, address);
        auto *frame = static_cast<TFrame *>(Children.back());
        frame->Source = (address + anchor).left(kMaxSource);
        Specified = {-1};
        ComputeSizes(width(), height());
        ApplyBounds();
        // The viewer is filled from the buffer directly; going through LoadSources would fetch the
        // address again.
        frame->MakeViewer();
        try {
            frame->Viewer->LoadFromBytes(address, buffer);
        } catch (const std::exception &) {
            frame->Viewer->LoadFromBuffer(ErrorPage(address).toUtf8());
        }
        Title = frame->Viewer->Title();
    }
    m_recorded = size();
}

// Turns the whole set into one frame showing the address, as a link to "_parent" asks. All frames
// it had are destroyed, with their names.
void TFrameSet::ReplaceSubFrameSet(TSubFrameSet *set, const QString &address, const QString &anchor)
{
    set->ClearFrames();
    set->AddFrame({}, address);
    auto *frame = static_cast<TFrame *>(set->Children.back());
    frame->Source = address + anchor;
    set->Specified = {-1};
    set->ComputeSizes(set->width(), set->height());
    set->ApplyBounds();
    frame->LoadSources();
    if (frame->Viewer && !anchor.isEmpty())
        frame->Viewer->ScrollToAnchor(anchor);
}

// Follows a link inside one frame. The viewer is reused for an ordinary page; the frame is rebuilt
// if it has no viewer or the new document is itself a frame set.
void TFrameSet::LoadIntoFrame(TFrame *frame, const QString &address, const QString &anchor)
{
    auto [oldAddress, oldAnchor] = SplitAnchor(frame->Source);
    // An empty address means the document already in the frame.
    const QString target = address.isEmpty() ? oldAddress : address;
    const bool same = target.compare(oldAddress, Qt::CaseInsensitive) == 0;
    const QString ext = URLExtension(target).toLower();
    // Other kinds of file are ignored without an error, and the frame keeps its page.
    if (!(target.endsWith(u'/') || ext == u".htm"_s || ext == u".html"_s || IsImageFile(target) || IsTextFile(target)))
        return;
    const bool remote = IsRemoteName(target);
    // Thrown before the frame is touched, so the page stays as it was.
    if (!same && !remote && !QFileInfo::exists(target))
        throw EFileError(u"Can't locate file: "_s + target);
    THtmlParser parser;
    QByteArray fetched;
    bool frameSet = false;
    if (remote) {
        if (Owner->GetRemoteURL(target, fetched))
            frameSet = parser.TestFrameSetBuffer(fetched);
    } else if (!IsImageFile(target) && !IsTextFile(target)) {
        frameSet = parser.TestFrameSetFile(target);
    }
    if (!frame->Viewer || (!same && frameSet)) {
        if (frame->Viewer) {
            // The frame's destructor unregisters only the viewer it still holds, so this one is
            // taken out of the lists by hand before the frame lets go of it.
            std::erase(Viewers, frame->Viewer);
            if (ActiveViewer == frame->Viewer)
                ActiveViewer = nullptr;
            Owner->ViewerProcessing(frame->Viewer, false);
            frame->Viewer->hide();
            // Deleted later, since the call may come from this viewer's own click handler, which
            // still has to return.
            frame->Viewer->deleteLater();
            frame->Viewer = nullptr;
        }
        if (frame->Nested) {
            frame->Nested->hide();
            frame->Nested->deleteLater();
            frame->Nested = nullptr;
        }
        frame->Source = target;
        frame->LoadSources();
        if (frame->Viewer && !anchor.isEmpty())
            frame->Viewer->ScrollToAnchor(anchor);
        return;
    }
    TWebPexor *viewer = frame->Viewer;
    // Taken before the load replaces them; the history entry for the page being left needs them.
    const qint64 oldPosition = qint64(viewer->Position());
    const QString oldTitle = viewer->Title();
    const QString previous = viewer->GetCurrentFile();
    if (same) {
        viewer->ScrollToAnchor(anchor);
    } else if (!remote) {
        if (IsImageFile(target))
            viewer->LoadImageFile(target);
        else if (IsTextFile(target))
            viewer->LoadTextFile(target + anchor);
        else
            viewer->LoadFromFile(target + anchor);
    } else if (!IsImageFile(target) && !IsTextFile(target)) {
        viewer->LoadFromBytes(target, fetched);
    }
    viewer->SetBaseIfEmpty(Base);
    // With a single viewer its page stands for the whole set, so the set takes over the address,
    // title and base, and the step enters the control's history. With several viewers nothing is
    // entered there.
    if (Viewers.size() == 1) {
        const QString oldSetAddress = Address;
        Address = viewer->GetCurrentFile();
        Title = viewer->Title();
        Base = viewer->Base();
        BaseTarget = viewer->BaseTarget();
        // Called after Address and Title are updated, because the new history entry is built from
        // them.
        Owner->SameSetHistory(oldSetAddress.isEmpty() ? previous : oldSetAddress, oldTitle, oldPosition);
    }
    frame->Source = target;
}

// ---- the control ----

TFramePexor::TFramePexor(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"FramePexor"_s);
    resize(150, 150);
    setFocusPolicy(Qt::StrongFocus);
    DefBackground = palette().color(QPalette::Button);
    DefFontColor = palette().color(QPalette::ButtonText);
    // A hidden viewer that never shows a page; its HTTP client does the fetching for the whole
    // control.
    m_fetcher = new TWebPexor(this);
    m_fetcher->setObjectName(u"Fetcher"_s);
    m_fetcher->hide();
    WatchHttpState(m_fetcher);
    // A set exists from the start, so m_current can be used before anything is loaded.
    m_current = new TFrameSet(this);
    PlaceSet(m_current);
}

TFramePexor::~TFramePexor()
{
    // Sets that only the history holds are children too; they go with the control.
    m_history.clear();
}

void TFramePexor::PlaceSet(TFrameSet *set)
{
    set->setGeometry(rect());
    set->show();
}

void TFramePexor::WatchHttpState(TWebPexor *viewer)
{
    THttpCli *http = viewer->HttpClient();
    if (!http)
        return;
    http->OnStateChange = [this, http](THttpCli *) {
        // Remembers the client that reported last, and HostName answers from its address.
        m_stateClient = http;
        if (OnStateChange)
            OnStateChange(this);
    };
}

QString TFramePexor::HostName() const
{
    return m_stateClient ? QUrl(m_stateClient->URL).host() : QString();
}

void TFramePexor::contextMenuEvent(QContextMenuEvent *event)
{
    // The history moved: the frame set's while it shows one frame, else that of the frame the menu
    // was opened on.
    // The frame's viewer can be rebuilt while the menu is up (a refresh of the frame set).
    QPointer<TWebPexor> viewer;
    // Climbs from the widget under the mouse until it meets a viewer or the control itself.
    for (QWidget *w = childAt(event->pos()); w && w != this && !viewer; w = w->parentWidget())
        viewer = qobject_cast<TWebPexor *>(w);
    const bool whole = ViewerCount() <= 1 || !viewer;
    const int index = whole ? m_historyIndex : viewer->HistoryIndex();
    const int count = whole ? int(m_history.size()) : viewer->HistoryCount();
    TOwnedWindow<QMenu> menu(this);
    menu->setObjectName(u"popFrameHistory"_s);
    QAction *forward = menu->addAction(u"Forward in Frame"_s);
    forward->setObjectName(u"popForwardInFrame"_s);
    // Index 0 is the newest entry, so forward goes down and back goes up.
    forward->setEnabled(index > 0);
    QAction *back = menu->addAction(u"Back in Frame"_s);
    back->setObjectName(u"popBackInFrame"_s);
    back->setEnabled(index < count - 1);
    QAction *chosen = menu->exec(event->globalPos());
    if (!chosen)
        return;
    const int step = chosen == forward ? -1 : 1;
    if (whole)
        SetHistoryIndex(m_historyIndex + step);
    else if (viewer)
        viewer->SetHistoryIndex(viewer->HistoryIndex() + step);
}

void TFramePexor::resizeEvent(QResizeEvent *)
{
    if (m_current)
        m_current->setGeometry(rect());
}

// Applies the control's settings to a new viewer and connects its events. Each viewer passes
// through here, from MakeViewer, before its first load.
void TFramePexor::ConfigureViewer(TWebPexor *viewer)
{
    // The first viewer made during NewTopSet takes over the measurements of the page shown before.
    // The pointer is then dropped, so later viewers of the same set don't.
    if (m_measuredBy && m_measuredBy != viewer) {
        viewer->TakeMeasurements(*m_measuredBy);
        m_measuredBy = nullptr;
    }
    viewer->SetViewImages(ViewImages);
    viewer->SetImageCacheCount(ImageCacheCount);
    viewer->SetNoSelect(NoSelect);
    viewer->SetDefBackground(DefBackground);
    viewer->SetDefFontColor(DefFontColor);
    viewer->SetDefHotSpotColor(DefHotSpotColor);
    viewer->SetDefFontSize(DefFontSize);
    viewer->SetDefFontName(DefFontName);
    viewer->SetDefPreFontName(DefPreFontName);
    viewer->SetHistoryMaxCount(HistoryMaxCount);
    viewer->WebActive = WebActive;
    viewer->TimeOut = TimeOut;
    viewer->SetDelayedPaint(m_delayedPaint);
    viewer->OnHotSpotClick = [this](TWebPexor *v, const QString &address) { return HotSpotClick(v, address); };
    viewer->OnHotSpotCovered = [this](TWebPexor *v, const QString &src, const QString &qurl) {
        if (OnHotSpotTargetCovered)
            OnHotSpotTargetCovered(v, v->HotSpotTarget(), src, qurl);
    };
    viewer->OnProcessing = [this](TWebPexor *v, bool on) { ViewerProcessing(v, on); };
    WatchHttpState(viewer);
    viewer->OnEnter = [this](TWebPexor *v) {
        // Viewers of sets held by the history, or of one still loading, can't become the active
        // one.
        if (m_current && std::find(m_current->Viewers.begin(), m_current->Viewers.end(), v) != m_current->Viewers.end())
            m_current->SetActiveViewer(v);
    };
}

// A change of the limit discards the whole history, of the control and of the viewers shown. A
// negative or unchanged count does nothing.
void TFramePexor::SetHistoryMaxCount(int count)
{
    if (count < 0 || count == HistoryMaxCount)
        return;
    DropEntries(0, m_history.size());
    m_historyIndex = 0;
    if (m_current)
        for (TWebPexor *v : m_current->Viewers) {
            v->ClearHistory();
            v->SetHistoryMaxCount(count);
        }
    HistoryMaxCount = count;
}

// Reports to OnProcessing only when the busy state differs from the last one reported, so nested
// loads don't produce repeated events.
void TFramePexor::SetLoading(bool on)
{
    m_loading = on;
    const bool busy = Busy();
    if (busy != m_busyReported) {
        m_busyReported = busy;
        if (OnProcessing)
            OnProcessing(this, busy);
    }
}

// Keeps each viewer in the list at most once; a repeated start or stop has no effect on it.
void TFramePexor::ViewerProcessing(TWebPexor *viewer, bool on)
{
    const auto it = std::find(m_processingList.begin(), m_processingList.end(), viewer);
    if (on && it == m_processingList.end())
        m_processingList.push_back(viewer);
    else if (!on && it != m_processingList.end())
        m_processingList.erase(it);
    // The flag is passed back unchanged; the call is there to have the busy state tested again
    // with the new list.
    SetLoading(m_loading);
}

// Silently ignored while a load is running.
void TFramePexor::LoadFromFile(const QString &name)
{
    if (!Busy())
        LoadAddress(name);
}

void TFramePexor::GoToAddress(const QString &address)
{
    if (address.isEmpty())
        return;
    QString a = address;
    // An existing local path or an absolute one is never given a scheme.
    const bool local = a.startsWith(u'/') || a.startsWith(u"file:"_s, Qt::CaseInsensitive) || QFileInfo::exists(a);
    if (!local && !a.contains(u":\\"_s) && !a.contains(u"://"_s))
        a = u"http://"_s + a;
    if (!IsRemoteName(a))
        a = FileURLToDosPath(a);
    // HTMLSource answers from this address, so it is stored before the load and stays even if that
    // fails.
    m_lastTyped = a;
    LoadAddress(a);
}

// Runs a load in a new set while the old one stays current. If the load throws, the new set is
// discarded and the old page has lost nothing.
void TFramePexor::NewTopSet(const std::function<void(TFrameSet *)> &load)
{
    m_processingList.clear();
    TFrameSet *old = m_current;
    // Read now, because SaveAndUnload below empties the viewer.
    const qint64 oldPosition = old && old->Viewers.size() == 1 ? qint64(old->Viewers[0]->Position()) : 0;
    auto *set = new TFrameSet(this);
    PlaceSet(set);
    m_measuredBy = old && old->Viewers.size() == 1 ? old->Viewers[0] : nullptr;
    try {
        load(set);
        m_measuredBy = nullptr;
    } catch (...) {
        m_measuredBy = nullptr;
        set->hide();
        set->deleteLater();
        throw;
    }
    if (old) {
        old->SaveAndUnload();
        old->hide();
    }
    // Switched before the history call, which takes the new entry from m_current.
    m_current = set;
    AddTopHistory(old, oldPosition);
}

// Splits the work between remote and local addresses. A missing local file throws before the
// loading state is turned on.
void TFramePexor::LoadAddress(const QString &address)
{
    if (IsRemoteName(address)) {
        LoadURL(address);
        return;
    }
    // (Named variables, not a structured binding: clang before 16 can not capture one in a lambda.)
    QString file, anchor;
    std::tie(file, anchor) = SplitAnchor(address);
    if (!QFileInfo::exists(file))
        throw EFileError(u"Can't locate file: "_s + file);
    SetLoading(true);
    if (OnProcessing && !m_busyReported)
        OnProcessing(this, true);
    // Turns the loading state off on each way out, including an exception from the load.
    struct Off {
        TFramePexor *c;
        ~Off() { c->SetLoading(false); }
    } off{this};
    NewTopSet([&](TFrameSet *set) { set->LoadFromFile(file, anchor); });
}

// Fetches first and builds the new set afterwards, so a failed request throws with the old page
// still in place. A request the user aborted gives an empty set that carries only the address.
void TFramePexor::LoadURL(const QString &address)
{
    QString url, anchor;
    std::tie(url, anchor) = SplitAnchor(address);
    SetLoading(true);
    struct Off {
        TFramePexor *c;
        ~Off() { c->SetLoading(false); }
    } off{this};
    m_fetcher->WebActive = WebActive;
    m_fetcher->TimeOut = TimeOut;
    QByteArray text;
    // The text is kept in the member because HTMLSource returns it later.
    if (GetRemoteURL(url, text))
        m_httpBuffer = text;
    else {
        m_httpBuffer.clear();
        if (!m_fetcher->Aborted())
            throw EFileError(u"GetRemoteURL Failed on: "_s + url);
    }
    const bool aborted = m_fetcher->Aborted();
    NewTopSet([&](TFrameSet *set) {
        if (!aborted)
            set->LoadFromBuffer(url, anchor, m_httpBuffer);
        else
            set->Address = url;
    });
}

bool TFramePexor::GetRemoteURL(const QString &address, QByteArray &text)
{
    // Copied at each call, since both settings can change between requests.
    m_fetcher->WebActive = WebActive;
    m_fetcher->TimeOut = TimeOut;
    return m_fetcher->GetRemoteURL(address, text);
}

bool TFramePexor::DownloadURLToFile(const QString &address, const QString &file)
{
    m_fetcher->WebActive = WebActive;
    return m_fetcher->DownloadURLToFile(address, file);
}

// A set lives as long as it is current or some history entry refers to it; several entries may
// share one set, so the list is searched each time.
void TFramePexor::FreeIfUnused(TFrameSet *set)
{
    if (!set || set == m_current)
        return;
    for (const Entry &e : m_history)
        if (e.Set == set)
            return;
    set->hide();
    set->deleteLater();
}

// Drops entries from the first index up to, but not including, the second, which may lie past the
// end. The sets are noted first and tested after the erase, as FreeIfUnused must see only the
// entries that remain.
void TFramePexor::DropEntries(size_t from, size_t to)
{
    std::vector<TFrameSet *> sets;
    for (size_t i = from; i < to && i < m_history.size(); ++i)
        sets.push_back(m_history[i].Set);
    m_history.erase(m_history.begin() + qsizetype(from), m_history.begin() + qsizetype(std::min(to, m_history.size())));
    for (TFrameSet *s : sets)
        FreeIfUnused(s);
}

// Enters the new current set, given that m_current has already been switched. Without a history or
// an address, the old set has no use left and is freed.
void TFramePexor::AddTopHistory(TFrameSet *oldSet, qint64 oldPosition)
{
    if (HistoryMaxCount <= 0 || m_current->Address.isEmpty()) {
        FreeIfUnused(oldSet);
        return;
    }
    // With no entries yet, the old set was never recorded, so nothing could lead back to it.
    if (m_history.empty()) {
        FreeIfUnused(oldSet);
    } else if (oldSet) {
        m_history[size_t(m_historyIndex)] = {oldSet->Address, oldSet, oldSet->Title, oldPosition};
    }
    // Entries before the index are the forward pages, which a new page cuts off. At index 2 of A,
    // B, C, D, the first two go and the new page N is put in front: N, C, D.
    DropEntries(0, size_t(m_historyIndex));
    m_historyIndex = 0;
    m_history.insert(m_history.begin(), Entry{m_current->Address, m_current, m_current->Title, 0});
    // One insertion can exceed the limit by one at most, so dropping a single entry is enough.
    if (int(m_history.size()) > HistoryMaxCount)
        DropEntries(size_t(HistoryMaxCount), size_t(HistoryMaxCount) + 1);
    if (OnHistoryChange)
        OnHistoryChange(this);
}

// Records a step between pages shown by the same set. Both entries refer to m_current and differ
// in address, title and position, so the set must not be freed while either is left.
void TFramePexor::SameSetHistory(const QString &oldAddress, const QString &oldTitle, qint64 oldPosition)
{
    if (HistoryMaxCount <= 0 || oldAddress.isEmpty())
        return;
    if (!m_history.empty())
        m_history[size_t(m_historyIndex)] = {oldAddress, m_current, oldTitle, oldPosition};
    DropEntries(0, size_t(m_historyIndex));
    m_historyIndex = 0;
    m_history.insert(m_history.begin(), Entry{m_current->Address, m_current, m_current->Title, 0});
    if (int(m_history.size()) > HistoryMaxCount)
        DropEntries(size_t(HistoryMaxCount), size_t(HistoryMaxCount) + 1);
    if (OnHistoryChange)
        OnHistoryChange(this);
}

void TFramePexor::SetHistoryIndex(int index)
{
    if (index == m_historyIndex || index < 0 || index >= int(m_history.size()) || Busy())
        return;
    // The title and position of the page being left are stored in its entry before anything moves.
    if (!m_current->Address.isEmpty()) {
        Entry &cur = m_history[size_t(m_historyIndex)];
        cur.Title = m_current->Title;
        if (!m_current->Viewers.empty())
            cur.Pos = qint64(m_current->Viewers[0]->Position());
    }
    const Entry target = m_history[size_t(index)];
    if (target.Set == m_current) {
        if (!m_current->Viewers.empty()) {
            TWebPexor *v = m_current->Viewers[0];
            if (v->GetCurrentFile() != target.Address && QFileInfo::exists(SplitAnchor(target.Address).first))
                v->LoadFromFile(target.Address);
            v->SetPosition(TWebPexor::TPosition(target.Pos));
            m_current->Address = target.Address;
            m_current->Title = target.Title;
        }
    } else {
        // The set was unloaded when it was left, so it is loaded again, and -1 makes each frame
        // return to its own saved position.
        SetLoading(true);
        TFrameSet *old = m_current;
        old->SaveAndUnload();
        target.Set->ResetSize();
        PlaceSet(target.Set);
        target.Set->ReloadSources(-1);
        old->hide();
        m_current = target.Set;
        SetLoading(false);
    }
    m_historyIndex = index;
    if (OnHistoryChange)
        OnHistoryChange(this);
}

// Collects the leaves of the whole tree, through nested documents too, and loads each again at its
// old position. The structure of the sets stays as it is.
void TFramePexor::Reload()
{
    SetLoading(true);
    m_processingList.clear();
    std::vector<std::pair<TFrame *, qint64>> frames;
    std::function<void(TSubFrameSet *)> walk = [&](TSubFrameSet *set) {
        for (TFrameBase *c : set->Children)
            if (auto *f = qobject_cast<TFrame *>(c)) {
                if (f->Nested)
                    walk(f->Nested);
                else
                    frames.push_back({f, 0});
            } else if (auto *s = qobject_cast<TSubFrameSet *>(c)) {
                walk(s);
            }
    };
    walk(m_current);
    for (auto &[f, pos] : frames) {
        f->SaveAndUnload();
        f->ReloadSources(-1);
    }
    // A page of its own (no frames) may have a new title now.
    if (m_current && m_current->Viewers.size() == 1)
        m_current->Title = m_current->Viewers[0]->Title();
    SetLoading(false);
}

void TFramePexor::Clear()
{
    SetLoading(true);
    m_processingList.clear();
    // The frames go but the set object stays current, as other methods use m_current without a
    // test. The history entries are not dropped.
    m_current->SaveAndUnload();
    m_current->ClearFrames();
    SetLoading(false);
    if (OnHistoryChange)
        OnHistoryChange(this);
}

void TFramePexor::StopLoading()
{
    if (m_fetcher->HttpState() != hsReady)
        m_fetcher->Abort();
    // Iterates over a copy, because an aborted viewer may report its end through ViewerProcessing,
    // which erases from the list.
    for (TWebPexor *v : std::vector<TWebPexor *>(m_processingList))
        v->Abort();
    if (m_current)
        for (TWebPexor *v : m_current->Viewers)
            v->Abort();
}

void TFramePexor::SetDelayedPaint(bool on)
{
    if (on == m_delayedPaint)
        return;
    m_delayedPaint = on;
    if (m_current)
        for (TWebPexor *v : m_current->Viewers)
            v->SetDelayedPaint(on);
}

QString TFramePexor::GetCurrentFile() const { return m_current ? m_current->Address : QString(); }
QString TFramePexor::GetDocumentTitle() const { return m_current ? m_current->Title : QString(); }

TWebPexor *TFramePexor::GetActiveViewer() const
{
    if (!m_current)
        return nullptr;
    // A lone viewer counts as active even if it never had the focus.
    if (m_current->Viewers.size() == 1)
        return m_current->Viewers[0];
    return m_current->ActiveViewer;
}

int TFramePexor::ViewerCount() const { return m_current ? int(m_current->Viewers.size()) : 0; }

TWebPexor *TFramePexor::Viewers(int index) const
{
    return index >= 0 && index < ViewerCount() ? m_current->Viewers[size_t(index)] : nullptr;
}

// Relies on MakeViewer giving each viewer its frame as the parent; a viewer with another parent,
// such as the fetcher, gives null.
static TSubFrameSet *SetOfViewer(TWebPexor *viewer)
{
    auto *frame = viewer ? qobject_cast<TFrame *>(viewer->parentWidget()) : nullptr;
    return frame ? frame->ParentSet : nullptr;
}

QString TFramePexor::ExpandName(const QString &name) const
{
    TWebPexor *active = GetActiveViewer();
    QString base = active ? active->Base() : QString();
    // Without a base in the viewer, the search goes outwards: the set of the frame, then the set
    // around the frame that holds this nested document, until a base is found or no holder is
    // left.
    for (TSubFrameSet *s = SetOfViewer(active); base.isEmpty() && s;) {
        base = s->Base;
        TFrame *holder = s->HolderFrame();
        s = holder ? holder->ParentSet : nullptr;
    }
    return TWebPexor::ExpandAgainst(name, GetCurrentFile(), base);
}

QString TFramePexor::HTMLSource() const
{
    if (IsImageFile(m_lastTyped))
        return {};
    if (IsRemoteName(m_lastTyped))
        return QString::fromUtf8(m_httpBuffer);
    if (QFileInfo::exists(m_lastTyped))
        return ReadTextFileToString(m_lastTyped);
    return {};
}

// Picks the frame or set a link opens in and loads it there. Each path returns true, and a click
// during a load is swallowed.
bool TFramePexor::HotSpotClick(TWebPexor *viewer, const QString &link)
{
    if (Busy())
        return true;
    m_lastLinkAddress = link;
    QString target = viewer->HotSpotTarget();
    if (target.isEmpty())
        target = viewer->BaseTarget();
    // The default target is looked for from the inside out, in the same way as the base in
    // ExpandName.
    for (TSubFrameSet *s = SetOfViewer(viewer); target.isEmpty() && s;) {
        target = s->BaseTarget;
        TFrame *holder = s->HolderFrame();
        s = holder ? holder->ParentSet : nullptr;
    }
    m_lastLinkTarget = target;
    if (OnHotSpotTargetClick && OnHotSpotTargetClick(this, target, link))
        return true;

    auto *clickedFrame = qobject_cast<TFrame *>(viewer->parentWidget());
    TFrame *destFrame = nullptr;
    TSubFrameSet *destSet = nullptr;
    if (!target.isEmpty() && target.compare(u"_self"_s, Qt::CaseInsensitive) != 0) {
        // Frame names are tried before the reserved words, so a frame called "_top" would win over
        // the meaning of that word. A target that matches neither is offered as a request for a
        // new window.
        if (TFrame *named = m_current->FrameNames.value(target.toUpper()))
            destFrame = named;
        else if (target.compare(u"_top"_s, Qt::CaseInsensitive) == 0)
            destSet = m_current;
        else if (target.compare(u"_parent"_s, Qt::CaseInsensitive) == 0)
            destSet = clickedFrame ? clickedFrame->ParentSet : m_current;
        else {
            if (OnBlankWindowRequest)
                OnBlankWindowRequest(this, target, link);
            return true;
        }
    } else {
        destFrame = clickedFrame;
        if (!destFrame)
            return true;
    }
    const auto [address, anchor] = SplitAnchor(link);
    // An anchor alone scrolls the page that was clicked, whatever the target says.
    if (address.isEmpty()) {
        viewer->ScrollToAnchor(anchor);
        return true;
    }
    const QString expansion = viewer->ExpandName(address);
    SetLoading(true);
    struct Off {
        TFramePexor *c;
        ~Off() { c->SetLoading(false); }
    } off{this};
    // With a single page shown, a link to another document replaces the top set, so the step
    // becomes a history entry with a set of its own. A link within the same document stays in the
    // frame.
    if (destFrame && m_current->Viewers.size() == 1
        && expansion.compare(m_current->Address, Qt::CaseInsensitive) != 0) {
        destFrame = nullptr;
        destSet = m_current;
    }
    const bool remote = IsRemoteName(expansion);
    // While the web is switched off, remote links do nothing.
    if (remote && !WebActive)
        return true;
    try {
        if (destFrame) {
            m_current->LoadIntoFrame(destFrame, expansion, anchor);
        } else if (destSet == m_current) {
            // Cleared directly, not through SetLoading, so no end of work is reported before the
            // load below turns the flag on again.
            m_loading = false;
            if (remote)
                LoadURL(expansion + anchor);
            else
                LoadAddress(expansion + anchor);
        } else if (destSet) {
            m_current->ReplaceSubFrameSet(destSet, expansion, anchor);
        }
    } catch (const std::exception &) {
        // A link to a missing page leaves the pages shown as they were.
    }
    return true;
}
