#pragma once
// The main window: the menus of the command table, the status bar and the document area, and its
// life cycle: creation, the second start-up stage run shortly after the first showing (crash check,
// the command-line file, the documents of the last session), and the close routine that records the
// open documents and the window's place for the next start. Toolbars, docks and panels arrive with
// their subsystems.

#include "core/appservices.h"
#include "core/partners.h"
#include "ui/common/commandtable.h"
#include "ui/common/wheelaccumulator.h"

#include <QMainWindow>
#include <QStringList>

class QLabel;
class QTabBar;
class QTimer;
class TGenericTextEditor;
class TMDI;

class TfrmMain : public QMainWindow, public IApplicationHost, public IPartnerHost {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Start-up facts the window needs: the command-line arguments and whether another copy runs.
    void SetStartup(const QStringList &arguments, bool secondCopy);

    TMDI *MDI() const { return m_mdi; }
    bool Created() const { return m_created; }
    bool Started() const { return m_started; }
    bool Closing() const { return m_closing; }
    bool SafeStart() const { return m_safeStart; }

    // Another copy of the program started: come to the front (a minimised window becomes normal)
    // and open the documents it was given.
    void InstanceMessage(const QStringList &arguments);
    // Opens a file as a document; false when it could not be opened.
    bool OpenDocumentFile(const QString &fileName);
    void UpdateCommandStates();

    void RestoreWindowPosition();
    void SaveWindowPosition();

    // The status panel and the caret position (the application services show them here).
    void SetStatusPanelText(const QString &text) override;
    void ShowCaretPosition(int column, int line) override;

    // The active document as the partner programs and the choose-file link see it.
    int DocumentCount() const override;
    QString ActiveText() const override;
    int SelStart() const override;
    int SelLength() const override;
    void Select(int start, int length) override;
    QString ActiveFileName() const override;
    void OpenDownloadPage(const QString &suffix) override;

public Q_SLOTS:
    void timConfigTimer();
    void mnuFileCloseClick();
    void mnuFileCloseAllClick();
    void mnuFileSaveClick();
    void mnuFileExitClick();
    void mnuHelpContentsClick();
    void mnuHelpSearchClick();
    void mnuHelpOverviewClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // A wheel event that no child took scrolls the focused scrollable window by whole notches.
    void wheelEvent(QWheelEvent *event) override;

private:
    void CrashCheck();
    void OpenCommandLine();
    void ReopenLastSession();

    QTabBar *m_tabs = nullptr;
    QLabel *m_caretPanel = nullptr;
    TGenericTextEditor *m_editor = nullptr;
    TMDI *m_mdi = nullptr;
    QTimer *m_timConfig = nullptr;
    TWheelAccumulator m_wheel;
    QStringList m_arguments;
    bool m_secondCopy = false;
    bool m_created = false;
    bool m_started = false;
    bool m_closing = false;
    bool m_safeStart = false;
    bool m_shown = false;
};
