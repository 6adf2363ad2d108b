/*
 * Gives a window a shape described by a small text script and draws turned caption text on it.
 * BuildScriptRegion runs the script line by line, evaluates number parameters against the window's
 * measurements and combines the shapes into one region, which TFormRegion sets as the form's mask.
 * TExternalRegion objects supply shapes the script calls by name; a change or rename in one is
 * passed to the TRegionComp children of the same form, which rebuild. Region components and
 * THandlingControl widgets watch the form through event filters, which TFRManager can take off and
 * put back as a group.
 */
#include "ui/widgets/formregion.h"

#include "platform/dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegularExpression>
#include <QStyle>
#include <QWindow>

#include <climits>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Accepts a non-null top-level widget and throws for anything else. The constructors call it after
// their base has been given the parent; when it throws, C++ destroys that base again, so no
// half-built child stays on the form.
void CheckOwner(const QWidget *form, const char *className)
{
    if (form && form->isWindow())
        return;
    const QString name = QString::fromLatin1(className);
    if (name == u"TCaptionText"_s)
        throw EOwnerMustBeForm(u"The owner of TCaptionText component must be TForm descendant"_s);
    throw EOwnerMustBeForm(u"The owner of "_s + name + u" component must be the TForm descendant"_s);
}

// --- expressions ----------------------------------------------------------------------------------

// A recursive-descent reader over one parameter text (a blank appended). Positions count from 1.
class TExpressionReader {
public:
    // The appended blank is a sentinel: no rule accepts it, so reading stops there at the latest,
    // and Factor can look at the current character without a bounds test. An empty parameter
    // therefore fails with "Syntax error in position 1". The metrics are held by reference and
    // must outlive the reader.
    TExpressionReader(const QString &text, const TRegionMetrics &m) : m_text(text + u' '), m_metrics(m) {}

    int Evaluate() { return int(Expression()); }

private:
    [[noreturn]] void Fail(const QString &what, qsizetype at) const
    {
        throw ECannotTranslate(what + u" in position "_s + QString::number(at + 1));
    }
    // Runs after each operation, so both operands of the next one fit an int. Their product is
    // then at most 2^62 in size and can not overflow the long long before it is tested.
    static void CheckRange(long long value, qsizetype at, const TExpressionReader &r)
    {
        if (value > INT_MAX || value < INT_MIN)
            r.Fail(u"Number too large"_s, at);
    }

    // Lowest precedence: sums of terms, taken left to right, so "10-3-2" is (10-3)-2 = 5. An error
    // is reported at the operator, not at the operand.
    long long Expression()
    {
        long long value = Term();
        while (m_pos < m_text.size() && (m_text[m_pos] == u'+' || m_text[m_pos] == u'-')) {
            const QChar op = m_text[m_pos];
            const qsizetype at = m_pos++;
            const long long rhs = Term();
            value = op == u'+' ? value + rhs : value - rhs;
            CheckRange(value, at, *this);
        }
        return value;
    }

    // Binds tighter than + and - and also runs left to right: "7/2*2" is 3*2 = 6, because the
    // division drops its remainder before the multiplication.
    long long Term()
    {
        long long value = Factor();
        while (m_pos < m_text.size() && (m_text[m_pos] == u'*' || m_text[m_pos] == u'/')) {
            const QChar op = m_text[m_pos];
            const qsizetype at = m_pos++;
            const long long rhs = Factor();
            if (op == u'*') {
                value *= rhs;
            } else {
                if (rhs == 0)
                    Fail(u"Division by zero"_s, at);
                value /= rhs; // C++ truncates toward zero
            }
            CheckRange(value, at, *this);
        }
        return value;
    }

