/*
 * Checks the section list behind the HTML preview by building small documents and comparing dumps,
 * offsets, run look-ups, rule spans, image sizes and painted pixels with expected values. Many
 * tests write the document as a short script: ScriptBuilder turns its lines into calls on a
 * TSectionList and holds back the section being built until another step or the end of the script
 * hands it over. TagAttributes gets the attributes for images, rules and breaks by running the
 * real lexer over one tag. The golden test takes its scripts and expected dumps from a folder,
 * while the others keep theirs inline or create sections and images directly.
 */
#include "common/testsupport.h"
#include "preview/htmldocument.h"
#include "preview/htmllexer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Lexes a single tag and returns its attributes. The calls must keep this order: the text is set,
// one character is read ahead, then one token is scanned, which leaves the tag's attributes in the
// lexer. They are returned by value, so the result outlives the local lexer.
TAttributeList TagAttributes(const QString &tag)
{
    THtmlLexer lx;
    lx.StartText(tag);
    lx.NextChar();
    lx.NextToken();
    return lx.Attributes;
}

// Builds a section list from a small script, one call of the document's building interface a line:
//   defaults FONT|FIXED|SIZE|TEXT|LINK   style [bold] [italic] [underline]   shift N
//   font NUM [fixed] [#rrggbb]   target URL [FRAME]   notarget
//   section LEVEL JUSTIFY | pre | ul LEVEL [plain] | ol LEVEL NUMBER | dl LEVEL
//   text "..."   run   linkrun on|off   img <IMG ...>   br <BR ...>
//   pspace | hspace LEVEL | hr <HR ...> | page   images on|off   arrange WIDTH (lays the list out)
class ScriptBuilder {
public:
    // The current font is taken from the document when the builder is made. A later defaults line
    // does not refresh it, so a script that changes the defaults needs a font line before new
    // sections use them.
    explicit ScriptBuilder(TSectionList &doc) : m_doc(doc), m_font(doc.DefaultFont()) {}

    // Runs the script from top to bottom; the builder's members and the document carry the state
    // from one line to the next. Lines are trimmed before the test for #, so indented remarks are
    // skipped as well.
    void Run(const QString &script)
    {
        const QStringList lines = script.split(u'\n');
        for (const QString &raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            // The line is cut in two ways. rest keeps everything after the first space as written,
            // so quoted text and tags keep their inner spaces; args splits the same part into
            // words and drops empty ones.
            const QString word = line.section(u' ', 0, 0);
            const QString rest = line.section(u' ', 1);
            const QStringList args = rest.split(u' ', Qt::SkipEmptyParts);
            step(word, rest, args);
        }
        // The last section has no successor to push it into the list; without this call it would
        // be destroyed together with the builder.
        flush();
    }

private:
    // Hands the pending section over to the document. With nothing pending it does nothing, so a
    // step can call it without checking first.
    void flush()
    {
        if (m_section)
            m_doc.AddSection(std::move(m_section));
    }
    // Makes a new section the pending one. The flush has to come first: assigning over m_section
    // would destroy the section before it, and the list must follow the order of the script.
    void start(std::unique_ptr<TSection> section)
    {
        flush();
        m_section = std::move(section);
    }
    // Null stands for text outside a link. Otherwise the pointer refers to the builder's own
    // m_target, which the next target or notarget line changes and which lives no longer than the
    // builder.
    const TUrlTarget *target() const { return m_target.IsLink() ? &m_target : nullptr; }

