// The walks of a WebSite's folder tree, each timed beside the tool a user would take instead, on the
// same files in the same run (walkbench.h: interleaved rounds, medians):
//
// - the upload to a local folder (the uploader copying the whole WebSite as the WebSites panel's
//   command does: every page scanned for the pictures it shows, each picture and page copied)
//   against `rsync -a`, with `cp -a` shown: 1,000 pages on disk, 10,000 (and 100,000) on tmpfs;
// - the WebSite-wide replace of MARK by DONE against `grep -rlZ MARK | xargs -0 sed -i s/MARK/DONE/g`,
//   on the same sizes, and a replace that finds nothing against the grep alone;
// - 10,000 pages in folders 50 deep against the same pages in 50 folders side by side, and a page in
//   each of 250, 500 (and 1,000) nested folders;
// - the local link check of 1,001 pages against linkchecker on file:// URLs, and of 10,000 pages
//   flat and 50 deep.
//
// Trees: pages of about 2 KB in folders of 200 (walkbench.h), each folder with the picture its pages
// show. The disk rows write below the current folder (or --disk), the others below /dev/shm.
//
//   build-bench/bench/bench_sitewalks [--rounds N] [--large [--peer-large]] [--budget SECONDS] [--disk DIR]
//                                     [WORK...]
//
// --large adds the 100,000-page rows, linkchecker on 10,000 pages and the chain of 1,000 folders, and
// the upload and replace of one page: each tool's start-up, which the growth from 10,000 to 100,000
// pages is also shown without (a tool that takes 0.1 s to start grows less than 10x by that alone);
// --peer-large linkchecker on 100,000 pages too (most of an hour), whose growth the check's is then
// measured against;
// WORK words keep only the rows whose work names one of them ("upload", "deep", "link check").
// Needs rsync, grep, sed, xargs and linkchecker (Debian packages rsync, linkchecker).

// Links: korvex_website korvex_core korvex_platform

#include "walkbench.h"

#include "website/linkchecker.h"
#include "website/sitereplace.h"
#include "website/upload.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <memory>
#include <tuple>

using namespace Qt::Literals::StringLiterals;
using namespace kvwalk;

