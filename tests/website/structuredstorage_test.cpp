// The structured-storage wrappers and the named-value helpers of WebSite files.

#include "common/testsupport.h"
#include "website/structuredfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using kv::stg::FormatStrPos;

namespace {

// Each test gets its own temporary directory and builds WebSite files in it with this mode. The
// tests depend on transactions: a root sees its own changes at once, while another root on the
// same file sees just what was committed before it was opened. So many checks open a second root
// to learn what really reached the file, and compare that with what the first root reads. Failures
// are compared as message texts collected from the thrown exception. The last test covers the
// formatter of such messages and needs no file.
constexpr quint32 WebSiteMode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;

class StructuredStorageTest : public ::testing::Test {
protected:
    QString file(const QString &name = u"site.kws"_s) const { return dir.filePath(name); }
    // Without STGM_CREATE the call is refused when the file exists, as FilesElementsAndEnumeration
    // checks.
    std::unique_ptr<TPTStgStorage> create() { return CreateStorageFile(file(), WebSiteMode | STGM_CREATE); }
    // Every call opens one more root on the same file, which must exist by then.
    std::unique_ptr<TPTStgStorage> open() { return OpenStorageFile(file(), WebSiteMode); }

    // An empty result means that nothing was thrown, so comparing with an expected message also
    // catches a missing exception. In that case code keeps its earlier value. Exceptions of other
    // types pass through and fail the test.
    static QString errorOf(const std::function<void()> &call, quint32 *code = nullptr)
    {
        try {
            call();
        } catch (const EPTStgException &e) {
            if (code)
                *code = e.ErrorCode();
            return e.Message();
        }
        return QString();
    }

    QTemporaryDir dir;
};

// The filter is a bit mask of kinds. Names come back in the order of the enumeration, unsorted, so
// callers that compare whole lists depend on that order.
QStringList names(TPTStgStorage &s, int filter)
{
    QStringList out;
    TPTStgSearchRec rec;
    for (bool found = s.FindFirst(filter, rec); found; found = s.FindNext(rec))
        out.append(rec.Info->Name);
    s.FindClose(rec);
    return out;
}

TEST_F(StructuredStorageTest, FilesElementsAndEnumeration)
{
    EXPECT_FALSE(IsStorageFile(file())) << "a missing file";
    QFile ini(file(u"old.kws"_s));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Version]\nVersion=4\n");
    ini.close();
    EXPECT_FALSE(IsStorageFile(ini.fileName())) << "an older text WebSite";

    {
        // The root lives in its own block so that it is gone before the file is examined and
        // opened again below.
        auto root = create();
        EXPECT_EQ(root->Info()->Name, file()) << "a root is named by its file's full path";
        EXPECT_EQ(root->Info()->Kind(), stgKindOther);
        root->CreateStorage(u"Tasks"_s, false);
        root->CreateStorage(u"CSS"_s, false);
        root->CreateStream(u"Version"_s, false)->Write("6", 1);
        root->Commit();
    }
    EXPECT_TRUE(IsStorageFile(file()));
    auto root = open();
    // Tasks was created before CSS, so the expected order is not the order of creation.
    EXPECT_EQ(names(*root, stgKindStorage), (QStringList{u"CSS"_s, u"Tasks"_s}));
    EXPECT_EQ(names(*root, stgKindStream), QStringList{u"Version"_s});
    EXPECT_EQ(names(*root, stgKindStorage | stgKindStream).size(), 3);

    // The root that destroys the element sees the effect at once, with no commit in between.
    root->DestroyElement(u"Tasks"_s);
    EXPECT_EQ(names(*root, stgKindStorage), QStringList{u"CSS"_s});
    quint32 code = 0;
    EXPECT_EQ(errorOf([&] { root->OpenStorage(u"Tasks"_s); }, &code), u"STG: \"Tasks\" could not be found."_s);
    EXPECT_EQ(code, kv::cfb::STG_E_FILENOTFOUND);
    EXPECT_EQ(errorOf([&] { OpenStorageFile(file(u"none.kws"_s), WebSiteMode); }, &code).left(5), u"STG: "_s);
    // The mode lacks STGM_CREATE here, which turns the existing file into an error instead of
    // replacing it.
    EXPECT_EQ(errorOf([&] { CreateStorageFile(file(), WebSiteMode); }, &code),
              u"STG: \"%1\" already exists."_s.arg(file()))
        << "the wizard deletes an existing file first";

    // A temporary file when no name is given.
    auto temp = CreateStorageFile(QString(), WebSiteMode | STGM_CREATE);
    EXPECT_TRUE(IsStorageFile(temp->Info()->Name));
}

