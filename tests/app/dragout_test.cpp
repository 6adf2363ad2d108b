// Dragging out of the program to another one over real XDND: selected text from the editor arrives
// as text/plain, files from the file list arrive as text/uri-list (with their names as text). The
// other program is tests/common/dropsink.cpp; the mouse is moved by xdotool, so these tests run only on
// an X server (ctest runs them under Xvfb) and are skipped on the offscreen platform.

#include "common/testsupport.h"
#include "components/textbuffer.h"
#include "components/undomanager.h"
#include "editor/generictexteditor.h"
#include "ui/shell/shelllist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class DragOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
        KVTEST_REQUIRE_PROGRAM("xdotool", "xdotool");
        sink.setProgram(QStringLiteral(KV_DROPSINK));
        sink.start();
        ASSERT_TRUE(sink.waitForStarted()) << sink.errorString().toStdString();
        ASSERT_TRUE(waitFor([&] { return output().contains(u"ready"_s); })) << "the drop sink did not come up";
        // Our window to the right of the sink, which sits at the top left of the screen.
        window.setGeometry(300, 0, 600, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        if (sink.state() != QProcess::NotRunning) {
            sink.kill();
            sink.waitForFinished(5000);
        }
    }
    // Runs the event loop until the condition holds (or a generous limit passes).
    static bool waitFor(const std::function<bool()> &condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 30000)
            QTest::qWait(20);
        return condition();
    }
    QString output()
    {
        m_output += QString::fromUtf8(sink.readAllStandardOutput());
        return m_output;
    }
    // Presses at the point of our window, moves in steps onto the sink and lets go. xdotool runs
    // beside the event loop, which serves the drag while the mouse moves.
    void dragToSink(QPoint from)
    {
        QStringList args{u"mousemove"_s, QString::number(from.x()), QString::number(from.y()), u"mousedown"_s, u"1"_s};
        for (int step = 1; step <= 12; ++step) {
            const QPoint p = from + (QPoint(100, 75) - from) * step / 12;
            args << u"sleep"_s << u"0.05"_s << u"mousemove"_s << QString::number(p.x()) << QString::number(p.y());
        }
        args << u"sleep"_s << u"0.3"_s << u"mouseup"_s << u"1"_s;
        QProcess mouse;
        mouse.start(u"xdotool"_s, args);
        ASSERT_TRUE(mouse.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return sink.state() == QProcess::NotRunning; }))
            << "nothing was dropped on the sink: " << output().toStdString();
        ASSERT_TRUE(waitFor([&] { return mouse.state() == QProcess::NotRunning; }));
    }
    QString line(const QString &key)
    {
        for (const QString &l : output().split(u'\n')) {
            if (l.startsWith(key + u": "_s))
                return l.mid(key.size() + 2);
        }
        return u"<none>"_s;
    }

    QProcess sink;
    // The editor's text outlives the window that shows it.
    TGenericUndoManager undo;
    TTextBuffer buffer;
    QWidget window;
    QString m_output;
};

TEST_F(DragOut, SelectedTextOfTheEditorArrivesAsPlainText)
{
    buffer.SetTextSilently(u"dragged words\nsecond line\n"_s);
    buffer.SetUndoManager(&undo);
    auto *editor = new TGenericTextEditor;
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(editor);
    editor->SetDocument(&buffer);
    QApplication::processEvents();
    editor->SetRange(0, 25); // both lines, without the last line break
    const QPoint inside(editor->TextAreaLeft() + 10, QFontMetrics(editor->font()).height() / 2 + 2);
    dragToSink(editor->mapToGlobal(inside));
    EXPECT_TRUE(line(u"formats"_s).split(u' ').contains(u"text/plain"_s)) << output().toStdString();
    EXPECT_EQ(line(u"text"_s), u"dragged words\\nsecond line"_s);
    // The other program took a copy: the text stays where it was.
    EXPECT_EQ(buffer.Text(), u"dragged words\nsecond line\n"_s);
}

TEST_F(DragOut, FilesOfTheFileListArriveAsAURIList)
{
    QTemporaryDir folder;
    ASSERT_TRUE(kvtest::writeFile(folder.path() + u"/page.htm"_s, "<p>x</p>"));
    auto *list = new TPTShellList;
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(list);
    list->SetFolder(folder.path());
    QApplication::processEvents();
    QAbstractItemView *view = list->CurrentView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->model()->rowCount() > 0; }));
    list->SelectRow(0);
    const QRect item = view->visualRect(view->model()->index(0, 0));
    ASSERT_TRUE(item.isValid());
    dragToSink(view->viewport()->mapToGlobal(item.center()));
    const QString file = folder.path() + u"/page.htm"_s;
    EXPECT_TRUE(line(u"formats"_s).split(u' ').contains(u"text/uri-list"_s)) << output().toStdString();
    EXPECT_EQ(line(u"uris"_s), file);
    EXPECT_EQ(line(u"text"_s), file);
}

} // namespace
