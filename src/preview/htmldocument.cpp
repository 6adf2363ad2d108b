/*
 * Holds the content model of an HTML page: sections of text, images, rules and spacers, stacked
 * from top to bottom inside cells. A text section keeps its characters in one buffer, where an
 * image or form control takes up a single placeholder character, and its font runs and images are
 * found by their position in that buffer. A cell adopts finished sections and answers hit tests,
 * searches, selection copying and width questions by passing them to the sections concerned. The
 * section list is itself the outermost cell and carries the state the rest share: default fonts
 * and colours, the parser's current style, the selection bounds and the loaded images. Heights and
 * fonts derived from those defaults go stale when the defaults change, until RefreshFonts runs.
 */
#include "preview/htmldocument.h"

#include "preview/htmlform.h"

#include <QPainter>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;


namespace {

// Dump form of a text: placeholders become readable tags and line ends become escapes, so a quoted
// text stays on one dump line. For example a"b comes out as "a\"b".
QString quoted(const QString &text)
{
    QString out = u"\""_s;
    for (const QChar c : text) {
        if (c == ImagePlaceholder)
            out += u"[img]"_s;
        else if (c == ControlPlaceholder)
            out += u"[ctl]"_s;
        else if (c == u'\r')
            out += u"\\r"_s;
        else if (c == u'\n')
            out += u"\\n"_s;
        else if (c == u'"' || c == u'\\')
            out += u'\\' + c;
        else
            out += c;
    }
    return out + u'"';
}

// The colour is written as #RRGGBB, so a difference in alpha alone does not show in a dump.
QString fontText(const TMyFont &f)
{
    QString s = quoted(f.Font.family()) + u' ' + QString::number(f.Font.pointSize()) + u"pt num="_s
                + QString::number(f.NumSize);
    if (f.Font.bold())
        s += u" bold"_s;
    if (f.Font.italic())
        s += u" italic"_s;
    if (f.Font.underline())
        s += u" underline"_s;
    if (f.Fixed)
        s += u" fixed"_s;
    return s + u" color="_s + f.Color.name().toUpper();
}

// SetDefaults cuts font family names to this many characters.
constexpr int kNameLimit = 33;

} // namespace

// ---- fonts and runs ----

void TMyFont::SetNumSize(int n, int defaultSize)
{
    NumSize = n;
    // Sizes are kept on a scale where 12 means the document's default size. With a default of 10
    // points, n = 12 gives 10 points and n = 24 gives 20.
    const int points = MulDiv(n, defaultSize, 12);
    // QFont does not accept a point size of zero or less, so the font keeps its former size then,
    // although NumSize already holds the new number.
    if (points > 0)
        Font.setPointSize(points);
}

TFontObj::TFontObj(int pos, const TMyFont &font, THtmlContainer &canvas) : Pos(pos), TheFont(font)
{
    UpdateMetrics(canvas);
}

// Font and metrics have to change together. Code that writes to TheFont directly, as StartRun and
// RefreshFonts do, must call UpdateMetrics itself afterwards.
void TFontObj::SetFont(const TMyFont &font, THtmlContainer &canvas)
{
    TheFont = font;
    UpdateMetrics(canvas);
}

void TFontObj::UpdateMetrics(THtmlContainer &canvas)
{
    const THtmlFontMetrics m = canvas.MeasureFont(TheFont.Font);
    tmHeight = m.Height;
    FontHeight = m.LineHeight;
    Descent = m.Descent;
    Overhang = m.Overhang;
}

// ---- images ----

TImageObj::TImageObj(TSectionList *document, int position, const TAttributeList &attributes)
    : Pos(position), Document(document)
{
    int width = 0, height = 0;
    // Attributes are taken in order, so when one is repeated the last value wins.
    for (const TAttribute &a : attributes) {
        switch (a.Which) {
        case SrcSy: Source = a.Str.trimmed(); break;
        case AltSy: Alt = a.Str; break;
        case AlignSy: {
            // Compared without regard to case; an unknown value leaves ObjAlign as it was.
            const QString v = a.Str.toUpper();
            if (v == u"TOP"_s)
                ObjAlign = ATop;
            else if (v == u"MIDDLE"_s)
                ObjAlign = AMiddle;
            else if (v == u"LEFT"_s)
                ObjAlign = ALeft;
            else if (v == u"RIGHT"_s)
                ObjAlign = ARight;
            break;
        }
        case BorderSy: NoBorder = a.Value == 0; break;
        case TranspSy: Transparent = TranspAttribute; break;
        case IsMapSy: IsMap = true; break;
        case UseMapSy: {
            UseMap = true;
            // Map names are kept in upper case and without the leading #, so "#Nav" is stored as
            // "NAV"; a look-up has to use the same form.
            MapName = a.Str.trimmed().toUpper();
            if (MapName.startsWith(u'#'))
                MapName.remove(0, 1);
            break;
        }
        case WidthSy: width = a.Value; break;
        case HeightSy: height = a.Value; break;
        // The sign is dropped and the value capped: 8 stays 8, -30 becomes 20.
        case HSpaceSy: HSpace = std::min(std::abs(a.Value), 20); break;
        default: break;
        }
    }
    // A size counts only when both sides are given and positive. A width alone is ignored, because
    // it would leave no height to go with it.
    if (width > 0 && height > 0) {
        SpecWidth = width;
        SpecHeight = height;
    }
}

// Drawn on the first call and then kept for the rest of the program, so callers may hold on to the
// reference. SizeImage and DrawImage both use it while images are switched off.
const QImage &PlaceholderPicture()
{
    static const QImage picture = [] {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 128), 1.5));
        p.setBrush(QColor(64, 128, 255));
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(10, 2, 12, 28));
        p.drawLine(QPointF(2, 16), QPointF(30, 16));
        p.drawLine(QPointF(5, 9), QPointF(27, 9));
        p.drawLine(QPointF(5, 23), QPointF(27, 23));
        return image;
    }();
    return picture;
}

