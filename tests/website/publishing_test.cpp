#include "buildpaths.h"
#include "common/testsupport.h"
#include "core/fileutils.h"
#include "website/project.h"
#include "website/publishfields.h"
#include "websitefixture.h"
#include "website/publishing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString fixtureFolder() { return QStringLiteral(KORVEX_SOURCE_DIR) + u"/tests/fixtures/publishing"_s; }

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Services with fixed answers: every question answered "Ann", version 6.0.
class ScriptedServices {
public:
    explicit ScriptedServices(QStringList answers = {u"Ann"_s}) : m_answers(std::move(answers))
    {
        m_saved = PublishFieldServices();
        TPublishFieldServices s;
        s.InputBox = [this](const QString &caption, const QString &prompt, const QString &preset) {
            questions << caption + u'|' + prompt + u'|' + preset;
            const QString answer = m_answers.value(int(questions.size() - 1), m_answers.value(m_answers.size() - 1));
            return std::optional<QString>(answer);
        };
        s.VersionText = [] { return u"6"_s; };
        s.RevisionText = [] { return u"0"_s; };
        s.Now = [] { return QDateTime(QDate(2026, 3, 5), QTime(15, 7, 9)); };
        SetPublishFieldServices(s);
    }
    ~ScriptedServices() { SetPublishFieldServices(m_saved); }
    QStringList questions;

private:
    QStringList m_answers;
    TPublishFieldServices m_saved;
};

} // namespace

TEST(PublishFields, ParsesTheFourParts)
{
    TPublishField f;
    ParsePublishField(u"{{PUBLISH INPUT[[Your name]][[Guest]]}}"_s, f);
    EXPECT_EQ(f.Moment, u"PUBLISH"_s);
    EXPECT_EQ(f.Kind, u"INPUT"_s);
    EXPECT_EQ(f.FirstValue, u"Your name"_s);
    EXPECT_EQ(f.SecondValue, u"Guest"_s);
    ParsePublishField(u"{{CREATE AUTO[[date]]}}"_s, f);
    EXPECT_EQ(f.Kind, u"AUTO"_s);
    EXPECT_EQ(f.SecondValue, QString());
}

TEST(PublishFields, ExpandsByMomentKindAndValue)
{
    ScriptedServices scripted({u"Ann"_s, QString()});
    QTemporaryDir dir;
    writeFile(dir.filePath(u"inc/part.htm"_s), "one\ntwo {{PUBLISH AUTO[[relative]][[" +
                                                   dir.filePath(u"img/a.gif"_s).toUtf8() + "]]}}\n");
    const QString base = dir.filePath(u"page.htm"_s);
    const QLocale system = QLocale::system();
    const QString date = system.toString(QDate(2026, 3, 5), QLocale::ShortFormat);
    const QString time = system.toString(QTime(15, 7, 9), QLocale::LongFormat);
    struct Row {
        const char *name;
        QString text, moment, expected;
        int count;
    } rows[] = {
        {"no fields", u"<p>plain</p>"_s, u"PUBLISH"_s, u"<p>plain</p>"_s, 0},
        {"input answered", u"Hi {{PUBLISH INPUT[[Your name]][[Guest]]}}!"_s, u"PUBLISH"_s, u"Hi Ann!"_s, 1},
        {"auto names without case", u"{{publish AUTO[[DATE]]}} {{PUBLISH auto[[time]]}}"_s, u"PUBLISH"_s,
         date + u' ' + time, 2},
        {"version", u"v{{PUBLISH AUTO[[Korvex Version]]}}"_s, u"PUBLISH"_s, u"v6.0"_s, 1},
        {"unknown auto and kind give nothing", u"[{{PUBLISH AUTO[[colour]]}}{{PUBLISH ODD[[x]]}}]"_s,
         u"PUBLISH"_s, u"[]"_s, 2},
        {"relative without target", u"{{PUBLISH AUTO[[relative]]}}"_s, u"PUBLISH"_s,
         u"[Relative link building a destination]"_s, 1},
        {"nested file counts its fields", u"<{{PUBLISH FILE[[inc/part.htm]][[]]}}>"_s, u"PUBLISH"_s,
         u"<one\r\ntwo img/a.gif\r\n>"_s, 2},
        {"missing file", u"{{PUBLISH FILE[[nope.htm]][[]]}}"_s, u"PUBLISH"_s,
         u"File \""_s + dir.filePath(u"nope.htm"_s) + u"\" not found."_s, 1},
        {"create leaves publish alone", u"{{PUBLISH AUTO[[relative]]}}{{CREATE AUTO[[Korvex Version]]}}"_s,
         u"CREATE"_s, u"{{PUBLISH AUTO[[relative]]}}6.0"_s, 1},
        {"unclosed field stays", u"a {{PUBLISH AUTO[[date]] b"_s, u"PUBLISH"_s, u"a {{PUBLISH AUTO[[date]] b"_s, 0},
    };
    for (const Row &row : rows) {
        QString result;
        int count = 0;
        ExpandPublishFields(row.text, row.moment, base, result, count);
        EXPECT_EQ(result, row.expected) << row.name;
        EXPECT_EQ(count, row.count) << row.name;
    }
}

