#include "app/application.h"
#include "app/automationglue.h"
#include "app/initialise.h"
#include "app/mainservices.h"
#include "app/mainwindow.h"
#include "app/oneinstance.h"
#include "core/options.h"
#include "platform/termination.h"

#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>
#include <QTimer>

#include <memory>

int main(int argc, char *argv[])
{
    // The automation switches: registration ends here, without a window (and without a display); a
    // program that the bus starts for a client is never refused as a second copy.
    QStringList switches;
    for (int i = 1; i < argc; ++i)
        switches << QString::fromLocal8Bit(argv[i]);
    const auto mode = kv::automation::ParseStartMode(switches);
    if (mode == kv::automation::StartMode::RegServer || mode == kv::automation::StartMode::UnregServer)
        return RunRegistrationSwitch(mode, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    const bool activated = mode == kv::automation::StartMode::Automation;

    if (!activated)
        PrepareSessionBus();
    TKorvexApplication app(argc, argv);
    SessionBusPrepared();
    QApplication::setApplicationName(QStringLiteral("Korvex Professional 6"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));

    TOneInstance guard;
    guard.CheckSingleInstance();
    const QStringList arguments = kv::automation::WithoutStartSwitches(QApplication::arguments().mid(1));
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
        guard.SetMessageTarget(window);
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
        kv::installTerminationHandler([window] { window->RequestEnd(); });
        TAutomationGlue automation(window);
        automation.Start(activated);
        window->SetAddOnHost(&automation);
        window->show();
        // What went wrong while starting (a damaged or read-only settings file) is told over the window.
        QTimer::singleShot(0, window, &ShowStartupNotices);
        rc = QApplication::exec();
        window->SetAddOnHost(nullptr);
    }
    FinaliseApplication();
    return rc;
}
