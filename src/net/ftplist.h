#pragma once
// Turning the lines of an FTP LIST reply into directory entries, by server family.

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// The server family, detected from the reply to SYST. Both spellings name the same values.
enum FTPServerType : int {
    ftpstDefault = 0,
    ftpstAutoDetect = 1,
    ftpstUNIX = 2,
    ftpstNT = 3,
    ftpstULTRIX = 4,
    ftpstU5000 = 5,
    ftpstSINTFTPD = 6,
    ftpstVmsMultinet = 7,
    ftpstVmsUcx = 8,
    ftpstMVS = 9,
    ftpstMacFtpd = 10,
    ftpstClix = 11,
    ftpstQVT = 12,
    ftpstNCSA = 13,
    ftpstChameleon = 14,
    ftpstVM = 15,
    ftpstVMVPS = 16,
};
using tFTPServerType = FTPServerType;
inline constexpr FTPServerType stDefault = ftpstDefault, stAutoDetect = ftpstAutoDetect, stUNIX = ftpstUNIX,
                               stNT = ftpstNT, stULTRIX = ftpstULTRIX, stU5000 = ftpstU5000,
                               stSINTD = ftpstSINTFTPD, stVmsMultinet = ftpstVmsMultinet,
                               stVmsUcx = ftpstVmsUcx, stMVS = ftpstMVS, stMacd = ftpstMacFtpd,
                               stClix = ftpstClix, stQVT = ftpstQVT, stNCSA = ftpstNCSA,
                               stChameleon = ftpstChameleon, stVM = ftpstVM, stVMVPS = ftpstVMVPS;

// Kinds of a listing entry.
inline constexpr int ftpkNone = 0, ftpkFile = 1, ftpkLink = 2, ftpkDirectory = 3;

// One parser per connection: VMS listings may carry an entry over two lines, and the first half is
// kept here until the second arrives.
class TFtpListParser {
public:
    // True when line is an entry. Fields a rule does not set are left as they were passed.
    bool ParseListingLine(FTPServerType serverType, const QString &line, int &kind, QString &group,
                          QString &owner, QString &permissions, QString &date, QString &size,
                          QString &name);
    void Reset() { m_pending.clear(); }

private:
    QString m_pending;
};

// The word functions every family's rule is built from (exposed for the tests).
QString ListingWord(const QString &line, int n);
QString ListingRestAfter(const QString &line, int n);
// The name of an entry whose first n fields come before it, exactly as listed; a link's " -> target"
// is cut off.
QString ListingNameAfter(const QString &line, int n, bool isLink);

// A line from the server (a reply, a listing line) as text. A line that is UTF-8 reads as UTF-8; in
// one that is not, every byte that is no part of a valid UTF-8 sequence is kept as U+DC80 + (byte -
// 0x80) (kv::DecodeLocalName), so that a name read from it goes back to the server in a command
// (kv::EncodeLocalName) and to a local file under the bytes the server has.
QString DecodeServerText(QByteArrayView bytes);

// True when a name read from a listing may stand for one entry of the listed folder: not empty, not
// "." or "..", without "/" or "\\" and without control characters. A kept byte that is not UTF-8 is
// neither of them ("/" and NUL are always read as themselves). Names that fail are never put into a
// local path or a command.
bool IsSafeListingName(const QString &name);
// A listed name as it is shown to the user: in double quotes, each control character as U+FFFD and
// each kept byte that is not UTF-8 as "\xFF".
QString QuotedListingName(const QString &name);

// The time a listing date stands for, read as local time. Forms: "Jan 1 12:00" (no year: this year,
// or last year when that would lie more than a day after now), "Jan 1 2019", "01-02-99 10:00AM"
// (two-digit years read as 1970 to 2069), "01-02-2019 10:00AM", "12-JAN-2019 10:00[:00]". An
// invalid QDateTime for anything else.
QDateTime ListingDateToDateTime(const QString &date, const QDateTime &now = QDateTime::currentDateTime());