// Takes the place of a picture that could not be loaded; a yellow warning triangle, drawn once and
// shared like the placeholder.
const QImage &ErrorPicture()
{
    static const QImage picture = [] {
        QImage image(27, 30, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(255, 230, 0));
        p.drawPolygon(QPolygonF({QPointF(13.5, 1), QPointF(26, 28), QPointF(1, 28)}));
        p.setBrush(Qt::black);
        p.drawRect(QRectF(12, 9, 3, 11));
        p.drawRect(QRectF(12, 22, 3, 3));
        return image;
    }();
    return picture;
}

// Loads the picture if that is still to be done, then settles which picture stands for the image,
// the room it takes and whether it has a frame. DrawImage relies on Substitute, Framed, ObjWidth
// and ObjHeight as set here, so this must run before it. The run supplies the link state and the
// font for the alternative text.
void SizeImage(TImageObj &image, TSectionList &document, THtmlContainer &canvas, const TFontObj &run)
{
    // ErrorImage records a failed load, so later layouts do not ask for the same picture again.
    if (document.ShowImages && image.Bitmap.isNull() && !image.ErrorImage) {
        image.Bitmap = document.GetBitmap(image.Source, image.Transparent, image.Mask);
        if (image.Bitmap.isNull()) {
            image.ErrorImage = true;
            image.Mask = QImage();
        }
    }
    // Images being switched off is tested first: even an image known to have failed then shows the
    // placeholder, not the error picture.
    const QImage &picture = !document.ShowImages ? PlaceholderPicture()
                            : image.ErrorImage   ? ErrorPicture()
                                                 : image.Bitmap;
    image.Substitute = !document.ShowImages || image.ErrorImage;
    image.ImageWidth = picture.width();
    image.ImageHeight = picture.height();
    if (image.Substitute || image.SpecWidth <= 0) {
        image.ObjWidth = picture.width();
        image.ObjHeight = picture.height();
    } else {
        image.ObjWidth = image.SpecWidth;
        image.ObjHeight = image.SpecHeight;
    }
    const bool inLink = run.UrlTarget.IsLink();
    image.Framed = image.Substitute ? (!image.Alt.isEmpty() || inLink) : (inLink && !image.NoBorder);
    if (image.Substitute && !image.Alt.isEmpty()) {
        image.ObjWidth += canvas.TextWidth(run.TheFont.Font, image.Alt) + 4;
        image.ObjHeight = std::max(image.ObjHeight, canvas.MeasureFont(run.TheFont.Font).Height);
    }
    // One unit on each side; DrawImage takes the same amount off again.
    if (image.Framed) {
        image.ObjWidth += 2;
        image.ObjHeight += 2;
    }
}

void DrawImage(TImageObj &image, THtmlContainer &canvas, int x, int y)
{
    // The place is recorded even when nothing gets drawn below.
    image.DrawX = x;
    image.DrawY = y;
    TSectionList *document = image.Document;
    // An image without a document is drawn as if images were switched on.
    const bool showImages = !document || document->ShowImages;
    const QImage &picture = !showImages ? PlaceholderPicture() : image.ErrorImage ? ErrorPicture() : image.Bitmap;
    // With no bitmap loaded and no error noted there is nothing to draw.
    if (picture.isNull())
        return;
    const int frame = image.Framed ? 1 : 0;
    int width = image.ObjWidth - 2 * frame, height = image.ObjHeight - 2 * frame;
    if (image.Substitute) {
        width = picture.width();
        height = picture.height();
    }
    const QRect target(x + frame, y + frame, width, height);
    if (image.Transparent != TranspNone && !image.Mask.isNull() && !image.Substitute) {
        QImage masked = ApplyMask(picture, image.Mask);
        if (document && document->Printing) {
            // The transparent area prints white.
            QImage onWhite(masked.size(), QImage::Format_RGB32);
            onWhite.fill(Qt::white);
            QPainter p(&onWhite);
            p.drawImage(0, 0, masked);
            p.end();
            masked = onWhite;
        }
        canvas.DrawImage(masked, target);
    } else {
        canvas.DrawImage(picture, target);
    }
}

// ---- selection counting ----

void SelTextCount::Write(QStringView text)
{
    // Placeholders are no text to the user and are not counted. A line end written as CR LF counts
    // as two characters.
    for (const QChar c : text)
        if (c != ImagePlaceholder && c != ControlPlaceholder)
            ++m_count;
}

// ---- section base and the fixed pieces ----

std::unique_ptr<TSectionBase> TSectionBase::Duplicate(TSectionList *) const { return nullptr; }

// Sections without text of their own add nothing to a copied selection unless they override this.
void TSectionBase::WriteSelection() {}

// Layout of a fixed-height section: it takes no text position, so curs is left alone and the next
// section gets the same StartCurs. TCell::PointOfPosition has to allow for such shared starts.
int TSectionBase::Arrange(THtmlContainer &, int y, int &curs, int &maxWidth, IndentManager *indent)
{
    YValue = y;
    StartCurs = curs;
    Len = 0;
    DrawHeight = SectionHeight;
    maxWidth = indent ? indent->Width : 0;
    return SectionHeight;
}

// Draws nothing itself; it notes the top and returns the y at which the next section begins.
int TSectionBase::Paint(THtmlContainer &, const QRect &, int y, int, IndentManager *)
{
    YValue = y;
    return y + SectionHeight;
}

void TSectionBase::DumpTo(QString &out) const
{
    out += KindName() + u" height="_s + QString::number(SectionHeight);
    // A top of 0 is left out, so a first section and one not yet laid out look the same here.
    if (YValue)
        out += u" top="_s + QString::number(YValue);
}