TEST_F(StructuredStorageTest, NamesOfUpTo31Characters)
{
    auto root = create();
    // The two lengths lie on either side of the limit: 31 characters pass and 32 are refused.
    const QString name31(31, u'x'), name32(32, u'x');
    EXPECT_NO_THROW(root->CreateStream(name31, false));
    // One "y" and 30 characters make 31 again, but a different name, so the storage does not
    // collide with the stream just created.
    EXPECT_NO_THROW(root->CreateStorage(u"y"_s + name31.left(30), false));
    const QString expected = u"STG: Name greater than 31 characters - \"%1\""_s.arg(name32);
    EXPECT_EQ(errorOf([&] { root->CreateStream(name32, false); }), expected);
    EXPECT_EQ(errorOf([&] { root->CreateStorage(name32, false); }), expected);
    EXPECT_EQ(errorOf([&] { root->OpenStream(name32 + u"\\v"_s); }), expected) << "a storage level of a path";
    // Missing was never created, so opening level by level would report that it could not be
    // found; the text about the length shows that the check comes first.
    EXPECT_EQ(errorOf([&] { root->OpenStorage(u"Missing\\"_s + name32); }), expected)
        << "the last level is checked before anything is opened";
}

TEST_F(StructuredStorageTest, PathsSharedHoldersAndStreamsOutlivingTheirWrapper)
{
    auto root = create();
    {
        // Both wrappers end with this block, so the path below has to open A and B anew. Nothing
        // is committed: the same root reads its own pending data.
        auto a = root->CreateStorage(u"A"_s, false);
        auto b = a->CreateStorage(u"B"_s, false);
        b->CreateStream(u"v"_s, false)->Write("deep", 4);
    }
    auto stream = root->OpenStream(u"A\\B\\v"_s);
    char buffer[8] = {};
    // Eight bytes are asked for and the stream holds four, so the count returned is the number
    // really read.
    EXPECT_EQ(stream->Read(buffer, 8), 4);
    EXPECT_EQ(QByteArray(buffer, 4), "deep");

    // The section stays open while it is listed and while a value in it is read: the open holder is
    // reused; the engine would refuse to open it a second time.
    auto section = root->OpenStorage(u"A"_s);
    QStringList list;
    ListStgStorages(root.get(), u"A"_s, list);
    EXPECT_EQ(list, QStringList{u"B"_s});
    // The lower-case name leads to the same holder, so holders are matched without regard to case.
    auto again = root->OpenStorage(u"a"_s);
    EXPECT_EQ(again->Holder(), section->Holder());
    EXPECT_EQ(section->Holder()->RefCount(), 3) << "two wrappers and the chain of the stream";

    // A stream keeps its storages open after the wrapper that made it is gone.
    auto b = section->OpenStorage(u"B"_s);
    // From here to the last reset every other user of A and B goes away, until the stream named
    // own is the one thing keeping them open.
    stream.reset();
    auto own = b->OpenStream(u"v"_s);
    b.reset();
    section.reset();
    again.reset();
    // The second argument is the origin: 2 is the end, 1 the current position. Appending two bytes
    // to "deep" moves the position from 4 to 6, so going back by 6 lands on 0.
    own->Seek(0, 2);
    EXPECT_EQ(own->Write("er", 2), 2);
    EXPECT_EQ(own->Seek(-6, 1), 0);
    EXPECT_EQ(own->size(), 6);
    EXPECT_EQ(own->readAll(), "deeper") << "the stream is a QIODevice as well";
    EXPECT_EQ(own->Read(buffer, 0), 0);
}

