#include "buildpaths.h"
#include "common/testsupport.h"
#include "core/fileutils.h"
#include "website/project.h"
#include "website/publishfields.h"
#include "websitefixture.h"
#include "website/publishing.h"
#include "platform/dialogs.h"
#include "website/outsidefiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// However fields name each other, a file is read once per chain of inclusions and the work stays
// small: each row gives the evaluations it may make, where the old expansion made up to K^17.
TEST(PublishFields, AFileAlreadyBeingIncludedGivesNothing)
{
    ScriptedServices scripted;
    QTemporaryDir dir;
    const QByteArray field = "{{PUBLISH FILE[[page.htm]][[]]}}";
    writeFile(dir.filePath(u"page.htm"_s), "x" + field + field);
    writeFile(dir.filePath(u"three.htm"_s), "y{{PUBLISH FILE[[three.htm]][[]]}}{{PUBLISH FILE[[three.htm]][[]]}}"
                                            "{{PUBLISH FILE[[three.htm]][[]]}}");
    writeFile(dir.filePath(u"self.inc"_s), "s{{PUBLISH FILE[[self.inc]][[]]}}");
    writeFile(dir.filePath(u"a.inc"_s), "a{{PUBLISH FILE[[b.inc]][[]]}}{{PUBLISH FILE[[b.inc]][[]]}}");
    writeFile(dir.filePath(u"b.inc"_s), "b{{PUBLISH FILE[[a.inc]][[]]}}");
    // Through a link the same file is the same file.
    writeFile(dir.filePath(u"loop.inc"_s), "l{{PUBLISH FILE[[loopalias.inc]][[]]}}");
    ASSERT_TRUE(QFile::link(dir.filePath(u"loop.inc"_s), dir.filePath(u"loopalias.inc"_s)));
    writeFile(dir.filePath(u"twice.htm"_s), "{{PUBLISH FILE[[footer.inc]][[]]}}|{{PUBLISH FILE[[footer.inc]][[]]}}");
    writeFile(dir.filePath(u"footer.inc"_s), "f");
    struct Row {
        const char *name;
        QString document, text, expected;
        int evaluations;
        bool noted;
    } rows[] = {
        {"a page including itself twice", u"page.htm"_s, u"x"_s + QString::fromLatin1(field + field), u"x"_s, 2, true},
        {"three such fields", u"three.htm"_s, u"y{{PUBLISH FILE[[three.htm]][[]]}}{{PUBLISH FILE[[three.htm]][[]]}}"
                                              u"{{PUBLISH FILE[[three.htm]][[]]}}"_s, u"y"_s, 3, true},
        {"three fields of a page including that page", u"other.htm"_s,
         u"{{PUBLISH FILE[[three.htm]][[]]}}"_s, u"y\r\n"_s, 4, true},
        {"a file including itself", u"page.htm"_s, u"<{{PUBLISH FILE[[self.inc]][[]]}}>"_s, u"<s\r\n>"_s, 2, true},
        {"a includes b twice, b includes a", u"page.htm"_s, u"{{PUBLISH FILE[[a.inc]][[]]}}"_s, u"ab\r\nb\r\n\r\n"_s, 5,
         true},
        {"a link to a file on the chain", u"page.htm"_s, u"{{PUBLISH FILE[[loop.inc]][[]]}}"_s, u"l\r\n"_s, 2, true},
        {"one file twice side by side is no chain", u"twice.htm"_s,
         u"{{PUBLISH FILE[[footer.inc]][[]]}}|{{PUBLISH FILE[[footer.inc]][[]]}}"_s, u"f\r\n|f\r\n"_s, 2, false},
    };
    for (const Row &row : rows) {
        TPublishFieldRun run;
        QString result;
        int count = 0;
        ExpandPublishFields(row.text, u"PUBLISH"_s, dir.filePath(row.document), result, count, run);
        EXPECT_EQ(result, row.expected) << row.name;
        EXPECT_EQ(run.Evaluations, row.evaluations) << row.name;
        EXPECT_EQ(count, row.evaluations) << row.name;
        EXPECT_FALSE(run.LimitReached) << row.name;
        EXPECT_EQ(run.Notes.join(u' ').contains(u"already being included"_s), row.noted)
            << row.name << ": " << run.Notes.join(u" | "_s).toStdString();
    }
}

