/*
 * Checks how FTP directory listings are read, from raw server bytes to usable names and dates.
 * Server bytes go through DecodeServerText, the resulting line through TFtpListParser, and the
 * texts it yields through helpers that judge names, quote them for display or turn dates into
 * QDateTime. Most cases sit in tables whose rows carry input and expected result, so a new server
 * quirk usually needs one more row. The parser keeps state between lines, which is why tests
 * create their own parser objects and why the two-line VMS case depends on call order.
 */
#include "common/testsupport.h"
#include "net/ftplist.h"
#include "platform/localname.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Entry {
    bool ok = false;
    int kind = ftpkNone;
    QString name, size, date, permissions, owner, group;
};

// Fills every text with "?" before the call, so a field the parser leaves alone can be told from
// one it clears. ParseListingLine takes group before owner, the reverse of the order in Entry; as
// both are strings, swapping them would still compile.
Entry Parse(TFtpListParser &parser, FTPServerType type, const QString &line)
{
    Entry e;
    e.name = e.size = e.date = e.permissions = e.owner = e.group = u"?"_s;
    e.ok = parser.ParseListingLine(type, line, e.kind, e.group, e.owner, e.permissions, e.date, e.size, e.name);
    return e;
}

// One listing line and the full outcome expected of it. In the text fields QString() means the
// parser emptied the field, which differs from "?"; a null and an empty QString compare equal, so
// either satisfies it.
struct Row {
    const char *what;
    FTPServerType type;
    QString line;
    bool ok;
    int kind;
    QString name, size, date, permissions, owner, group; // "?" = left as passed
};

