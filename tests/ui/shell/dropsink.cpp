// A separate small program that takes one drop: it shows a window at the given place, prints
// "ready" once it can be seen, and on a drop prints what arrived, one line per format
// ("<mime type>\t<data with line breaks as \n>"), then ends.
//
//   shell_dropsink x y

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Sink : public QWidget {
public:
    Sink()
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("drop sink"));
        resize(200, 200);
    }

protected:
    void showEvent(QShowEvent *) override
    {
        QTimer::singleShot(0, this, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    }
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        for (const char *format : {"text/uri-list", "text/plain"}) {
            QByteArray data = event->mimeData()->data(QLatin1String(format));
            data.replace("\r", "\\r").replace("\n", "\\n");
            std::printf("%s\t%s\n", format, data.constData());
        }
        std::fflush(stdout);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Sink sink;
    if (argc >= 3)
        sink.move(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
    sink.show();
    return app.exec();
}