// Fields that fan out through distinct files stop at the budget of evaluations or of characters,
// leave the rest of their codes as they are, and say so; a chain deeper than the depth gives nothing.
TEST(PublishFields, TheBudgetStopsTheWorkAndIsReported)
{
    ScriptedServices scripted;
    QTemporaryDir dir;
    // f0 includes f1 twice, f1 includes f2 twice, ...: 8,191 evaluations unbounded.
    for (int i = 0; i < 12; ++i) {
        const QByteArray next = "{{PUBLISH FILE[[f" + QByteArray::number(i + 1) + ".inc]][[]]}}";
        writeFile(dir.filePath(u"f%1.inc"_s.arg(i)), QByteArray::number(i) + next + next);
    }
    writeFile(dir.filePath(u"f12.inc"_s), "end");
    const QString start = u"{{PUBLISH FILE[[f0.inc]][[]]}}"_s;
    {
        TPublishFieldRun run;
        run.MaxEvaluations = 100;
        QString result;
        int count = 0;
        ExpandPublishFields(start, u"PUBLISH"_s, dir.filePath(u"page.htm"_s), result, count, run);
        EXPECT_EQ(run.Evaluations, 100);
        EXPECT_TRUE(run.LimitReached);
        EXPECT_TRUE(result.startsWith(u"0123456789"_s)) << result.left(80).toStdString();
        EXPECT_TRUE(result.contains(u"{{PUBLISH FILE[["_s)) << "the codes left over stay";
        ASSERT_EQ(run.Notes.size(), 1);
        EXPECT_EQ(run.Notes[0], u"Publish fields stopped after 100 fields: the field codes left over stay as they are."_s);
    }
    {
        writeFile(dir.filePath(u"big.inc"_s), QByteArray(600, 'b'));
        TPublishFieldRun run;
        run.MaxValueChars = 1000;
        QString result;
        int count = 0;
        ExpandPublishFields(u"{{PUBLISH FILE[[big.inc]][[]]}}|{{PUBLISH FILE[[big.inc]][[]]}}|{{PUBLISH AUTO[[relative]]}}"_s,
                            u"PUBLISH"_s, dir.filePath(u"page.htm"_s), result, count, run);
        EXPECT_EQ(result, QString(600, u'b') + u"\r\n|{{PUBLISH FILE[[big.inc]][[]]}}|{{PUBLISH AUTO[[relative]]}}"_s);
        EXPECT_EQ(count, 1);
        EXPECT_LE(run.ValueChars, 1000);
        EXPECT_EQ(run.Notes, QStringList{u"Publish fields stopped when their values reached 1000 characters: the field "
                                         u"codes left over stay as they are."_s});
    }
    {
        // A chain of 20 distinct files: deeper than the depth gives nothing.
        for (int i = 0; i < 20; ++i)
            writeFile(dir.filePath(u"d%1.inc"_s.arg(i)), "<" + QByteArray::number(i) + "{{PUBLISH FILE[[d" +
                                                               QByteArray::number(i + 1) + ".inc]][[]]}}>");
        TPublishFieldRun run;
        QString result;
        int count = 0;
        ExpandPublishFields(u"{{PUBLISH FILE[[d0.inc]][[]]}}"_s, u"PUBLISH"_s, dir.filePath(u"page.htm"_s), result, count, run);
        EXPECT_EQ(run.Evaluations, kMaxPublishFieldDepth + 1);
        EXPECT_TRUE(result.startsWith(u"<0<1<2"_s));
        EXPECT_FALSE(result.contains(u"{{"_s));
        EXPECT_TRUE(run.Notes.join(u' ').contains(u"deeper than 16 levels"_s)) << run.Notes.join(u" | "_s).toStdString();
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
    settings.OutsideFiles = TOutsideFileRule(site + u"/site.kws"_s, site);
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

// A page too big to read whole (100 GB that take no disk space) is not published in place: it is
// left as it was, not replaced by an empty page.
TEST(Publishing, InPlaceOntoAFileTooBigToReadLeavesIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"big.htm"_s);
    writeFile(file, {});
    const qint64 size = qint64(100) << 30;
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), off_t(size)), 0);
    QString error;
    EXPECT_FALSE(PublishInPlace(TPublishSettings(), file, {}, &error));
    EXPECT_TRUE(error.contains(u"too big"_s)) << error;
    EXPECT_EQ(QFileInfo(file).size(), size);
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
    hooks.ReloadOpenDocument = [&](const QString &, const TFileKey &, const QString &text) {
        calls << u"reload:"_s + text;
    };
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