TEST(PublishFields, AllQuestionsComeFirstAndAnEmptyAnswerGivesTheDefault)
{
    ScriptedServices scripted({QString(), u"B"_s});
    QString result;
    int count = 0;
    ExpandPublishFields(u"{{PUBLISH INPUT[[Q]][[d]]}}-{{PUBLISH INPUT[[Q]][[d]]}}"_s, u"PUBLISH"_s, {}, result, count);
    EXPECT_EQ(result, u"d-B"_s) << "two identical fields are asked twice and replaced in turn";
    EXPECT_EQ(scripted.questions, (QStringList{u"Please Enter Information|Q|d"_s, u"Please Enter Information|Q|d"_s}));
}

TEST(PublishFields, AValueHoldingALaterFieldsTextIsNotReplacedAgain)
{
    ScriptedServices scripted({u"{{PUBLISH AUTO[[relative]]}}"_s});
    QString result;
    int count = 0;
    // The first answer holds the second field's text; the second field must still be replaced in
    // its own place. The answer is expanded as a value in its own right.
    ExpandPublishFields(u"A{{PUBLISH INPUT[[q]][[]]}}B{{PUBLISH AUTO[[relative]]}}"_s, u"PUBLISH"_s, {}, result,
                        count);
    EXPECT_EQ(result, u"A[Relative link building a destination]B[Relative link building a destination]"_s);
}

TEST(PublishFields, AFileThatIncludesItselfStopsAtABoundedDepth)
{
    ScriptedServices scripted;
    QTemporaryDir dir;
    writeFile(dir.filePath(u"self.inc"_s), "x{{PUBLISH FILE[[self.inc]][[]]}}");
    writeFile(dir.filePath(u"a.inc"_s), "a{{PUBLISH FILE[[b.inc]][[]]}}");
    writeFile(dir.filePath(u"b.inc"_s), "b{{PUBLISH FILE[[a.inc]][[]]}}");
    for (const QString &start : {u"self.inc"_s, u"a.inc"_s}) {
        QString result;
        int count = 0;
        ExpandPublishFields(u"{{PUBLISH FILE[["_s + start + u"]][[]]}}"_s, u"PUBLISH"_s,
                            dir.filePath(u"page.htm"_s), result, count);
        EXPECT_EQ(count, kMaxPublishFieldDepth + 1) << start;
        EXPECT_FALSE(result.contains(u"{{"_s)) << start;
        EXPECT_EQ(result.count(u"\r\n"_s), kMaxPublishFieldDepth) << start << ": one line per level expanded";
    }
}

