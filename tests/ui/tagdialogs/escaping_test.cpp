// Values typed into the dialogs reach the page as the same values for an independent HTML parser
// (Python's html.parser), and tidy finds nothing wrong with the attributes; the page weight counts
// each referenced file once, as `stat` sizes them.

#include "common/testsupport.h"
#include "core/documentweight.h"
#include "core/options.h"
#include "ui/tagdialogs/linkdialogs.h"
#include "ui/tagdialogs/smalldialogs.h"
#include "ui/widgets/historycombo.h"

#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tagdialogs;

namespace {

// Answers every dialog with the steps, then OK.
struct Answering {
    explicit Answering(std::function<void(TTagDialog &)> steps)
    {
        // The steps are captured by value because the hook outlives the constructor's argument.
        // Accepting last means the dialog builds its result from what the steps typed.
        TTagDialog::SetModalHook([steps](TTagDialog &d) {
            steps(d);
            d.accept();
        });
    }
    // The hook is static to TTagDialog, so it is cleared here. A dialog shown after this object is
    // gone would otherwise still be answered with the old steps.
    ~Answering() { TTagDialog::SetModalHook(nullptr); }
};

QString run(TTagDialog &dialog, std::function<void(TTagDialog &)> steps)
{
    // Must exist before ShowModal and stay in scope through it, since the hook is what answers the
    // dialog.
    Answering answer(std::move(steps));
    EXPECT_TRUE(dialog.ShowModal());
    return dialog.sResult;
}

// Every attribute of every start tag of the page as html.parser reads it: [tag, name, value].
QJsonArray parsedAttributes(const QString &file)
{
    // html.parser lower-cases tag and attribute names and decodes character references in values,
    // so the rows hold what a reader of the page gets, not the escaped source.
    const QString script = u"import html.parser, json, sys\n"
                           "out = []\n"
                           "class P(html.parser.HTMLParser):\n"
                           "    def handle_starttag(self, tag, attrs):\n"
                           "        out.extend([tag, k, v] for k, v in attrs)\n"
                           "p = P(convert_charrefs=True)\n"
                           "p.feed(open(sys.argv[1], encoding='utf-8').read())\n"
                           "p.close()\n"
                           "print(json.dumps(out))\n"_s;
    QProcess python;
    python.start(u"python3"_s, {u"-c"_s, script, file});
    // waitForFinished is also false when python3 could not start. ADD_FAILURE is used because
    // ASSERT macros cannot return from a function with a result; the empty array then fails the
    // caller's comparison too.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

} // namespace

TEST(TagDialogValues, ReachThePageAsTyped)
{
    KVTEST_REQUIRE_PROGRAM(u"python3"_s, "python3");
    KVTEST_REQUIRE_PROGRAM(u"tidy"_s, "tidy");
    kvtest::ScopedKorvexHome home;
    KorvexOptions = new TKorvexOptions(nullptr);
    // Each value strains the escaping differently: double quotes that would end the attribute,
    // "&copy" that could be read as a character reference, markup, non-ASCII text, and text that
    // already looks escaped. The last must come back as the literal "&amp; &#34;", so its
    // ampersands need escaping again.
    const QStringList values = {u"say \"hi\""_s, u"a.php?x=1&y=2&copy=3"_s, u"<b>&</b>"_s,
                                u"\u00e9t\u00e9 \u65e5\u672c \u00a9"_s, u"&amp; &#34;"_s};
    QString body;
    QList<QStringList> expected; // tag, name, value
    for (const QString &value : values) {
        TfrmLink link;
        body += run(link, [&value](TTagDialog &d) {
                    auto &l = static_cast<TfrmLink &>(d);
                    // One value goes into two attributes, while the description stays fixed so
                    // that the link text brings no markup of its own. The rows added to expected
                    // follow the order in which the attributes are written.
                    l.txtURL->setEditText(value);
                    l.cmbTarget->setEditText(value);
                    l.txtDesc->setText(u"link"_s);
                }) + u"\n"_s;
        expected << QStringList{u"a"_s, u"href"_s, value} << QStringList{u"a"_s, u"target"_s, value};
        TfrmInternalLink anchor;
        anchor.sTagText = u"x"_s;
        body += run(anchor, [&value](TTagDialog &d) { static_cast<TfrmInternalLink &>(d).editLink->setText(value); })
                + u"\n"_s;
        expected << QStringList{u"a"_s, u"name"_s, value};
        TfrmEmbed embed;
        body += run(embed, [&value](TTagDialog &d) {
                    auto &e = static_cast<TfrmEmbed &>(d);
                    // Both fields take arbitrary text; even the width has to pass through
                    // unchanged, although it is no number.
                    e.cmbEmbed->setEditText(value);
                    e.editWidth->setText(value);
                }) + u"\n"_s;
        expected << QStringList{u"embed"_s, u"src"_s, value} << QStringList{u"embed"_s, u"width"_s, value};
    }
    const QString file = home.path() + u"/page.html"_s;
    ASSERT_TRUE(kvtest::writeFile(file, (u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>t</title></head>"
                                         "<body>\n"_s + body + u"</body></html>\n"_s).toUtf8()));
    const QJsonArray parsed = parsedAttributes(file);
    QList<QStringList> got;
    for (const QJsonValue &row : parsed) {
        const QJsonArray a = row.toArray();
        // The page's own meta charset tag also has an attribute, which no dialog wrote.
        if (a[0].toString() != u"meta"_s)
            got << QStringList{a[0].toString(), a[1].toString(), a[2].toString()};
    }
    // The comparison covers order and count as well as values: five values with five attributes
    // each make 25 rows, and an extra attribute split off by a stray quote would show up.
    EXPECT_EQ(got, expected);

    QProcess tidy;
    // With -e tidy reports without printing the page. Its exit code is nonzero for mere warnings,
    // so the test checks that it finished and then judges the report line by line.
    tidy.start(u"tidy"_s, {u"-q"_s, u"-e"_s, file});
    ASSERT_TRUE(tidy.waitForFinished(30000));
    const QString report = QString::fromUtf8(tidy.readAllStandardError() + tidy.readAllStandardOutput());
    // Values such as a quoted sentence are no valid widths, targets or ids: tidy says so, which
    // is about the values, not about how they are written.
    for (const QString &line : report.split(u'\n')) {
        if (line.contains(u"has invalid value"_s) || line.contains(u"cannot copy name attribute to id"_s))
            continue;
        // Complaints on other subjects, such as the page's structure, pass.
        EXPECT_FALSE(line.contains(u"attribute"_s) || line.contains(u"entity"_s) || line.contains(u"unescaped"_s))
            << line.toStdString();
    }
    delete KorvexOptions;
    KorvexOptions = nullptr;
}

TEST(TagDialogValues, PageWeightCountsEachExistingFileOnce)
{
    KVTEST_REQUIRE_PROGRAM(u"stat"_s, "coreutils");
    kvtest::ScopedKorvexHome home;
    const QString folder = home.path() + u"/site"_s;
    // The four sizes differ, so a file missed or counted twice shifts the sum by an amount that
    // tells which one it was.
    ASSERT_TRUE(kvtest::writeFile(folder + u"/img/a.gif"_s, QByteArray(1234, 'a')));
    ASSERT_TRUE(kvtest::writeFile(folder + u"/img/lo.gif"_s, QByteArray(77, 'b')));
    ASSERT_TRUE(kvtest::writeFile(folder + u"/back.png"_s, QByteArray(501, 'c')));
    const QString absolute = home.path() + u"/abs.jpg"_s;
    ASSERT_TRUE(kvtest::writeFile(absolute, QByteArray(40, 'd')));
    const QString page = folder + u"/page.html"_s;
    // a.gif is referenced three times and back.png twice, with double, single and no quotes and in
    // both letter cases. The http address and missing.gif must add nothing.
    const QString text = u"<BODY BACKGROUND=\"back.png\"><IMG SRC=\"img/a.gif\" LOWSRC=\"img/lo.gif\">"
                         "<img src='img/a.gif' lowsrc=\"img/a.gif\"><TD background=back.png>"
                         "<IMG SRC=\"file://"_s + absolute + u"\"><IMG SRC=\"http://example.com/x.gif\">"
                         "<IMG SRC=\"missing.gif\"></BODY>"_s;
    ASSERT_TRUE(kvtest::writeFile(page, text.toUtf8()));
    // The text itself counts by its length in QChars, not by the bytes of the saved page.
    qint64 expected = text.size();
    for (const QString &path : {folder + u"/img/a.gif"_s, folder + u"/img/lo.gif"_s, folder + u"/back.png"_s, absolute}) {
        QProcess stat;
        stat.start(u"stat"_s, {u"-c"_s, u"%s"_s, path});
        ASSERT_TRUE(stat.waitForFinished(10000));
        expected += QString::fromUtf8(stat.readAllStandardOutput()).trimmed().toLongLong();
    }
    // The page's path gives the folder for relative names, so the files add 1234 + 77 + 501 + 40 =
    // 1852. Without it the three relative names find nothing and just the 40 of the absolute file
    // remain.
    EXPECT_EQ(GetDocumentSize(text, page), expected);
    // Untitled, only what exists as written counts.
    EXPECT_EQ(GetDocumentSize(text, QString()), text.size() + 40);
}