TEST(FtpListParser, LinesOfEveryServerFamily)
{
    // The rows pin down several distinctions. An arrow ends the name on an "l" line ("docs ->
    // /var/docs" gives "docs") but belongs to it on a "-" line. Blanks inside a date collapse to
    // one, while those in a name stay: after "2020" one blank is the separator and the second
    // starts the name. Failing lines differ too: the VMS and VM/VPS ones still clear the
    // permissions, whereas "total 24" leaves every text as passed.
    const Row rows[] = {
        {"unix file, several blanks", ftpstUNIX, u"-rw-r--r--   1 owner    group        1234 Jan  1 12:00 index.html"_s,
         true, ftpkFile, u"index.html"_s, u"1234"_s, u"Jan 1 12:00"_s, u"-rw-r--r--"_s, u"owner"_s, u"group"_s},
        {"unix link", ftpstUNIX, u"lrwxrwxrwx 1 root root 9 Mar 3 2019 docs -> /var/docs"_s, true, ftpkLink,
         u"docs"_s, u"9"_s, u"Mar 3 2019"_s, u"lrwxrwxrwx"_s, u"root"_s, u"root"_s},
        {"unix name with blanks", ftpstUNIX, u"-rw-r--r-- 1 u g 5 Feb 10 2020 my  file name.txt"_s, true, ftpkFile,
         u"my  file name.txt"_s, u"5"_s, u"Feb 10 2020"_s, u"-rw-r--r--"_s, u"u"_s, u"g"_s},
        {"unix name kept exactly", ftpstUNIX, u"-rw-r--r-- 1 u g 5 Feb 10  2020  lead and trail  "_s, true, ftpkFile,
         u" lead and trail  "_s, u"5"_s, u"Feb 10 2020"_s, u"-rw-r--r--"_s, u"u"_s, u"g"_s},
        {"unix file with an arrow", ftpstUNIX, u"-rw-r--r-- 1 u g 5 Feb 10 2020 a->b -> c.txt"_s, true, ftpkFile,
         u"a->b -> c.txt"_s, u"5"_s, u"Feb 10 2020"_s, u"-rw-r--r--"_s, u"u"_s, u"g"_s},
        {"unix directory", ftpstDefault, u"drwxr-xr-x 2 ftp ftp 4096 Dec 31 23:59 images"_s, true, ftpkDirectory,
         u"images"_s, u"4096"_s, u"Dec 31 23:59"_s, u"drwxr-xr-x"_s, u"ftp"_s, u"ftp"_s},
        {"unix total line", ftpstUNIX, u"total 24"_s, false, ftpkNone, u"?"_s, u"?"_s, u"?"_s, u"?"_s, u"?"_s, u"?"_s},
        {"bracketed rights column", ftpstULTRIX, u"-rw-r--r-- [RWCEAFMS] admin 1024 Jun 5 2001 a b.txt"_s, true,
         ftpkFile, u"a b.txt"_s, u"1024"_s, u"Jun 5 2001"_s, u"-rw-r--r--"_s, u"[RWCEAFMS]"_s, u"admin"_s},
        {"nt directory", ftpstNT, u"01-02-99  10:00AM       <DIR>          images"_s, true, ftpkDirectory,
         u"images"_s, u"<DIR>"_s, u"01-02-99 10:00AM"_s, QString(), QString(), QString()},
        {"nt file with blanks", ftpstNT, u"12-24-2019  03:15PM            123456 Annual Report.doc"_s, true, ftpkFile,
         u"Annual Report.doc"_s, u"123456"_s, u"12-24-2019 03:15PM"_s, QString(), QString(), QString()},
        {"nt server giving unix lines", ftpstNT, u"-rwxrwxrwx 1 owner group 77 Jul 4 09:30 x.htm"_s, true, ftpkFile,
         u"x.htm"_s, u"77"_s, u"Jul 4 09:30"_s, u"-rwxrwxrwx"_s, u"owner"_s, u"group"_s},
        {"vms directory", ftpstVmsUcx, u"SUBDIR.DIR;1  1/3  12-JAN-1999 10:00 [GROUP,OWNER] (RWE,RWE,,)"_s, true,
         ftpkDirectory, u"SUBDIR"_s, u"1/3"_s, u"12-JAN-1999 10:00"_s, QString(), u"?"_s, u"?"_s},
        {"vms without a version", ftpstVmsMultinet, u"README.TXT 2 12-JAN-1999 10:00 x"_s, false, ftpkNone, u"?"_s,
         u"?"_s, u"?"_s, QString(), u"?"_s, u"?"_s},
        {"vm", ftpstVM, u"PROFILE EXEC A1 1234 V 80 1999-01-12 10:00:00 USER"_s, true, ftpkFile, u"PROFILE.EXEC"_s,
         u"1234"_s, u"1999-01-12 10:00:00"_s, QString(), u"?"_s, u"?"_s},
        {"vm/vps", ftpstVMVPS, u"A1 INDEX 120 F 80 3 10:00 01/12/99 rest"_s, true, ftpkFile, u".INDEX"_s,
         u"120"_s, u"01/12/99 10:00"_s, QString(), u"?"_s, u"?"_s},
        {"vm/vps totals", ftpstVMVPS, u"totals: 3 files"_s, false, ftpkNone, u"?"_s, u"?"_s, u"?"_s, QString(),
         u"?"_s, u"?"_s},
        {"mvs lists nothing", ftpstMVS, u"-rw-r--r-- 1 u g 5 Jan 1 12:00 x"_s, false, ftpkNone, u"?"_s, u"?"_s,
         u"?"_s, u"?"_s, u"?"_s, u"?"_s},
        {"auto-detect lists nothing", ftpstAutoDetect, u"-rw-r--r-- 1 u g 5 Jan 1 12:00 x"_s, false, ftpkNone,
         u"?"_s, u"?"_s, u"?"_s, u"?"_s, u"?"_s, u"?"_s},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh parser for each row keeps a half entry from one line out of the next row's
        // result.
        TFtpListParser parser;
        const Entry e = Parse(parser, r.type, r.line);
        EXPECT_EQ(e.ok, r.ok);
        EXPECT_EQ(e.kind, r.kind);
        EXPECT_EQ(e.name, r.name);
        EXPECT_EQ(e.size, r.size);
        EXPECT_EQ(e.date, r.date);
        EXPECT_EQ(e.permissions, r.permissions);
        EXPECT_EQ(e.owner, r.owner);
        EXPECT_EQ(e.group, r.group);
    }
}