TEST(Publishing, ReplaceAllCountedNeverRescansItsReplacement)
{
    QString text = u"Foo and Foo"_s;
    EXPECT_EQ(ReplaceAllCounted(text, u"Foo"_s, u"Foo Bar"_s), 2);
    EXPECT_EQ(text, u"Foo Bar and Foo Bar"_s);
    EXPECT_EQ(ReplaceAllCounted(text, u"foo"_s, u"x"_s), 0) << "case-sensitive";
    EXPECT_EQ(ReplaceAllCounted(text, QString(), u"x"_s), 0);
    EXPECT_EQ(text, u"Foo Bar and Foo Bar"_s);
}

// Every rule on over the fixture site; the published files must equal the reviewed golden files.
// KORVEX_UPDATE_GOLDEN=1 rewrites them (review the diff before committing).
TEST(Publishing, EveryRuleOnMatchesTheGoldenFiles)
{
    ScriptedServices scripted;
    QTemporaryDir dir;
    const QString site = dir.filePath(u"site"_s);
    ASSERT_EQ(kvtest::runProgram(u"cp"_s, {u"-r"_s, fixtureFolder() + u"/site"_s, site}), QByteArray());
    TPublishSettings settings;
    settings.PublishCR = true;
    settings.PublishSlash = true;
    settings.PublishExtChar = true;
    settings.PublishTagCase = 1;
    settings.Replacements = {
        {u"%COMPANY%"_s, u"Korvex Ltd"_s, {}, false},
        {u"Foo"_s, u"Foo Bar"_s, {}, false},
        {u"<!--FOOTER-->"_s, {}, site + u"/footer.txt"_s, true},
        {u"<!--MISSING-->"_s, u"unused"_s, site + u"/nothere.txt"_s, true},
        {QString(), u"never"_s, {}, false},
    };
    const bool update = qEnvironmentVariableIntValue("KORVEX_UPDATE_GOLDEN") == 1;
    int compared = 0;
    QDirIterator it(site, {u"*.htm"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString document = it.next();
        const QString relative = QDir(site).relativeFilePath(document);
        const QByteArray before = readAll(document);
        QString error;
        const QString copy = PublishToTempCopy(settings, document, {}, &error);
        ASSERT_FALSE(copy.isEmpty()) << relative << ": " << error;
        EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(u"~kv"_s));
        QByteArray published = readAll(copy);
        QFile::remove(copy);
        published.replace(site.toUtf8(), "@SITE@");
        EXPECT_EQ(readAll(document), before) << relative << ": the working file is unchanged";
        const QString golden = fixtureFolder() + u"/golden/"_s + relative;
        if (update)
            writeFile(golden, published);
        EXPECT_EQ(published, readAll(golden)) << relative;
        ++compared;
    }
    EXPECT_EQ(compared, 22);
    EXPECT_EQ(readAll(site + u"/sub/empty.htm"_s), QByteArray()) << "an empty document stays empty";
}

TEST(Publishing, InPlaceOntoAReadOnlyFileReportsAndLeavesItIntact)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"page.htm"_s);
    writeFile(file, "<p>a\\b</p>\n");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    TPublishSettings settings;
    settings.PublishSlash = true;
    QString error;
    EXPECT_FALSE(PublishInPlace(settings, file, {}, &error));
    EXPECT_TRUE(error.contains(file)) << error;
    EXPECT_EQ(readAll(file), QByteArray("<p>a\\b</p>\n"));
}

