#pragma once
// Internet site profiles: one small INI file per FTP site, "<site name>.kvs" in the folder
// "Internet" of the program folder, with one section "Internet Site":
//
//   Name, Server, Directory, Login, Password (scrambled, mode "ENC"), Port (21), KeepAlive (1),
//   TimeOut (seconds, 10)
//
// written in that order. Writing keeps every line of the file it does not own (other keys, other
// sections, comments) unless asked to replace the whole file, and is atomic: the old file stays as it
// was when the write fails.

#include <QList>
#include <QObject>
#include <QString>

// One site in memory, as the readers build it from a profile.
struct FTP_SITE_INFO {
    QString FileName;       // full path of the profile file
    bool Open = false;      // the site open in the Internet files browser
    QString Server;
    QString Login;
    QString Password;       // clear text
    QString Directory;
    int Port = 21;
    int TimeOut = 10000;    // milliseconds
};

// Every key of a profile, as the dialogs edit them.
struct TSiteProfile {
    QString Name;
    QString Server;
    QString Directory;
    QString Login;
    QString Password;       // clear text; scrambled in the file
    int Port = 21;
    bool KeepAlive = true;
    int TimeOut = 10;       // seconds
};

// The folder holding the profiles: ProgramFolder() + "Internet/".
QString InternetSitesFolder();

// The profile file of a site name: the folder above + name + ".kvs". Empty when the name can not be
// a file name of that folder (empty, ".", "..", or holding "/" or NUL), so that no name writes
// elsewhere.
QString SiteProfileFile(const QString &siteName);

// The longest time-out a profile can give, in seconds.
inline constexpr int MaxSiteTimeOut = 3600;

// Reads a profile; missing keys (or a missing file) give the defaults of the table above, and so do
// a port outside 1 to 65535 and a time-out outside 1 to MaxSiteTimeOut seconds.
TSiteProfile ReadSiteProfile(const QString &fileName);

// The in-memory record of one profile file.
FTP_SITE_INFO ReadSiteInfo(const QString &fileName);

// Writes the profile's eight keys into fileName. With replaceWhole (the wizard) the file holds only
// them afterwards; otherwise (the properties dialog) every other line of the file survives and the
// keys are updated where they stand. Creates the folder when missing. False with *error on failure.
// The profile holds a password: it is written readable and writable by the user alone (0600), and
// its folder is made one only the user can enter (0700).
bool WriteSiteProfile(const QString &fileName, const TSiteProfile &profile, bool replaceWhole,
                      QString *error = nullptr);

// Makes the Internet folder one only the user can enter and every profile in it the user's alone, the
// profiles written before they were kept so included (the start-up code calls it). False when one of
// them could not be made so.
bool MakeSiteProfilesPrivate();

// One record per "*.kvs" file of the Internet folder, by file name ignoring case. A folder that
// can not be read gives what was read.
QList<FTP_SITE_INFO> ReadSites();

// The displayed site name of a profile file: without its extension (text before the last "."), or,
// for the remote open and save dialog (firstDot), the text before the first ".".
QString SiteDisplayName(const QString &fileName, bool firstDot = false);

// Deletes a profile file; true when it is gone.
bool RemoveSiteProfile(const QString &fileName);

// Announces that a profile was written or removed, so that every window listing the sites follows.
class TSiteProfilesNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void Changed();
};
TSiteProfilesNotifier &SiteProfilesNotifier();
