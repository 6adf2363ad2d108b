/*
 * Runs the colour manager and the five language experts against real text buffers, with small
 * fakes in place of the view, the tag colours and the element syntax. The expert tests share one
 * path: fill a TTextBuffer, hand the fake managers to the expert's language interface, attach the
 * buffer, then ask the expert or one of its agents about an offset or a line. The fakes and the
 * buffer are declared before the expert that points at them, so they are destroyed after it. The
 * code completion factory is global, so the test that sets it also clears it again.
 */
#include "common/testsupport.h"
#include "components/textbuffer.h"
#include "experts/colourmanager.h"
#include "experts/languageexperts.h"
#include "experts/tokenkinds.h"
#include "fakesyntax.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;
using namespace kv::tokens;

namespace {

// Stands in for an editor view and keeps the calls it gets instead of painting. A test clears
// ranges just before the step it looks at, so that what is left afterwards was caused by that step
// alone.
class RecordingView : public ITextFormatter {
public:
    void ClearFormatting() override { ++cleared; }
    void InvalidateLines(qsizetype first, qsizetype last) override { ranges.append({first, last}); }
    int cleared = 0;
    // Line ranges in the order they arrived, as first and last line. A last line of -1 stands for
    // everything down to the end, as the ApplyStyles check shows with {0, -1}.
    QList<QPair<qsizetype, qsizetype>> ranges;
};

// Keeps tag colours in two hashes that tests may also change directly. Nothing is announced on a
// change, so a test sees the new colour when it asks for the line's styles again.
class FakeTagColours : public ITagColourManager {
public:
    void Load(const QString &) override {}
    void Save(const QString &) const override {}
    void Clear() override { colours.clear(); }
    bool IsEmpty() const override { return colours.isEmpty() && backs.isEmpty(); }
    // Names are lowered here and in SetColour, so "B" and "b" meet in one entry. An unknown name
    // gives a default QColor, which is invalid and so means that the tag has no colour of its own.
    QColor ColourOf(QStringView name) const override { return colours.value(name.toString().toLower()); }
    QColor BackgroundOf(QStringView name) const override { return backs.value(name.toString().toLower()); }
    void SetColour(const QString &name, const QColor &c) override { colours.insert(name.toLower(), c); }
    QHash<QString, QColor> colours, backs;
};

QString dataFile(const QString &name) { return QStringLiteral(KORVEX_SOURCE_DATA_DIR "/SyntaxColoring/") + name; }

TEST(ColourManager, DefaultsFollowTheOptionsColourTable)
{
    TColourManager colours(TExpertLanguage::HTML);
    ASSERT_EQ(colours.GetStyleCount(), kv::styles::Count);
    EXPECT_EQ(colours.GetStyle(kv::styles::Tag).Foreground, QColor(u"#0000FF"_s));
    EXPECT_EQ(colours.GetStyle(kv::styles::Attribute).Foreground, QColor(u"#FF00FF"_s));
    EXPECT_EQ(colours.GetStyle(kv::styles::Comment).Foreground, QColor(u"#C0C0C0"_s));
    EXPECT_EQ(colours.GetStyle(kv::styles::String).Foreground, QColor(u"#008000"_s));
    EXPECT_FALSE(colours.GetStyle(kv::styles::Text).Foreground.isValid()) << "text keeps the view's colour";
    const TMarkerStyle invalid = colours.GetMarkerStyle(kv::markers::Invalid);
    EXPECT_EQ(invalid.Effects, 8u) << "wavy underline";
    EXPECT_EQ(invalid.Colour, 0x000000FFu) << "red, as 0x00BBGGRR";
    EXPECT_EQ(invalid.Mask, 9u);
    const TMarkerStyle valid = colours.GetMarkerStyle(kv::markers::Valid);
    EXPECT_EQ(valid.Mask, 9u) << "the validation options may set it";
    EXPECT_EQ(valid.Effects, 0u) << "no decoration";
    // Count is one past the last fixed style, so it is the smallest index that must be refused.
    // Out of range indexes throw instead of being clamped, for reading and for writing.
    EXPECT_THROW(colours.GetStyle(kv::styles::Count), EExpertError);
    EXPECT_THROW(colours.GetMarkerStyle(4), EExpertError);
    EXPECT_THROW(colours.SetMarkerStyle(-1, TMarkerStyle{}), EExpertError);
}

TEST(ColourManager, StylesKeepTheirDescriptionAndMaskThroughFilesWithAndWithoutAMask)
{
    QTemporaryDir dir;
    // The file object is destroyed on return, which flushes and closes it, so the path handed back
    // names a complete file by the time Load opens it.
    const auto writeFile = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    // A file that cannot be opened gives an empty array, so the text checks below fail with a
    // message instead of stopping the test.
    const auto readFile = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // A file written before styles had masks: the line sets colours and effects, the style keeps
    // its own description and mask.
    TColourManager colours(TExpertLanguage::HTML);
    // The line has a foreground, a background and one effect but no mask field. Mask must
    // therefore stay at the default 0x7, and the description, which the file does not hold, must
    // come from the default styles.
    ASSERT_NO_THROW(colours.Load(writeFile(u"old.col"_s, "[Styles]\nTag=#FF0000,default,bold\n")));
    const TSyntaxStyle tag = colours.GetStyle(kv::styles::Tag);
    EXPECT_EQ(tag.Foreground, QColor(Qt::red));
    EXPECT_TRUE(tag.Bold);
    EXPECT_EQ(tag.Mask, 0x7u);
    EXPECT_EQ(tag.Description, TColourManager::DefaultStyles()[kv::styles::Tag].Description);
    EXPECT_FALSE(tag.Description.isEmpty());
    for (const TSyntaxStyle &style : TColourManager::DefaultStyles())
        EXPECT_FALSE(style.Description.isEmpty()) << style.Name.toStdString();

    // A mask of its own is written on its style's line only, and read back.
    TSyntaxStyle textOnly = tag;
    // The text mask is written as the number 2. The other styles still have their default mask and
    // get no mask field, which is why "mask=" may occur just once in the saved file.
    textOnly.Mask = kv::stylemask::Text;
    colours.SetStyle(kv::styles::Tag, textOnly);
    const QString saved = dir.filePath(u"saved.col"_s);
    colours.Save(saved);
    const QByteArray text = readFile(saved);
    EXPECT_TRUE(text.contains("Tag=#FF0000,default,bold,mask=2\n")) << text.constData();
    EXPECT_EQ(text.count("mask="), 1) << text.constData();
    // A second manager starts from the defaults, so a mask of 2 or a bold tag found in it can have
    // come from the file and from nowhere else.
    TColourManager loaded(TExpertLanguage::HTML);
    loaded.Load(saved);
    EXPECT_EQ(loaded.GetStyle(kv::styles::Tag).Mask, kv::stylemask::Text);
    EXPECT_TRUE(loaded.GetStyle(kv::styles::Tag).Bold);
    EXPECT_EQ(loaded.GetStyle(kv::styles::Comment).Mask, 0x7u);

    // The colour in this line is good and the mask after it is not. Load has to parse the whole
    // file before it takes anything over, or the style would be left half changed.
    EXPECT_THROW(loaded.Load(writeFile(u"bad.col"_s, "[Styles]\nTag=#00FF00,default,mask=x\n")), EFileError);
    EXPECT_EQ(loaded.GetStyle(kv::styles::Tag).Mask, kv::stylemask::Text) << "nothing of a bad file is taken";
}

TEST(ColourManager, ColourFilesRoundTripAndABadFileChangesNothing)
{
    QTemporaryDir dir;
    // The shipped colour files load and hold the defaults.
    for (const char *name : {"htmlsyntax.col", "csssyntax.col", "jssyntax.col", "vbsyntax.col", "aspsyntax.col"}) {
        // The manager is made for HTML whichever file is loaded: the colour files of all five
        // languages use the same style names and must hold the same values.
        TColourManager colours(TExpertLanguage::HTML);
        ASSERT_NO_THROW(colours.Load(dataFile(QString::fromLatin1(name)))) << name;
        for (int i = 0; i < kv::styles::Count; ++i) {
            const TSyntaxStyle a = colours.GetStyle(i), b = TColourManager::DefaultStyles()[i];
            // Compares what the colour files carry: both colours and the three effects. QColor
            // equality also holds for two invalid colours, so a style without a background passes
            // when both sides lack it.
            EXPECT_TRUE(a.Foreground == b.Foreground && a.Background == b.Background && a.Bold == b.Bold &&
                        a.Italic == b.Italic && a.Underline == b.Underline) << name << " style " << a.Name;
        }
    }

    TColourManager colours(TExpertLanguage::CSS);
    TSyntaxStyle tag = colours.GetStyle(kv::styles::Tag);
    tag.Foreground = QColor(u"#123456"_s);
    // An invalid colour has to survive the file as "no colour" and must not come back as black or
    // white.
    tag.Background = QColor();
    tag.Italic = true;
    colours.SetStyle(kv::styles::Tag, tag);
    // The fourth value is Colour and the fifth is Effects, as the checks after loading show. Read
    // as 0x00BBGGRR, 0x00332211 is red 0x11, green 0x22 and blue 0x33, so swapped channels would
    // be noticed.
    TMarkerStyle marker{1, 7, 7, 0x00332211, 4, 7};
    colours.SetMarkerStyle(kv::markers::Invalid, marker);
    const QString path = dir.filePath(u"saved.col"_s);
    colours.Save(path);

    TColourManager loaded(TExpertLanguage::CSS);
    loaded.Load(path);
    EXPECT_EQ(loaded.GetStyle(kv::styles::Tag).Foreground, QColor(u"#123456"_s));
    EXPECT_FALSE(loaded.GetStyle(kv::styles::Tag).Background.isValid());
    EXPECT_TRUE(loaded.GetStyle(kv::styles::Tag).Italic);
    EXPECT_EQ(loaded.GetMarkerStyle(kv::markers::Invalid).Colour, 0x00332211u);
    EXPECT_EQ(loaded.GetMarkerStyle(kv::markers::Invalid).Effects, 4u);

    const auto writeFile = [&](const QByteArray &bytes) {
        QFile f(dir.filePath(u"bad.col"_s));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    // The first file sets Tag correctly before it fails on Comment. If Load applied line by line,
    // Tag would turn to #00FF00 here; it must keep the #123456 loaded earlier.
    for (const QByteArray &bad : {QByteArray("[Styles]\nTag=#00FF00,default\nComment=blue,default\n"),
                                 QByteArray("[Styles]\nTag=#00FF00,default,blinking\n"),
                                 QByteArray("[Markers]\nMarker3=9,#FF0000\n"), QByteArray("[Styles\n")}) {
        EXPECT_THROW(loaded.Load(writeFile(bad)), EFileError) << bad.constData();
        EXPECT_EQ(loaded.GetStyle(kv::styles::Tag).Foreground, QColor(u"#123456"_s)) << "nothing of a bad file is taken";
    }
    EXPECT_THROW(loaded.Load(dir.filePath(u"missing.col"_s)), EFileError);
    // Comments, unknown style names and unknown sections are skipped and are no errors, unlike a
    // bad value for a known name.
    EXPECT_NO_THROW(loaded.Load(writeFile("; a comment\n[Styles]\nUnknownStyle=#000000,default\n[Other]\nx=y\n")));
}

TEST(Experts, TokensAndTheirErrors)
{
    TFakeElementSyntax syntax;
    TTextBuffer buffer;
    // The offsets used below: "<P" is 0 to 1, "Zap" 3 to 5, ">" 8, "Text" 9 to 12, and the length
    // is 17. Offsets 4 and 10 fall inside a token, so start and length must describe the whole
    // token and not the part from the offset on.
    buffer.SetTextSilently(u"<P Zap=1>Text</P>"_s);
    THTMLExpert expert;
    expert.GetLanguageInterface()->SetElementSyntaxManager(&syntax);
    expert.SetTextBuffer(&buffer);
    expert.Refresh(true);
    qsizetype start = 0, length = 0;
    EXPECT_EQ(expert.GetToken(0, start, length), tkTagOpen);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(expert.GetToken(4, start, length), tkAttributeName);
    // GetToken gives the lexer's kind, while GetHTMLToken also asks the syntax manager. The fake
    // gives the p element no "zap", so the same offset is an attribute name in one and an error in
    // the other.
    EXPECT_EQ(expert.GetLanguageInterface()->GetHTMLToken(4, start, length), tkError) << "an unknown attribute";
    EXPECT_EQ(expert.GetLanguageInterface()->GetHTMLToken(10, start, length), tkText);
    EXPECT_EQ(start, 9);
    EXPECT_EQ(length, 4);
    // The length is one past the last character and belongs to no token, so the call throws.
    EXPECT_THROW(expert.GetToken(buffer.GetLength(), start, length), EExpertError);

    expert.EnableSyntaxCheck(false);
    EXPECT_EQ(expert.GetLanguageInterface()->GetHTMLToken(4, start, length), tkAttributeName);
    EXPECT_TRUE(expert.LineMarkers(0).isEmpty()) << "no markers without syntax checking";
}

TEST(Experts, ColouringOfConnectedViews)
{
    TFakeElementSyntax syntax;
    FakeTagColours tagColours;
    TTextBuffer buffer;
    buffer.SetTextSilently(u"<b class=\"x\">bold</b>\r\n<zz>text\n<!-- c -->"_s);
    THTMLExpert expert;
    expert.GetLanguageInterface()->SetElementSyntaxManager(&syntax);
    expert.GetLanguageInterface()->SetTagColourManager(&tagColours);
    expert.SetTextBuffer(&buffer);
    RecordingView view;
    ISyntaxColourConnection *connection = expert.GetColorAgent()->ConnectView(&view);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->GetColourManager(), expert.GetColorAgent()->GetColourManager());

    const QList<TStyleRun> runs = connection->LineStyles(0);
    // Each run must start where the one before it ended, so the sum of the lengths proves that
    // there is no gap and no overlap.
    qint32 covered = 0;
    for (const TStyleRun &r : runs) {
        EXPECT_EQ(r.Start, covered);
        EXPECT_GT(r.Length, 0);
        covered += r.Length;
    }
    EXPECT_EQ(covered, buffer.GetLineLength(0)) << "runs cover the line without its break";
    EXPECT_EQ(runs[0].Style, kv::styles::Tag);
    EXPECT_EQ(runs[1].Style, kv::styles::Text) << "the space in the tag";

    // Tag highlighting: a style of its own for each colour.
    tagColours.SetColour(u"b"_s, QColor(u"#AA0000"_s));
    // The last run is the closing ">", so the one before it, at size - 2, is "</b". Styles made
    // for tag colours get indexes from Count upwards, behind the fixed ones, and are read through
    // the same GetStyle.
    const QList<TStyleRun> highlighted = connection->LineStyles(0);
    const int style = highlighted[0].Style;
    EXPECT_GE(style, kv::styles::Count);
    EXPECT_EQ(expert.GetColourManager()->GetStyle(style).Foreground, QColor(u"#AA0000"_s));
    EXPECT_EQ(highlighted[highlighted.size() - 2].Style, style) << "the end tag's name too";
    // A background of its own makes another style; the text colour keeps the tag style's.
    tagColours.colours.clear();
    // The key goes straight into the hash, past the lowering in SetColour, so it has to be in
    // lower case already.
    tagColours.backs.insert(u"b"_s, QColor(Qt::yellow));
    const int backStyle = connection->LineStyles(0)[0].Style;
    EXPECT_NE(backStyle, style);
    EXPECT_EQ(expert.GetColourManager()->GetStyle(backStyle).Background, QColor(Qt::yellow));
    EXPECT_EQ(expert.GetColourManager()->GetStyle(backStyle).Foreground,
              expert.GetColourManager()->GetStyle(kv::styles::Tag).Foreground);
    tagColours.backs.clear();
    tagColours.SetColour(u"b"_s, QColor(u"#AA0000"_s));

    // Markers: the unknown element is invalid, known names are valid.
    const QList<TStyleRun> markers = connection->LineMarkers(1);
    ASSERT_EQ(markers.size(), 1);
    EXPECT_EQ(markers[0].Style, kv::markers::Invalid);
    EXPECT_EQ(markers[0].Start, 1);
    EXPECT_EQ(markers[0].Length, 2);
    EXPECT_EQ(connection->LineMarkers(0).first().Style, kv::markers::Valid);

    // Edits invalidate the lines whose colouring changed; applying styles repaints everything.
    view.ranges.clear();
    buffer.InsertText(buffer.GetLineStart(1), u"<"_s);
    ASSERT_FALSE(view.ranges.isEmpty());
    EXPECT_LE(view.ranges.last().first, 1);
    view.ranges.clear();
    expert.GetColourManager()->ApplyStyles();
    EXPECT_EQ(view.ranges, (QList<QPair<qsizetype, qsizetype>>{{0, -1}}));
    view.ranges.clear();
    connection->RefreshView();
    EXPECT_EQ(view.ranges.size(), 1);

    expert.GetColorAgent()->DisconnectView(connection);
    view.ranges.clear();
    buffer.InsertText(0, u"x"_s);
    EXPECT_TRUE(view.ranges.isEmpty()) << "a disconnected view hears nothing";
}

TEST(Experts, PropertiesAndToolTipsOfTheElementAtAnOffset)
{
    TFakeElementSyntax syntax;
    TTextBuffer buffer;
    buffer.SetTextSilently(u"<p>x</p><img\n src=\"a.gif\" zap>"_s);
    TASPExpert expert;
    expert.GetLanguageInterface()->SetElementSyntaxManager(&syntax);
    expert.SetTextBuffer(&buffer);
    QList<TPropertyRow> rows;
    EXPECT_FALSE(expert.GetPropertyAgent()->GetProperties(3, 0, rows)) << "text is no element";
    // The fake lists 17 attributes for img, 11 global and 6 of its own. Rows that are not set in
    // the tag come from there, while "zap" is unknown to it and is listed because the tag has it.
    ASSERT_TRUE(expert.GetPropertyAgent()->GetProperties(buffer.Text().indexOf(u"a.gif"_s), 0, rows));
    QStringList present;
    for (const TPropertyRow &r : rows)
        if (r.Present)
            present.append(r.Name + u'=' + r.Value);
    EXPECT_EQ(present, (QStringList{u"src=a.gif"_s, u"zap="_s}));
    EXPECT_GT(rows.size(), 2) << "the element's other attributes are listed too";

    EXPECT_EQ(expert.GetEditHook()->ToolTipAt(buffer.Text().indexOf(u"img"_s)), u"The img element"_s);
    EXPECT_EQ(expert.GetEditHook()->ToolTipAt(buffer.Text().indexOf(u"src"_s)), u"The src attribute"_s);
    EXPECT_EQ(expert.GetEditHook()->ToolTipAt(3), QString());

    // On a minified page: a tag far into one long line, with a value longer than the pieces the
    // line is read in, found from its end.
    const QString data = u"data:image/gif;base64,"_s + QString(150000, u'Q');
    QString line = u"<p>"_s;
    for (int i = 0; i < 4000; ++i)
        line += u"<b class=x>t</b>"_s;
    line += u"<img src=\""_s + data + u"\" zap alt=\"w\"><p>after</p>"_s;
    buffer.SetTextSilently(line);
    // The same list is passed again. GetProperties must replace its rows, since two present rows
    // left from the first call would break the exact comparison below.
    ASSERT_TRUE(expert.GetPropertyAgent()->GetProperties(line.indexOf(u"alt="_s), 0, rows));
    present.clear();
    for (const TPropertyRow &r : rows)
        if (r.Present)
            present.append(r.Name + u'=' + r.Value.left(12));
    // Sorted, so that the comparison does not depend on the order in which the agent lists the
    // rows.
    present.sort();
    EXPECT_EQ(present, (QStringList{u"alt=w"_s, u"src=data:image/g"_s, u"zap="_s}));
    EXPECT_FALSE(expert.GetPropertyAgent()->GetProperties(line.indexOf(u"after"_s), 0, rows));
}

TEST(Experts, EachLanguageHasItsInterfacesAndCompletionComesFromTheFactory)
{
    TTextBuffer buffer;
    buffer.SetTextSilently(u"x"_s);
    THTMLExpert html;
    TASPExpert asp;
    TCSSExpert css;
    TJavaScriptExpert js;
    TVBScriptExpert vbs;
    // The element type is spelled out because the five addresses have different types and a bare
    // braced list could not be deduced.
    for (ILanguageExpert *e : std::initializer_list<ILanguageExpert *>{&html, &asp, &css, &js, &vbs}) {
        EXPECT_NE(e->GetLanguageInterface(), nullptr);
        EXPECT_NE(e->GetColorAgent(), nullptr);
        EXPECT_NE(e->GetPropertyAgent(), nullptr);
        EXPECT_NE(e->GetEditHook(), nullptr);
    }
    EXPECT_EQ(vbs.GetCodeCompleteAgent(), nullptr) << "VBScript has no completion";
    ASSERT_NE(js.GetCodeCompleteAgent(), nullptr);

    SetCodeCompleteFactory(nullptr);
    js.SetTextBuffer(&buffer);
    EXPECT_EQ(js.GetCodeCompleteAgent()->GetCodeComplete(), nullptr) << "no engine without a factory";
    int made = 0, language = -1;
    // The factory records its arguments and returns a null engine, as the call itself is what is
    // tested. The null answer from before the factory was set must not have been remembered, or
    // made would stay 0.
    SetCodeCompleteFactory([&](TTextBuffer *b, int l, IElementSyntaxManager *, IScriptSyntaxManager *) {
        EXPECT_EQ(b, &buffer);
        ++made;
        language = l;
        return std::unique_ptr<ICodeComplete>();
    });
    js.GetCodeCompleteAgent()->GetCodeComplete();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(language, 2) << "the completion engine's number for JavaScript";
    // The factory captures locals of this test by reference, so it must not stay installed after
    // they are gone.
    SetCodeCompleteFactory(nullptr);
}

TEST(Experts, ABufferFilledSilentlyIsReadAgain)
{
    TTextBuffer buffer;
    buffer.SetTextSilently(u"<p>one</p>"_s);
    TCSSExpert css;
    THTMLExpert html;
    html.SetTextBuffer(&buffer);
    html.Refresh(true);
    // No Refresh follows this change, so the expert has to find out by itself that its tokens are
    // stale. "text only" takes 0 to 8 and its break 9, so offset 12 lies in a token that starts at
    // 10.
    buffer.SetTextSilently(u"text only\nand more"_s);
    qsizetype start = 0, length = 0;
    EXPECT_EQ(html.GetToken(12, start, length), tkText);
    EXPECT_EQ(start, 10);
    // Without a buffer there is nothing to read, and GetToken must throw rather than answer from
    // the old text.
    html.SetTextBuffer(nullptr);
    EXPECT_THROW(html.GetToken(0, start, length), EExpertError);
}

} // namespace