    // Reads a bracketed expression, a negated factor, a number or a one-letter measurement. The
    // minus belongs to the factor, so "-7/2" is (-7)/2 = -3.
    long long Factor()
    {
        const qsizetype at = m_pos;
        const QChar c = m_text[m_pos];
        if (c == u'(') {
            ++m_pos;
            const long long value = Expression();
            if (m_pos >= m_text.size() || m_text[m_pos] != u')')
                Fail(u"')' expected"_s, m_pos);
            ++m_pos;
            return value;
        }
        if (c == u'-') {
            ++m_pos;
            const long long value = -Factor();
            // Needed for one case: a bracketed factor can hold INT_MIN, whose negation is one more
            // than INT_MAX.
            CheckRange(value, at, *this);
            return value;
        }
        if (c >= u'0' && c <= u'9') {
            long long value = 0;
            while (m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') {
                value = value * 10 + (m_text[m_pos].unicode() - u'0');
                // Tested digit by digit, so a long row of digits stops before the long long
                // overflows. The sign is not known here, so "-2147483648" is refused although the
                // result would fit.
                if (value > INT_MAX)
                    Fail(u"Number too large"_s, at);
                ++m_pos;
            }
            return value;
        }
        ++m_pos;
        switch (c.unicode()) {
        case u'X': return m_metrics.X;
        case u'C': return m_metrics.C;
        case u'R': return m_metrics.R;
        case u'B': return m_metrics.B;
        case u'W': return m_metrics.W;
        case u'H': return m_metrics.H;
        case u'Y': return m_metrics.Y;
        default: break;
        }
        Fail(u"Syntax error"_s, at);
    }

    QString m_text;
    const TRegionMetrics &m_metrics;
    qsizetype m_pos = 0;
};

// --- building -------------------------------------------------------------------------------------

enum class TCombine { And, Diff, Or, Xor };

// The state of one bracket depth: the region gathered so far and how the next shape joins it.
// First is true until a shape arrives, because that shape is stored as it is whatever the mode;
// intersecting it with an empty start would lose it.
struct TLevel {
    TCombine Mode = TCombine::Or;
    bool First = true;
    std::optional<QRegion> Accumulated;
};

// Counts the outermost level too, so brackets can be nested 14 deep.
constexpr int kMaxLevels = 15;

QRegion Combine(const QRegion &a, const QRegion &b, TCombine mode)
{
    switch (mode) {
    case TCombine::And: return a.intersected(b);
    case TCombine::Diff: return a.subtracted(b);
    case TCombine::Or: return a.united(b);
    case TCombine::Xor: return a.xored(b);
    }
    return a;
}

// A rectangle given by two corners as the window system takes it: right and bottom not included.
QRect CornerRect(int l, int t, int r, int b)
{
    // QRect counts its bottom-right point as inside, hence the -1: corners 0,0 and 100,50 give the
    // points (0,0) to (99,49), which is 100 by 50. The corners may come in either order, and equal
    // ones give an empty rectangle.
    return QRect(QPoint(qMin(l, r), qMin(t, b)), QPoint(qMax(l, r) - 1, qMax(t, b) - 1));
}

QRegion RegionOfPath(const QPainterPath &path)
{
    // The curves are flattened to a polygon and rounded to whole pixels, since a QRegion holds
    // integer coordinates.
    return QRegion(path.toFillPolygon().toPolygon(), path.fillRule());
}

// Gives one value per parameter, in order. Callers count the commas first, so the indexes they use
// exist: three commas give four parts, even if some are empty. The first part that can not be
// evaluated throws and ends the line.
QList<int> EvaluateAll(const QStringList &params, const TRegionMetrics &m)
{
    QList<int> values;
    values.reserve(params.size());
    for (const QString &p : params)
        values.append(EvaluateRegionExpression(p, m));
    return values;
}

