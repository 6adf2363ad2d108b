// Reading and writing one attribute of the tag a dialog edits: values go through exactly as typed,
// names match whole attribute names, and a whole element gets its attributes in its start tag.

#include "common/testsupport.h"
#include "ui/tagdialogs/attributes.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tagdialogs;

TEST(TagAttributes, ValuesGoThroughAsTyped)
{
    const struct {
        QString typed, written;
    } rows[] = {
        {u"say \"hi\""_s, u"say &quot;hi&quot;"_s},
        {u"a.php?x=1&y=2"_s, u"a.php?x=1&amp;y=2"_s},
        {u"R & D"_s, u"R & D"_s},
        {u"<b>bold</b>"_s, u"&lt;b&gt;bold&lt;/b&gt;"_s},
        {u"&copy; &#169;"_s, u"&amp;copy; &amp;#169;"_s},
        {u"\u00e9t\u00e9 \u65e5\u672c"_s, u"\u00e9t\u00e9 \u65e5\u672c"_s},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(EncodeAttributeValue(row.typed), row.written) << row.typed;
        EXPECT_EQ(DecodeAttributeValue(row.written), row.typed) << row.written;
        QString tag = u"<IMG SRC=\"a.gif\">"_s;
        WriteAttribute(tag, u"ALT"_s, row.typed);
        EXPECT_EQ(ReadAttribute(tag, u"ALT"_s), row.typed) << tag;
    }
    // References written by hand in a page are read as their characters.
    EXPECT_EQ(ReadAttribute(u"<A TITLE=\"&copy;&nbsp;&#x41;&#66; &bogus; &amp\">"_s, u"TITLE"_s),
              u"\u00a9\u00a0AB &bogus; &"_s);
}

TEST(TagAttributes, NamesMatchWholeAttributeNames)
{
    QString tag = u"<IMG HALT=\"1\" LOWSRC=\"lo.gif\" SRC=\"a.gif\">"_s;
    WriteAttribute(tag, u"ALT"_s, u"x"_s);
    WriteAttribute(tag, u"SRC"_s, u"b.gif"_s);
    EXPECT_EQ(tag, u"<IMG HALT=\"1\" LOWSRC=\"lo.gif\" SRC=\"b.gif\" ALT=\"x\">"_s);
    EXPECT_EQ(ReadAttribute(tag, u"ALT"_s), u"x"_s);
    RemoveAttribute(tag, u"ALT"_s);
    RemoveAttribute(tag, u"SRC"_s);
    EXPECT_EQ(tag, u"<IMG HALT=\"1\" LOWSRC=\"lo.gif\">"_s);
}

TEST(TagAttributes, AWholeElementGetsItsAttributesInTheStartTag)
{
    QString link = u"<a href=old.htm onclick=\"go('>')\">Old accesskey=x</a>"_s;
    EXPECT_EQ(ReadAttribute(link, u"ACCESSKEY"_s), QString()); // content is not the tag
    WriteAttribute(link, u"href"_s, u"new.htm"_s);
    WriteAttribute(link, u"ACCESSKEY"_s, u"K"_s);
    EXPECT_EQ(link, u"<a href=\"new.htm\" onclick=\"go('>')\" ACCESSKEY=\"K\">Old accesskey=x</a>"_s);
    WriteAttribute(link, u"ACCESSKEY"_s, QString());
    EXPECT_EQ(link, u"<a href=\"new.htm\" onclick=\"go('>')\">Old accesskey=x</a>"_s);

    QString rule = u"<HR NOSHADE>"_s;
    WriteFlagAttribute(rule, u"NOSHADE"_s, true);
    EXPECT_EQ(rule, u"<HR NOSHADE>"_s);
    WriteAttribute(rule, u"SIZE"_s, u"3"_s);
    EXPECT_EQ(rule, u"<HR NOSHADE SIZE=\"3\">"_s);
    WriteFlagAttribute(rule, u"NOSHADE"_s, false);
    EXPECT_EQ(rule, u"<HR SIZE=\"3\">"_s);
}

TEST(TagAttributes, FileReferencesBothWays)
{
    kvtest::ScopedKorvexHome home;
    const QString page = home.path() + u"/site/page.html"_s;
    const QString picture = home.path() + u"/site/img/a b.gif"_s;
    const QString outside = home.path() + u"/other.gif"_s;
    ASSERT_TRUE(kvtest::writeFile(picture, "GIF89a"));
    ASSERT_TRUE(kvtest::writeFile(outside, "GIF89a"));
    EXPECT_EQ(FileReference(page, picture), u"img/a b.gif"_s);
    EXPECT_EQ(FileReference(page, outside), u"../other.gif"_s);
    // An untitled document links a file by its address.
    EXPECT_EQ(FileReference(QString(), picture), u"file://"_s + picture);
    EXPECT_EQ(ReferenceToPath(page, u"file://"_s + picture), picture);
    EXPECT_EQ(ReferenceToPath(page, u"img/a b.gif"_s), u"img/a b.gif"_s);
}