namespace {

// Spacers and rules put a line end into the copied text. Without a document or an active writer
// the call does nothing.
void writeLineEnd(TSectionList *document)
{
    if (document && document->SelectionWriter)
        document->SelectionWriter->Write(u"\r\n");
}

} // namespace

std::unique_ptr<TSectionBase> TParagraphSpace::Duplicate(TSectionList *document) const
{
    auto copy = std::make_unique<TParagraphSpace>(document);
    // The height is taken over as it stands, so the copy is usable before FixSizes runs;
    // TCell::AddSection computes it anew for the document it joins.
    copy->SectionHeight = SectionHeight;
    return copy;
}

void TParagraphSpace::WriteSelection() { writeLineEnd(ParentSectionList); }

// 14 units at a default font size of 12, growing in proportion: a size of 24 gives 28.
void TParagraphSpace::FixSizes() { SectionHeight = MulDiv(14, ParentSectionList->FontSize, 12); }

std::unique_ptr<TSectionBase> THeadingSpace::Duplicate(TSectionList *document) const
{
    auto copy = std::make_unique<THeadingSpace>(document, HeadingSize);
    copy->SectionHeight = SectionHeight;
    return copy;
}

void THeadingSpace::WriteSelection() { writeLineEnd(ParentSectionList); }

void THeadingSpace::FixSizes()
{
    // Level 4, and any level without a case of its own, keeps 8. At a default font size of 12,
    // level 1 gets 16 and level 6 gets 4; at 24 both double.
    int v = 8;
    switch (HeadingSize) {
    case 1: v = 16; break;
    case 2: v = 12; break;
    case 3: v = 10; break;
    case 5: v = 6; break;
    case 6: v = 4; break;
    default: break;
    }
    SectionHeight = MulDiv(v, ParentSectionList->FontSize, 12);
}

void THeadingSpace::DumpTo(QString &out) const
{
    TSectionBase::DumpTo(out);
    out += u" level="_s + QString::number(HeadingSize);
}

THorzLine::THorzLine(TSectionList *document, const TAttributeList &attributes) : TSectionBase(document)
{
    // A thickness outside 1 to 20 is ignored rather than clamped, which leaves the default.
    if (const TAttribute *size = attributes.Find(SizeSy); size && size->Value >= 1 && size->Value <= 20)
        VSize = size->Value;
    if (const TAttribute *width = attributes.Find(WidthSy); width && width->Value > 0) {
        // The percent sign is looked for in the attribute's text, as Value holds just the number.
        // "150%" is ignored, while "150" is taken as an absolute width.
        if (width->Str.contains(u'%')) {
            if (width->Value <= 100) {
                Width = width->Value;
                Percent = true;
            }
        } else {
            Width = width->Value;
        }
    }
}

std::unique_ptr<TSectionBase> THorzLine::Duplicate(TSectionList *document) const
{
    // An empty attribute list leaves the constructor at its defaults, which are then overwritten
    // field by field.
    auto copy = std::make_unique<THorzLine>(document, TAttributeList());
    copy->VSize = VSize;
    copy->Width = Width;
    copy->Percent = Percent;
    copy->SectionHeight = SectionHeight;
    return copy;
}

void THorzLine::WriteSelection() { writeLineEnd(ParentSectionList); }

// At a default font size of 12 a rule of thickness 2 takes 20 units, one of thickness 6 takes 24.
void THorzLine::FixSizes() { SectionHeight = MulDiv(20, ParentSectionList->FontSize, 12) + VSize - 2; }

void THorzLine::RuleSpan(int leftMargin, int rightMargin, int &left, int &width) const
{
    // Margins of deep nesting and widths of any size: the sums are taken wide, and the span is kept
    // where its right end (left + width) still fits an int.
    constexpr qint64 kLimit = std::numeric_limits<int>::max() / 4;
    const qint64 available = qint64(rightMargin) - leftMargin;
    qint64 w = 0, l = 0;
    // No width given: the rule is inset by 10 on both sides. Margins 0 and 500 give left 10 and
    // width 480; where less than 20 is available the width becomes 0.
    if (Width <= 0) {
        l = qint64(leftMargin) + 10;
        w = std::max<qint64>(0, available - 20);
    } else {
        // With 333 available, 50% gives (33300 + 100) / 200 = 167, that is 166.5 rounded up. The
        // result is centred; a rule wider than the space hangs over equally on both sides, so 300
        // in a space of 100 starts at -100 from the left margin.
        w = Percent ? (available * Width * 2 + (available < 0 ? -100 : 100)) / 200 : Width; // rounded half away
        l = leftMargin + (available - w) / 2;
    }
    width = int(std::clamp<qint64>(w, 0, kLimit));
    left = int(std::clamp<qint64>(l, -kLimit, kLimit));
}

void THorzLine::DumpTo(QString &out) const
{
    TSectionBase::DumpTo(out);
    out += u" size="_s + QString::number(VSize) + u" width="_s + QString::number(Width) + (Percent ? u"%"_s : QString());
}

std::unique_ptr<TSectionBase> TPage::Duplicate(TSectionList *document) const
{
    return std::make_unique<TPage>(document);
}

// ---- text sections ----

TSection::TSection(TSectionList *document, int level, int justify, const TUrlTarget *target, const TMyFont &font)
    : TSectionBase(document), Level(level), Indent(35 * level), BulletFont(font), Justify(justify)
{
    // The section starts with one run at position 0, so Fonts is not empty from here on; StartRun
    // and FontObjAt take its last or first element without asking. The document must not be null,
    // as its style and canvas are used at once.
    TMyFont first = font;
    first.Font = document->StyledFont(font.Font, 0);
    auto run = std::make_unique<TFontObj>(0, first, document->Canvas());
    if (target)
        run->UrlTarget.Assign(target->Url, target->Target);
    Fonts.push_back(std::move(run));
    BulletFont = first;
    // A raised or lowered style does not carry over into a new section. This changes the
    // document's shared parser style, and it happens for duplicates too, since they are built
    // through this constructor.
    document->Style.Shift = 0;
}

