/*
 * Holds the main window's decisions as free functions that take their input as text, a registry
 * object or a set of maker callbacks, so they run without a window. The registry functions open a
 * product key, read or write under it and close it again. The choice of window falls through from
 * the browser variant to the preview variant whenever the browser one yields no window.
 */
#include "app/mainservices.h"

#include "core/korvexreg.h"
#include "platform/dialogs.h"
#include "ui/preview/browsercontrol.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

QList<THelpLink> ParseHelpLinks(const QString &text)
{
    QString normal = text;
    // The pairs are replaced first; otherwise each "\r\n" would become two breaks and add a blank
    // entry between lines.
    normal.replace(u"\r\n"_s, u"\n"_s);
    normal.replace(u'\r', u'\n');
    QStringList lines = normal.split(u'\n');
    // A break at the end ends the last line; it does not start another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<THelpLink> links;
    for (const QString &line : std::as_const(lines)) {
        THelpLink link;
        if (line == u"-"_s) {
            link.Separator = true;
        } else {
            // Later tabs stay in the address: "a\tb\tc" gives caption "a" and hint "b\tc". With no
            // tab, the index is -1 and mid(0) takes the whole line.
            const qsizetype tab = line.indexOf(u'\t');
            link.Caption = tab < 0 ? QString() : line.left(tab);
            link.Hint = line.mid(tab + 1);
        }
        links.append(link);
    }
    return links;
}

bool WriteVersionInfo(TKorvexReg &reg, const QString &programFolder, const QString &version, const QString &revision)
{
    bool installerFirstRun = false;
    try {
        // The type is checked before ReadString, so a "Version" stored as another type is left
        // alone.
        if (OpenProductKey(reg, QString(), true) && reg.ValueExists(u"Version"_s)
            && reg.GetDataType(u"Version"_s) == rdString && reg.ReadString(u"Version"_s) == u"New"_s) {
            // Set before the delete, so the answer stays true even if DeleteValue throws.
            installerFirstRun = true;
            reg.DeleteValue(u"Version"_s);
        }
    } catch (const std::exception &e) {
        qWarning("Version values: %s", e.what());
    }
    // A separate try, so a failure with the first-run marker does not keep the path and version
    // from being written.
    try {
        if (OpenProductKey(reg, u"Main"_s, true)) {
            reg.WriteString(u"KorvexPath"_s, programFolder);
            reg.WriteString(u"Version"_s, revision.isEmpty() ? version : version + u'.' + revision);
        }
    } catch (const std::exception &e) {
        qWarning("Version values: %s", e.what());
    }
    CloseProductKey(reg);
    return installerFirstRun;
}

bool BrowserControlRegistered() { return kv::preview::SystemBrowserAvailable(); }

QString BrowserFallbackMessage(TBrowserMissing why)
{
    const QString first = u"Korvex can not use Qt WebEngine as Pexor at the moment and will use the Standard Pexor. "_s;
    if (why == TBrowserMissing::NoOpenGL)
        return first + u"Qt WebEngine needs OpenGL to show its pages, and this display offers none "
                       "(the X server has no GLX, or no OpenGL driver could be loaded). "_s;
    return first + u"Please make sure Qt WebEngine is installed correctly on your system. "_s;
}

// Plain and Preview are called without a check and must be set; an unset BrowserControlRegistered
// counts as not registered, and an unset BrowserControlInstalled as not installed.
TfrmMain *CreateMainWindow(bool lowMemDoc, bool useIE, const TMainWindowMakers &makers)
{
    if (lowMemDoc)
        return makers.Plain();
    if (useIE) {
        if (!makers.BrowserControlRegistered || !makers.BrowserControlRegistered()) {
            const bool installed = makers.BrowserControlInstalled && makers.BrowserControlInstalled();
            MessageDlg(BrowserFallbackMessage(installed ? TBrowserMissing::NoOpenGL : TBrowserMissing::NotInstalled),
                       mtError, mbOK);
        } else {
            try {
                // An unset Browser maker or a null window drops through to the preview variant
                // without a box.
                if (TfrmMain *window = makers.Browser ? makers.Browser() : nullptr)
                    return window;
            } catch (const EBrowserControlError &e) {
                qWarning("Browser control: %s", e.what());
                MessageDlg(BrowserFallbackMessage(), mtError, mbOK);
            } catch (const std::exception &e) {
                qWarning("Browser window: %s", e.what());
            }
        }
    }
    return makers.Preview();
}

bool PexorUseIE()
{
    // A missing registry object or a key that does not open counts as the browser not being
    // chosen.
    if (!KorvexReg || !OpenProductKey(u"Options\\Pexor"_s, false))
        return false;
    const bool value = ReadSettingBool(u"UseIEPexor"_s, false);
    CloseProductKey(*KorvexReg);
    return value;
}

void SetPexorUseIE(bool useIE)
{
    if (KorvexReg && OpenProductKey(u"Options\\Pexor"_s, true)) {
        KorvexReg->WriteBool(u"UseIEPexor"_s, useIE);
        CloseProductKey(*KorvexReg);
    }
}

QString CaretPositionText(int column, int line)
{
    return QString::number(qMax(1, column + 1)) + u" : "_s + QString::number(qMax(1, line + 1));
}

double JavaVersionNumber(const QString &versionText)
{
    const qsizetype dot = versionText.indexOf(u'.');
    // The leading number appears again after the dot: "4.0.1" becomes "4." plus "401", so 4.401.
    // Without a dot, left(0) is empty and "5" stays 5.
    const QString number = versionText.left(dot + 1) + QString(versionText).remove(u'.');
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0;
}

bool JavaVersionNeedsNotice(const QString &versionText)
{
    // Text that is not a number counts as 0 and so also calls for the notice.
    return JavaVersionNumber(versionText) < 5.002829;
}
