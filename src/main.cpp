#include "app/initialise.h"
#include "app/mainwindow.h"
#include "platform/termination.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvex Professional 6"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));

    InitialiseApplication(QApplication::arguments().mid(1));
    int rc = 0;
    {
        TfrmMain mainWindow;
        // The end of the session closes the window as the user would, saving what it keeps.
        kv::installTerminationHandler([&mainWindow] {
            if (!mainWindow.close())
                return;
            QApplication::quit();
        });
        mainWindow.show();
        rc = QApplication::exec();
    }
    FinaliseApplication();
    return rc;
}