// Copies content but not layout: the lines and tops found by arranging stay behind, so the copy
// must be arranged before it is painted.
void TSection::DuplicateInto(TSection &copy, TSectionList *document) const
{
    copy.SectionHeight = SectionHeight;
    copy.Buff = Buff;
    copy.Len = Len;
    // The constructor already gave the copy a first run; it has to go, or the copied runs would no
    // longer have strictly rising positions.
    copy.Fonts.clear();
    for (const auto &f : Fonts)
        copy.Fonts.push_back(std::make_unique<TFontObj>(*f));
    for (const auto &image : Images) {
        auto i = std::make_unique<TImageObj>(*image);
        // The copied image must ask its new owner whether to show images and whether it is
        // printing, not the document it came from.
        i->Document = document;
        copy.Images.push_back(std::move(i));
    }
    copy.Level = Level;
    copy.Indent = Indent;
    copy.ListNumb = ListNumb;
    copy.BulletFont = BulletFont;
    copy.ListType = ListType;
    copy.Justify = Justify;
    copy.ClearAttr = ClearAttr;
}

// The font passed here only satisfies the constructor: DuplicateInto replaces both the run and the
// list-sign font made from it.
std::unique_ptr<TSectionBase> TSection::Duplicate(TSectionList *document) const
{
    auto copy = std::make_unique<TSection>(document, Level, Justify, nullptr, BulletFont);
    DuplicateInto(*copy, document);
    return copy;
}

std::unique_ptr<TSectionBase> TPreFormated::Duplicate(TSectionList *document) const
{
    auto copy = std::make_unique<TPreFormated>(document, Level, Justify, nullptr, BulletFont);
    DuplicateInto(*copy, document);
    return copy;
}

TUListItem::TUListItem(TSectionList *document, int level, const TUrlTarget *target, const TMyFont &font)
    : TSection(document, level, Left, target, font)
{
    ListType = Bullet;
}

std::unique_ptr<TSectionBase> TUListItem::Duplicate(TSectionList *document) const
{
    auto copy = std::make_unique<TUListItem>(document, Level, nullptr, BulletFont);
    DuplicateInto(*copy, document);
    // Plain belongs to this class, so DuplicateInto does not carry it over.
    copy->Plain = Plain;
    return copy;
}

void TUListItem::DumpTo(QString &out) const
{
    const qsizetype start = out.size();
    TSection::DumpTo(out);
    if (Plain) {
        // The base class has already written several lines, so the word is inserted at the end of
        // the first of them, the one describing the section.
        const qsizetype lineEnd = out.indexOf(u'\n', start);
        out.insert(lineEnd < 0 ? out.size() : lineEnd, u" plain"_s);
    }
}

TOListItem::TOListItem(TSectionList *document, int level, int number, const TUrlTarget *target, const TMyFont &font)
    : TUListItem(document, level, target, font)
{
    // The base constructor has set Bullet by now, so the type must be set again here.
    ListType = Numbered;
    ListNumb = number;
}

std::unique_ptr<TSectionBase> TOListItem::Duplicate(TSectionList *document) const
{
    auto copy = std::make_unique<TOListItem>(document, Level, ListNumb, nullptr, BulletFont);
    DuplicateInto(*copy, document);
    return copy;
}

TDListItem::TDListItem(TSectionList *document, int level, const TUrlTarget *target, const TMyFont &font)
    : TUListItem(document, level, target, font)
{
    ListType = Definition;
}

std::unique_ptr<TSectionBase> TDListItem::Duplicate(TSectionList *document) const
{
    auto copy = std::make_unique<TDListItem>(document, Level, nullptr, BulletFont);
    DuplicateInto(*copy, document);
    return copy;
}

// True for an empty buffer as well. AppendChecked uses it to tell whether any inline content has
// come before.
bool TSection::OnlyFloatingImages() const
{
    for (qsizetype i = 0; i < Buff.size(); ++i) {
        if (Buff.at(i) != ImagePlaceholder)
            return false;
        const TImageObj *image = ImageAt(int(i));
        if (!image || !image->IsFloating())
            return false;
    }
    return true;
}

void TSection::AppendChecked(const QString &text, bool dropLeadingSpace)
{
    // Long paragraphs are kept whole: there is no cap on a section's text.
    if (text.isEmpty())
        return;
    qsizetype from = 0;
    // Collapses white space across calls: " b" after "a " adds only "b", while after "a" it adds "
    // b". Floating images take no place in the line, so a space following nothing but them counts
    // as leading too. Just one space is dropped per call.
    if (dropLeadingSpace && text.at(0) == u' '
        && (Buff.isEmpty() || Buff.back() == u' ' || OnlyFloatingImages()))
        from = 1;
    if (from >= text.size())
        return;
    // A first piece takes only its own room: most sections (a table's cells) hold one short text.
    if (!Buff.isEmpty() && Buff.capacity() < Buff.size() + text.size() + 1)
        Buff.reserve(Buff.size() + text.size() + 100 + Buff.size() / 2);
    Buff.append(QStringView(text).mid(from));
    // Len must follow the buffer's size, because new runs and images take it as their position.
    Len = int(Buff.size());
}

void TSection::AppendText(const QString &text) { AppendChecked(text, true); }

// Preformatted text keeps its leading spaces, so even a lone space is added to an empty section.
void TPreFormated::AppendText(const QString &text) { AppendChecked(text, false); }

