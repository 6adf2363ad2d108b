#pragma once
// The application object of the program. An exception that a handler lets escape is dropped at the
// event loop (noted in the log, no message), so that one failing handler never ends the program.

#include <QApplication>

class TKorvexApplication : public QApplication {
    Q_OBJECT
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