namespace {

std::string local(const QString &path) { return QFile::encodeName(path).toStdString(); }

// Writes what is waiting for the disk holding folder before a timed run, so that no run pays for
// the writes of the one before.
void settle(const QString &folder)
{
    const int fd = ::open(local(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// A tree made once and walked by several rows.
struct Tree {
    QString root;
    TreeShape shape;
};

class Trees {
public:
    explicit Trees(QString base) : m_base(std::move(base)) {}
    const Tree &Get(const std::string &name, const TreeShape &shape)
    {
        auto it = m_trees.find(name);
        if (it != m_trees.end())
            return it->second;
        const QString root = m_base + u'/' + QString::fromStdString(name);
        QDir().mkpath(root);
        std::fprintf(stderr, "making %s (%d pages)\n", local(root).c_str(), shape.pages);
        makeTree(root, shape);
        return m_trees.emplace(name, Tree{root, shape}).first->second;
    }

private:
    QString m_base;
    std::map<std::string, Tree> m_trees;
};

std::string expectFiles(const QString &folder, int files)
{
    const int found = filesBelow(folder);
    return found == files ? std::string()
                          : "made " + std::to_string(found) + " files, not " + std::to_string(files);
}

// --- upload to a local folder ---------------------------------------------------------------------------

Row uploadRow(const std::string &work, const Tree &tree, const QString &scratch, bool disk, const std::string &aim,
              double aimRatio)
{
    const auto target = [scratch](const std::string &who, int round) {
        return scratch + u"/to-"_s + QString::fromStdString(who) + u'-' + QString::number(round);
    };
    const auto prepare = [scratch, disk](int) {
        if (disk)
            settle(scratch);
    };
    const auto check = [tree, target](const std::string &who) {
        return [tree, target, who](int round) { return expectFiles(target(who, round), tree.shape.Files()); };
    };
    const auto cleanup = [target](const std::string &who) {
        return [target, who](int round) { removeTree(target(who, round)); };
    };
    Row row{work, aim, aimRatio, {}};
    row.contenders.push_back({"us", Role::Us, prepare,
                              [tree, target, scratch](int round) -> std::string {
                                  TUploadSettings s;
                                  s.DocumentsFolder = tree.root;
                                  s.Extensions = {u"htm"_s, u"html"_s};
                                  s.UploadTags = {{u"IMG"_s, u"SRC,True"_s}, {u"A"_s, u"HREF,False"_s}};
                                  s.LocalUploadDir = target("us", round);
                                  TWebSiteUploader run(s);
                                  run.LogFile = scratch + u"/WebSite.log"_s;
                                  run.CopyFolderToLocalDir(tree.root);
                                  if (run.LocalUploadError)
                                      return "a local upload error";
                                  if (!run.LeftOut().isEmpty())
                                      return "left out " + run.LeftOut().constFirst().toStdString();
                                  return {};
                              },
                              check("us"), cleanup("us")});
    row.contenders.push_back({"rsync -a", Role::Peer, prepare,
                              [tree, target](int round) -> std::string {
                                  const ProgramRun r = runProgram(
                                      {"rsync", "-a", "--", local(tree.root) + '/', local(target("rsync", round)) + '/'});
                                  return r.ok ? std::string() : "rsync failed";
                              },
                              check("rsync"), cleanup("rsync")});
    row.contenders.push_back({"cp -a", Role::Shown, prepare,
                              [tree, target](int round) -> std::string {
                                  const ProgramRun r =
                                      runProgram({"cp", "-a", "--", local(tree.root), local(target("cp", round))});
                                  return r.ok ? std::string() : "cp failed";
                              },
                              check("cp"), cleanup("cp")});
    return row;
}

// --- site-wide replace ----------------------------------------------------------------------------------

// find: the text replaced by DONE (MARK, or a text no page holds).
Row replaceRow(const std::string &work, const Tree &tree, const QString &scratch, bool disk, const QString &find,
               const std::string &aim, double aimRatio)
{
    const int expected = find == u"MARK"_s ? 2 * tree.shape.pages : 0;
    const auto copy = [scratch](const std::string &who, int round) {
        return scratch + u"/replace-"_s + QString::fromStdString(who) + u'-' + QString::number(round);
    };
    // Each run changes a fresh copy of the tree.
    const auto prepare = [tree, copy, scratch, disk](const std::string &who) {
        return [tree, copy, scratch, disk, who](int round) {
            if (!runProgram({"cp", "-a", "--", local(tree.root), local(copy(who, round))}).ok) {
                std::fprintf(stderr, "can not copy %s\n", local(tree.root).c_str());
                std::exit(1);
            }
            if (disk)
                settle(scratch);
        };
    };
    // Nothing of the text is left (grep answers 1 when it finds nothing).
    const auto check = [copy, find](const std::string &who) {
        return [copy, find, who](int round) -> std::string {
            const ProgramRun r = runProgram({"grep", "-rlq", "--", local(find), local(copy(who, round))});
            return r.exitCode == 1 ? std::string() : "the text is still there";
        };
    };
    const auto cleanup = [copy](const std::string &who) {
        return [copy, who](int round) { removeTree(copy(who, round)); };
    };
    Row row{work, aim, aimRatio, {}};
    row.contenders.push_back({"us", Role::Us, prepare("us"),
                              [copy, find, expected](int round) -> std::string {
                                  const QString root = copy("us", round);
                                  TSiteReplace replace(root, {u"htm"_s, u"html"_s});
                                  const int made = replace.ReplaceInFolderTree(root, find, false, true, u"DONE"_s);
                                  if (!replace.Failures().isEmpty() || !replace.LeftOut().isEmpty())
                                      return "a page failed or was left out";
                                  if (made != expected)
                                      return "made " + std::to_string(made) + " changes, not " +
                                             std::to_string(expected);
                                  return {};
                              },
                              check("us"), cleanup("us")});
    const std::string peerName = find == u"MARK"_s ? "grep -rl + xargs sed -i" : "grep -rl";
    row.contenders.push_back(
        {peerName, Role::Peer, prepare("sed"),
         [copy, find](int round) -> std::string {
             const ProgramRun r = runProgram({"sh", "-c", "grep -rlZ -- \"$1\" \"$2\" | xargs -0r sed -i \"s/$1/DONE/g\"",
                                              "sh", local(find), local(copy("sed", round))});
             return r.ok ? std::string() : "grep or sed failed";
         },
         check("sed"), cleanup("sed")});
    return row;
}

// --- the link check -------------------------------------------------------------------------------------

Contender ourLinkCheck(const QString &docs)
{
    auto findings = std::make_shared<int>(-1);
    return {"us", Role::Us, {},
            [docs, findings](int) -> std::string {
                TLinkChecker checker({docs, {u"htm"_s, u"html"_s}, {}});
                TCheckResults results;
                QList<const TLinkDocList *> errors;
                QList<const TResourceDocList *> resources;
                const int found = checker.CheckFolder(docs, true, errors, resources, results);
                FreeCheckResults(results);
                if (found <= 0 || (*findings >= 0 && found != *findings))
                    return "found " + std::to_string(found) + " broken links";
                *findings = found;
                return {};
            },
            {}, {}};
}

// brokenAtLeast: every page links a page of its own that is missing; fewer broken links found
// means linkchecker did not reach every page.
Contender linkchecker(const QString &start, const QString &scratch, int brokenAtLeast)
{
    const QString output = scratch + u"/linkchecker.csv"_s;
    return {"linkchecker", Role::Peer, {},
            [start, output](int) -> std::string {
                const ProgramRun r = runProgram({"linkchecker", "--no-status", "--no-warnings", "-o", "csv",
                                                 QUrl::fromLocalFile(start).toString().toStdString()},
                                                local(output), true);
                   // 1: it found broken links, as it should.
                return r.exitCode == 1 ? std::string() : "linkchecker answered " + std::to_string(r.exitCode);
            },
            [output, brokenAtLeast](int) -> std::string {
                QFile f(output);
                const qsizetype broken = f.open(QIODevice::ReadOnly) ? f.readAll().count(";False;") : 0;
                return broken >= brokenAtLeast ? std::string()
                                               : "linkchecker found " + std::to_string(broken) + " broken links";
            },
            {}};
}

Options parse(int argc, char **argv)
{
    Options o;
    o.diskFolder = QDir::currentPath();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--rounds" && hasValue)
            o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--budget" && hasValue)
            o.rowBudgetSeconds = std::atof(argv[++i]);
        else if (a == "--disk" && hasValue)
            o.diskFolder = QFile::decodeName(argv[++i]);
        else if (a == "--memory" && hasValue)
            o.memoryFolder = QFile::decodeName(argv[++i]);
        else if (a == "--large")
            o.large = true;
        else if (a == "--peer-large")
            o.large = o.peerLarge = true;
        else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: %s [--rounds N] [--large [--peer-large]] [--budget SECONDS] [--disk DIR] "
                                 "[--memory DIR] [WORK...]\n", argv[0]);
            std::exit(2);
        } else
            o.only.push_back(a);
    }
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const Options options = parse(argc, argv);
    for (const char *tool : {"rsync", "grep", "sed", "xargs", "cp", "linkchecker"})
        if (!haveProgram(tool)) {
            std::fprintf(stderr, "%s is missing (scripts/setup.sh --bench installs it)\n", tool);
            return 1;
        }
    QTemporaryDir diskDir(options.diskFolder + u"/walkbench-XXXXXX"_s);
    QTemporaryDir memoryDir(options.memoryFolder + u"/walkbench-XXXXXX"_s);
    if (!diskDir.isValid() || !memoryDir.isValid()) {
        std::fprintf(stderr, "can not make the folders of the trees\n");
        return 1;
    }
    // linkchecker, started as root, reads as nobody.
    for (const QTemporaryDir *dir : {&diskDir, &memoryDir})
        ::chmod(local(dir->path()).c_str(), 0755);
    if (onTmpfs(diskDir.path()))
        std::fprintf(stderr, "warning: %s is on tmpfs; the disk rows measure memory\n", local(diskDir.path()).c_str());
    const QString disk = diskDir.path(), shm = memoryDir.path();
    Trees diskTrees(disk + u"/trees"_s), shmTrees(shm + u"/trees"_s);
    QDir().mkpath(disk + u"/trees"_s);
    QDir().mkpath(shm + u"/trees"_s);

    const TreeShape site1k{1000, 200, false}, flat10k{10000, 200, false}, deep10k{10000, 200, true},
        flat100k{100000, 200, false}, onePage{1, 200, false};
    const auto want = [&](const std::string &work) { return options.Wanted(work); };
    const auto diskTree = [&](const std::string &name, const TreeShape &s) -> const Tree & { return diskTrees.Get(name, s); };
    const auto shmTree = [&](const std::string &name, const TreeShape &s) -> const Tree & { return shmTrees.Get(name, s); };

    Results results;
    printLine(kTableHead);

    // Upload to a local folder.
    std::string w = "upload 1,000 pages to a local folder, disk";
    if (want(w))
        runRow(options, results, uploadRow(w, diskTree("flat1k", site1k), disk, true, "3x rsync", 3));
    w = "upload 10,000 pages to a local folder, tmpfs";
    if (want(w))
        runRow(options, results, uploadRow(w, shmTree("flat10k", flat10k), shm, false, "2x rsync", 2));
    w = "upload 10,000 pages 50 folders deep, tmpfs";
    if (want(w))
        runRow(options, results, uploadRow(w, shmTree("deep10k", deep10k), shm, false, "2x rsync", 2));
    w = "upload 100,000 pages to a local folder, tmpfs";
    if (options.large && want(w))
        runRow(options, results, uploadRow(w, shmTree("flat100k", flat100k), shm, false, "2x rsync", 2));
    // Each one's start-up, for the growth beyond it.
    w = "upload 1 page to a local folder, tmpfs";
    if (options.large && want(w))
        runRow(options, results, uploadRow(w, shmTree("one", onePage), shm, false, "", 0));

    // Site-wide replace.
    w = "replace 1,000 pages, disk";
    if (want(w))
        runRow(options, results, replaceRow(w, diskTree("flat1k", site1k), disk, true, u"MARK"_s, "2x sed", 2));
    w = "replace 10,000 pages, tmpfs";
    if (want(w))
        runRow(options, results, replaceRow(w, shmTree("flat10k", flat10k), shm, false, u"MARK"_s, "2x sed", 2));
    w = "replace 10,000 pages 50 folders deep, tmpfs";
    if (want(w))
        runRow(options, results, replaceRow(w, shmTree("deep10k", deep10k), shm, false, u"MARK"_s, "2x sed", 2));
    w = "replace that changes nothing, 10,000 pages, tmpfs";
    if (want(w))
        runRow(options, results, replaceRow(w, shmTree("flat10k", flat10k), shm, false, u"NOWHERE"_s, "2x grep", 2));
    w = "replace 100,000 pages, tmpfs";
    if (options.large && want(w))
        runRow(options, results, replaceRow(w, shmTree("flat100k", flat100k), shm, false, u"MARK"_s, "2x sed", 2));
    w = "replace 1 page, tmpfs";
    if (options.large && want(w))
        runRow(options, results, replaceRow(w, shmTree("one", onePage), shm, false, u"MARK"_s, "", 0));

    // A page in each folder of a chain: the walk's cost should grow with the pages, not the depth.
    for (int depth : {250, 500, 1000}) {
        const auto upload = "upload, a page in each of " + std::to_string(depth) + " nested folders, tmpfs";
        const auto replace = "replace, a page in each of " + std::to_string(depth) + " nested folders, tmpfs";
        if (!want(upload) && !want(replace))
            continue;
        // The longest chain only when the one before went quickly, or when asked for.
        if (depth == 1000 && !options.large &&
            results.Median("upload, a page in each of 500 nested folders, tmpfs", "us").value_or(1e9) > 20)
            continue;
        const Tree &chain = shmTree("chain" + std::to_string(depth), TreeShape{depth, 1, true});
        if (want(upload))
            runRow(options, results, uploadRow(upload, chain, shm, false, "2x rsync", 2));
        if (want(replace))
            runRow(options, results, replaceRow(replace, chain, shm, false, u"MARK"_s, "2x sed", 2));
    }

    // The link check.
    w = "link check, 1,001 pages, disk";
    if (want(w)) {
        const QString docs = makeLinkcheckerSite(disk);
        runRow(options, results,
               Row{w, "0.1x linkchecker", 0.1, {ourLinkCheck(docs), linkchecker(docs + u"/index.html"_s, disk, 1000)}});
    }
    for (const auto &[name, shape, label] :
         {std::tuple{"flat10k", flat10k, "link check, 10,000 pages, tmpfs"},
          std::tuple{"deep10k", deep10k, "link check, 10,000 pages 50 folders deep, tmpfs"},
          std::tuple{"flat100k", flat100k, "link check, 100,000 pages, tmpfs"}}) {
        if (!want(label) || (shape.pages > 10000 && !options.large))
            continue;
        const Tree &tree = shmTree(name, shape);
        Row row{label, "", 0, {ourLinkCheck(tree.root)}};
        // linkchecker on 10,000 pages takes a while, on 100,000 far longer: only when asked for. It
        // follows the links below its start page's folder, so it starts beside the tree, from a page
        // that leads to the first folder's first page (and from there to every page).
        if (options.large && (shape.pages == 10000 || options.peerLarge)) {
            const QString start = tree.root + u"-start.htm"_s;
            writeWhole(local(start), "<html><body><a href=\"" + QFile::encodeName(QFileInfo(tree.root).fileName()) +
                                         "/f000/p0.htm\">first</a></body></html>\n");
            row.contenders.push_back(linkchecker(start, shm, shape.pages));
            row.aim = "0.1x linkchecker";
            row.aimRatio = 0.1;
        }
        runRow(options, results, row);
    }

    compareRows(results, "upload 10,000 pages: 50 deep / flat", "upload 10,000 pages to a local folder, tmpfs",
                "upload 10,000 pages 50 folders deep, tmpfs", "rsync -a", 1.5);
    compareRows(results, "replace 10,000 pages: 50 deep / flat", "replace 10,000 pages, tmpfs",
                "replace 10,000 pages 50 folders deep, tmpfs", "grep -rl + xargs sed -i", 1.5);
    compareRows(results, "link check 10,000 pages: 50 deep / flat", "link check, 10,000 pages, tmpfs",
                "link check, 10,000 pages 50 folders deep, tmpfs", "", 1.5);
    compareRows(results, "upload growth, 10,000 to 100,000 pages", "upload 10,000 pages to a local folder, tmpfs",
                "upload 100,000 pages to a local folder, tmpfs", "rsync -a", 0);
    compareRows(results, "replace growth, 10,000 to 100,000 pages", "replace 10,000 pages, tmpfs",
                "replace 100,000 pages, tmpfs", "grep -rl + xargs sed -i", 0);
    compareGrowthBeyondStart(results, "upload growth, 10,000 to 100,000 pages, beyond each one's time for 1 page",
                             "upload 1 page to a local folder, tmpfs", "upload 10,000 pages to a local folder, tmpfs",
                             "upload 100,000 pages to a local folder, tmpfs", "rsync -a");
    compareGrowthBeyondStart(results, "replace growth, 10,000 to 100,000 pages, beyond each one's time for 1 page",
                             "replace 1 page, tmpfs", "replace 10,000 pages, tmpfs", "replace 100,000 pages, tmpfs",
                             "grep -rl + xargs sed -i");
    // Against linkchecker's own growth where it ran on both, else against the pages' growth.
    const bool peerGrew = results.Median("link check, 100,000 pages, tmpfs", "linkchecker").has_value();
    compareRows(results, "link check growth, 10,000 to 100,000 pages (10x the pages)", "link check, 10,000 pages, tmpfs",
                "link check, 100,000 pages, tmpfs", peerGrew ? "linkchecker" : "", peerGrew ? 0 : 10);
    for (const char *work : {"upload", "replace"}) {
        const std::string first = std::string(work) + ", a page in each of 250 nested folders, tmpfs";
        for (const char *depth : {"500", "1000"})
            compareRows(results, std::string(work) + " chain, 250 to " + depth + " folders",
                        first, std::string(work) + ", a page in each of " + depth + " nested folders, tmpfs",
                        std::string(work) == "upload" ? "rsync -a" : "grep -rl + xargs sed -i", 0);
    }
    if (!results.derived.empty()) {
        printLine("");
        printLine(kCompareHead);
        for (const std::string &line : results.derived)
            printLine(line);
    }
    return 0;
}