void TSection::StartRun(const TMyFont &font)
{
    TSectionList *document = ParentSectionList;
    TFontObj *run = Fonts.back().get();
    // A run that has received no text yet is restyled in place. Adding another at the same
    // position would break the strictly rising order that the look-ups depend on.
    if (run->Pos != Len) {
        auto next = std::make_unique<TFontObj>(Len, font);
        // A change of font inside a link must not end the link.
        next->UrlTarget = run->UrlTarget;
        Fonts.push_back(std::move(next));
        run = Fonts.back().get();
    }
    const TParseStyle &style = document->Style;
    // Raised or lowered text is set at three quarters of the size: 12 becomes 9. Zero tells
    // StyledFont to leave the point size alone.
    const int shiftedSize = style.Shift != 0 ? MulDiv(font.NumSize, 3, 4) : 0;
    run->TheFont = font;
    run->TheFont.Font = document->StyledFont(font.Font, shiftedSize);
    run->SScript = style.Shift;
    // The reduced size is stored as well, because RefreshFonts works out the points from NumSize
    // and would otherwise bring the text back to full size.
    if (style.Shift != 0)
        run->TheFont.NumSize = shiftedSize;
    run->UpdateMetrics(document->Canvas());
}

void TSection::StartLinkRun(const TMyFont &font, bool linkStart, const TUrlTarget *target)
{
    StartRun(font);
    TFontObj *run = Fonts.back().get();
    // StartRun hands on the previous run's link, so it is cleared here first. At the end of a link
    // nothing is set again and the text goes on as plain text.
    run->UrlTarget.Clear();
    if (linkStart && target)
        run->UrlTarget.Assign(target->Url, target->Target);
}

int TSection::EnsureText()
{
    if (Buff.isEmpty()) {
        // A space appended to an empty section would be dropped as a leading one, so a letter goes
        // in first and is then overwritten. The length stays 1, so Len remains right.
        AppendText(u"X"_s);
        Buff[0] = u' ';
    }
    return Justify;
}

void TSection::SetClear(const TAttributeList &attributes)
{
    const TAttribute *clear = attributes.Find(ClearSy);
    if (!clear)
        return;
    const QString v = clear->Str.toLower();
    // Any value other than left or right, an empty one included, clears both sides. Without the
    // attribute ClearAttr keeps its value.
    ClearAttr = v == u"left"_s ? 1 : v == u"right"_s ? 2 : 3;
}

TImageObj *TSection::AddImage(const TAttributeList &attributes)
{
    // The position has to be taken before the placeholder is appended, so that it points at that
    // very character. As the placeholder is not a space, it is not dropped.
    Images.push_back(std::make_unique<TImageObj>(ParentSectionList, Len, attributes));
    TImageObj *image = Images.back().get();
    AppendText(QString(ImagePlaceholder));
    return image;
}

// Runs and images are kept in the order of their strictly rising positions: look-ups bisect.
namespace {

// Finds the first item whose position lies beyond pos. With runs at 0, 5 and 9, pos 5 gives the
// run at 9, and the one before it is the run that covers 5.
template <class List>
auto FirstAfter(const List &list, int pos)
{
    return std::upper_bound(list.begin(), list.end(), pos, [](int p, const auto &item) { return p < item->Pos; });
}

} // namespace

TFontObj *TSection::FontObjAt(int pos) const
{
    const auto it = FirstAfter(Fonts, pos);
    // A position before the first run falls back to that run.
    return it == Fonts.begin() ? Fonts.front().get() : std::prev(it)->get();
}

const TMyFont &TSection::FontAt(int pos, int &overhang) const
{
    const TFontObj *run = FontObjAt(pos);
    overhang = run->Overhang;
    return run->TheFont;
}

// With runs at 0 and 5, position 3 gives 2. Within the last run it is the number of characters
// left in the section.
int TSection::CharsToNextRun(int pos) const
{
    const auto it = FirstAfter(Fonts, pos);
    return it == Fonts.end() ? Len - pos : (*it)->Pos - pos;
}

TImageObj *TSection::ImageAt(int pos) const
{
    // Looking after pos - 1 finds the first image at or after pos, so an image exactly at pos is
    // included.
    const auto it = FirstAfter(Images, pos - 1);
    return it != Images.end() && (*it)->Pos == pos ? it->get() : nullptr;
}

int TSection::CharsToNextImage(int pos) const
{
    const auto it = FirstAfter(Images, pos - 1);
    // 9999 stands for no image ahead; the result is 0 when pos is itself an image.
    return it == Images.end() ? 9999 : (*it)->Pos - pos;
}

int TSection::ImageHeightAt(int pos, int &align) const
{
    const TImageObj *image = ImageAt(pos);
    // Returns -1 for a position without an image and leaves align untouched, so the result must be
    // checked before align is used.
    if (!image)
        return -1;
    align = image->ObjAlign;
    return image->ObjHeight;
}

int TSection::ImageWidthAt(int pos, int &align) const
{
    const TImageObj *image = ImageAt(pos);
    if (!image)
        return -1;
    align = image->ObjAlign;
    return image->ObjWidth;
}

TFormControlObj *TSection::ControlAt(int pos) const
{
    for (TFormControlObj *control : FormControls)
        if (control->Pos == pos)
            return control;
    return nullptr;
}

int TSection::CharsToNextControl(int pos) const
{
    // Searches the text for the placeholder, not the list of controls; 9999 again means none
    // ahead.
    for (qsizetype i = pos; i < Buff.size(); ++i)
        if (Buff.at(i) == ControlPlaceholder)
            return int(i - pos);
    return 9999;
}

