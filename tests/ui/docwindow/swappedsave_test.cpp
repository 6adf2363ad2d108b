// The question before saving over a page that became a link since it was read, answered from the
// keyboard: Return means No, and nothing is written.

#include "common/testsupport.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "ui/common/messagebox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// An unreadable file gives the text "<missing>" instead of an empty array, so a lost file can't
// pass for an empty one in a comparison.
QByteArray bytesOf(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(SwappedPageSave, ReturnAtTheQuestionWritesNothing)
{
    // The real box, answered by a key.
    MessageBoxHook previous = kv::setMessageBoxHook(nullptr);
    // The guard declared next puts the window and the hook back even when an ASSERT returns early,
    // so later tests in the process don't inherit them.
    kv::ui::InstallMessageBoxWindow();
    const auto restore = qScopeGuard([&] {
        kv::setMessageBoxWindow(nullptr);
        kv::setMessageBoxHook(std::move(previous));
    });

    QTemporaryDir dir;
    const QString page = dir.filePath(u"page.htm"_s), secret = dir.filePath(u"secret.txt"_s);
    ASSERT_TRUE(kvtest::writeFile(page, "<p>page</p>"));
    ASSERT_TRUE(kvtest::writeFile(secret, "SECRET"));
    TKVDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(page));
    doc.InsertAt(0, u"NEW "_s);
    // The name has to be free first, because symlink() fails on a name that exists. The document
    // still holds the text it read from the plain file.
    ASSERT_TRUE(QFile::remove(page));
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(page).constData()), 0);

    // Return is pressed once the question is up.
    QString asked;
    QTimer poll;
    // Without a question for 30 seconds the timer stops itself, asked stays empty and the text
    // check below fails.
    QDeadlineTimer deadline(30000);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box && !deadline.hasExpired())
            return;
        poll.stop();
        if (box) {
            asked = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    // The timer must run before SaveToFile, which doesn't return while the question is open. The
    // ticks then arrive in the box's own event loop.
    poll.start(10);
    EXPECT_FALSE(doc.SaveToFile(page));
    poll.stop();

    EXPECT_TRUE(asked.startsWith(u"The file %1 has been changed since it was read: it is now a link to %2."_s.arg(page, secret)))
        << asked.toStdString();
    EXPECT_EQ(QFileInfo(page).symLinkTarget(), secret) << "the link was replaced";
    EXPECT_EQ(bytesOf(secret), "SECRET");
    // The refused save leaves the edit in memory, so the user can still save it under another
    // name.
    EXPECT_TRUE(doc.GetText().startsWith(u"NEW "_s));
}

} // namespace
