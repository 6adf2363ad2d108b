#pragma once
// The harness of the benchmarks that time a walk of a WebSite's folder tree beside the command-line
// tool a user would take instead: the trees they walk, the peers run as programs, and rounds in
// which every contender runs once on the same files, in turn (the first of a round moves on each
// round), so that a machine busy with other work slows all of them alike. A row's figure is each
// contender's median; the table names the aim beside the ratio.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kvwalk {

// --- the trees ------------------------------------------------------------------------------------------

// How a tree's pages lie: in folders of perFolder pages side by side below the top ("flat"), in a
// chain of folders each inside the one before ("deep"; a chain of n folders with one page each is
// deep with perFolder 1). Every folder holds one picture that its pages show.
struct TreeShape {
    int pages = 1000;
    int perFolder = 200;
    bool deep = false;
    int Folders() const { return (pages + perFolder - 1) / perFolder; }
    // The files a copy of the whole tree makes: the pages and one picture per folder.
    int Files() const { return pages + Folders(); }
};

// The folder names: short in a long chain, so that a thousand of them still make a path the system
// takes.
inline std::string folderName(const TreeShape &shape, int index)
{
    if (shape.perFolder == 1)
        return "d";
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", index);
    return name;
}

inline void writeWhole(const std::string &path, const QByteArray &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// A page of about 2 KB: text with the word MARK in two places, its folder's picture, links to three
// pages beside it and one to a page that is not there; onwards: a link to the next folder's first
// page, so that a checker that follows links from the first page reaches every page.
inline QByteArray pageText(int index, int perFolder, const std::string &onwards = {})
{
    QByteArray page = "<html><head><title>Page " + QByteArray::number(index) + "</title></head>\n<body>\n";
    page += "<h1>Page " + QByteArray::number(index) + " MARK</h1>\n<img src=\"img.gif\" alt=\"\">\n";
    for (int k = 0; k < 24; ++k) {
        page += "<p>Some text of the page, line " + QByteArray::number(k) + ", as a WebSite has it.";
        if (k == 12)
            page += " MARK again.";
        page += "</p>\n";
    }
    for (int k = 1; k <= 3; ++k)
        page += "<a href=\"p" + QByteArray::number((index + k) % perFolder) + ".htm\">next</a>\n";
    if (!onwards.empty())
        page += "<a href=\"" + QByteArray::fromStdString(onwards) + "\">next folder</a>\n";
    page += "<a href=\"gone" + QByteArray::number(index) + ".htm\">missing</a>\n</body></html>\n";
    return page;
}

// Makes the tree below root (which must exist); its pages are p<k>.htm in each folder.
inline void makeTree(const QString &root, const TreeShape &shape)
{
    const QByteArray picture = "GIF89a" + QByteArray(2000, 'g');
    std::string folder = QFile::encodeName(root).toStdString();
    for (int f = 0, done = 0; done < shape.pages; ++f) {
        const std::string here = (shape.deep ? folder : QFile::encodeName(root).toStdString()) + '/' +
                                 folderName(shape, f);
        if (::mkdir(here.c_str(), 0755) != 0) {
            std::perror(here.c_str());
            std::exit(1);
        }
        writeWhole(here + "/img.gif", picture);
        const std::string onwards = f + 1 < shape.Folders()
                                        ? (shape.deep ? "" : "../") + folderName(shape, f + 1) + "/p0.htm"
                                        : std::string();
        for (int p = 0; p < shape.perFolder && done < shape.pages; ++p, ++done)
            writeWhole(here + "/p" + std::to_string(p) + ".htm",
                       pageText(p, shape.perFolder, p == 0 ? onwards : std::string()));
        folder = here;
    }
}

inline int filesBelow(const QString &folder)
{
    int n = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++n;
    return n;
}

inline bool onTmpfs(const QString &folder)
{
    struct statfs info {};
    return ::statfs(QFile::encodeName(folder).constData(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

// --- the peers ------------------------------------------------------------------------------------------

struct ProgramRun {
    bool ok = false;
    int exitCode = -1;
};

// Runs a program (looked up on PATH) with its output into outputFile (empty: thrown away) and waits;
// quiet: its error output thrown away too.
inline ProgramRun runProgram(const std::vector<std::string> &argv, const std::string &outputFile = {},
                             bool quiet = false)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ProgramRun result;
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.ok = result.exitCode == 0;
    return result;
}

inline bool haveProgram(const char *name)
{
    return runProgram({"sh", "-c", "command -v \"$1\"", "sh", name}).ok;
}

inline void removeTree(const QString &folder)
{
    runProgram({"rm", "-rf", "--", QFile::encodeName(folder).toStdString()});
}

// --- our own peak memory --------------------------------------------------------------------------------

// The process's peak resident size is set back to its present size (Linux 4.0 and later).
inline void resetPeakMemory()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

inline long peakMemoryKiB()
{
    long kib = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return kib;
}

// --- rounds and the table -------------------------------------------------------------------------------

enum class Role { Us, Peer, Shown };

// One way of doing a row's work. prepare, check and cleanup are not timed; run is. run and check
// answer an empty text when all went well, else what went wrong. Our own peak memory is measured
// around run (a peer's can not be: a program started from this process inherits its peak).
struct Contender {
    std::string name;
    Role role = Role::Peer;
    std::function<void(int round)> prepare;
    std::function<std::string(int round)> run;
    std::function<std::string(int round)> check;
    std::function<void(int round)> cleanup;
};

struct Row {
    std::string work;
    std::string aim;      // as printed: "3x rsync"
    double aimRatio = 0;  // us / peer at most this; 0: none
    std::vector<Contender> contenders;
};

struct Figures {
    std::vector<double> seconds;
    long peakKiB = 0;
    std::string failure;
    double Median() const
    {
        if (seconds.empty())
            return 0;
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
};

struct Options {
    int rounds = 3;
    double rowBudgetSeconds = 300; // no new round of a row once it has taken this long
    bool large = false;            // the 100,000-page rows and the long chain
    bool peerLarge = false;        // with large: the slow peer (linkchecker) on 100,000 pages too
    std::vector<std::string> only; // rows whose work names one of these; empty: all
    QString diskFolder;            // where the disk rows' files go (not tmpfs)
    QString memoryFolder = QStringLiteral("/dev/shm");

    bool Wanted(const std::string &work) const
    {
        if (only.empty())
            return true;
        return std::any_of(only.begin(), only.end(), [&](const std::string &o) { return work.find(o) != std::string::npos; });
    }
};

inline std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, s < 10 ? "%.3f s" : "%.1f s", s);
    return text;
}

inline std::string ratio(double r)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", r);
    return text;
}

inline std::string mebibytes(long kib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", double(kib) / 1024);
    return text;
}

// The rows measured so far, by work, and the lines of the tables printed.
struct Results {
    std::map<std::string, std::map<std::string, double>> medians; // work -> contender -> seconds
    std::vector<std::string> lines;
    std::vector<std::string> derived;

    std::optional<double> Median(const std::string &work, const std::string &contender) const
    {
        const auto row = medians.find(work);
        if (row == medians.end())
            return {};
        const auto it = row->second.find(contender);
        if (it == row->second.end() || it->second <= 0)
            return {};
        return it->second;
    }
};

inline void printLine(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

inline const char *kTableHead = "| work | us | peer | us / peer | aim | met | also shown | our peak memory | rounds |\n"
                                "|---|---|---|---|---|---|---|---|---|";

// Runs a row's rounds and prints its line of the table.
inline void runRow(const Options &options, Results &results, Row row)
{
    if (!options.Wanted(row.work))
        return;
    std::vector<Figures> figures(row.contenders.size());
    const auto started = std::chrono::steady_clock::now();
    int rounds = 0;
    for (int round = 0; round < options.rounds; ++round) {
        for (size_t k = 0; k < row.contenders.size(); ++k) {
            const size_t i = (k + size_t(round)) % row.contenders.size();
            Contender &c = row.contenders[i];
            if (!figures[i].failure.empty())
                continue;
            if (c.prepare)
                c.prepare(round);
            if (c.role == Role::Us)
                resetPeakMemory();
            const auto t0 = std::chrono::steady_clock::now();
            std::string failure = c.run(round);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const long peak = c.role == Role::Us ? peakMemoryKiB() : 0;
            if (failure.empty() && c.check)
                failure = c.check(round);
            if (c.cleanup)
                c.cleanup(round);
            if (!failure.empty()) {
                figures[i].failure = failure;
                std::fprintf(stderr, "%s, %s: %s\n", row.work.c_str(), c.name.c_str(), failure.c_str());
                continue;
            }
            figures[i].seconds.push_back(s);
            figures[i].peakKiB = std::max(figures[i].peakKiB, peak);
        }
        rounds = round + 1;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > options.rowBudgetSeconds)
            break;
    }
    const Contender *us = nullptr, *peer = nullptr;
    const Figures *usFigures = nullptr, *peerFigures = nullptr;
    std::string also;
    for (size_t i = 0; i < row.contenders.size(); ++i) {
        const Contender &c = row.contenders[i];
        const Figures &f = figures[i];
        if (f.failure.empty())
            results.medians[row.work][c.name] = f.Median();
        if (c.role == Role::Us) {
            us = &c;
            usFigures = &f;
        } else if (c.role == Role::Peer && !peer) {
            peer = &c;
            peerFigures = &f;
        } else {
            also += (also.empty() ? "" : ", ") + c.name + " " + (f.failure.empty() ? seconds(f.Median()) : "failed");
        }
    }
    const auto shown = [](const Contender *c, const Figures *f) -> std::string {
        if (!c)
            return "-";
        if (!f->failure.empty())
            return c->name + " failed: " + f->failure;
        return (c->role == Role::Us ? "" : c->name + " ") + seconds(f->Median());
    };
    std::string r = "-", met = "-";
    if (us && peer && usFigures->failure.empty() && peerFigures->failure.empty() && peerFigures->Median() > 0) {
        const double value = usFigures->Median() / peerFigures->Median();
        r = ratio(value);
        if (row.aimRatio > 0)
            met = value <= row.aimRatio ? "yes" : "no";
    }
    const std::string memory = usFigures ? mebibytes(usFigures->peakKiB) : "-";
    const std::string line = "| " + row.work + " | " + shown(us, usFigures) + " | " + shown(peer, peerFigures) + " | " +
                             r + " | " + (row.aim.empty() ? "-" : row.aim) + " | " + met + " | " +
                             (also.empty() ? "-" : also) + " | " + memory + " | " + std::to_string(rounds) + " |";
    results.lines.push_back(line);
    printLine(line);
}

// A line comparing two rows' medians for us and for a peer: how much longer the second takes than
// the first (deep against flat, 100,000 pages against 10,000). aimRatio > 0: ours at most that;
// aimRatio 0: ours no steeper than the peer's.
inline void compareRows(Results &results, const std::string &what, const std::string &first,
                        const std::string &second, const std::string &peer, double aimRatio)
{
    const auto a = results.Median(first, "us"), b = results.Median(second, "us");
    if (!a || !b)
        return;
    const double ours = *b / *a;
    std::string line = "| " + what + " | " + ratio(ours) + " | ";
    double theirs = 0;
    const auto pa = results.Median(first, peer), pb = results.Median(second, peer);
    if (!peer.empty() && pa && pb) {
        theirs = *pb / *pa;
        line += peer + " " + ratio(theirs);
    } else {
        line += "-";
    }
    std::string aim, met = "-";
    if (aimRatio > 0) {
        aim = ratio(aimRatio) + " at most";
        met = ours <= aimRatio ? "yes" : "no";
    } else {
        aim = "no steeper than " + peer;
        if (theirs > 0)
            met = ours <= theirs ? "yes" : "no";
    }
    line += " | " + aim + " | " + met + " |";
    results.derived.push_back(line);
}

// The growth from first to second with each contender's time of the same work on one page (its
// start-up: a program started, its lists made) taken from both first: a walk whose time per page
// stays the same grows as the pages do, whatever it costs to start.
inline void compareGrowthBeyondStart(Results &results, const std::string &what, const std::string &start,
                                     const std::string &first, const std::string &second, const std::string &peer)
{
    const auto grown = [&](const std::string &who) -> std::optional<double> {
        const auto s = results.Median(start, who), a = results.Median(first, who), b = results.Median(second, who);
        if (!s || !a || !b || *a <= *s)
            return std::nullopt;
        return (*b - *s) / (*a - *s);
    };
    const auto ours = grown("us"), theirs = grown(peer);
    if (!ours)
        return;
    std::string line = "| " + what + " | " + ratio(*ours) + " | " + (theirs ? peer + " " + ratio(*theirs) : "-") +
                       " | no steeper than " + peer + " | " + (theirs ? (*ours <= *theirs ? "yes" : "no") : "-") + " |";
    results.derived.push_back(line);
}

inline const char *kCompareHead = "| comparison (second row's time / first row's) | us | peer | aim | met |\n"
                                  "|---|---|---|---|---|";

// The site of the link-check benchmarks (bench_linkcheck, bench_sitewalks): 1,000 pages and a start
// page in one folder, each linking ten others (one missing), three pictures (one missing) and a
// script, every page reachable from the start.
inline QString makeLinkcheckerSite(const QString &base)
{
    constexpr int kPages = 1000;
    const QString docs = base + QStringLiteral("/linkcheck-1001");
    QDir().mkpath(docs + QStringLiteral("/img"));
    writeWhole(QFile::encodeName(docs + QStringLiteral("/img/logo.gif")).toStdString(), "GIF89a");
    for (int i = 0; i < kPages; ++i) {
        QByteArray html = "<html><head><title>Page</title><script src=\"app.js\"></script></head><body>\n";
        for (int k = 1; k <= 9; ++k)
            html += "<p>Text <a href=\"p" + QByteArray::number((i + k * 37) % kPages) + ".html\">link</a></p>\n";
        html += "<a href=\"gone" + QByteArray::number(i) + ".html\">missing</a>\n";
        html += "<img src=\"img/logo.gif\"><img src=\"img/logo.gif\" alt=\"x\"><img src=\"img/none.gif\">\n";
        html += "</body></html>\n";
        writeWhole(QFile::encodeName(docs + QStringLiteral("/p%1.html").arg(i)).toStdString(), html);
        if (i == 0)
            writeWhole(QFile::encodeName(docs + QStringLiteral("/index.html")).toStdString(), html);
    }
    return docs;
}

} // namespace kvwalk