namespace {

// A WebSite for the publishing tests: documents in docs/, published pages copied to out/ by a local
// upload with publishing on; replacements as (From, file) pairs read from files. (Publishing reads
// every file as lines each ended by CR LF.)
void writePublishingSite(const QString &file, const QString &docs, const QString &out,
                         const QList<QPair<QString, QString>> &fileReplacements)
{
    auto root = kvtest::writeSmallWebSite(file, docs);
    WriteStgByte(root.get(), u"Publishing"_s, u"NoPublish"_s, 0);
    WriteStgByte(root.get(), u"Uploading"_s, u"UploadLocal"_s, 1);
    WriteStgString(root.get(), u"Directories"_s, u"Upload"_s, out);
    {
        auto replace = root->CreateStorage(u"Replace"_s, false);
        for (int i = 0; i < fileReplacements.size(); ++i)
            replace->CreateStorage(QString::number(i), false)->Commit();
        replace->Commit();
    }
    for (int i = 0; i < fileReplacements.size(); ++i) {
        const QString rule = u"Replace\\"_s + QString::number(i);
        WriteStgString(root.get(), rule, u"From"_s, fileReplacements[i].first);
        WriteStgByte(root.get(), rule, u"UseFile"_s, 1);
        WriteStgString(root.get(), rule, u"FileName"_s, fileReplacements[i].second);
    }
    root->Commit();
}

// Uploads the page into the WebSite's local upload folder, publishing it on the way; the boxes are
// answered by the hook, the agreement question with `agree`. Answers the published bytes.
struct ConsentRun {
    QStringList questions, warnings;
    QByteArray published;
};
ConsentRun publishThroughUpload(const QString &webSite, const QString &page, const QString &out, bool agree)
{
    ConsentRun run;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) {
        if (box.Type == mtConfirmation) {
            run.questions << box.Text;
            return agree ? idYes : idNo;
        }
        run.warnings << box.Text;
        return idOK;
    });
    TKorvexProject project;
    if (!project.OpenWebSite(webSite))
        return run;
    project.UploadDocuments({page});
    project.CloseWebSite(false);
    run.published = readAll(out + u'/' + QFileInfo(page).fileName());
    QFile::remove(out + u'/' + QFileInfo(page).fileName());
    return run;
}

} // namespace

