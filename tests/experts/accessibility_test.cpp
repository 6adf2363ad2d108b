// The accessibility rules against HTML Tidy's accessibility checks (tidy -access 1) on the same
// pages: images, map areas and picture buttons without ALT, frames without TITLE, on the same lines.

#ifdef KV_EXPERTS_HAVE_SYNTAX_FILE

#include "experts/accessibility.h"
#include "syntax/elementsyntax.h"

#include "buildpaths.h"
#include "common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString fixtures = QStringLiteral(KORVEX_SOURCE_DIR "/tests/fixtures/accessibility");

// "line:element" for each finding of the four kinds (tidy writes its findings to standard error).
QStringList tidyFindings(const QString &file)
{
    QStringList out;
    const QString text = QString::fromUtf8(kvtest::runProgram(u"sh"_s, {u"-c"_s, u"tidy -access 1 -q -e \"$0\" 2>&1"_s, file}));
    static const QRegularExpression line(u"^line (\\d+) column \\d+ - Access: \\[[0-9.]+\\]: <(\\w+)>( \\(button\\))? missing (?:'alt' text|title)\\.$"_s);
    for (const QString &l : text.split(u'\n')) {
        const auto m = line.match(l.trimmed());
        if (m.hasMatch())
            out << m.captured(1) + u':' + (m.captured(3).isEmpty() ? m.captured(2) : u"input"_s);
    }
    return out;
}

} // namespace

TEST(Accessibility, FindingsEqualTidysOnTheSameLines)
{
    KVTEST_REQUIRE_PROGRAM("tidy", "tidy");
    TElementSyntaxManager syntax;
    syntax.Load(QStringLiteral(KORVEX_BUILD_DATA_DIR "/Syntax/Syntax.bin"));
    const QStringList pages = QDir(fixtures).entryList({u"*.html"_s}, QDir::Files, QDir::Name);
    ASSERT_EQ(pages.size(), 5);
    for (const QString &page : pages) {
        QFile f(fixtures + u'/' + page);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        QStringList ours;
        for (const TAccessibilityFinding &finding : kv::access::Check(html, syntax)) {
            ours << QString::number(finding.Line) + u':' + finding.Element;
            // The column is that of the tag's "<".
            EXPECT_EQ(html.mid(finding.Offset, 1), u"<"_s);
        }
        const QStringList tidy = tidyFindings(f.fileName());
        EXPECT_FALSE(tidy.isEmpty()) << page;
        EXPECT_EQ(ours, tidy) << page;
    }
}

TEST(Accessibility, ReportLinesCarryLineColumnAndTheMarker)
{
    TElementSyntaxManager syntax;
    syntax.Load(QStringLiteral(KORVEX_BUILD_DATA_DIR "/Syntax/Syntax.bin"));
    TAccessibilityGenerator generator;
    generator.SetElementSyntaxManager(&syntax);
    EXPECT_EQ(generator.Report(u"<p>\r\n  <img src=x></p>"_s),
              u"line 2 (2,2) missing-attribute: HTML Element <img> lacks the attribute \"alt\"\r\n"_s);
    EXPECT_EQ(generator.Report(u"<img alt=\"x\"><input type=text><frame title=t>"_s), QString());
}

#endif
