// Shows the splash window or the About box on the display of the environment, writes its X window
// id (decimal) and its position on a line ("<id> <x> <y>"), and runs until it is ended.
#include "app/splash.h"
#include "core/options.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    KorvexOptions = new TKorvexOptions(nullptr);
    KorvexOptions->Version = QStringLiteral("6");
    KorvexOptions->Revision = QStringLiteral("0");
    const bool about = argc > 1 && qstrcmp(argv[1], "about") == 0;
    QWidget *form = nullptr;
    if (about) {
        form = new TfrmAbout;
    } else {
        CreateSplash();
        form = SplashWindow();
        if (argc > 2)
            ShowSplashStatus(QString::fromLocal8Bit(argv[2]));
    }
    form->show();
    QTimer::singleShot(300, [form] {
        std::printf("%llu %d %d\n", static_cast<unsigned long long>(form->winId()), form->x(), form->y());
        std::fflush(stdout);
    });
    return QApplication::exec();
}