// A file from outside the WebSite's folder, named by a replacement of the WebSite file or by a FILE
// field of a page, however it is named (absolute, "..", a link inside the site that points out), is
// read only after the user has agreed to it for that WebSite; the question names the file with its
// links resolved; until then the page keeps the text as it was and the upload says why; files inside
// the folder are read without a question.
TEST(PublishingConsent, AFileFromOutsideIsReadOnlyWithTheUsersWordForThatWebSite)
{
    QTemporaryDir dir;
    const QString docs = dir.filePath(u"site/docs"_s), out = dir.filePath(u"out"_s);
    const QString secret = dir.filePath(u"private/id_rsa"_s);
    writeFile(secret, "SECRET");
    writeFile(docs + u"/inside.txt"_s, "INSIDE");
    QDir().mkpath(out);
    ASSERT_TRUE(QFile::link(u"../../private/id_rsa"_s, docs + u"/key.txt"_s));
    const QString page = docs + u"/index.htm"_s;
    struct Row {
        const char *name;
        QList<QPair<QString, QString>> replacements;
        QByteArray page;
        QByteArray unmade; // what the page keeps while the file is not agreed to
    } rows[] = {
        {"a replacement naming the file", {{u"KEY"_s, secret}}, "<p>KEY</p>", "<p>KEY</p>"},
        {"a replacement naming a link in the site", {{u"KEY"_s, docs + u"/key.txt"_s}}, "<p>KEY</p>", "<p>KEY</p>"},
        {"a FILE field going up", {}, "<p>{{PUBLISH FILE[[../../private/id_rsa]][[]]}}</p>",
         "<p>{{PUBLISH FILE[[../../private/id_rsa]][[]]}}</p>"},
        {"a FILE field with an absolute path", {}, "<p>{{PUBLISH FILE[[" + secret.toUtf8() + "]][[]]}}</p>",
         "<p>{{PUBLISH FILE[[" + secret.toUtf8() + "]][[]]}}</p>"},
        {"a FILE field naming a link in the site", {}, "<p>{{PUBLISH FILE[[key.txt]][[]]}}</p>",
         "<p>{{PUBLISH FILE[[key.txt]][[]]}}</p>"},
    };
    for (const Row &row : rows) {
        kvtest::ScopedKorvexHome home;
        const QString webSite = dir.filePath(u"site/site.kws"_s), other = dir.filePath(u"site/other.kws"_s);
        QList<QPair<QString, QString>> replacements = row.replacements;
        replacements.append({u"HERE"_s, docs + u"/inside.txt"_s});
        writePublishingSite(webSite, docs, out, replacements);
        writePublishingSite(other, docs, out, replacements);
        writeFile(page, row.page + "HERE");
        const TOutsideFileRule rule = TOutsideFileRule::ForWebSite(TWebSiteScope::Of(webSite, docs, {}, true, out), docs);

        // Not agreed: not read, the page keeps its text, and the upload says which page and why.
        ConsentRun refused = publishThroughUpload(webSite, page, out, false);
        EXPECT_EQ(refused.published, row.unmade + "INSIDE\r\n\r\n") << row.name;
        ASSERT_EQ(refused.questions.size(), 1) << row.name;
        EXPECT_TRUE(refused.questions[0].contains(u"\n"_s + secret + u"\n"_s)) << row.name << ": the resolved file";
        EXPECT_FALSE(refused.questions[0].contains(u"key.txt"_s)) << row.name;
        EXPECT_TRUE(refused.questions[0].contains(u"site.kws"_s)) << row.name;
        ASSERT_EQ(refused.warnings.size(), 1) << row.name;
        EXPECT_TRUE(refused.warnings[0].contains(u"index.htm: "_s)) << row.name << refused.warnings[0].toStdString();
        EXPECT_TRUE(refused.warnings[0].contains(secret + u" lies outside the folder "_s + docs + u" and was not agreed to"_s))
            << row.name << refused.warnings[0].toStdString();
        EXPECT_FALSE(rule.IsAgreed(secret)) << row.name;

        // Agreed: read, and kept in the user's settings for this WebSite only.
        ConsentRun agreed = publishThroughUpload(webSite, page, out, true);
        EXPECT_EQ(agreed.published, QByteArray("<p>SECRET\r\n</p>INSIDE\r\n\r\n")) << row.name;
        EXPECT_EQ(agreed.questions.size(), 1) << row.name;
        EXPECT_TRUE(agreed.warnings.isEmpty()) << row.name;
        EXPECT_TRUE(rule.IsAgreed(secret)) << row.name;
        ConsentRun again = publishThroughUpload(webSite, page, out, false);
        EXPECT_EQ(again.published, QByteArray("<p>SECRET\r\n</p>INSIDE\r\n\r\n")) << row.name;
        EXPECT_TRUE(again.questions.isEmpty()) << row.name << ": asked once";

        ConsentRun elsewhere = publishThroughUpload(other, page, out, false);
        EXPECT_EQ(elsewhere.published, row.unmade + "INSIDE\r\n\r\n") << row.name << ": another WebSite's agreement counts not";
        EXPECT_EQ(elsewhere.questions.size(), 1) << row.name;
    }
}