    // Carries out one script line. The text, run, linkrun, img and br steps act on the pending
    // section, so a section, pre, ul, ol or dl line must come before them; steps that flush, such
    // as hr or arrange, leave none pending. The style, shift, font, target and images lines change
    // state and leave the pending section open.
    void step(const QString &word, const QString &rest, const QStringList &args)
    {
        if (word == u"defaults"_s) {
            flush();
            // Splitting at the bar lets font names contain spaces. All five fields must be there,
            // since they are read by index, and the call takes the link colour, p[4], before the
            // text colour, p[3].
            const QStringList p = rest.split(u'|');
            m_doc.SetDefaults(p[0], p[1], Qt::white, QColor(p[4]), QColor(p[3]), p[2].toInt());
        } else if (word == u"style"_s) {
            // Each style line sets all three flags, so a word left out switches its flag off and a
            // bare style line returns to plain text.
            m_doc.Style.Bold = args.contains(u"bold"_s);
            m_doc.Style.Italic = args.contains(u"italic"_s);
            m_doc.Style.Underline = args.contains(u"underline"_s);
        } else if (word == u"shift"_s) {
            m_doc.Style.Shift = args.value(0).toInt();
        } else if (word == u"font"_s) {
            // Starts again from the default font each time, so neither the colour nor the pitch of
            // an earlier font line carries over. The number must come first; the colour may stand
            // anywhere after it, and the last one given counts.
            m_font = m_doc.DefaultFont(args.contains(u"fixed"_s));
            m_font.SetNumSize(args.value(0).toInt(), m_doc.FontSize);
            for (const QString &a : args)
                if (a.startsWith(u'#'))
                    m_font.Color = QColor(a);
        } else if (word == u"target"_s) {
            m_target.Clear();
            // args.value gives an empty string for a missing word, so a target line without a
            // frame passes an empty frame name.
            m_target.Assign(args.value(0), args.value(1));
        } else if (word == u"notarget"_s) {
            m_target.Clear();
        } else if (word == u"section"_s) {
            start(std::make_unique<TSection>(&m_doc, args.value(0).toInt(), args.value(1).toInt(), target(), m_font));
        } else if (word == u"pre"_s) {
            start(std::make_unique<TPreFormated>(&m_doc, 0, TSection::Left, target(), m_font));
        } else if (word == u"ul"_s) {
            auto item = std::make_unique<TUListItem>(&m_doc, args.value(0).toInt(), target(), m_font);
            item->Plain = args.contains(u"plain"_s);
            start(std::move(item));
        } else if (word == u"ol"_s) {
            start(std::make_unique<TOListItem>(&m_doc, args.value(0).toInt(), args.value(1).toInt(), target(), m_font));
        } else if (word == u"dl"_s) {
            start(std::make_unique<TDListItem>(&m_doc, args.value(0).toInt(), target(), m_font));
        } else if (word == u"text"_s) {
            // Drops the first and last character, the quotes, which protect leading and trailing
            // spaces from the trimming in Run. There is no escape: a quote inside the text is kept
            // as it is.
            m_section->AppendText(rest.mid(1, rest.size() - 2));
        } else if (word == u"run"_s) {
            m_section->StartRun(m_font);
        } else if (word == u"linkrun"_s) {
            m_section->StartLinkRun(m_font, args.value(0) == u"on"_s, target());
        } else if (word == u"img"_s) {
            m_section->AddImage(TagAttributes(rest));
        } else if (word == u"br"_s) {
            m_section->EnsureText();
            m_section->SetClear(TagAttributes(rest));
        } else if (word == u"pspace"_s) {
            flush();
            m_doc.AddSection(std::make_unique<TParagraphSpace>(&m_doc));
        } else if (word == u"hspace"_s) {
            flush();
            m_doc.AddSection(std::make_unique<THeadingSpace>(&m_doc, args.value(0).toInt()));
        } else if (word == u"hr"_s) {
            flush();
            m_doc.AddSection(std::make_unique<THorzLine>(&m_doc, TagAttributes(rest)));
        } else if (word == u"images"_s) {
            // Any word but off, or none at all, turns the images on.
            m_doc.ShowImages = args.value(0) != u"off"_s;
        } else if (word == u"arrange"_s) {
            // The pending section is added first so that it takes part in the layout. The cursor
            // and needed width that Arrange reports are not used here.
            flush();
            int curs = 0, needed = 0;
            m_doc.Arrange(m_doc.Canvas(), 0, curs, needed, args.value(0).toInt());
        } else if (word == u"page"_s) {
            flush();
            m_doc.AddSection(std::make_unique<TPage>(&m_doc));
        } else {
            // A mistyped word fails the test but does not stop the script, so one run can report
            // several of them.
            ADD_FAILURE() << "unknown script word " << word;
        }
    }

