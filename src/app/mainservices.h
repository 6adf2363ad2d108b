#pragma once
// Rules of the main window that need no window: the Help > Links file, the version values, the
// choice of the main-window variant, the preview address on a web server, the caret display and
// the Java library version check.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class TKorvexReg;
class TfrmMain;

// One line of "links.txt": a separator ("-"), else a caption and the address it opens (the item's
// hint), split at the first tab. A line without a tab has an empty caption and the whole line as its
// address.
struct THelpLink {
    QString Caption;
    QString Hint;
    bool Separator = false;
};
QList<THelpLink> ParseHelpLinks(const QString &text);

// Under the product key: a "Version" of "New" (the installer's first run) is deleted and answers
// true; otherwise false. Then writes "KorvexPath" and "Version" (version "." revision, or the version
// alone when the revision is empty) under "Main". Each half swallows its failure.
bool WriteVersionInfo(TKorvexReg &reg, const QString &programFolder, const QString &version, const QString &revision);

// The main window to make: the plain window, the one with the preview panel, or the one whose preview
// panel hosts the system web-browser control.
enum class TMainWindowKind { Plain, Preview, Browser };

// Raised by the making of the browser variant when the browser control itself failed; the fallback
// then tells the user why.
class EBrowserControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the variants are made; tests inject the availability and the failures.
struct TMainWindowMakers {
    // True when the browser control can be made here (it is installed and the display draws with
    // OpenGL); BrowserControlInstalled tells the two apart when it can not.
    std::function<bool()> BrowserControlRegistered;
    std::function<bool()> BrowserControlInstalled;
    std::function<TfrmMain *()> Plain;
    std::function<TfrmMain *()> Preview;
    std::function<TfrmMain *()> Browser;
};
// The makers of this build. The system browser control is QtWebEngine's, registered when the build
// has it.
TMainWindowMakers DefaultMainWindowMakers();
bool BrowserControlRegistered();

// Why the browser control can not be used: it is not installed, or it is, and this display draws
// without OpenGL, which the control's view needs.
enum class TBrowserMissing { NotInstalled, NoOpenGL };
// The box shown when the browser control can not be used, saying why.
QString BrowserFallbackMessage(TBrowserMissing why = TBrowserMissing::NotInstalled);

// Chooses and makes the main window: `lowMemDoc` gives the plain window; else `useIE` asks for the
// browser variant when the control is registered (else the box, once, saying why, and the preview
// variant); a
// browser variant that throws falls back to the preview variant (with the box for a browser-control
// failure, silently for any other).
TfrmMain *CreateMainWindow(bool lowMemDoc, bool useIE, const TMainWindowMakers &makers);

// The preview panel's browser choice ("Options\Pexor", "UseIEPexor", default false).
bool PexorUseIE();
void SetPexorUseIE(bool useIE);

// The caret display: (column + 1) " : " (line + 1), each at least 1.
QString CaretPositionText(int column, int line);

// The number a Java library version text ("5.0.2829.0") is compared by: the text up to and with its
// first ".", then the whole text without dots ("5.5028290"). 0 when it is not a number.
double JavaVersionNumber(const QString &versionText);
// Whether the Java notice is due for the version: below 5.002829.
bool JavaVersionNeedsNotice(const QString &versionText);