// An agreement to read a file from outside holds for the WebSite it was given to: the same file at
// the same path that names another documents folder or another upload folder is asked about again.
TEST(PublishingConsent, AnotherWebSiteFileAtTheSamePathIsAskedAgain)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(u"private/id_rsa"_s), webSite = dir.filePath(u"site/site.kws"_s);
    writeFile(secret, "SECRET");
    const struct {
        const char *name;
        QString docs, out;
        bool asked;
    } rows[] = {
        {"the same WebSite written again", dir.filePath(u"site/docs"_s), dir.filePath(u"out"_s), false},
        {"another documents folder", dir.filePath(u"site/docs2"_s), dir.filePath(u"out"_s), true},
        {"another upload folder", dir.filePath(u"site/docs"_s), dir.filePath(u"out2"_s), true},
    };
    for (const auto &row : rows) {
        kvtest::ScopedKorvexHome home;
        const QString docs = dir.filePath(u"site/docs"_s), out = dir.filePath(u"out"_s);
        writeFile(docs + u"/index.htm"_s, "<p>KEY</p>");
        QDir().mkpath(out);
        writePublishingSite(webSite, docs, out, {{u"KEY"_s, secret}});
        ConsentRun agreed = publishThroughUpload(webSite, docs + u"/index.htm"_s, out, true);
        ASSERT_EQ(agreed.published, QByteArray("<p>SECRET\r\n</p>\r\n")) << row.name;

        writeFile(row.docs + u"/index.htm"_s, "<p>KEY</p>");
        QDir().mkpath(row.out);
        writePublishingSite(webSite, row.docs, row.out, {{u"KEY"_s, secret}});
        ConsentRun again = publishThroughUpload(webSite, row.docs + u"/index.htm"_s, row.out, false);
        EXPECT_EQ(again.questions.size(), row.asked ? 1 : 0) << row.name;
        EXPECT_EQ(again.published, row.asked ? QByteArray("<p>KEY</p>\r\n") : QByteArray("<p>SECRET\r\n</p>\r\n"))
            << row.name;
    }
}

// A file from outside the site, traded for a link to a private file while the user is asked about
// it (after its path was resolved, before it is read): the pass reads the file at the path agreed
// to or nothing, never where the link leads.
TEST(PublishingConsent, TheFileAgreedToIsTheFileRead)
{
    struct Row {
        const char *name;
        QByteArray page;
        bool replacement;
    } rows[] = {
        {"a FILE field", "<p>{{PUBLISH FILE[[../../shared/footer.htm]][[]]}}</p>", false},
        {"a replacement's file", "<p>FOOTER</p>", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kvtest::ScopedKorvexHome home;
        QTemporaryDir dir;
        const QString docs = dir.filePath(u"site/docs"_s), shared = dir.filePath(u"shared/footer.htm"_s);
        const QString secret = dir.filePath(u"private/id_rsa"_s), swapped = dir.filePath(u"swap/footer.htm"_s);
        writeFile(secret, "SECRET");
        writeFile(shared, "SHARED");
        QDir().mkpath(dir.filePath(u"swap"_s));
        ASSERT_TRUE(QFile::link(u"../private/id_rsa"_s, swapped));
        writeFile(docs + u"/page.htm"_s, row.page);
        TPublishSettings settings;
        settings.OutsideFiles = TOutsideFileRule(dir.filePath(u"site/site.kws"_s), docs);
        if (row.replacement)
            settings.Replacements = {{u"FOOTER"_s, {}, shared, true}};
        int asked = 0;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) {
            if (box.Type != mtConfirmation)
                return idOK;
            ++asked;
            // RENAME_EXCHANGE: the shared file and the link trade places in one step.
            ::syscall(SYS_renameat2, AT_FDCWD, QFile::encodeName(shared).constData(), AT_FDCWD,
                      QFile::encodeName(swapped).constData(), 2);
            return idYes;
        });
        QStringList reports;
        TPublishingHooks hooks;
        hooks.Report = [&](const QString &note) { reports << note; };
        QString error;
        const QString copy = PublishToTempCopy(settings, docs + u"/page.htm"_s, hooks, &error);
        ASSERT_FALSE(copy.isEmpty()) << error;
        const QByteArray published = readAll(copy);
        QFile::remove(copy);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(QFileInfo(shared).isSymLink()) << "the trade was made";
        EXPECT_FALSE(published.contains("SECRET")) << published.toStdString();
        EXPECT_FALSE(published.contains("SHARED")) << published.toStdString();
        if (row.replacement) {
            EXPECT_EQ(published, QByteArray("<p>FOOTER</p>\r\n"));
            EXPECT_EQ(reports.size(), 1) << reports.join(u" | "_s);
        }
    }
}

