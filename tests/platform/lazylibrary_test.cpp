/*
 * Checks that a kv::LazyLibrary either hands out all the functions it was asked for or none, and
 * that a failure is reported in its error text and by a single warning. Each check puts a
 * WarningLog in place before it builds the library, so warnings from the constructor are caught
 * too. The log then supplies the count and text to compare.
 */
#include "platform/lazylibrary.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Collects the warnings the library loader writes while it lives.
class WarningLog {
public:
    // Qt's message handler is a plain function pointer without a context argument, so the lines
    // must be static. Clearing them gives each log an empty start, but a second log alive at the
    // same time would wipe the first one's lines.
    WarningLog() : m_previous(qInstallMessageHandler(&WarningLog::handler)) { s_lines.clear(); }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtWarningMsg)
            s_lines << text;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

TEST(LazyLibrary, MissingLibraryOrSymbolIsUnavailableAndLoggedOnce)
{
    struct Case {
        const char *name;
        const char *soname;
        std::initializer_list<const char *> symbols;
        const char *reason; // in the error and the warning
    };
    // libm has cos, so in the second case only the other name can fail.
    const Case cases[] = {
        {"missing library", "libkorvex-no-such-library.so.7", {"anything"}, "libkorvex-no-such-library.so.7"},
        {"missing symbol", "libm.so.6", {"cos", "korvex_no_such_function"}, "korvex_no_such_function"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WarningLog log;
        kv::LazyLibrary library(c.soname, c.symbols, "the feature goes without it");
        EXPECT_FALSE(library.available());
        // Asked again so that a repeated warning would raise the count below to 2.
        EXPECT_FALSE(library.available());
        // A library that is half there hands out nothing, not even the symbols it has.
        EXPECT_EQ(library.symbol(0), nullptr);
        EXPECT_TRUE(library.errorString().contains(QString::fromLatin1(c.reason))) << library.errorString().toStdString();
        ASSERT_EQ(log.lines().size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(log.lines().first().contains(QString::fromLatin1(c.soname)));
        EXPECT_TRUE(log.lines().first().contains(u"the feature goes without it"_s));
    }
}

TEST(LazyLibrary, PresentLibraryHandsOutItsFunctionsInOrder)
{
    WarningLog log;
    kv::LazyLibrary library("libm.so.6", {"floor", "ceil"}, "unused");
    ASSERT_TRUE(library.available()) << library.errorString().toStdString();
    EXPECT_TRUE(library.errorString().isEmpty());
    auto *floorFn = reinterpret_cast<double (*)(double)>(library.symbol(0));
    auto *ceilFn = reinterpret_cast<double (*)(double)>(library.symbol(1));
    ASSERT_NE(floorFn, nullptr);
    ASSERT_NE(ceilFn, nullptr);
    // 2.5 tells the two apart: swapped pointers would give 3 and 2.
    EXPECT_EQ(floorFn(2.5), 2.0);
    EXPECT_EQ(ceilFn(2.5), 3.0);
    EXPECT_EQ(library.symbol(2), nullptr);
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
