#include "app/application.h"
#include "app/automationglue.h"
#include "app/commandline.h"
#include "app/initialise.h"
#include "app/mainservices.h"
#include "app/mainwindow.h"
#include "app/oneinstance.h"
#include "core/options.h"
#include "core/previewfiles.h"
#include "platform/termination.h"
#include "ui/preview/enginemessages.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    // --help, --version and a wrong option answer on the terminal and end, before anything is made:
    // no window, no display, no settings.
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    const kv::app::CommandLine line = kv::app::ParseCommandLine(given);
    const QString program = QString::fromLocal8Bit(argv[0]);
    const QByteArray name = QFileInfo(program).fileName().toLocal8Bit();
    switch (line.action) {
    case kv::app::CommandLine::Action::Help:
        std::fputs(kv::app::UsageText(program).toLocal8Bit().constData(), stdout);
        return 0;
    case kv::app::CommandLine::Action::Version:
        std::fputs(kv::app::VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case kv::app::CommandLine::Action::Error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.constData(),
                     line.error.toLocal8Bit().constData(), name.constData());
        return 2;
    case kv::app::CommandLine::Action::Run:
        break;
    }

    // The automation switches: registration ends here, without a window (and without a display); a
    // program that the bus starts for a client is never refused as a second copy.
    const auto mode = kv::automation::ParseStartMode(line.startSwitches);
    if (mode == kv::automation::StartMode::RegServer || mode == kv::automation::StartMode::UnregServer)
        return RunRegistrationSwitch(mode, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    const bool activated = mode == kv::automation::StartMode::Automation;

    if (!activated)
        PrepareSessionBus();
    kv::preview::QuietenWebEngineStartMessages();
    TKorvexApplication app(argc, argv);
    SessionBusPrepared();
    QApplication::setApplicationName(QStringLiteral("Korvex Professional 6"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));

    TOneInstance guard;
    guard.CheckSingleInstance();
    // The files as full paths, named from the folder this copy was started in.
    const QStringList arguments = line.Arguments();
    const bool goOn = InitialiseApplication(arguments, activated ? nullptr : &guard);
    int rc = 0;
    if (goOn) {
        const bool lowMemDoc = !KorvexOptions || KorvexOptions->LowMemDoc();
        std::unique_ptr<TfrmMain> mainWindow(CreateMainWindow(lowMemDoc, PexorUseIE(), DefaultMainWindowMakers()));
        if (mainWindow->CreationFailed()) {
            // The user has been told; the program can not run.
            mainWindow.reset();
            FinaliseApplication();
            return 1;
        }
        TfrmMain *window = mainWindow.get();
        window->SetStartup(arguments, guard.SecondCopy());
        QObject::connect(&guard, &TOneInstance::InstanceMessage, window, &TfrmMain::InstanceMessage);
        // The end of the session closes the window as the user would, saving what it keeps; a Cancel in
        // a save question asks the session manager to keep the session.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, window, [window](QSessionManager &manager) {
            if (!window->EndSession() && manager.allowsInteraction())
                manager.cancel();
        });
        // The program reopens its own documents at the next start; the session need not restart it.
        QObject::connect(&app, &QGuiApplication::saveStateRequest, window, [](QSessionManager &manager) {
            manager.setRestartHint(QSessionManager::RestartNever);
        });
        // A signal closes the window as the user would; one that comes once the window has gone
        // finds nothing more to do (the run ends below, taking the preview pages with it).
        kv::installTerminationHandler([target = QPointer<TfrmMain>(window)] {
            if (target)
                target->EndOnSignal();
        });
        TAutomationGlue automation(window);
        automation.Start(activated);
        window->SetAddOnHost(&automation);
        window->show();
        // What later copies handed over while this copy started (the splash lets events through)
        // has waited for the window: it takes it now, and what comes later as it comes.
        guard.SetMessageTarget(window);
        // What went wrong while starting (a damaged or read-only settings file) is told over the window.
        QTimer::singleShot(0, window, &ShowStartupNotices);
        rc = QApplication::exec();
        window->SetAddOnHost(nullptr);
    }
    // Whatever ended the run, no preview page it wrote stays beside a document.
    kv::preview::RemoveAllPreviewFiles();
    FinaliseApplication();
    return rc;
}