// Turns one command line into a shape. The line must be non-empty and already in upper case, as
// BuildScriptRegion passes it. An empty result means there is no shape to combine, as when a named
// region is missing or has no picture; a malformed line throws instead.
std::optional<QRegion> RunCommand(const QString &line, const TRegionMetrics &m, const TExternalLookup &lookup,
                                  const std::function<void(const QString &)> &missing)
{
    // The first letter is the command and the rest its parameters, so W can be a polygon command
    // here and a measurement inside an expression: "R0,0,W,H" covers the whole window.
    const QChar command = line[0];
    const QString rest = line.mid(1);
    const auto commas = rest.count(u',');
    switch (command.unicode()) {
    case u'R':
    case u'E': {
        if (commas != 3)
            throw ECannotTranslate(u"Invalid number of parameters"_s);
        const QList<int> v = EvaluateAll(rest.split(u','), m);
        const QRect box = CornerRect(v[0], v[1], v[2], v[3]);
        return command == u'R' ? QRegion(box) : QRegion(box, QRegion::Ellipse);
    }
    case u'U': {
        if (commas != 5)
            throw ECannotTranslate(u"Invalid number of parameters"_s);
        const QList<int> v = EvaluateAll(rest.split(u','), m);
        const QRect box = CornerRect(v[0], v[1], v[2], v[3]);
        QPainterPath path;
        // The last two parameters are the full width and height of the corner ellipse, so they are
        // halved to radii. They are limited to the box first: in a box 100 wide, 20 gives a radius
        // of 10 and 200 gives 50. A negative size counts as positive.
        path.addRoundedRect(QRectF(box), qMin(std::abs(v[4]), box.width()) / 2.0, qMin(std::abs(v[5]), box.height()) / 2.0);
        return RegionOfPath(path);
    }
    case u'L':
    case u'W': {
        // Points come as x,y pairs and a polygon needs three of them: at least six numbers, which
        // is five commas, and an even count of numbers, which is an odd count of commas.
        if (commas < 5 || commas % 2 == 0)
            throw ECannotTranslate(u"Invalid number of parameters"_s);
        const QList<int> v = EvaluateAll(rest.split(u','), m);
        QPolygon polygon;
        for (qsizetype i = 0; i + 1 < v.size(); i += 2)
            polygon << QPoint(v[i], v[i + 1]);
        // L and W differ where the outline crosses itself: odd-even leaves areas enclosed twice
        // empty, while winding fills them if both turns run the same way.
        return QRegion(polygon, command == u'L' ? Qt::OddEvenFill : Qt::WindingFill);
    }
    case u'T': {
        if (rest.size() < 3)
            throw ECannotTranslate(u"Syntax error"_s);
        const QChar h = rest[0];
        const QChar v = rest[1];
        const QString params = rest.mid(2);
        const qsizetype comma1 = params.indexOf(u',');
        const qsizetype comma2 = comma1 < 0 ? -1 : params.indexOf(u',', comma1 + 1);
        if (comma1 < 0 || comma2 < 0)
            throw ECannotTranslate(u"Invalid number of parameters"_s);
        const int x = EvaluateRegionExpression(params.left(comma1), m);
        const int y = EvaluateRegionExpression(params.mid(comma1 + 1, comma2 - comma1 - 1), m);
        // Everything after the second comma is the name, further commas included. It is in upper
        // case like the whole script, so the lookup has to compare without regard to case.
        const QString name = params.mid(comma2 + 1);
        // The anchors are checked whatever the picture holds, so that a bad line always fails.
        if (h != u'L' && h != u'R' && h != u'C')
            throw ECannotTranslate(u"Syntax error"_s);
        if (v != u'T' && v != u'B' && v != u'C')
            throw ECannotTranslate(u"Syntax error"_s);
        TExternalRegion *ext = lookup ? lookup(name) : nullptr;
        if (!ext) {
            if (missing)
                missing(name);
            return std::nullopt;
        }
        std::optional<QRegion> region = ext->RegionCopy();
        if (!region)
            return std::nullopt;
        // The box with the right and bottom edges outside it, as the window system counts.
        const QRect bounds = region->boundingRect();
        int left = bounds.left(), top = bounds.top();
        int right = bounds.left() + bounds.width(), bottom = bounds.top() + bounds.height();
        // A size of -1 keeps the shape's own bounds on that axis; any other value anchors by the
        // full picture, transparent margins included. With a picture 32 wide whose shape covers
        // columns 10 to 19, centring on x = 100 moves it by 100-16 = 84 for the picture, but by
        // 100-15 = 85 for the bounds.
        const QSize align = ext->GetAlignSize();
        if (align.width() != -1) {
            left = 0;
            right = align.width();
        }
        if (align.height() != -1) {
            top = 0;
            bottom = align.height();
        }
        // Moves the chosen edge or the middle onto the given point. For bounds 0 to 20, the anchor
        // R and x = 100, dx is 80 and the shape covers columns 80 to 99, since the right edge is
        // not part of it.
        const int dx = h == u'L' ? x - left : h == u'R' ? x - right : x - (left + right) / 2;
        const int dy = v == u'T' ? y - top : v == u'B' ? y - bottom : y - (top + bottom) / 2;
        region->translate(dx, dy);
        return region;
    }
    default:
        throw ECannotTranslate(u"Unknown command"_s);
    }
}

} // namespace

