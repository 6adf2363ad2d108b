#pragma once
// Moving the records of the Preferences dialog between the stores and the transfer object: one loader
// (when the dialog opens) and one writer (on OK) per page. Each reads or writes the properties of the
// options object and of the preview settings in the order of its page's table.

#include <functional>

class TKVPreferences;
class TKorvexOptions;
class TPexor;

namespace kv::preferences {

// The options object the loaders and writers use: the run's, else one of their own over the same
// settings store.
TKorvexOptions &Options();

// The preview settings the PEXOR loader and writer use: the running preview panel's (so that its
// refresh timer follows at once) when the provider gives one, else settings of their own.
using TPexorProvider = std::function<TPexor *()>;
void SetPexorProvider(TPexorProvider provider);

void LoadGeneralOptions(TKVPreferences &prefs);
void SaveGeneralOptions(TKVPreferences &prefs);
void LoadFileFilters(TKVPreferences &prefs);
void SaveFileFilters(TKVPreferences &prefs);
void LoadEnvironmentOptions(TKVPreferences &prefs);
void SaveEnvironmentOptions(TKVPreferences &prefs);
void LoadEditorOptions(TKVPreferences &prefs);
void SaveEditorOptions(TKVPreferences &prefs);
void LoadHTMLOptions(TKVPreferences &prefs);
void SaveHTMLOptions(TKVPreferences &prefs);
void LoadFileTypes(TKVPreferences &prefs);
void SaveFileTypes(TKVPreferences &prefs);
void LoadCodeCompletionOptions(TKVPreferences &prefs);
void SaveCodeCompletionOptions(TKVPreferences &prefs);
void LoadPexorOptions(TKVPreferences &prefs);
void SavePexorOptions(TKVPreferences &prefs);
// Reads the configured folders, not the last ones used: the current-folder option is read directly
// and never toggled.
void LoadDirectories(TKVPreferences &prefs);
void SaveDirectories(TKVPreferences &prefs);
void LoadBrowsers(TKVPreferences &prefs);
// Rewrites "Options\Browsers" and keeps the browser used last ("Options\Browsers\Last"); when none
// was stored, none is written.
void SaveBrowsers(TKVPreferences &prefs);
// The lexicon base names of the installed spelling languages.
void LoadDictionaries(TKVPreferences &prefs);
// The lexicon list of the languages named in the record (each language once).
void SaveDictionaries(TKVPreferences &prefs);
void LoadPublishingOptions(TKVPreferences &prefs);
void SavePublishingOptions(TKVPreferences &prefs);
void LoadReplacements(TKVPreferences &prefs);
void SaveReplacements(TKVPreferences &prefs);
void LoadServers(TKVPreferences &prefs);
void SaveServers(TKVPreferences &prefs);

} // namespace kv::preferences
