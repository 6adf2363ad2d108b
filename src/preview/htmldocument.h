#pragma once
// The document of the HTML engine: a vertical list of sections (paragraphs with their font runs,
// images and control placeholders, spaces, rules, page breaks), kept apart from the layout of its
// lines. The parser fills it; layout, painting and the viewer's queries work on it.

#include "platform/exception.h"
#include "preview/htmlcontainer.h"
#include "preview/htmlimages.h"
#include "preview/htmllayout.h"
#include "preview/htmlutils.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TSectionList;
class TCell;
class ThtmlForm;     // a form with its controls
class TFormControlObj;


// Raised while a section is laid out when it can not be (a table with too many columns); the section
// is then dropped with a message and layout goes on.
class EProcessError : public Exception {
public:
    using Exception::Exception;
};

// Placeholder characters in a section's text.
inline constexpr QChar ImagePlaceholder = QChar(4);
inline constexpr QChar ControlPlaceholder = QChar(2);

// A font that also knows its size numerator (12 is the document's default size) and whether it is
// the fixed-pitch font. The colour travels with it.
class TMyFont {
public:
    void Assign(const TMyFont &other) { *this = other; }
    // Sets the numerator and the point size n * default size / 12.
    void SetNumSize(int n, int defaultSize);

    QFont Font;
    QColor Color = Qt::black;
    int NumSize = 12;
    bool Fixed = false;
};

// A font run: from Pos (inside the section) up to the next run.
class TFontObj {
public:
    TFontObj(int pos, const TMyFont &font, THtmlContainer &canvas);
    // A run that is not measured yet: the caller measures it.
    TFontObj(int pos, const TMyFont &font) : Pos(pos), TheFont(font) {}
    // Takes a new font and measures it.
    void SetFont(const TMyFont &font, THtmlContainer &canvas);
    void UpdateMetrics(THtmlContainer &canvas);

    int Pos = 0;
    TMyFont TheFont;
    int FontHeight = 0; // line height: text height plus external leading
    int tmHeight = 0;
    int Overhang = 0;
    int Descent = 0;
    int SScript = 0; // 0 normal, 1 subscript, 2 superscript
    TUrlTarget UrlTarget;
};

// An image in the flow.
class TImageObj {
public:
    // Alignments.
    enum { ATop = 0, AMiddle = 1, ABottom = 2, ALeft = 3, ARight = 4 };

    TImageObj(TSectionList *document, int position, const TAttributeList &attributes);
    bool IsFloating() const { return ObjAlign == ALeft || ObjAlign == ARight; }

    int Pos = 0;
    int ObjHeight = 0, ObjWidth = 0;       // laid out
    int SpecHeight = 0, SpecWidth = 0;     // from the tag; both 0 unless both are above 0
    int ImageHeight = 0, ImageWidth = 0;   // the picture's own size
    QString Source;
    QString Alt;
    int ObjAlign = ABottom;
    bool NoBorder = false;
    QImage Bitmap;
    QImage Mask;
    TSectionList *Document = nullptr;
    int Transparent = TranspNone;
    bool IsMap = false;
    bool UseMap = false;
    QString MapName;
    bool Framed = false;
    int DrawX = 0, DrawY = 0;
    int Indent = 0; // left offset of a floating image
    int HSpace = 5;
    bool ErrorImage = false; // the load failed: the error picture stands in until the next parse
    bool Substitute = false; // the placeholder or error picture is drawn in its place
};

// The built-in pictures: the 32 by 32 globe drawn for every image while images are not shown, and the
// 27 by 30 sign drawn for an image that failed to load.
const QImage &PlaceholderPicture();
const QImage &ErrorPicture();

// Gives an image its picture (loading it on first use) and its laid-out size; run is the font run in
// force at the image (its link and its font for the ALT text).
void SizeImage(TImageObj &image, TSectionList &document, THtmlContainer &canvas, const TFontObj &run);
// Draws an image's picture stretched into its laid-out size (less the frame) with its top-left corner
// at (x, y), and records where it was drawn. Transparent parts show through on screen and print white.
void DrawImage(TImageObj &image, THtmlContainer &canvas, int x, int y);