void TSection::WriteSelection()
{
    TSectionList *document = ParentSectionList;
    if (!document || !document->SelectionWriter)
        return;
    // The selection in the section's own positions; it may begin below 0 or end past Len when it
    // runs on into neighbouring sections.
    const int selB = document->SelB - StartCurs, selE = document->SelE - StartCurs;
    // Not laid out yet: there are no lines to follow, so the selected text is written in one
    // piece, without indents or line ends.
    if (Lines.empty()) {
        const int from = std::max(selB, 0), to = std::min(selE, Len);
        if (to > from)
            document->SelectionWriter->Write(QStringView(Buff).mid(from, to - from));
        return;
    }
    // Laid out: line by line, the indent as spaces and a line end after each whole line end.
    for (const LineRec &line : Lines) {
        const int first = line.Start, last = line.Start + line.Ln;
        if (last <= selB || first >= selE)
            continue;
        // Only a line selected from its start gets its indent: three spaces for each 35 units, so
        // an indent of 70 gives six.
        if (selB <= first)
            document->SelectionWriter->Write(QString(3 * (line.LineIndent / 35), u' '));
        const int from = std::max(selB, first), to = std::min(selE, last);
        document->SelectionWriter->Write(QStringView(Buff).mid(from, to - from));
        // For a line covering 10 to 20, a selection ending at 20 writes the line end and one
        // ending at 15 does not.
        if (selE >= last)
            document->SelectionWriter->Write(u"\r\n");
    }
}

// Brings existing runs in line with changed defaults. A run's family comes from Fixed, its points
// from NumSize and its colour from whether it is a link; bold, italic and underline stay as they
// were.
void TSection::RefreshFonts()
{
    TSectionList *document = ParentSectionList;
    // Results kept from work with the old fonts must not outlive them.
    m_range = Range();
    m_blocks = Blocks();
    m_placed = Placed();
    for (const auto &run : Fonts) {
        TMyFont &f = run->TheFont;
        f.Font.setFamily(f.Fixed ? document->PreFontName : document->FontName);
        f.SetNumSize(f.NumSize, document->FontSize);
        f.Color = run->UrlTarget.IsLink() ? document->LinkColor : document->FontColor;
        run->UpdateMetrics(document->Canvas());
    }
    BulletFont.Font.setFamily(BulletFont.Fixed ? document->PreFontName : document->FontName);
    BulletFont.SetNumSize(BulletFont.NumSize, document->FontSize);
    BulletFont.Color = document->FontColor;
    FixSizes();
}

void TSection::DumpTo(QString &out) const
{
    out += KindName() + u" level="_s + QString::number(Level) + u" indent="_s + QString::number(Indent)
           + u" justify="_s + QString::number(Justify) + u" list="_s + QString::number(ListType);
    if (ListType == Numbered)
        out += u" number="_s + QString::number(ListNumb);
    if (ClearAttr)
        out += u" clear="_s + QString::number(ClearAttr);
    out += u" len="_s + QString::number(Len);
    // Layout figures appear only once there are some, so a dump taken straight after parsing stays
    // free of them.
    if (YValue || !Lines.empty())
        out += u" top="_s + QString::number(YValue) + u" height="_s + QString::number(SectionHeight) + u" draw="_s
               + QString::number(DrawHeight) + u" start="_s + QString::number(StartCurs);
    out += u'\n';
    out += u"  text "_s + quoted(Buff) + u'\n';
    for (const auto &run : Fonts) {
        out += u"  run @"_s + QString::number(run->Pos) + u' ' + fontText(run->TheFont);
        if (run->SScript)
            out += u" shift="_s + QString::number(run->SScript);
        if (run->UrlTarget.IsLink() || !run->UrlTarget.Target.isEmpty())
            out += u" link="_s + quoted(run->UrlTarget.Url) + u" target="_s + quoted(run->UrlTarget.Target);
        out += u'\n';
    }
    for (const auto &image : Images) {
        out += u"  image @"_s + QString::number(image->Pos) + u" src="_s + quoted(image->Source) + u" align="_s
               + QString::number(image->ObjAlign) + u" spec="_s + QString::number(image->SpecWidth) + u'x'
               + QString::number(image->SpecHeight) + u" hspace="_s + QString::number(image->HSpace);
        if (!image->Alt.isEmpty())
            out += u" alt="_s + quoted(image->Alt);
        if (image->NoBorder)
            out += u" noborder"_s;
        if (image->Transparent)
            out += u" transp="_s + QString::number(image->Transparent);
        if (image->IsMap)
            out += u" ismap"_s;
        if (image->UseMap)
            out += u" usemap="_s + quoted(image->MapName);
        out += u'\n';
    }
    // No line end after the last piece: each laid-out line brings its own in front, and
    // TSectionList::Dump closes the section.
    out += u"  list-sign "_s + fontText(BulletFont);
    for (const LineRec &line : Lines)
        out += u"\n  line @"_s + QString::number(line.Start) + u'+' + QString::number(line.Ln) + u" x="_s
               + QString::number(line.LineIndent) + u" ht="_s + QString::number(line.LineHt) + u" before="_s
               + QString::number(line.SpaceBefore) + u" after="_s + QString::number(line.SpaceAfter)
               + u" draw="_s + QString::number(line.DrawHeight);
}

// ---- cells ----

void TCell::AddSection(std::unique_ptr<TSectionBase> section)
{
    // Null is accepted and ignored; TSectionBase::Duplicate returns it for sections that cannot be
    // copied.
    if (!section)
        return;
    // An empty preformatted section is given a space so that it has some text. This works because
    // its AppendText keeps leading spaces.
    if (auto *pre = dynamic_cast<TPreFormated *>(section.get()); pre && pre->Buff.isEmpty())
        pre->AppendText(u" "_s);
    // FixSizes reads the default font size through the parent, so the parent has to be set first.
    section->ParentSectionList = MasterList;
    section->FixSizes();
    Sections.push_back(std::move(section));
    // The tops no longer match the sections; without them SectionAt walks the list until the next
    // layout.
    m_tops.clear();
}