// --- free functions -------------------------------------------------------------------------------

TRegionMetrics TRegionMetrics::ofForm(const QWidget *form)
{
    // Measured from the frame's top-left corner, which is the origin of script coordinates. With
    // the frame at (100,100) and a client area at (108,131) that is 400 wide, X is 8, C is 31 and
    // R is 408. R and B lie just past the client area, which suits CornerRect.
    TRegionMetrics m;
    const QRect frame = form->frameGeometry();
    const QRect client = form->geometry();
    m.X = client.x() - frame.x();
    m.C = client.y() - frame.y();
    m.R = m.X + client.width();
    m.B = m.C + client.height();
    m.W = frame.width();
    m.H = frame.height();
    const bool tool = (form->windowFlags() & Qt::WindowType_Mask) == Qt::Tool;
    const int caption = form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, form);
    m.Y = m.C - (tool ? qMax(0, caption - 4) : caption);
    return m;
}

int EvaluateRegionExpression(const QString &text, const TRegionMetrics &metrics)
{
    return TExpressionReader(text, metrics).Evaluate();
}

// Runs the script with a stack of levels and returns the outermost region, or nothing if no shape
// reached that level. "R0,0,100,100", "D" and "R10,10,90,90" on three lines make a frame 10 pixels
// thick. A mode stays in force on its level until another mode line replaces it.
std::optional<QRegion> BuildScriptRegion(const QString &script, const TRegionMetrics &metrics,
                                         const TExternalLookup &lookup,
                                         const std::function<void(const QString &)> &missing)
{
    // The pair \r\n comes first so that it counts as one break. Matched singly it would add an
    // empty line and shift the line numbers in error messages.
    static const QRegularExpression lineBreak(u"\r\n|\n|\r"_s);
    const QStringList lines = script.toUpper().split(lineBreak);
    TLevel levels[kMaxLevels];
    int level = 0;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString &line = lines[n];
        // An empty line (one after a final line break, too) holds no command.
        if (line.isEmpty())
            continue;
        try {
            std::optional<QRegion> shape;
            switch (line[0].unicode()) {
            case u'A': levels[level].Mode = TCombine::And; break;
            case u'D': levels[level].Mode = TCombine::Diff; break;
            case u'O': levels[level].Mode = TCombine::Or; break;
            case u'X': levels[level].Mode = TCombine::Xor; break;
            case u'{':
                if (level + 1 >= kMaxLevels)
                    throw ECannotTranslate(u"Too many brackets"_s);
                levels[++level] = TLevel();
                break;
            case u'}':
                if (level == 0)
                    throw ECannotTranslate(u"'}' without '{'"_s);
                // The closed level's region becomes a single shape, which the code below joins to
                // the outer level by the outer level's mode. An empty pair of brackets gives no
                // shape and leaves the outer level as it was.
                shape = std::move(levels[level].Accumulated);
                levels[level] = TLevel();
                --level;
                break;
            default:
                shape = RunCommand(line, metrics, lookup, missing);
                break;
            }
            if (shape) {
                TLevel &l = levels[level];
                if (l.First) {
                    l.Accumulated = std::move(shape);
                    l.First = false;
                } else {
                    l.Accumulated = Combine(l.Accumulated.value_or(QRegion()), *shape, l.Mode);
                }
            }
        } catch (const ECannotTranslate &e) {
            throw ECannotTranslate(e.Message() + u" in line "_s + QString::number(n + 1));
        }
    }
    return levels[0].Accumulated;
}

// Gathers the pixels that differ from transColor or, when inverted, those that equal it. A null
// image gives an empty region.
QRegion RegionFromImage(const QImage &image, QColor transColor, bool inverted)
{
    if (image.isNull())
        return {};
    // Both accepted formats store a pixel as one 32-bit QRgb, which the cast of the scan line
    // below relies on; other formats are converted. The alpha byte is masked off on both sides, so
    // only red, green and blue are compared.
    const QImage pixels = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    const QRgb key = transColor.rgb() & RGB_MASK;
    const int w = pixels.width();
    const int h = pixels.height();
    // Each run of wanted pixels in a row is a rectangle one pixel high. Rows are taken top to bottom
    // and runs left to right, so each rectangle lies after all before it and the region appends it
    // at once, without combining.
    const auto wanted = [&](QRgb pixel) { return ((pixel & RGB_MASK) == key) == inverted; };
    QRegion region;
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        int x = 0;
        while (x < w) {
            while (x < w && !wanted(line[x]))
                ++x;
            if (x >= w)
                break;
            const int x0 = x;
            while (x < w && wanted(line[x]))
                ++x;
            // x already stands one past the run, so x - x0 is its length: wanted pixels at columns
            // 2, 3 and 4 give x0 = 2, x = 5 and a width of 3.
            region += QRect(x0, y, x - x0, 1);
        }
    }
    return region;
}