TEST(FtpListParser, VmsEntryOverTwoLinesAndParsersKeepTheirOwnHalf)
{
    TFtpListParser a, b;
    // False here means that no entry is complete yet, not that the line is lost: parser a holds
    // the name until the rest arrives.
    EXPECT_FALSE(Parse(a, ftpstVmsUcx, u"LONGFILENAME.TXT;1"_s).ok);
    // Another connection's listing in between does not see the pending half.
    const Entry other = Parse(b, ftpstVmsUcx, u"B.TXT;2  4  13-FEB-2001 11:00 [G,O]"_s);
    EXPECT_EQ(other.name, u"B.TXT"_s);
    // The second line has no name of its own; it supplies size and date to the name held from the
    // first call. The version ";1" is dropped from the joined entry.
    const Entry e = Parse(a, ftpstVmsUcx, u"   9/10  12-JAN-1999 10:00 [G,O] (RWED,RWED,,)"_s);
    // Stops the test on failure, as the fields below would then say nothing useful.
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.kind, ftpkFile);
    EXPECT_EQ(e.name, u"LONGFILENAME.TXT"_s);
    EXPECT_EQ(e.size, u"9/10"_s);
    EXPECT_EQ(e.date, u"12-JAN-1999 10:00"_s);
}

TEST(FtpListParser, WordFunctions)
{
    // Words count from 0 and a run of blanks separates like a single one, so word 1 is "b" despite
    // the two blanks before it.
    EXPECT_EQ(ListingWord(u"a  b   c"_s, 1), u"b"_s);
    EXPECT_EQ(ListingWord(u"a b c"_s, 2), QString()) << "the last word has no blank after it";
    EXPECT_EQ(ListingWord(u"a b"_s, 5), QString());
    EXPECT_EQ(ListingWord(u" a b"_s, 0), QString()) << "a leading blank makes word 0 empty";
    // Unlike ListingWord, this skips leading blanks: "x" and "y" are the two words passed over,
    // and the rest is cut at the arrow.
    EXPECT_EQ(ListingRestAfter(u"  x y  z w -> target"_s, 2), u"z w"_s);
    // Asking to pass more words than the line has yields the last word rather than an empty text.
    EXPECT_EQ(ListingRestAfter(u"a b"_s, 5), u"b"_s);
}

TEST(FtpListParser, NamesThatMayNotBecomePathsOrCommands)
{
    for (const QString &bad : {QString(), u"."_s, u".."_s, u"a/b"_s, u"../x"_s, u"a\\b"_s, u"a\rDELE x"_s,
                               u"a\nb"_s, QString(u"a"_s + QChar(0) + u"b"_s), u"tab\there"_s})
        EXPECT_FALSE(IsSafeListingName(bad)) << bad;
    // Leading dots alone do not condemn a name: "...hidden" is neither "." nor "..", and letters
    // outside ASCII are accepted.
    for (const QString &good : {u"index.html"_s, u"my file.txt"_s, u"...hidden"_s, u"ü.htm"_s})
        EXPECT_TRUE(IsSafeListingName(good)) << good;
}