// Receives the selected text while it is written out.
class TSelectionWriter {
public:
    virtual ~TSelectionWriter() = default;
    virtual void Write(QStringView text) = 0;
};

// Counts selected characters; image and control placeholders do not count.
class SelTextCount : public TSelectionWriter {
public:
    void Write(QStringView text) override;
    int Result() const { return m_count; }

private:
    int m_count = 0;
};

// One vertical piece of a cell.
class TSectionBase {
public:
    explicit TSectionBase(TSectionList *document) : ParentSectionList(document) {}
    virtual ~TSectionBase() = default;

    virtual std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const;
    virtual void WriteSelection();
    virtual int Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, IndentManager *indent);
    virtual int Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, IndentManager *indent);
    virtual bool HotSpotAt(THtmlContainer &canvas, int x, TUrlTarget &target, int y) { return false; }
    virtual int PositionAt(THtmlContainer &canvas, int x, int y, int &lineTop, int &lineHeight, int &caretX)
    {
        return -1;
    }
    virtual int FindText(int start, const QString &text, bool matchCase) { return -1; }
    virtual bool PointOfPosition(THtmlContainer &canvas, int position, int &y, int &x) { return false; }
    virtual void RefreshFonts() { FixSizes(); }
    virtual void FixSizes() {}
    virtual void WidthRange(THtmlContainer &canvas, int &minWidth, int &maxWidth)
    {
        minWidth = maxWidth = 0;
    }
    // The name the section shows in a dump.
    virtual QString KindName() const = 0;
    virtual void DumpTo(QString &out) const;

    TSectionList *ParentSectionList = nullptr;
    int SectionHeight = 0;
    int DrawHeight = 0;
    int YValue = 0;
    int StartCurs = 0;
    int Len = 0;
};

// The vertical space before a paragraph.
class TParagraphSpace : public TSectionBase {
public:
    using TSectionBase::TSectionBase;
    std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const override;
    void WriteSelection() override;
    void FixSizes() override;
    QString KindName() const override { return QStringLiteral("ParagraphSpace"); }
};

// The vertical space before or after a heading.
class THeadingSpace : public TSectionBase {
public:
    THeadingSpace(TSectionList *document, int level) : TSectionBase(document), HeadingSize(level) {}
    std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const override;
    void WriteSelection() override;
    void FixSizes() override;
    QString KindName() const override { return QStringLiteral("HeadingSpace"); }
    void DumpTo(QString &out) const override;

    int HeadingSize = 0;
};

// A horizontal rule.
class THorzLine : public TSectionBase {
public:
    THorzLine(TSectionList *document, const TAttributeList &attributes);
    std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const override;
    void WriteSelection() override;
    int Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, IndentManager *indent) override;
    void FixSizes() override;
    QString KindName() const override { return QStringLiteral("HorzLine"); }
    void DumpTo(QString &out) const override;
    // The rule's left edge and width between the margins at its height.
    void RuleSpan(int leftMargin, int rightMargin, int &left, int &width) const;

    int VSize = 2;        // thickness
    int Width = 0;        // pixels or percent; 0 spans the margins less 10 on each side
    bool Percent = false;
};

// A page break for printing.
class TPage : public TSectionBase {
public:
    using TSectionBase::TSectionBase;
    std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const override;
    int Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, IndentManager *indent) override;
    QString KindName() const override { return QStringLiteral("Page"); }
};

// A paragraph: text with placeholders, font runs, images and controls.
class TSection : public TSectionBase {
public:
    enum { Left = 1, Centered = 2, Right = 3 };
    enum { NoList = 0, Numbered = 1, Bullet = 2, Definition = 3 };

    // A section at list nesting level with a justification; the first run's font is font with the
    // document's style set, and its link the target's (when one is given).
    TSection(TSectionList *document, int level, int justify, const TUrlTarget *target, const TMyFont &font);

