#pragma once
// The preferences' area: Edit > Preferences opens the Preferences dialog, and the external preview's
// "select a browser now" opens it on its Browsers page. After OK the running program takes the new
// settings: the open documents' display, the resource panels' tab position, the preview's refresh.

#include <QString>

#include <functional>

class TMDI;
class TfrmDoc;
class TfrmPreferences;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::preferences {

// What the area needs of the main window.
struct TPreferencesParts {
    TMDI *MDI = nullptr;
    TfrmDoc *DocWindow = nullptr;
    // Runs after the dialog closed (ok: closed with OK): the main window takes its own settings again
    // (the document area's background, the browser menus).
    std::function<void(bool ok)> Closed;
};

struct TPreferencesArea {};

TPreferencesArea SetupArea(const kv::ui::TAreaSetup &setup, const TPreferencesParts &parts);

// Opens the dialog (on the named page; empty: General) and applies what OK wrote; true after OK.
bool ShowPreferences(const kv::ui::TAreaSetup &setup, const TPreferencesParts &parts, const QString &page = QString());

// Tests answer the dialog through this hook instead of showing it: it gets the dialog, open on its
// page, and returns the result (QDialog::Accepted or Rejected).
using TPreferencesHook = std::function<int(TfrmPreferences *)>;
TPreferencesHook SetPreferencesHook(TPreferencesHook hook);

} // namespace kv::preferences
