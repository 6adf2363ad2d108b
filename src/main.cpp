#include "app/initialise.h"
#include "app/mainwindow.h"
#include "app/oneinstance.h"
#include "platform/termination.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvex Professional 6"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));

    TOneInstance guard;
    guard.CheckSingleInstance();
    const QStringList arguments = QApplication::arguments().mid(1);
    const bool goOn = InitialiseApplication(arguments, &guard);
    int rc = 0;
    if (goOn) {
        TfrmMain mainWindow;
        mainWindow.SetStartup(arguments, guard.SecondCopy());
        QObject::connect(&guard, &TOneInstance::InstanceMessage, &mainWindow, &TfrmMain::InstanceMessage);
        // The end of the session closes the window as the user would, saving what it keeps.
        kv::installTerminationHandler([&mainWindow] {
            if (!mainWindow.close())
                return;
            QApplication::quit();
        });
        mainWindow.show();
        // What went wrong while starting (a damaged or read-only settings file) is told over the window.
        QTimer::singleShot(0, &mainWindow, &ShowStartupNotices);
        rc = QApplication::exec();
    }
    FinaliseApplication();
    return rc;
}