// --- TRegionComp ----------------------------------------------------------------------------------

TRegionComp::TRegionComp(QWidget *form, const char *className) : QObject(form), m_form(form)
{
    CheckOwner(form, className);
    Rehook();
}

TRegionComp::~TRegionComp()
{
    Unhook();
}

QList<TExternalRegion *> TRegionComp::ExternalRegions() const
{
    QList<TExternalRegion *> result;
    for (QObject *child : m_form->children()) {
        if (auto *ext = qobject_cast<TExternalRegion *>(child))
            result.append(ext);
    }
    return result;
}

// Clears the old region first, so a script that throws leaves none behind. Returns whether the
// script gave a region.
bool TRegionComp::BuildRegion()
{
    m_region.reset();
    // The script's names arrive in upper case, so the component's name is raised to match. If two
    // names differ only in case, the first child in the form's order is taken.
    const auto lookup = [this](const QString &upperName) -> TExternalRegion * {
        for (TExternalRegion *ext : ExternalRegions()) {
            if (ext->Name().toUpper() == upperName)
                return ext;
        }
        return nullptr;
    };
    const auto missing = [](const QString &name) { ShowMessage(u"External region "_s + name + u" not found"_s); };
    m_region = BuildScriptRegion(m_script, TRegionMetrics::ofForm(m_form), lookup, missing);
    return m_region.has_value();
}

void TRegionComp::Apply()
{
    BuildRegion();
    ApplyRegion();
}

void TRegionComp::SetScript(const QString &script)
{
    // Stored before it is applied, so a script that throws is still kept as the current one.
    // During loading it is only stored, and Loaded applies it once.
    m_script = script;
    if (!m_loading)
        Apply();
}

void TRegionComp::Loaded()
{
    m_loading = false;
    Apply();
}

void TRegionComp::Rehook()
{
    if (!m_hooked) {
        m_form->installEventFilter(this);
        m_hooked = true;
    }
    // ExternalChanged ignores changes while the hook is off, so the region is rebuilt here to
    // catch up with them.
    if (!m_loading && !m_script.isEmpty())
        Apply();
}

void TRegionComp::Unhook()
{
    if (m_hooked) {
        m_form->removeEventFilter(this);
        m_hooked = false;
    }
}

void TRegionComp::ExternalChanged(TExternalRegion *region)
{
    if (m_loading || !m_hooked)
        return;
    // A plain substring test: a change to PIC also rebuilds a script that names only PIC2. That
    // costs an extra rebuild but misses no use of the name.
    if (m_script.toUpper().contains(region->Name().toUpper()))
        Apply();
}

void TRegionComp::ExternalRenamed(TExternalRegion *region, const QString &previousName)
{
    // An empty name would match at each position, so the loop below would not end.
    if (previousName.isEmpty() || !m_hooked)
        return;
    const QString oldUpper = previousName.toUpper();
    const QString newName = region->Name();
    QString script = m_script;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = script.toUpper().indexOf(oldUpper, from);
        if (at < 0)
            break;
        script.replace(at, previousName.size(), newName);
        // Searching goes on after the inserted name. Otherwise renaming PIC to PIC2 would find PIC
        // inside the new text again and loop for ever.
        from = at + newName.size();
    }
    SetScript(script);
}

// The result of HookEvent decides the event's fate: true stops it here, and false lets the form
// handle it as usual.
bool TRegionComp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form)
        return HookEvent(event);
    return false;
}

bool TRegionComp::HookEvent(QEvent *)
{
    return false;
}

// --- TFormRegion ----------------------------------------------------------------------------------