    TSectionList &m_doc;
    TMyFont m_font;
    TUrlTarget m_target;
    std::unique_ptr<TSection> m_section;
};

QString GoldenFolder() { return QStringLiteral(KORVEX_SOURCE_DIR "/tests/preview") + u"/golden"_s; }

// Gives an empty string when the file cannot be opened. A golden case without its dump file is
// therefore compared with empty text, and the difference shows as an ordinary failure.
QString ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Each golden/<case>.build script is built and its dump compared with golden/<case>.dump.
// KORVEX_UPDATE_GOLDEN=1 writes the dumps instead (review them before keeping them).
TEST(HtmlDocument, GoldenDumps)
{
    const QDir dir(GoldenFolder());
    const QStringList cases = dir.entryList({u"*.build"_s}, QDir::Files, QDir::Name);
    // Without this check a wrong folder would give no cases, and the loop below would pass without
    // testing anything.
    ASSERT_FALSE(cases.isEmpty()) << dir.path();
    const bool update = qEnvironmentVariableIntValue("KORVEX_UPDATE_GOLDEN") == 1;
    for (const QString &file : cases) {
        // Every case gets a new canvas and document, so defaults, styles and images set by one
        // script cannot reach the next. The canvas is declared first because the document holds a
        // pointer to it and must be destroyed before it.
        TFixedContainer canvas;
        TSectionList doc(&canvas);
        ScriptBuilder(doc).Run(ReadAll(dir.filePath(file)));
        const QString dump = doc.Dump();
        // completeBaseName removes just the last suffix, so a script called a.b.build belongs to
        // a.b.dump.
        const QString dumpFile = dir.filePath(QFileInfo(file).completeBaseName() + u".dump"_s);
        if (update) {
            QFile out(dumpFile);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(dump.toUtf8());
            continue;
        }
        EXPECT_EQ(dump, ReadAll(dumpFile)) << file;
    }
}

TEST(HtmlDocument, ParagraphsAreNeverCut)
{
    TFixedContainer canvas;
    TSectionList doc(&canvas);
    auto section = std::make_unique<TSection>(&doc, 0, TSection::Left, nullptr, doc.DefaultFont());
    const QString piece = u"word "_s.repeated(20); // 100 characters
    // 500 pieces of 100 characters make 50000. Len and the buffer are checked separately because
    // both must have grown with every append.
    for (int i = 0; i < 500; ++i)
        section->AppendText(piece);
    EXPECT_EQ(section->Len, 50000);
    EXPECT_EQ(section->Buff.size(), 50000);
}

// A section's top is the sum of the heights before it: 0, 14, 14 + 16 = 30, 30 + 22 = 52, and 52
// again after the page break, which has no height. A negative index gives 0, and one past the end
// gives the top of the last section, not the total height of 66.
TEST(HtmlDocument, SectionTopAndSectionAt)
{
    TFixedContainer canvas;
    TSectionList doc(&canvas);
    EXPECT_EQ(doc.SectionTop(3), 0);
    ScriptBuilder(doc).Run(u"pspace\nhspace 1\nhr <hr size=4>\npage\npspace"_s);
    // Heights at size 12: 14, 16, 22, 0, 14.
    const struct {
        int n, top;
    } tops[] = {{-1, 0}, {0, 0}, {1, 14}, {2, 30}, {3, 52}, {4, 52}, {5, 52}, {99, 52}};
    for (const auto &row : tops)
        EXPECT_EQ(doc.SectionTop(row.n), row.top) << row.n;

    int top = -1, index = -1;
    // A section covers its top but not its bottom: 29 is the last pixel of section 1 and 30
    // already belongs to section 2. At 52 the page break of no height is passed over in favour of
    // section 4, and 66 = 52 + 14 lies below everything.
    EXPECT_EQ(doc.SectionAt(0, top, index), doc.Section(0));
    EXPECT_EQ(doc.SectionAt(29, top, index), doc.Section(1));
    EXPECT_EQ(top, 14);
    EXPECT_EQ(doc.SectionAt(30, top, index), doc.Section(2));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(doc.SectionAt(52, top, index), doc.Section(4));
    EXPECT_EQ(doc.SectionAt(66, top, index), nullptr);
}