// The helpers' rules, each case a fresh file with a few values.
TEST_F(StructuredStorageTest, ValueHelpersAndTheirAbsorbRules)
{
    auto root = create();
    WriteStgString(root.get(), u"Internet"_s, u"Host"_s, u"ftp.example.com"_s);
    WriteStgInteger(root.get(), u"History"_s, u"Time Open"_s, 125);
    WriteStgByte(root.get(), u"Options"_s, u"Flag"_s, 1);
    WriteStgString(root.get(), u"Internet"_s, u"Long"_s, u"abcdefgh"_s);

    // Nothing at all for an empty text; an update with an empty text clears.
    WriteStgString(root.get(), u"Internet"_s, u"Host"_s, QString());
    EXPECT_EQ(ReadStgString(root.get(), u"Internet"_s, u"Host"_s), u"ftp.example.com"_s);
    UpdateStgString(root.get(), u"Internet"_s, u"Host"_s, QString());
    EXPECT_EQ(ReadStgString(root.get(), u"Internet"_s, u"Host"_s), QString());
    WriteStgString(root.get(), u"Internet"_s, u"Host"_s, u"ab"_s);
    EXPECT_EQ(ReadStgString(root.get(), u"Internet"_s, u"Host"_s), u"ab"_s) << "a text write truncates";

    // Integers, bytes and blocks are written over the start of the stream: the old tail stays.
    WriteStgBlob(root.get(), u"Internet"_s, u"Long"_s, 3, "XYZ");
    // Three bytes replace "abc" and the remaining five, "defgh", are still those of the first
    // write.
    EXPECT_EQ(ReadStgString(root.get(), u"Internet"_s, u"Long"_s), u"XYZdefgh"_s);
    WriteStgInteger(root.get(), u"Internet"_s, u"Long"_s, -2);
    // The default 0 differs from the stored value, so -2 can come only from the stream.
    EXPECT_EQ(ReadStgInteger(root.get(), u"Internet"_s, u"Long"_s, 0), -2);
    char block[6] = {'1', '2', '3', '4', '5', '6'};
    ReadStgBlob(root.get(), u"Options"_s, u"Flag"_s, 6, block);
    // Flag holds a single byte, so just the first of the six is replaced. The literal is split
    // because a hex escape would otherwise take the digits after it as part of the number.
    EXPECT_EQ(QByteArray(block, 6), QByteArray("\x01" "23456")) << "a short stream leaves the rest of the buffer";

    // The defaults passed below are 7 for integers and 9 for bytes, so these values in a row mean
    // that nothing was read. In the last row the byte read returns 125 as well, since it takes the
    // first byte of the stored integer.
    struct Read { const char *path; const char *name; qint32 integer; int byte; };
    const Read missing[] = {
        {"History", "Missing", 7, 9},    // a missing stream
        {"Nowhere", "Time Open", 7, 9},  // a missing storage
        {"", "Time Open", 7, 9},         // an empty path addresses nothing
        {"Options", "Flag", 7, 1},       // one byte is no integer
        {"History", "Time Open", 125, 125},
    };
    for (const Read &r : missing) {
        EXPECT_EQ(ReadStgInteger(root.get(), QString::fromLatin1(r.path), QString::fromLatin1(r.name), 7), r.integer)
            << r.path << "/" << r.name;
        EXPECT_EQ(ReadStgByte(root.get(), QString::fromLatin1(r.path), QString::fromLatin1(r.name), 9), r.byte)
            << r.path << "/" << r.name;
    }

    // Two levels, the first missing: read as missing, and never created by a write.
    WriteStgString(root.get(), u"Missing\\Deeper"_s, u"v"_s, u"x"_s);
    WriteStgInteger(root.get(), u"Missing\\Deeper"_s, u"i"_s, 1);
    EXPECT_EQ(ReadStgString(root.get(), u"Missing\\Deeper"_s, u"v"_s), QString());
    QStringList list;
    // An empty path does not stand for the root: it holds Internet, History and Options by now,
    // and still the list stays empty.
    ListStgStorages(root.get(), QString(), list);
    EXPECT_TRUE(list.isEmpty());
    auto check = OpenStorageFile(file(), WebSiteMode);
    // With false as the last argument a missing storage is not created and the result is null.
    EXPECT_FALSE(OpenValueStorage(check.get(), u"Missing"_s, false)) << "every write reached the file at once";
    ListStgStreams(check.get(), u"Internet"_s, list);
    EXPECT_EQ(list, (QStringList{u"Host"_s, u"Long"_s}));

    // Two levels below an existing section work.
    {
        // The value is written through the Tasks storage instead of the root, so the commit of the
        // root below is what carries it to the file.
        auto tasks = OpenValueStorage(root.get(), u"Tasks"_s, true);
        WriteStgString(tasks.get(), u"20261212"_s, u"Subject"_s, u"Upload"_s);
    }
    root->Commit();
    EXPECT_EQ(ReadStgString(root.get(), u"Tasks\\20261212"_s, u"Subject"_s), u"Upload"_s);

    DeleteStgElement(root.get(), u"Internet"_s);
    DeleteStgElement(root.get(), u"NotThere"_s);
    // No commit follows the deletion, yet a new root no longer finds the value. The next check
    // proves that the file is still readable, so the empty text is not the result of a failed
    // open.
    EXPECT_EQ(ReadStgString(open().get(), u"Internet"_s, u"Long"_s), QString());
    EXPECT_EQ(ReadStgString(open().get(), u"Tasks\\20261212"_s, u"Subject"_s), u"Upload"_s);
}