namespace {

// Runs as the argument of the base constructor, before the new component becomes a child, so a
// match is another component. A null form passes through and is refused by CheckOwner.
QWidget *CheckSingleFormRegion(QWidget *form)
{
    if (form && form->findChild<TFormRegion *>(QString(), Qt::FindDirectChildrenOnly))
        throw EDuplicateComponent(u"Only one TFormRegion component on a form is allowed"_s);
    return form;
}

} // namespace

TFormRegion::TFormRegion(QWidget *form) : TRegionComp(CheckSingleFormRegion(form), "TFormRegion")
{
}

void TFormRegion::ApplyRegion()
{
    if (m_region) {
        // The mask is in client coordinates; the script's are the window's.
        const TRegionMetrics m = TRegionMetrics::ofForm(m_form);
        m_form->setMask(m_region->translated(-m.X, -m.C));
    } else if (DrawOnDesigning) {
        m_form->update();
    }
}

bool TFormRegion::HookEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize: {
        // The handler gets a copy it may rewrite for the new size. The result goes straight into
        // m_script because SetScript would apply it outside the try block and a second time. The
        // rebuild is needed even for an unchanged script, since R, B, W and H follow the size.
        QString script = m_script;
        if (OnSizeChanged)
            OnSizeChanged(this, script);
        m_script = script;
        // A script that fails leaves the window its shape; the error can not leave the event.
        try {
            if (!m_loading && !m_script.isEmpty())
                Apply();
        } catch (const std::exception &e) {
            qWarning("Window region of %s: %s", qPrintable(m_form->objectName()), e.what());
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        // Dragging anywhere in the client area moves the window, as its caption would.
        auto *mouse = static_cast<QMouseEvent *>(event);
        // There is no window handle until the native window exists. Returning true keeps the press
        // from the form once the window system has been asked to start the move.
        if (ClientDrag && mouse->button() == Qt::LeftButton && m_form->windowHandle()) {
            m_form->windowHandle()->startSystemMove();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// --- TExternalRegion and TPictExtRgn --------------------------------------------------------------

TExternalRegion::TExternalRegion(QWidget *form, const QString &name, const char *className)
    : QObject(form), m_form(form)
{
    CheckOwner(form, className);
    // Set directly rather than through SetName, so that giving the first name does not set off a
    // rename in the scripts.
    setObjectName(name);
}

TExternalRegion::~TExternalRegion() = default;

void TExternalRegion::SetName(const QString &name)
{
    const QString previous = objectName();
    if (previous == name)
        return;
    // The new name must be in place before the components are told, because ExternalRenamed reads
    // it from the region.
    setObjectName(name);
    for (TRegionComp *comp : m_form->findChildren<TRegionComp *>(QString(), Qt::FindDirectChildrenOnly))
        comp->ExternalRenamed(this, previous);
}

// Creates the region on demand and, with OwnRegion set, holds it until Changed drops it. Callers
// get a QRegion by value, so RunCommand can move its copy without shifting the held one. An empty
// result is not held, so the next call tries again.
std::optional<QRegion> TExternalRegion::RegionCopy()
{
    if (m_held)
        return m_held;
    if (!OwnRegion)
        return CreateRegion();
    m_held = CreateRegion();
    return m_held;
}

void TExternalRegion::Changed()
{
    // Dropped before the components are told; their rebuild calls RegionCopy, which would
    // otherwise hand back the old shape.
    m_held.reset();
    for (TRegionComp *comp : m_form->findChildren<TRegionComp *>(QString(), Qt::FindDirectChildrenOnly))
        comp->ExternalChanged(this);
}

TPictExtRgn::TPictExtRgn(QWidget *form, const QString &name) : TExternalRegion(form, name, "TPictExtRgn")
{
}

void TPictExtRgn::SetGlyph(const QImage &glyph)
{
    // A deep copy, so later drawing into the caller's image can not change the picture without
    // Changed being called.
    m_glyph = glyph.copy();
    Changed();
}

void TPictExtRgn::SetTransColor(QColor colour)
{
    // rgb() leaves out the alpha value, so a colour that differs only in alpha counts as equal.
    // The region does not depend on alpha either.
    if (colour.rgb() == m_transColor.rgb())
        return;
    m_transColor = colour;
    Changed();
}

void TPictExtRgn::SetInverted(bool inverted)
{
    if (inverted == m_inverted)
        return;
    m_inverted = inverted;
    Changed();
}

void TPictExtRgn::SetHorAlign(TRegionAlignment align)
{
    if (align == m_horAlign)
        return;
    m_horAlign = align;
    // Without a picture there is no shape to align, so a rebuild would change nothing; SetGlyph
    // reports the change once one is set.
    if (!m_glyph.isNull())
        Changed();
}

void TPictExtRgn::SetVertAlign(TRegionAlignment align)
{
    if (align == m_vertAlign)
        return;
    m_vertAlign = align;
    if (!m_glyph.isNull())
        Changed();
}

std::optional<QRegion> TPictExtRgn::CreateRegion()
{
    // No picture means no shape, and the script line is skipped. A picture without any wanted
    // pixel gives an empty region instead, which does take part: intersecting with it leaves
    // nothing.
    if (m_glyph.isNull())
        return std::nullopt;
    return RegionFromImage(m_glyph, m_transColor, m_inverted);
}

QSize TPictExtRgn::GetAlignSize() const
{
    const bool picture = !m_glyph.isNull();
    return {picture && m_horAlign == TRegionAlignment::raSource ? m_glyph.width() : -1,
            picture && m_vertAlign == TRegionAlignment::raSource ? m_glyph.height() : -1};
}

// --- THandlingControl and TCaptionText ------------------------------------------------------------

THandlingControl::THandlingControl(QWidget *form, const char *className) : QWidget(form), m_form(form)
{
    CheckOwner(form, className);
    THandlingControl::Rehook();
}

THandlingControl::~THandlingControl()
{
    // While the form is being destroyed its event filters go with it.
    if (m_form)
        THandlingControl::Unhook();
}

void THandlingControl::Rehook()
{
    if (!m_hooked && m_form) {
        m_form->installEventFilter(this);
        m_hooked = true;
    }
}

void THandlingControl::Unhook()
{
    if (m_hooked && m_form) {
        m_form->removeEventFilter(this);
        m_hooked = false;
    }
}

// Unlike region components, these controls only observe: the form receives its event whatever
// HookEvent does.
bool THandlingControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form)
        HookEvent(event);
    return false;
}

namespace {

// Nearest integer, halves to the even neighbour.
int RoundEven(double v)
{
    return int(std::nearbyint(v));
}

} // namespace

TCaptionText::TCaptionText(QWidget *form) : THandlingControl(form, "TCaptionText")
{
    const QPalette palette = QApplication::palette();
    m_activeColor = palette.color(QPalette::Active, QPalette::HighlightedText);
    m_inactiveColor = palette.color(QPalette::Inactive, QPalette::WindowText);
    setAttribute(Qt::WA_TranslucentBackground);
    AdjustSize();
}

void TCaptionText::SetActiveColor(QColor colour)
{
    if (colour == m_activeColor)
        return;
    m_activeColor = colour;
    update();
}

void TCaptionText::SetInactiveColor(QColor colour)
{
    if (colour == m_inactiveColor)
        return;
    m_inactiveColor = colour;
    update();
}

// The angle is in tenths of a degree and is brought into 0 to 3599, so -900 becomes 2700 and 3600
// becomes 0. TextOrigin picks its case by ranges and depends on this.
void TCaptionText::SetAngle(int angle)
{
    while (angle < 0)
        angle += 3600;
    while (angle > 3599)
        angle -= 3600;
    m_angle = angle;
    if (m_autoSize)
        AdjustSize();
    update();
}

void TCaptionText::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    if (autoSize)
        AdjustSize();
}