TEST(Publishing, InPlaceSavesTheOpenDocumentFirstAndHandsItTheResult)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"page.htm"_s);
    writeFile(file, "<p>old</p>\n");
    TPublishSettings settings;
    settings.PublishTagCase = 2;
    TPublishingHooks hooks;
    QStringList calls;
    hooks.SaveOpenDocument = [&](const QString &name) {
        calls << u"save"_s;
        writeFile(name, "<P CLASS=\"Keep\">unsaved edit</P>\n"); // what the editor held
        return true;
    };
    hooks.ReloadOpenDocument = [&](const QString &, const QString &text) { calls << u"reload:"_s + text; };
    QString error;
    ASSERT_TRUE(PublishInPlace(settings, file, hooks, &error)) << error;
    EXPECT_EQ(calls, (QStringList{u"save"_s, u"reload:<p class=\"Keep\">unsaved edit</p>\r\n"_s}));
    EXPECT_EQ(readAll(file), QByteArray("<p class=\"Keep\">unsaved edit</p>\r\n"));
    hooks.SaveOpenDocument = [](const QString &) { return false; };
    EXPECT_FALSE(PublishInPlace(settings, file, hooks, &error));
    EXPECT_EQ(readAll(file), QByteArray("<p class=\"Keep\">unsaved edit</p>\r\n"));
}

// The open WebSite's rules drive the pass; its UploadTags and types drive the checker.
TEST(Publishing, TheOpenWebSitesSettingsDriveThePassAndTheChecker)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    const QString docs = dir.filePath(u"docs"_s);
    QDir().mkpath(docs);
    const QString file = dir.filePath(u"site.kws"_s);
    {
        auto root = kvtest::writeSmallWebSite(file, docs);
        WriteStgByte(root.get(), u"Publishing"_s, u"RemoveCR"_s, 1);
        WriteStgByte(root.get(), u"Publishing"_s, u"ReplaceSlash"_s, 1);
        WriteStgInteger(root.get(), u"Publishing"_s, u"TagCase"_s, 2);
        {
            auto replace = root->CreateStorage(u"Replace"_s, false);
            replace->CreateStorage(u"0"_s, false)->Commit();
            replace->Commit();
        }
        WriteStgString(root.get(), u"Replace\\0"_s, u"From"_s, u"NAME"_s);
        WriteStgString(root.get(), u"Replace\\0"_s, u"ReplaceText"_s, u"Korvex"_s);
        root->Commit();
    }
    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(file));
    writeFile(docs + u"/a.htm"_s, "<P>NAME\n<IMG SRC=\"x\\y.gif\"></P>\n");
    QString error;
    ASSERT_TRUE(PublishInPlace(project.GetPublishSettings(), docs + u"/a.htm"_s, {}, &error)) << error;
    EXPECT_EQ(readAll(docs + u"/a.htm"_s), QByteArray("<p>Korvex<img src=\"x/y.gif\"></p>"));

    const TCheckSettings check = project.GetCheckSettings();
    EXPECT_EQ(check.DocumentsFolder, docs);
    EXPECT_EQ(check.Extensions, (QStringList{u"htm"_s, u"html"_s, u"shtm"_s, u"shtml"_s}));
    EXPECT_TRUE(check.UploadTags.contains(QPair<QString, QString>(u"IMG"_s, u"SRC,True"_s)));
    EXPECT_EQ(check.UploadTags.size(), 5);
    project.CloseWebSite(false);
}

TEST(Publishing, TaskColumnsKeepTheirOwnSortOrder)
{
    TKorvexProject project;
    for (int column = 0; column < TKorvexProject::kTaskColumns; ++column)
        EXPECT_EQ(project.GetTaskSortOrder(column), u"Normal"_s);
    project.SetTaskSortOrder(3, u"Reverse"_s);
    EXPECT_EQ(project.GetTaskSortOrder(3), u"Reverse"_s);
    EXPECT_EQ(project.GetTaskSortOrder(2), u"Normal"_s);
    EXPECT_EQ(project.TaskSortColumn(), 3);
    project.SetTaskSortOrder(7, u"Reverse"_s);
    EXPECT_EQ(project.GetTaskSortOrder(7), u"Normal"_s);
    EXPECT_EQ(project.TaskSortColumn(), 3);
}
