#pragma once
// The WebSite file ("*.kws"): the names of its sections and values, the in-memory form of its server
// connection and replacement rules, and the two date encodings it uses. Values are read and written
// through the named-value helpers of structuredfile.h.

#include <QDateTime>
#include <QString>
#include <QStringList>

// Whether a file is one of a WebSite's documents: its name matches the mask "*." + an entry of the
// WebSite's Extensions list, each entry trimmed, letters compared without case; an empty entry
// matches nothing. " htm " takes "index.htm" but not "index.html". The model, the checker, the
// site-wide replace and the upload all ask this one rule.
bool IsWebSiteDocumentName(const QString &file, const QStringList &extensions);

// The open dialog's filter and default extension.
QString WebSiteFileFilter();       // "Korvex WebSites (*.kws)|*.kws;All Files (*.*)"
QString WebSiteDefaultExtension(); // "*.kws"

// The mode every WebSite file is opened in: transacted, share-deny-none, read/write.
inline constexpr quint32 WebSiteOpenMode = 0x10042;

// Value defaults a reader gets when the value is missing.
inline constexpr qint32 DefaultServerPort = 21;
inline constexpr qint32 DefaultServerTimeOut = 10;

// The server connection of a WebSite. Only Server, Directory, User, Password (decoded), Port and
// TimeOut are filled from a WebSite; the other fields stay empty or zero.
struct tWWWServerType {
    QString Name;
    QString Server;
    QString Directory;
    QString User;
    QString Password;
    QString Text1;
    qint32 Port = 0;
    qint32 TimeOut = 0;
    qint32 Flags = 0;
    QString Text2, Text3, Text4, Text5, Text6, Text7;
};

// One publishing replacement rule (section Replace).
struct TReplaceDetails {
    QString From;
    QString ReplaceText;
    QString FileName;
    bool UseFile = false;
};

// "dddd d mmmm yyyy, h:nnam/pm", English names: "Saturday 5 March 2022, 3:07pm".
QString FormatWebSiteDate(const QDateTime &when);

// A date-time value as days since 30 December 1899 with the time of day as the fraction, written as
// decimal text with a "." separator, and read back (a "," separator, as older programs wrote in some
// languages, reads too); a text that does not convert reads as now.
QString DateTimeToNumberText(const QDateTime &when);
QDateTime NumberTextToDateTime(const QString &text);