TEST_F(StructuredStorageTest, UpdatesCommitOnlyWhatChangedAndTextsKeepTheirCharacters)
{
    auto root = create();
    UpdateStgInteger(root.get(), u"History"_s, u"Count"_s, 0);
    EXPECT_EQ(ReadStgInteger(open().get(), u"History"_s, u"Count"_s, -1), 0) << "an empty stream is written";

    // An update that finds the same value leaves an uncommitted change of the same root alone.
    auto stream = root->CreateStream(u"Pending"_s, false);
    // Pending stays uncommitted as a marker: any commit of this root would carry it into the file.
    stream.reset();
    UpdateStgByte(root.get(), u"History"_s, u"Count"_s, 0);
    UpdateStgInteger(root.get(), u"History"_s, u"Count"_s, 0);
    UpdateStgString(root.get(), u"Internet"_s, u"Host"_s, QString());
    QStringList list;
    ListStgStreams(open().get(), u"History"_s, list);
    EXPECT_EQ(list, QStringList{u"Count"_s});
    auto other = open();
    TPTStgSearchRec rec;
    // The other values lie inside storages, so Pending is the only stream that could be found at
    // the top level.
    EXPECT_FALSE(other->FindFirst(stgKindStream, rec)) << "Pending reached the file with no commit";
    // Going from 0 to 3 is a real change; its commit covers the whole root and takes Pending
    // along.
    UpdateStgInteger(root.get(), u"History"_s, u"Count"_s, 3);
    EXPECT_TRUE(open()->FindFirst(stgKindStream, rec));

    const QString text = u"Łódź – 東京 ü"_s;
    WriteStgString(root.get(), u"Folders"_s, u"Root"_s, text);
    EXPECT_EQ(ReadStgString(open().get(), u"Folders"_s, u"Root"_s), text);
    // A text of an older program in an 8-bit code page.
    WriteStgBlob(root.get(), u"Folders"_s, u"Old"_s, 5, "M\xfcller");
    // The length 5 cuts off the final "r", hence the shorter word. The byte 0xFC never occurs in
    // UTF-8, so the text has to be read as 8-bit characters.
    EXPECT_EQ(ReadStgString(root.get(), u"Folders"_s, u"Old"_s), u"M\u00fclle"_s);
}

TEST_F(StructuredStorageTest, TwoRootsAreIsolatedAndKeepEachOthersValues)
{
    create();
    auto first = open();
    // Both roots are opened before either one writes, so neither has seen the other's value when
    // it commits.
    auto second = open();
    WriteStgInteger(second.get(), u"History"_s, u"Time Open"_s, 5);
    EXPECT_EQ(ReadStgInteger(first.get(), u"History"_s, u"Time Open"_s, -1), -1) << "until it opens again";
    WriteStgString(first.get(), u"Desktop"_s, u"0"_s, u"/site/index.html"_s);
    // A third root must find both values: the commit of first may not put its older view of
    // History over what second wrote.
    auto third = open();
    EXPECT_EQ(ReadStgInteger(third.get(), u"History"_s, u"Time Open"_s, -1), 5);
    EXPECT_EQ(ReadStgString(third.get(), u"Desktop"_s, u"0"_s), u"/site/index.html"_s);
}

TEST(FormatStrPosTest, Substitutions)
{
    QStringList fifty;
    for (int i = 1; i <= 50; ++i)
        fifty.append(u"s%1"_s.arg(i));
    struct Case { QString format; QStringList subs; QString expected; };
    // "%10" must be taken as number ten and not as "%1" followed by a zero. "%%" gives one percent
    // sign, a number without a substitution gives nothing, and an empty format gives a fixed word.
    const Case cases[] = {
        {u"%1 could not be found."_s, {u"\"A\""_s}, u"\"A\" could not be found."_s},
        {u"%10/%1/%50/%2"_s, fifty, u"s10/s1/s50/s2"_s},
        {u"100%% and %3"_s, {u"a"_s}, u"100% and "_s},
        {QString(), {}, u"Exception"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatStrPos(c.format, c.subs), c.expected) << c.format;
    try {
        // Fifty strings are accepted above, so the 51st is the first one too many.
        FormatStrPos(u"%1"_s, fifty + QStringList{u"one more"_s});
        ADD_FAILURE() << "51 substitution strings";
    } catch (const EPTStgException &e) {
        EXPECT_EQ(e.Message(), u"FormatStrPos: Too many substitution strings"_s);
    }
}

} // namespace