void TCell::RefreshFonts()
{
    for (const auto &s : Sections)
        s->RefreshFonts();
}

TSectionBase *TCell::SectionAt(int y, int &top, int &index) const
{
    // Laid out, the tops the layout found are searched by halving; a section list changed since
    // (sections added or heights changed) is walked.
    const size_t n = Sections.size();
    // m_tops holds the top of each section and, as one entry more, the end of the last. With 0, 20
    // and 50, a y of 30 finds 50 as the next top and so section 1.
    if (m_tops.size() == n + 1 && n > 0) {
        const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), y);
        // Above the first section or at or below the end of the last.
        if (after == m_tops.begin() || after == m_tops.end())
            return nullptr;
        const size_t i = size_t(after - m_tops.begin()) - 1;
        // The section's height may have changed since the tops were taken; if so they are not
        // relied on and the walk below decides.
        if (Sections[i]->SectionHeight == m_tops[i + 1] - m_tops[i]) {
            top = m_tops[i];
            index = int(i);
            return Sections[i].get();
        }
    }
    int running = 0;
    for (size_t i = 0; i < Sections.size(); ++i) {
        const int height = Sections[i]->SectionHeight;
        // The bottom edge belongs to the next section, and a section of height 0 cannot be hit.
        if (y >= running && y < running + height) {
            top = running;
            index = int(i);
            return Sections[i].get();
        }
        running += height;
    }
    return nullptr;
}

int TCell::PositionAt(THtmlContainer &canvas, int x, int y, int &lineTop, int &lineHeight, int &caretX)
{
    int top = 0, index = 0;
    TSectionBase *section = SectionAt(y, top, index);
    if (!section)
        return -1;
    // The section works from its own top, so y is shifted going in and lineTop is shifted back
    // coming out.
    const int position = section->PositionAt(canvas, x, y - top, lineTop, lineHeight, caretX);
    if (position >= 0) {
        lineTop += top;
        // The section is asked first, so if a cell nested in it has already entered itself, that
        // inner one is kept. HitCell is not reset here: whoever starts a new hit test has to clear
        // it.
        if (!MasterList->HitCell)
            MasterList->HitCell = this;
    }
    return position;
}

// The start goes unchanged to the sections in turn, and the first one to report a match ends the
// search.
int TCell::FindText(int start, const QString &text, bool matchCase)
{
    for (const auto &s : Sections) {
        const int found = s->FindText(start, text, matchCase);
        if (found >= 0)
            return found;
    }
    return -1;
}

bool TCell::PointOfPosition(THtmlContainer &canvas, int position, int &y, int &x)
{
    // The sections' positions rise in document order: only those that start where the last one
    // starting at or before the position starts can hold it.
    const auto after = std::upper_bound(Sections.begin(), Sections.end(), position,
                                        [](int wanted, const std::unique_ptr<TSectionBase> &s) {
                                            return wanted < s->StartCurs;
                                        });
    if (after == Sections.begin())
        return false;
    const int start = (*(after - 1))->StartCurs;
    // Sections without text share their start with the one that follows. With starts 0, 10, 10 and
    // 25, position 12 leaves the two at 10 to be tried in turn.
    auto first = std::lower_bound(Sections.begin(), after, start,
                                  [](const std::unique_ptr<TSectionBase> &s, int wanted) {
                                      return s->StartCurs < wanted;
                                  });
    for (auto it = first; it != after; ++it)
        if ((*it)->PointOfPosition(canvas, position, y, x))
            return true;
    return false;
}

void TCell::WriteSelection()
{
    const int selB = MasterList->SelB, selE = MasterList->SelE;
    for (const auto &s : Sections) {
        // The end of the selection is exclusive. A spacer, having no length, is skipped when it
        // lies exactly at SelB and written when it lies between the bounds.
        if (s->StartCurs + s->Len <= selB)
            continue;
        // Starts rise in document order, so no later section can be selected either.
        if (s->StartCurs >= selE)
            break;
        s->WriteSelection();
    }
}

// The most demanding section decides both limits; an empty cell yields 0 for both.
void TCell::WidthRange(THtmlContainer &canvas, int &minWidth, int &maxWidth)
{
    minWidth = maxWidth = 0;
    for (const auto &s : Sections) {
        int mn = 0, mx = 0;
        s->WidthRange(canvas, mn, mx);
        minWidth = std::max(minWidth, mn);
        maxWidth = std::max(maxWidth, mx);
    }
}

bool TCell::HotSpotAt(THtmlContainer &canvas, int x, TUrlTarget &target, int y)
{
    int top = 0;
    for (const auto &s : Sections) {
        // Sections are stacked by SectionHeight but tested over DrawHeight. Where content is drawn
        // past its section's height the ranges overlap, so a miss in one section goes on to the
        // next.
        if (y >= top && y < top + s->DrawHeight && s->HotSpotAt(canvas, x, target, y - top))
            return true;
        top += s->SectionHeight;
    }
    return false;
}

// ---- the document ----

TSectionList::TSectionList(THtmlContainer *canvas, TImageCodecs *codecs)
    : TCell(this), m_canvas(canvas ? canvas : &DefaultContainer()), m_codecs(codecs ? codecs : &DefaultImageCodecs())
{
}

TSectionList::~TSectionList() = default;

