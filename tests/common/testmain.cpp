// The main of every test executable.

#include "platform/dialogs.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every test process starts with its own settings store and per-user folder; a test that needs
    // a fresh one of its own makes a kvtest::ScopedKorvexHome.
    QTemporaryDir home;
    qputenv("KORVEX_HOME", QFile::encodeName(home.path()));

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);

    // A message box that no test expected is a failure; it is answered as if closed.
    kv::setMessageBoxHook([](const MessageBoxRequest &request) {
        ADD_FAILURE() << "Unexpected message box: " << request.Text.toStdString();
        switch (request.Buttons) {
        case mbOK: return idOK;
        case mbYesNo: return idNo;
        default: return idCancel;
        }
    });
    return RUN_ALL_TESTS();
}