TEST(HtmlDocument, SelectionLengthSkipsPlaceholdersAndCountsLineEnds)
{
    TFixedContainer canvas;
    TSectionList doc(&canvas);
    ScriptBuilder(doc).Run(u"section 0 1\ntext \"ab\"\nimg <img src=a.gif>\ntext \"cd\"\n"
                           "pspace\nhr <hr>\nsection 0 1\ntext \"efgh\""_s);
    // Positions as layout numbers them: "ab[img]cd" 0-4, the space and the rule at 5, "efgh" 5-8.
    int curs = 0;
    // The script has no arrange line, so StartCurs is set by hand as the running sum of the
    // lengths, which puts the four sections at 0, 5, 5 and 5.
    for (int i = 0; i < doc.Count(); ++i) {
        TSectionBase *s = doc.Section(i);
        s->StartCurs = curs;
        curs += s->Len;
    }
    // An end before the start counts as no selection. From 0 to 5 the image's placeholder is left
    // out, so four characters remain. From 0 to 6 two line ends of two characters each and the "e"
    // are added, giving 9.
    const struct {
        int b, e, length;
    } rows[] = {{0, 0, 0}, {3, 1, 0}, {0, 5, 4}, {0, 6, 4 + 2 + 2 + 1}, {1, 3, 1}, {2, 3, 0}, {0, 9, 4 + 4 + 4}, {6, 9, 3}};
    for (const auto &row : rows) {
        doc.SelB = row.b;
        doc.SelE = row.e;
        EXPECT_EQ(doc.SelectionLength(), row.length) << row.b << "-" << row.e;
    }
    EXPECT_EQ(doc.SelectionWriter, nullptr);
}

// Positions in the section: "abc" is 0-2, the left-aligned image 3, "de" 4-5 and the second image
// 6, so the length is 7. The second run starts at 3. A look-up that finds nothing ahead returns
// 9999, and asking for the height of an image where there is a letter returns -1.
TEST(HtmlDocument, RunLookUps)
{
    TFixedContainer canvas;
    TSectionList doc(&canvas);
    ScriptBuilder(doc).Run(u"section 0 1\ntext \"abc\"\nfont 16\nrun\nimg <img src=a align=left>\ntext \"de\"\n"
                           "img <img src=b height=10 width=20>"_s);
    auto *s = static_cast<TSection *>(doc.Section(0));
    EXPECT_EQ(s->FontObjAt(2), s->Fonts[0].get());
    EXPECT_EQ(s->FontObjAt(3), s->Fonts[1].get());
    EXPECT_EQ(s->CharsToNextRun(1), 2);
    EXPECT_EQ(s->CharsToNextRun(4), 3); // to the end of the text
    EXPECT_EQ(s->CharsToNextImage(0), 3);
    EXPECT_EQ(s->CharsToNextImage(4), 2);
    EXPECT_EQ(s->CharsToNextImage(7), 9999);
    int align = -1;
    EXPECT_EQ(s->ImageWidthAt(3, align), 0);
    EXPECT_EQ(align, TImageObj::ALeft);
    EXPECT_EQ(s->ImageHeightAt(1, align), -1);
    EXPECT_EQ(s->CharsToNextControl(0), 9999);
    // The metrics of a run follow its font: 16 numerator is 16 points, 21 pixels.
    EXPECT_EQ(s->Fonts[1]->tmHeight, 21 + 4);
}