// Adds the parser's current style to a font. Bold, italic and underline are only switched on, so a
// font that is already bold stays bold. The reference points into a small ring of remembered
// results that later calls overwrite, so callers should copy it at once.
const QFont &TSectionList::StyledFont(const QFont &font, int shiftedSize)
{
    const TParseStyle &s = Style;
    // Everything the result depends on besides the font itself has to be compared here, the
    // default size included, or a stale font would be returned.
    const auto sameStyle = [&](const std::optional<StyledMemo> &m) {
        return m && m->Bold == s.Bold && m->Italic == s.Italic && m->Underline == s.Underline
               && m->ShiftedSize == shiftedSize && m->DefaultSize == FontSize;
    };
    // The parser mostly passes the very font it passed before: shared copies are found first.
    for (const std::optional<StyledMemo> &m : m_styled)
        if (sameStyle(m) && m->In.isCopyOf(font) && m->InMask == font.resolveMask())
            return m->Out;
    // Second pass, by value: equal fonts that do not share their data. The resolve mask is
    // compared separately because QFont's equality leaves it out.
    for (const std::optional<StyledMemo> &m : m_styled)
        if (sameStyle(m) && m->InMask == font.resolveMask() && m->In == font)
            return m->Out;
    QFont f = font;
    f.setBold(f.bold() || s.Bold);
    f.setItalic(f.italic() || s.Italic);
    f.setUnderline(f.underline() || s.Underline);
    if (shiftedSize > 0) {
        // A shifted size of 9 with a default of 16 gives 12 points.
        if (const int points = MulDiv(shiftedSize, FontSize, 12); points > 0)
            f.setPointSize(points);
    }
    std::optional<StyledMemo> &slot = m_styled[size_t(m_nextStyled)];
    // The oldest entry is the next to be replaced.
    m_nextStyled = (m_nextStyled + 1) % kStyledFonts;
    slot = StyledMemo{font, font.resolveMask(), s.Bold, s.Italic, s.Underline, shiftedSize, FontSize, f};
    return slot->Out;
}

// Default fonts, colours and the loaded images in BitmapList are not reset here.
void TSectionList::Clear()
{
    BackgroundBitmapImage = QImage();
    BackgroundName.clear();
    HtmlFormList.clear();
    SelB = SelE = 0;
    MapList.clear();
    ClearSections();
}

void TSectionList::SetDefaults(const QString &fontName, const QString &fixedName, const QColor &background,
                               const QColor &linkColour, const QColor &textColour, int fontSize)
{
    FontName = fontName.left(kNameLimit);
    PreFontName = fixedName.left(kNameLimit);
    LinkColor = linkColour;
    FontColor = textColour;
    FontSize = fontSize;
    // The change handler runs before RefreshFonts, so it sees the new defaults but sections that
    // still have their old fonts.
    SetBackground(background);
    RefreshFonts();
}

void TSectionList::SetBackground(const QColor &colour)
{
    Background = colour;
    if (OnBackgroundChange)
        OnBackgroundChange(this);
}

void TSectionList::SetBackgroundImage(const QString &name)
{
    // Only the name is taken now; BackgroundBitmap loads the picture when it is first asked for.
    BackgroundBitmapImage = QImage();
    BackgroundName = name;
}

QImage TSectionList::BackgroundBitmap()
{
    if (ShowImages && !BackgroundName.isEmpty() && BackgroundBitmapImage.isNull()) {
        int kind = TranspNone;
        QImage mask;
        BackgroundBitmapImage = GetBitmap(BackgroundName, kind, mask);
        // Forgetting the name makes this a single attempt, so a picture that fails to load is not
        // asked for on every call. While images are switched off the name is kept for later.
        BackgroundName.clear();
    }
    return BackgroundBitmapImage;
}

void TSectionList::SetScrollOffset(int y)
{
    // Leaving early keeps the controls marked as placed when nothing has moved.
    if (y == ScrollOffset)
        return;
    ScrollOffset = y;
    ControlsMoved = true;
    for (const auto &form : HtmlFormList)
        for (const auto &control : form->Controls)
            control->Placed = false;
}

int TSectionList::SectionTop(int n) const
{
    if (n < 1 || Sections.empty())
        return 0;
    // An index past the end gives the top of the last section: with heights 20, 30 and 40, both 2
    // and 9 give 50.
    n = std::min(n, int(Sections.size()) - 1);
    int top = 0;
    for (int i = 0; i < n; ++i)
        top += Sections[size_t(i)]->SectionHeight;
    return top;
}

// Runs the normal selection output into a counter, so indents and line ends count just as they
// would be written. The writer in use before is put back afterwards.
int TSectionList::SelectionLength()
{
    if (SelB >= SelE)
        return 0;
    SelTextCount counter;
    TSelectionWriter *previous = SelectionWriter;
    SelectionWriter = &counter;
    WriteSelection();
    SelectionWriter = previous;
    return counter.Result();
}

QImage TSectionList::GetBitmap(const QString &source, int &kind, QImage &mask)
{
    // The leading :: reaches the free function; without it the member of the same name would hide
    // it.
    return ::GetBitmap(BitmapList, *m_codecs, ImageHooks, source, kind, mask);
}

TMyFont TSectionList::DefaultFont(bool fixed) const
{
    TMyFont f;
    f.Font.setFamily(fixed ? PreFontName : FontName);
    f.Fixed = fixed;
    f.Color = FontColor;
    // 12 on the size scale is the default size, so the font comes out at FontSize points.
    f.SetNumSize(12, FontSize);
    return f;
}

QString TSectionList::DumpForms() const
{
    QString out;
    for (const auto &form : HtmlFormList)
        form->DumpTo(out);
    return out;
}

QString TSectionList::Dump() const
{
    QString out;
    for (size_t i = 0; i < Sections.size(); ++i) {
        // Sections are numbered from 0, the same index that SectionTop takes.
        out += u'#' + QString::number(i) + u' ';
        Sections[i]->DumpTo(out);
        out += u'\n';
    }
    return out;
}