void TCaptionText::SetCaption(const QString &caption)
{
    m_caption = caption;
    if (m_autoSize)
        AdjustSize();
    update();
}

void TCaptionText::SetCaptionFont(const QFont &font)
{
    setFont(font);
    if (m_autoSize)
        AdjustSize();
}

// The size of the upright box around the turned text. Text of 100 by 20 at 300 (30 degrees) needs
// 86.6 + 10 = 97 by 50 + 17.3 = 67 pixels; at 900 the sides swap to 20 by 100.
QSize TCaptionText::TextSize() const
{
    const QFontMetrics fm(font());
    const int cx = fm.horizontalAdvance(m_caption);
    const int cy = fm.height();
    if (m_angle == 0)
        return {cx, cy};
    const double a = m_angle * M_PI / 1800.0;
    return {RoundEven(std::abs(std::cos(a) * cx) + std::abs(std::sin(a) * cy)),
            RoundEven(std::abs(std::sin(a) * cx) + std::abs(std::cos(a) * cy))};
}

// Finds where the text's top-left corner must lie inside the box from TextSize so that the turned
// text just fits. For 100 by 20 at 30 degrees it is (0,50): the line then climbs 50 pixels to the
// top edge. The right angles have cases of their own, which use the plain width and height instead
// of sines and cosines that are not exactly 0 or 1.
QPoint TCaptionText::TextOrigin() const
{
    const QFontMetrics fm(font());
    const double cx = fm.horizontalAdvance(m_caption);
    const double cy = fm.height();
    const double a = m_angle * M_PI / 1800.0;
    const double s = std::sin(a), c = std::cos(a);
    const int angle = m_angle;
    if (angle == 0)
        return {0, 0};
    if (angle < 900)
        return {0, RoundEven(cx * s)};
    if (angle == 900)
        return {0, int(cx)};
    if (angle < 1800)
        return {RoundEven(std::abs(cx * c)), RoundEven(std::abs(cy * c) + cx * s)};
    if (angle == 1800)
        return {int(cx), int(cy)};
    if (angle < 2700)
        return {RoundEven(std::abs(cy * s) + std::abs(cx * c)), RoundEven(std::abs(cy * c))};
    if (angle == 2700)
        return {int(cy), 0};
    return {RoundEven(std::abs(cy * s)), 0};
}

