// A stand-in for another program that takes drops: a small window (at the top left of the screen, or
// at the x y given on the command line) that accepts whatever is dragged onto it over real XDND (X11) and prints what it was given, one
// line each: "formats:" and the types offered, "text:" and the text/plain text (line breaks written
// as "\n"), "uris:" and the text/uri-list entries as local files, separated by " | ". It takes the
// drop as a copy when the source offers one, and exits. It prints "ready" once its window is shown.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class TDropSink : public QLabel {
public:
    TDropSink()
    {
        setWindowTitle(QStringLiteral("Korvex drop sink"));
        setText(QStringLiteral("drop here"));
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0x99, 0xcc, 0xff));
        setPalette(p);
        setAcceptDrops(true);
        setGeometry(0, 0, 200, 150);
    }

protected:
    // A copy whenever the source offers one, as a file manager does between programs.
    static void take(QDropEvent *event)
    {
        if (event->possibleActions() & Qt::CopyAction) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->acceptProposedAction();
        }
    }
    void dragEnterEvent(QDragEnterEvent *event) override { take(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { take(event); }
    void dropEvent(QDropEvent *event) override
    {
        const QMimeData *data = event->mimeData();
        say(QStringLiteral("formats: ") + data->formats().join(u' '));
        if (data->hasText())
            say(QStringLiteral("text: ") + QString(data->text()).replace(u'\n', QStringLiteral("\\n")));
        if (data->hasUrls()) {
            QStringList files;
            for (const QUrl &url : data->urls())
                files << url.toLocalFile();
            say(QStringLiteral("uris: ") + files.join(QStringLiteral(" | ")));
        }
        take(event);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }
    void showEvent(QShowEvent *event) override
    {
        QLabel::showEvent(event);
        QTimer::singleShot(200, this, [] { say(QStringLiteral("ready")); });
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TDropSink sink;
    if (argc >= 3)
        sink.move(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
    sink.show();
    // A drop that never comes ends the sink rather than leaving it behind.
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