// A server's line reads as UTF-8 where it is UTF-8 (as it always did, a byte order mark at its start
// left out); a byte that is not keeps its value, so that a name read from the line goes back to the
// server, or to a local file, under the bytes the server has. A name whose bytes hold "/" or NUL is
// refused whatever else it holds.
TEST(FtpListParser, AServersLineKeepsTheBytesOfANameThatIsNotUtf8)
{
    // A byte that is not valid UTF-8 becomes the code unit 0xDC00 plus its value, so 0xFF reads as
    // 0xDCFF. Some literals are split in two because a hex escape swallows every hex digit after
    // it: "\xBF" followed directly by "caf" would be read as one oversized escape.
    const struct {
        const char *what;
        QByteArray bytes;
        QString text;
        // False where a byte order mark was dropped in decoding, since encoding the text cannot
        // bring it back.
        bool roundTrip;
    } rows[] = {
        {"ascii", "226 Transfer complete.", u"226 Transfer complete."_s, true},
        {"utf-8", "caf\xC3\xA9.htm", u"café.htm"_s, true},
        {"utf-8 after a byte order mark", "\xEF\xBB\xBF" "caf\xC3\xA9", u"café"_s, false},
        {"a byte that is not utf-8", "caf\xFF.htm", u"caf"_s + QChar(0xDCFF) + u".htm"_s, true},
        {"latin-1 is not read as latin-1", "caf\xE9.htm", u"caf"_s + QChar(0xDCE9) + u".htm"_s, true},
        {"utf-8 beside a byte that is not", "\xC3\xBC\xFF", u"ü"_s + QChar(0xDCFF), true},
        {"an overlong slash is no slash", "a\xC0\xAF" "b", u"a"_s + QChar(0xDCC0) + QChar(0xDCAF) + u"b"_s, true},
        {"a byte order mark before a byte that is not", "\xEF\xBB\xBF\xFF", QString(QChar(0xDCFF)), false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const QString text = DecodeServerText(r.bytes);
        EXPECT_EQ(text, r.text);
        if (r.roundTrip) {
            EXPECT_EQ(kv::EncodeLocalName(text), r.bytes);
        }
    }

    // The name of a listing line of such bytes is the server's name, and may be asked for.
    TFtpListParser parser;
    // The name holds both a blank and stray bytes, so this covers splitting the line as well as
    // carrying the bytes through it.
    const Entry e = Parse(parser, ftpstUNIX, DecodeServerText("-rw-r--r-- 1 u g 5 Feb 10 2020 caf\xFF \xE9t\xE9.htm"));
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(kv::EncodeLocalName(e.name), QByteArray("caf\xFF \xE9t\xE9.htm"));
    EXPECT_TRUE(IsSafeListingName(e.name));
    // For display, a stray byte is spelled out as a backslash, "x" and two hex digits.
    EXPECT_EQ(QuotedListingName(e.name), u"\"caf\\xFF \\xE9t\\xE9.htm\""_s);
    // Stray bytes must not hide a forbidden character beside them. The explicit length 4 keeps the
    // NUL inside the array, where the plain constructor would stop at it.
    for (const QByteArray &bad : {QByteArray("\xFF/x"), QByteArray("..\xFF/..", 7), QByteArray("a\xFF\0b", 4),
                                  QByteArray("\xFF\r\n")})
        EXPECT_FALSE(IsSafeListingName(DecodeServerText(bad))) << bad.toHex().constData();
    EXPECT_EQ(QuotedListingName(DecodeServerText(QByteArray("a\xFF\tb"))), u"\"a\\xFF\uFFFDb\""_s);
}

TEST(FtpListParser, ListingDates)
{
    // A fixed "now" makes the guessed year repeatable for dates that carry a time instead of a
    // year. Jan 11 09:00 lies 21 hours ahead and stays in 2026; Dec 24 would lie months ahead, so
    // it falls in 2025.
    const QDateTime now(QDate(2026, 1, 10), QTime(12, 0));
    // Two-digit years split between 69 and 70: "69" gives 2069 and "70" gives 1970. On the 12-hour
    // clock 12:00AM is 0:00 and 12:15PM stays 12:15. Impossible or unreadable dates are expected
    // as an invalid QDateTime, and two invalid ones compare equal.
    const struct {
        QString text;
        QDateTime expected;
    } rows[] = {
        {u"Jan 1 12:00"_s, QDateTime(QDate(2026, 1, 1), QTime(12, 0))},
        {u"Jan 11 09:00"_s, QDateTime(QDate(2026, 1, 11), QTime(9, 0))}, // within a day: this year
        {u"Dec 24 08:30"_s, QDateTime(QDate(2025, 12, 24), QTime(8, 30))}, // never in the future
        {u"Mar 3 2019"_s, QDateTime(QDate(2019, 3, 3), QTime(0, 0))},
        {u"01-02-99 10:00AM"_s, QDateTime(QDate(1999, 1, 2), QTime(10, 0))},
        {u"01-02-01 12:15PM"_s, QDateTime(QDate(2001, 1, 2), QTime(12, 15))},
        {u"06-30-69 12:00AM"_s, QDateTime(QDate(2069, 6, 30), QTime(0, 0))},
        {u"06-30-70 01:00PM"_s, QDateTime(QDate(1970, 6, 30), QTime(13, 0))},
        {u"12-24-2019 03:15PM"_s, QDateTime(QDate(2019, 12, 24), QTime(15, 15))},
        {u"12-JAN-1999 10:00"_s, QDateTime(QDate(1999, 1, 12), QTime(10, 0))},
        {u"Feb 30 2019"_s, QDateTime()},
        {u"garbage"_s, QDateTime()},
        {QString(), QDateTime()},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ListingDateToDateTime(r.text, now), r.expected) << r.text;
}

} // namespace