void TCaptionText::AdjustSize()
{
    resize(TextSize());
}

void TCaptionText::HookEvent(QEvent *event)
{
    // The pen colour depends on whether the form is active, which paintEvent asks when it draws,
    // so a repaint is enough.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowActivate
        || event->type() == QEvent::WindowDeactivate)
        update();
}

void TCaptionText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    const bool active = m_form && m_form->isActiveWindow();
    painter.setPen(active ? m_activeColor : m_inactiveColor);
    // The text turns counter-clockwise about its top-left corner, placed at the origin.
    painter.translate(TextOrigin());
    // QPainter turns clockwise for positive degrees, hence the minus, and the division turns
    // tenths into degrees. The rotation must follow the translation, or the origin itself would be
    // turned away.
    painter.rotate(-m_angle / 10.0);
    // drawText takes the baseline, so the ascent moves the text down until its top lies on the
    // origin.
    painter.drawText(QPoint(0, QFontMetrics(font()).ascent()), m_caption);
}

// --- TFRManager -----------------------------------------------------------------------------------

TFRManager::TFRManager(QWidget *form) : QObject(nullptr), m_form(form)
{
    if (form && form->findChild<TFRManager *>(QString(), Qt::FindDirectChildrenOnly))
        throw EDuplicateComponent(u"Only one TFRManager component on a form is allowed"_s);
    CheckOwner(form, "TFRManager");
    setParent(form);
}

namespace {

template <typename F>
void ForEachHooked(QWidget *form, bool backwards, F &&f)
{
    // Works on a copy of the child list, so it can be reversed without touching the form's own
    // order. The callback is generic because the two hooked classes share no base class with
    // Unhook and Rehook.
    QObjectList children = form->children();
    if (backwards)
        std::reverse(children.begin(), children.end());
    for (QObject *child : children) {
        if (auto *comp = qobject_cast<TRegionComp *>(child))
            f(comp);
        else if (auto *control = qobject_cast<THandlingControl *>(child))
            f(control);
    }
}

} // namespace

// Calls nest: the first suspends and the matching last ResumeHooks restores, so after two suspends
// one resume still leaves the hooks off.
void TFRManager::SuspendHooks()
{
    if (m_count++ == 0)
        ForEachHooked(m_form, true, [](auto *c) { c->Unhook(); });
}

void TFRManager::ResumeHooks()
{
    // A resume without a suspend is ignored; a negative count would make the next SuspendHooks
    // skip its work.
    if (m_count == 0)
        return;
    // Hooks return in child order. Qt calls the filter installed last first, so later children see
    // the form's events before earlier ones.
    if (--m_count == 0)
        ForEachHooked(m_form, false, [](auto *c) { c->Rehook(); });
}