// The folder a WebSite file names counts only when it does not hold the user's home folder.
TEST(PublishingConsent, AFolderHoldingTheHomeFolderKeepsNothingInside)
{
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const QString file = home + u"/.ssh/id_rsa"_s;
    EXPECT_FALSE(TOutsideFileRule::IsInsideFolder(file, u"/"_s));
    EXPECT_FALSE(TOutsideFileRule::IsInsideFolder(file, home));
    EXPECT_FALSE(TOutsideFileRule::IsInsideFolder(file, QFileInfo(home).absolutePath()));
    QTemporaryDir dir;
    writeFile(dir.filePath(u"a/b.txt"_s), "b");
    const QString b = TOutsideFileRule::ResolvedFile(dir.filePath(u"a/b.txt"_s));
    EXPECT_TRUE(TOutsideFileRule::IsInsideFolder(b, dir.filePath(u"a"_s)));
    EXPECT_TRUE(TOutsideFileRule::IsInsideFolder(b, dir.path() + u"/a/"_s));
    EXPECT_FALSE(TOutsideFileRule::IsInsideFolder(b, dir.filePath(u"a/b.txt"_s)));
    EXPECT_FALSE(TOutsideFileRule::IsInsideFolder(b, dir.path() + u"/a2"_s));
}

// A page that includes itself with two fields publishes with its one question asked once, where
// each field used to publish the page again down to sixteen levels (2^17 - 1 questions); a fan of
// inclusions through distinct files stops at the budget, and the upload tells the user.
TEST(Publishing, FieldsThatIncludeTheirPageStayBoundedAndTheBudgetIsTold)
{
    ScriptedServices scripted;
    QTemporaryDir dir;
    const QString docs = dir.filePath(u"docs"_s), out = dir.filePath(u"out"_s);
    QDir().mkpath(out);
    const QByteArray self = "{{PUBLISH FILE[[page.htm]][[]]}}";
    writeFile(docs + u"/page.htm"_s, "x{{PUBLISH INPUT[[q]][[d]]}}" + self + self);
    TPublishSettings settings;
    settings.OutsideFiles = TOutsideFileRule(dir.filePath(u"site.kws"_s), docs);
    QStringList reports;
    TPublishingHooks hooks;
    hooks.Report = [&](const QString &note) { reports << note; };
    QString error;
    const QString copy = PublishToTempCopy(settings, docs + u"/page.htm"_s, hooks, &error);
    ASSERT_FALSE(copy.isEmpty()) << error;
    EXPECT_EQ(readAll(copy), QByteArray("xAnn\r\n"));
    QFile::remove(copy);
    EXPECT_EQ(scripted.questions.size(), 1);
    // The second expansion, after tag case, is what reaches a field a file brought in with its moment
    // word not in capitals (the first only expands values holding "{{PUBLISH").
    writeFile(docs + u"/lower.inc"_s, "v{{publish AUTO[[Korvex Version]]}}");
    writeFile(docs + u"/lower.htm"_s, "{{PUBLISH FILE[[lower.inc]][[]]}}");
    const QString lower = PublishToTempCopy(settings, docs + u"/lower.htm"_s, hooks, &error);
    EXPECT_EQ(readAll(lower), QByteArray("v6.0\r\n\r\n"));
    QFile::remove(lower);
    EXPECT_EQ(reports, QStringList{u"page.htm: The FILE field naming "_s +
                                   QFileInfo(docs + u"/page.htm"_s).canonicalFilePath() +
                                   u" gives nothing: that file is already being included."_s});

    // 2^15 - 1 evaluations unbounded; the budget ends them, the upload's box says so.
    for (int i = 0; i < 14; ++i) {
        const QByteArray next = "{{PUBLISH FILE[[f" + QByteArray::number(i + 1) + ".inc]][[]]}}";
        writeFile(docs + u"/f%1.inc"_s.arg(i), "." + next + next);
    }
    writeFile(docs + u"/f14.inc"_s, "!");
    writeFile(docs + u"/fan.htm"_s, "{{PUBLISH FILE[[f0.inc]][[]]}}");
    kvtest::ScopedKorvexHome home;
    writePublishingSite(dir.filePath(u"site.kws"_s), docs, out, {});
    ConsentRun fan = publishThroughUpload(dir.filePath(u"site.kws"_s), docs + u"/fan.htm"_s, out, false);
    EXPECT_TRUE(fan.questions.isEmpty());
    // The first 10,000 evaluations, depth first through 15 levels, reach 4,996 of the 16,384 leaves.
    EXPECT_EQ(fan.published.count('!'), 4996);
    EXPECT_TRUE(fan.published.contains("{{PUBLISH FILE[[f"));
    ASSERT_EQ(fan.warnings.size(), 1);
    EXPECT_TRUE(fan.warnings[0].contains(u"fan.htm: Publish fields stopped after 10000 fields"_s))
        << fan.warnings[0].toStdString();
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