    std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const override;
    void WriteSelection() override;
    void RefreshFonts() override;
    QString KindName() const override { return QStringLiteral("Section"); }
    void DumpTo(QString &out) const override;
    int Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, IndentManager *indent) override;
    int Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, IndentManager *indent) override;
    bool HotSpotAt(THtmlContainer &canvas, int x, TUrlTarget &target, int y) override;
    int PositionAt(THtmlContainer &canvas, int x, int y, int &lineTop, int &lineHeight, int &caretX) override;
    int FindText(int start, const QString &text, bool matchCase) override;
    bool PointOfPosition(THtmlContainer &canvas, int position, int &y, int &x) override;
    void WidthRange(THtmlContainer &canvas, int &minWidth, int &maxWidth) override;

    virtual void AppendText(const QString &text);
    void StartRun(const TMyFont &font);
    void StartLinkRun(const TMyFont &font, bool linkStart, const TUrlTarget *target);
    int EnsureText();
    void SetClear(const TAttributeList &attributes);
    TImageObj *AddImage(const TAttributeList &attributes);

    // Run look-ups at a position inside the section.
    TFontObj *FontObjAt(int pos) const;
    const TMyFont &FontAt(int pos, int &overhang) const;
    int CharsToNextRun(int pos) const;
    TImageObj *ImageAt(int pos) const;
    int CharsToNextImage(int pos) const; // 9999 when none
    // Laid-out height or width and alignment of the image at pos; -1 when there is none.
    int ImageHeightAt(int pos, int &align) const;
    int ImageWidthAt(int pos, int &align) const;
    int CharsToNextControl(int pos) const; // 9999 when none
    TFormControlObj *ControlAt(int pos) const;

    QString Buff;
    std::vector<std::unique_ptr<TFontObj>> Fonts;
    std::vector<std::unique_ptr<TImageObj>> Images;
    QList<TFormControlObj *> FormControls; // placed by the forms that own them
    int Level = 0;
    int Indent = 0;
    int ListNumb = 0;
    TMyFont BulletFont;
    int ListType = NoList;
    int Justify = Left;
    int ClearAttr = 0; // 0 none, 1 left, 2 right, 3 both
    int LfMargin = 0;
    std::vector<LineRec> Lines;

protected:
    virtual bool IsPreformatted() const { return false; }
    int ClearDistance(const IndentManager &indent, int y) const;
    // The width of characters [from, to): text less overhang, inline images and controls; floats add 0.
    int PieceWidth(THtmlContainer &canvas, int from, int to) const;
    // How many characters of [from, to) fit into width, counted as in fitting.
    int CountFitting(THtmlContainer &canvas, int from, int to, int width) const;
    int FitLine(THtmlContainer &canvas, int start, int available, int y, IndentManager &indent,
                std::vector<TImageObj *> &deferred, int &tallestFloat);
    int ChooseBreak(int start, int fits) const;
    // The index of the first placeholder at or after p, or Len.
    int NextPlaceholder(int p) const;
    // The end of the text stretch at p: the next run, placeholder or limit.
    int StretchEnd(int p, int limit) const;

private:
    // The top of every line below the section's top, and the bottom of the last, from the last layout.
    std::vector<int> m_lineTops;
    void FindLineTops();
    mutable std::vector<int> m_placeholders;
    mutable qsizetype m_placeholdersFor = -1;
    // A table asks a cell's widths several times in one layout: a section without images keeps its
    // answer for the layout, canvas, text and runs it was found for.
    struct Range {
        int Generation = -1;
        const THtmlContainer *Canvas = nullptr;
        int Len = -1;
        size_t Runs = 0;
        int Min = 0, Max = 0;
    };
    Range m_range;
    // A table lays each cell out twice at the same width in one layout (measured, then in place). A
    // section without images or controls, in a cell without floats or list levels, breaks its lines
    // the same both times: the second time keeps the lines of the first.
    struct Placed {
        int Generation = -1;
        const THtmlContainer *Canvas = nullptr;
        int Len = -1;
        size_t Runs = 0;
        int Width = -1;
    };
    Placed m_placed;
    // Long stretches of one run are measured in blocks of BlockChars characters at fixed places of the
    // text, each block once per layout and canvas: the widths, fitting and drawing of one line of a
    // megabyte then cost a walk over the block widths and a few short measurements, not the line.
    // Stretches of at most LongStretch characters are measured whole, as before.
    static constexpr int BlockChars = 256;
    static constexpr int LongStretch = 4 * BlockChars;
    struct Blocks {
        int Generation = -1;
        const THtmlContainer *Canvas = nullptr;
        int Len = -1;
        size_t Runs = 0;
        std::vector<int> Widths; // -1 until measured
    };
    mutable Blocks m_blocks;
    int BlockWidth(THtmlContainer &canvas, const QFont &font, int block) const;
    // Calls part(partFrom, partTo, block) for the pieces that [from, to) is measured and drawn in:
    // the whole when short, else a head, whole blocks (block >= 0) and a tail.
    template <class Part>
    void ForEachPart(int from, int to, Part &&part) const;
    // The text width of [from, to), which lies inside one stretch (the overhang not taken off).
    int StretchWidth(THtmlContainer &canvas, const QFont &font, int from, int to) const;
    // How many characters of the stretch [from, to) fit into room after its first LongStretch
    // characters are known to fit, by the block widths.
    int FitLong(THtmlContainer &canvas, const QFont &font, int from, int to, int room) const;

