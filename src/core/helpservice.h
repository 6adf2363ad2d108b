#pragma once
// The help service: turns a help string naming one page of the program's help into the page on
// screen. The pages are our own HTML files in the program folder's "help" folder (contents
// "toc.htm", the start page "index.htm", one file per topic). The program's help window registers
// itself as the viewer at start-up; without a viewer (tools, a build without windows) the topic
// opens in the user's web browser inside a two-frame page, contents on the left.
//
// A help string is a run of fields, each a four-character tag and a value up to the next "*":
// "SREG>" (a settings path, not read), "SNC>" and "SNI>" (show the contents or the index; they change
// nothing, as a topic always comes with them) and "URL>" (the topic's file name, or empty for the
// contents). Dialogs may name their help by a help-context number instead; "contexts.txt" in the
// help folder maps numbers to topics.

#include "platform/exception.h"

#include <QString>

#include <functional>

class EDLLLoadError : public Exception {
public:
    using Exception::Exception;
};

// "SREG>Software\Tolvane\Korvex6\HTMLHelp*"
QString HelpRegistryPrefix();
// HelpRegistryPrefix() + "SNC>0*URL>" + topic + "*": the help string of a dialog's topic.
QString HelpStringForTopic(const QString &topic);

// The help window, as the service sees it.
class IHelpViewer {
public:
    virtual ~IHelpViewer() = default;
    virtual void ShowContents() = 0;
    virtual void ShowTopic(const QString &topic) = 0;
};
// The viewer registers itself (nullptr: none, help goes to the browser).
void SetHelpViewer(IHelpViewer *viewer);
IHelpViewer *HelpViewer();

// True when a help viewer is registered.
bool IsHtmlHelpInstalled();
// The viewer is part of the program: there is nothing to load or free. Kept for the main window's
// start-up and shut-down, which call them.
void LoadHtmlHelp();
void UnloadHtmlHelp();

// The value of the first field with the tag (found without case, ASCII) up to the next "*" or the
// end; empty when the tag is absent.
QString GetHelpField(const QString &tag, const QString &helpString);

// Shows the help the string names: with a viewer, its topic (the contents for an empty "URL>");
// without one, the topic in the two-frame page in the browser (the start page "index.htm" for an
// empty "URL>").
void ShowHelpTopic(const QString &helpString);
// Shows the topic of a help-context number (the contents for a number without a topic).
void ShowHelpContext(int helpContext);
// The topic of a help-context number from "contexts.txt"; empty when it has none.
QString HelpTopicForContext(int helpContext);

// The folder of the help pages, ending in "/": the per-user copy when it has "toc.htm", else the
// installed one.
QString HelpFolder();

// Writes the two-frame page (contents "toc.htm" and the topic, both of helpFolder) to a file of its
// own in the private temporary folder and opens it in the browser. Returns the page's file name
// (empty when it could not be written).
QString ShowFramesetHelp(const QString &topic, const QString &helpFolder);

// Opens a local file in the user's web browser (the desktop's default handler unless a test or the
// main window installs another opener). False when nothing could open it.
bool ShowInExternalBrowser(const QString &fileName);
using ExternalBrowserOpener = std::function<bool(const QString &fileName)>;
void SetExternalBrowserOpener(ExternalBrowserOpener opener);