TEST(HtmlDocument, ClearKeepsTheBitmapCache)
{
    QTemporaryDir dir;
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString png = dir.filePath(u"bg.png"_s);
    ASSERT_TRUE(picture.save(png));

    TSectionList doc;
    ScriptBuilder(doc).Run(u"section 0 1\ntext \"x\""_s);
    doc.SetBackgroundImage(png);
    EXPECT_EQ(doc.BackgroundBitmap().size(), QSize(2, 2));
    EXPECT_EQ(doc.BitmapList.Count(), 1);
    // A selection of one character is set so that Clear has one to drop along with the sections
    // and the background.
    doc.SelB = 0;
    doc.SelE = 1;
    doc.Clear();
    EXPECT_EQ(doc.Count(), 0);
    EXPECT_TRUE(doc.BackgroundBitmap().isNull());
    EXPECT_EQ(doc.SelectionLength(), 0);
    EXPECT_EQ(doc.BitmapList.Count(), 1);

    // A failed background load is not retried.
    doc.SetBackgroundImage(dir.filePath(u"missing.png"_s));
    EXPECT_TRUE(doc.BackgroundBitmap().isNull());
    EXPECT_TRUE(doc.BackgroundName.isEmpty());
}

// Halves are rounded away from zero: 90 / 12 = 7.5 gives 8 and -3.5 gives -4. Division by zero and
// a result too large for an int give -1. The last row shows that the product itself may exceed an
// int as long as the quotient fits.
TEST(HtmlDocument, MultiplyDivide)
{
    const struct {
        int a, b, c, r;
    } rows[] = {{12, 16, 12, 16}, {9, 10, 12, 8}, {7, 1, 2, 4}, {-7, 1, 2, -4}, {5, 3, 0, -1},
                {2000000000, 2000000000, 1, -1}, {2000000000, 2000000000, 2000000000, 2000000000}};
    for (const auto &row : rows)
        EXPECT_EQ(MulDiv(row.a, row.b, row.c), row.r) << row.a << "*" << row.b << "/" << row.c;
}

// A rule of any width between any margins (deep nesting puts the left one past the right) gives a
// span whose right end still fits an int; ordinary rules keep their span.
TEST(HtmlDocument, RuleSpanStaysInRange)
{
    TFixedContainer canvas;
    TSectionList doc(&canvas);
    // A plain rule keeps 10 pixels free on each side, so 500 gives 480. Narrower ones are centred:
    // 50% of the 400 between 100 and 500 is 200, starting at 100 + (400 - 200) / 2 = 200. Rows
    // with -1 have no exact result and are checked for range alone.
    const struct {
        const char *tag;
        int leftMargin, rightMargin, left, width;
    } rows[] = {
        {"<hr>", 0, 500, 10, 480},
        {"<hr width=50%>", 100, 500, 200, 200},
        {"<hr width=100>", 0, 500, 200, 100},
        {"<hr width=2147483647>", 2240, 500, -1, -1},
        {"<hr width=2147483647>", -2147483647, 2147483647, -1, -1},
        {"<hr width=100%>", -2147483647, 2147483647, -1, -1},
        {"<hr>", 2147483647, -2147483647, -1, -1},
    };
    for (const auto &row : rows) {
        const THorzLine rule(&doc, TagAttributes(QString::fromLatin1(row.tag)));
        int left = 0, width = 0;
        rule.RuleSpan(row.leftMargin, row.rightMargin, left, width);
        if (row.width >= 0) {
            EXPECT_EQ(left, row.left) << row.tag;
            EXPECT_EQ(width, row.width) << row.tag;
        }
        EXPECT_GE(width, 0) << row.tag;
        // The sum is formed in 64 bits so that the check itself cannot overflow. Half the int
        // range is the limit, which leaves room for offsets added later.
        EXPECT_LE(qint64(left) + width, qint64(std::numeric_limits<int>::max()) / 2) << row.tag;
        EXPECT_GE(qint64(left), qint64(std::numeric_limits<int>::min()) / 2) << row.tag;
    }
}

} // namespace