protected:
    void DuplicateInto(TSection &copy, TSectionList *document) const;
    void AppendChecked(const QString &text, bool dropLeadingSpace);
    bool OnlyFloatingImages() const;
};

// One source line of PRE text or of a plain-text file: never broken, spaces never collapsed.
class TPreFormated : public TSection {
public:
    using TSection::TSection;
    std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const override;
    void AppendText(const QString &text) override;
    int Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, IndentManager *indent) override;
    void WidthRange(THtmlContainer &canvas, int &minWidth, int &maxWidth) override;
    QString KindName() const override { return QStringLiteral("PreFormated"); }

protected:
    bool IsPreformatted() const override { return true; }
};

// A list item with a bullet, or plain.
class TUListItem : public TSection {
public:
    TUListItem(TSectionList *document, int level, const TUrlTarget *target, const TMyFont &font);
    std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const override;
    QString KindName() const override { return QStringLiteral("UListItem"); }
    void DumpTo(QString &out) const override;

    bool Plain = false;
};

class TOListItem : public TUListItem {
public:
    TOListItem(TSectionList *document, int level, int number, const TUrlTarget *target, const TMyFont &font);
    std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const override;
    QString KindName() const override { return QStringLiteral("OListItem"); }
};

class TDListItem : public TUListItem {
public:
    TDListItem(TSectionList *document, int level, const TUrlTarget *target, const TMyFont &font);
    std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const override;
    QString KindName() const override { return QStringLiteral("DListItem"); }
};

// An ordered list of sections, owning them: the body of the document and of every table cell.
class TCell {
public:
    explicit TCell(TSectionList *master) : MasterList(master) {}
    virtual ~TCell() = default;

    void AddSection(std::unique_ptr<TSectionBase> section);
    void RefreshFonts();
    // The section whose span covers y, with its top and index; nullptr below the last section.
    TSectionBase *SectionAt(int y, int &top, int &index) const;
    // The character position at a point of the cell (y relative to the cell's top); -1 when none.
    int PositionAt(THtmlContainer &canvas, int x, int y, int &lineTop, int &lineHeight, int &caretX);
    int FindText(int start, const QString &text, bool matchCase);
    bool PointOfPosition(THtmlContainer &canvas, int position, int &y, int &x);
    void WriteSelection();
    void WidthRange(THtmlContainer &canvas, int &minWidth, int &maxWidth);
    bool HotSpotAt(THtmlContainer &canvas, int x, TUrlTarget &target, int y);
    int Count() const { return int(Sections.size()); }
    TSectionBase *Section(int i) const { return Sections[size_t(i)].get(); }
    void ClearSections() { Sections.clear(); }

    virtual int Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, int width);
    virtual int Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, int width);

    TSectionList *MasterList = nullptr;
    std::vector<std::unique_ptr<TSectionBase>> Sections;
    IndentManager Indents;
    int LayoutWidth = 0;
    int PaintWidth = 0;
    int YValue = 0;
    int StartCurs = 0;
    int Len = 0;

private:
    // The top of every section as the last layout placed it, and the end of the last.
    std::vector<int> m_tops;
    // For each section, the lowest row that it or a section above it draws to, below the cell's top
    // (floating images reach below their section).
    std::vector<int> m_reach;
};

