#pragma once
// Carrying the settings of an older version of the program over into this version's product key on
// the first run of this version, and adapting the stored toolbars to this version's buttons.

#include <QString>

class TKorvexReg;

// Set by the migration; read by the main window's start-up.
struct TStartupFlags {
    bool FirstInstall = false;
    bool InstallerFirstRun = false;
};

// Run once per start-up. When the product key has "SyntaxFiles" nothing happens; else the settings
// of "Korvex5", or else of the version-less key, are copied in; else (first installation) the flags
// are set and "SyntaxFiles" is made with the empty value "syntax.bin". Failures are swallowed.
void MigrateSyntaxFileSettings(TKorvexReg &reg, TStartupFlags &flags);

// Copies every key below the old root (an absolute path such as "\Software\Tolvane\Korvex5") with its
// values to the path in which every occurrence of `replaced` (without regard to case) becomes
// "\Korvex6"; the old keys stay. Then upgrades the toolbars and adds the new default toolbars.
void CopyOlderVersionSettings(TKorvexReg &reg, const QString &oldRoot, const QString &replaced);

// Adapts each stored toolbar under "Config\Toolbars" to this version's buttons.
void UpgradeToolbarButtons(TKorvexReg &reg);

// Appends the table, frame, form and view toolbars; raises a non-zero "TabToolbarCount" by 3 and
// sets "TabToolbarPosition" to 388.
void AddNewDefaultToolbars(TKorvexReg &reg);