namespace {

TEST(HtmlDocument, SizeAndDrawImages)
{
    QTemporaryDir dir;
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    picture.setPixel(0, 1, qRgb(255, 0, 0)); // bottom-left: the TRANSP colour
    const QString png = dir.filePath(u"p.png"_s);
    ASSERT_TRUE(picture.save(png));

    TFixedContainer canvas;
    TSectionList doc(&canvas);
    TFontObj plain(0, doc.DefaultFont(), canvas), linked(0, doc.DefaultFont(), canvas);
    linked.UrlTarget.Assign(u"x.htm"_s, QString());
    const int altWidth = canvas.TextWidth(doc.DefaultFont().Font, u"abc") + 4;
    const int textHeight = canvas.MeasureFont(doc.DefaultFont().Font).Height;

    // A frame adds one pixel on each side, so 3 by 2 becomes 5 by 4. The given size counts when
    // both WIDTH and HEIGHT are there and the picture loads; the error picture and the placeholder
    // keep their own sizes.
    const struct {
        const char *what;
        QString tag;
        bool link, show;
        QSize size;
        bool framed;
    } rows[] = {
        {"own size", u"<img src=\"%1\">"_s, false, true, {3, 2}, false},
        {"given size", u"<img src=\"%1\" width=20 height=10>"_s, false, true, {20, 10}, false},
        {"one given size is ignored", u"<img src=\"%1\" width=20>"_s, false, true, {3, 2}, false},
        {"framed in a link", u"<img src=\"%1\">"_s, true, true, {5, 4}, true},
        {"no frame with border 0", u"<img src=\"%1\" border=0>"_s, true, true, {3, 2}, false},
        {"error picture", u"<img src=\"%1.missing\" width=5 height=5>"_s, false, true, {27, 30}, false},
        {"error picture with ALT", u"<img src=\"%1.missing\" alt=abc>"_s, false, true,
         {27 + altWidth + 2, std::max(30, textHeight) + 2}, true},
        {"placeholder", u"<img src=\"%1\" width=50 height=50>"_s, false, false, {32, 32}, false},
        {"placeholder in a link", u"<img src=\"%1\">"_s, true, false, {34, 34}, true},
    };
    for (const auto &row : rows) {
        doc.ShowImages = row.show;
        // The tag's %1 becomes the path of the saved picture; rows that append .missing name a
        // file that does not exist and so get the error picture.
        TImageObj image(&doc, 0, TagAttributes(row.tag.arg(png)));
        SizeImage(image, doc, canvas, row.link ? linked : plain);
        EXPECT_EQ(QSize(image.ObjWidth, image.ObjHeight), row.size) << row.what;
        EXPECT_EQ(image.Framed, row.framed) << row.what;
    }

    // Transparent pixels show the background on screen and print white.
    doc.ShowImages = true;
    // The 3 by 2 picture is drawn at twice its size at (2, 3) and covers x 2-7 and y 3-6. Its
    // bottom-left pixel lands on x 2-3 and y 5-6, so (2, 6) tests transparency, (7, 3) is the last
    // blue column and (8, 3) lies just outside.
    for (const bool printing : {false, true}) {
        doc.Printing = printing;
        TImageObj image(&doc, 0, TagAttributes(u"<img src=\"%1\" transp width=6 height=4>"_s.arg(png)));
        SizeImage(image, doc, canvas, plain);
        QImage surface(10, 10, QImage::Format_RGB32);
        surface.fill(qRgb(0, 255, 0));
        QPainter painter(&surface);
        canvas.SetPainter(&painter);
        DrawImage(image, canvas, 2, 3);
        painter.end();
        // The canvas must let go of the painter here, because the painter is destroyed at the end
        // of each pass.
        canvas.SetPainter(nullptr);
        EXPECT_EQ(image.DrawX, 2);
        EXPECT_EQ(surface.pixel(2, 3 + 3), printing ? qRgb(255, 255, 255) : qRgb(0, 255, 0)) << printing;
        EXPECT_EQ(surface.pixel(7, 3), qRgb(0, 0, 255));
        EXPECT_EQ(surface.pixel(8, 3), qRgb(0, 255, 0));
    }
}

} // namespace