// The parser's state that the sections it builds read: the style set, the shift state and the
// current form. One per document.
struct TParseStyle {
    bool Bold = false, Italic = false, Underline = false;
    int Shift = 0; // 0 normal, 1 subscript, 2 superscript
    ThtmlForm *CurrentForm = nullptr;
};

// The document.
class TSectionList : public TCell {
public:
    explicit TSectionList(THtmlContainer *canvas = nullptr, TImageCodecs *codecs = nullptr);
    ~TSectionList() override;

    void Clear();
    // Lays the whole document out at a width; 0 when layout fails.
    int Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, int width) override;
    int Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, int width) override;
    void SetDefaults(const QString &fontName, const QString &fixedName, const QColor &background,
                     const QColor &linkColour, const QColor &textColour, int fontSize);
    void SetBackground(const QColor &colour);
    void SetBackgroundImage(const QString &name);
    QImage BackgroundBitmap();
    void SetScrollOffset(int y);
    int SectionTop(int n) const;
    int SelectionLength();
    QImage GetBitmap(const QString &source, int &kind, QImage &mask);
    // A default-size font of the document's face (or its fixed-pitch face), numerator 12.
    TMyFont DefaultFont(bool fixed = false) const;
    THtmlContainer &Canvas() const { return *m_canvas; }

    // A text of the whole section list, one section after the other, for comparisons.
    QString Dump() const;
    // The forms with their controls, for comparisons.
    QString DumpForms() const;

    int FontSize = 12;
    bool ShowImages = true;
    bool Printing = false;
    int ScrollOffset = 0;
    int SelB = 0, SelE = 0;
    QString FontName = QStringLiteral("Times New Roman");
    QString PreFontName = QStringLiteral("Courier New");
    QColor FontColor = Qt::black;
    QColor LinkColor = Qt::blue;
    QColor Background = Qt::white;
    TStringBitmapList BitmapList;
    TImageHooks ImageHooks;
    std::function<void(TSectionList *)> OnBackgroundChange;
    QImage BackgroundBitmapImage;
    QString BackgroundName;
    std::vector<std::unique_ptr<ThtmlForm>> HtmlFormList;
    // The surface on which the registered factory makes form controls real controls (a widget for the
    // window layer's factory); without one they are drawn by painting.
    QPointer<QObject> ControlParent;
    // Receives a form's submission: its action, its method and the "NAME=value" strings.
    std::function<void(const QString &action, const QString &method, const QStringList &pairs)> OnFormSubmit;
    // Receives the page keys (Page Up, Page Down, Home, End) pressed in a form control.
    std::function<void(int key)> OnControlKey;
    TSelectionWriter *SelectionWriter = nullptr;
    int PageBottom = 0;
    // While a page is printed: for each line of the page that places floating pictures, its top and
    // how far down its pictures reach (view y).
    std::vector<std::pair<int, int>> PageFloats;
    bool ControlsMoved = false;
    std::vector<std::unique_ptr<TMapItem>> MapList;
    TParseStyle Style;
    TCell *HitCell = nullptr; // the cell of the last position found by PositionAt
    // Counts whole-document layouts: within one, a table asked again at the same width reuses what it
    // measured.
    int LayoutGeneration = 0;
    // Shows the message of a section dropped from layout; the default shows a message box.
    std::function<void(const QString &)> OnProcessError;

    // The font of a run begun in the parser's style: font made bold, italic and underlined as Style
    // asks and, when shiftedSize is above 0, set to that size numerator. Runs in a row mostly ask the
    // same: the last few answers are kept, and shared by the runs.
    const QFont &StyledFont(const QFont &font, int shiftedSize);

private:
    struct StyledMemo {
        QFont In;
        uint InMask = 0;
        bool Bold = false, Italic = false, Underline = false;
        int ShiftedSize = 0;
        int DefaultSize = 0;
        QFont Out;
    };

    THtmlContainer *m_canvas;
    TImageCodecs *m_codecs;
    static constexpr int kStyledFonts = 8;
    std::array<std::optional<StyledMemo>, kStyledFonts> m_styled;
    int m_nextStyled = 0;
};
