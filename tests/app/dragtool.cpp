// A stand-in for a file manager: a small window that starts a real drag (XDND under X11) of the
// files named on its command line, as text/uri-list, when the mouse is pressed and moved in it.
// With "--text <text>" it drags the text as text/plain instead. It prints the drop action the
// target took ("copy", "move", "link" or "none") and exits.

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

class TDragWindow : public QLabel {
public:
    TDragWindow(QList<QUrl> urls, QString text) : m_urls(std::move(urls)), m_text(std::move(text))
    {
        setObjectName(QStringLiteral("dragtool"));
        setWindowTitle(QStringLiteral("Korvex drag source"));
        setText(QStringLiteral("drag me"));
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xff, 0xcc, 0x00));
        setPalette(p);
        resize(160, 120);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_press = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_started || !(event->buttons() & Qt::LeftButton))
            return;
        if ((event->position().toPoint() - m_press).manhattanLength() < QApplication::startDragDistance())
            return;
        m_started = true;
        auto *mime = new QMimeData;
        if (m_urls.isEmpty())
            mime->setText(m_text);
        else
            mime->setUrls(m_urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        const char *name = action == Qt::CopyAction   ? "copy"
                           : action == Qt::MoveAction ? "move"
                           : action == Qt::LinkAction ? "link"
                                                      : "none";
        std::printf("%s\n", name);
        std::fflush(stdout);
        // The target may still ask for the data after the drop: keep serving it for a while.
        QTimer::singleShot(3000, qApp, &QApplication::quit);
    }

private:
    QList<QUrl> m_urls;
    QString m_text;
    QPoint m_press;
    bool m_started = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    QString text;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--text") && i + 1 < args.size())
            text = args[++i];
        else
            urls << QUrl::fromLocalFile(args[i]);
    }
    TDragWindow window(urls, text);
    window.move(0, 0);
    window.show();
    return app.exec();
}
