#pragma once
// Helpers shared by the test suites.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

// Readable values in test failure messages.
inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
    *os << ']';
}
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }

namespace kvtest {

// Points KORVEX_HOME at a fresh temporary folder for the life of the object, with a fresh settings
// store, and puts the previous folder back afterwards.
class ScopedKorvexHome {
public:
    ScopedKorvexHome();
    ~ScopedKorvexHome();
    ScopedKorvexHome(const ScopedKorvexHome &) = delete;
    ScopedKorvexHome &operator=(const ScopedKorvexHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString storeFile() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// True when the program is on PATH. When it is missing: with KORVEX_REQUIRE_SERVERS=1 the test
// fails, otherwise it is skipped; in both cases the message names the package that brings it.
// Use through KVTEST_REQUIRE_PROGRAM.
bool programAvailable(const QString &program);
bool serversRequired();

// Runs a program to its end and returns its standard output; *exitCode gets its exit code
// (-1 when it could not be started or timed out).
QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode = nullptr,
                      int timeoutMs = 60000, const QByteArray &input = QByteArray());

} // namespace kvtest

#define KVTEST_REQUIRE_PROGRAM(program, package)                                                  \
    do {                                                                                          \
        if (!kvtest::programAvailable(program)) {                                                 \
            if (kvtest::serversRequired())                                                        \
                FAIL() << program << " is missing: install the Debian package " << package;       \
            GTEST_SKIP() << program << " is missing: install the Debian package " << package;     \
        }                                                                                         \
    } while (false)
