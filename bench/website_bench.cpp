// A WebSite file of 10,000 documents: the desktop of every document (its name, its open flag, a 1 KB
// view-state block and a bookmark block), about 12 MB, beside the usual sections. Through the
// WebSite value helpers that the program uses: open, enumerate the documents, read them all, and one
// value update with its commit (on the open root, and through a second root as task changes are
// written); writing the whole file. Beside them the peers on the same tree:
//   - reading: python3-olefile opening and listing, and reading every stream (timed inside python,
//     without the interpreter's start-up);
//   - writing: `gsf createole` building the file from the same tree exported to folders (timed from
//     outside, start-up included; the export is not timed).
// Aims: a single-value commit on the 10 MB file under 5 ms without rewriting the file, reading
// faster than olefile.

#include "benchole.h"
#include "website/structuredfile.h"
#include "website/websitefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int DocumentCount = 10000;

QByteArray viewState(int i)
{
    QByteArray b(1024, '\0');
    for (int k = 0; k < b.size(); ++k)
        b[k] = char((i * 31 + k) & 0xff);
    return b;
}

struct Value {
    QString name;
    QByteArray data;
};

QList<Value> entryValues(int i)
{
    const QByteArray properties = viewState(i);
    const QByteArray bookmarks = QByteArray::number(i * 3) + ",12,40";
    auto integer = [](qint32 v) {
        QByteArray b(4, '\0');
        for (int k = 0; k < 4; ++k)
            b[k] = char(quint32(v) >> (8 * k));
        return b;
    };
    return {{u"DocumentName"_s, u"/srv/www/site/section%1/page%2.html"_s.arg(i / 100).arg(i).toUtf8()},
            {u"DocumentOpen"_s, QByteArray(1, char(i % 2))},
            {u"DocumentPropertiesSize"_s, integer(qint32(properties.size()))},
            {u"DocumentProperties"_s, properties},
            {u"DocumentBookmarksSize"_s, integer(qint32(bookmarks.size()))},
            {u"DocumentBookmarks"_s, bookmarks}};
}

// Writes the whole WebSite with one commit.
void writeWebSite(const QString &path)
{
    auto root = CreateStorageFile(path, STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE);
    for (const auto &[section, name, text] :
         {std::tuple{u"Version"_s, u"Version"_s, "6"}, {u"Version"_s, u"Revision"_s, "0"},
          {u"Directories"_s, u"Documents"_s, "/srv/www/site"}, {u"History"_s, u"Time Open"_s, "\0\0\0\0"}}) {
        std::unique_ptr<TPTStgStorage> s;
        try {
            s = root->OpenStorage(section);
        } catch (const Exception &) {
            s = root->CreateStorage(section, false);
        }
        s->CreateStream(name, true)->Write(text, name == u"Time Open"_s ? 4 : qint32(qstrlen(text)));
    }
    auto desktop = root->CreateStorage(u"Desktop"_s, true);
    for (int i = 0; i < DocumentCount; ++i) {
        auto entry = desktop->CreateStorage(QString::number(i), true);
        for (const Value &v : entryValues(i))
            entry->CreateStream(v.name, true)->Write(v.data.constData(), qint32(v.data.size()));
    }
    desktop.reset();
    root->Commit();
}

// The same tree as folders and files, for gsf.
void exportTree(const QString &folder)
{
    for (int i = 0; i < DocumentCount; ++i) {
        const QString entry = folder + u"/Desktop/"_s + QString::number(i);
        QDir().mkpath(entry);
        for (const Value &v : entryValues(i)) {
            QFile f(entry + u'/' + v.name);
            if (f.open(QIODevice::WriteOnly))
                f.write(v.data);
        }
    }
    for (const auto &[path, text] : {std::pair{u"Version/Version"_s, QByteArray("6")}, {u"Version/Revision"_s, QByteArray("0")},
                                     {u"Directories/Documents"_s, QByteArray("/srv/www/site")},
                                     {u"History/Time Open"_s, QByteArray(4, '\0')}}) {
        QDir().mkpath(QFileInfo(folder + u'/' + path).absolutePath());
        QFile f(folder + u'/' + path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
}

struct Env {
    Env()
    {
        path = dir.filePath(u"site.kws"_s);
        writeWebSite(path);
    }
    QTemporaryDir dir;
    QString path;
};

Env &env()
{
    static Env e;
    return e;
}

void BM_Open(benchmark::State &state)
{
    env(); // the file is made outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenStorageFile(env().path, WebSiteOpenMode));
    state.counters["file_MB"] = double(QFile(env().path).size()) / 1e6;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_OpenAndEnumerate(benchmark::State &state)
{
    for (auto _ : state) {
        auto root = OpenStorageFile(env().path, WebSiteOpenMode);
        QStringList entries;
        ListStgStorages(root.get(), u"Desktop"_s, entries);
        if (entries.size() != DocumentCount)
            state.SkipWithError("wrong document count");
    }
}
BENCHMARK(BM_OpenAndEnumerate)->Unit(benchmark::kMillisecond);

// Every value of every document through the helpers, as the desktop restore reads them.
void BM_OpenEnumerateAndReadAll(benchmark::State &state)
{
    for (auto _ : state) {
        auto root = OpenStorageFile(env().path, WebSiteOpenMode);
        auto desktop = OpenValueStorage(root.get(), u"Desktop"_s, false);
        QStringList entries;
        ListStgStorages(root.get(), u"Desktop"_s, entries);
        qint64 total = 0;
        QByteArray block(1024, '\0');
        for (const QString &e : entries) {
            TPTStgStorage *d = desktop.get();
            total += ReadStgString(d, e, u"DocumentName"_s).size();
            total += ReadStgByte(d, e, u"DocumentOpen"_s, 1);
            const qint32 size = ReadStgInteger(d, e, u"DocumentPropertiesSize"_s, 0);
            ReadStgBlob(d, e, u"DocumentProperties"_s, size, block.data());
            total += size + ReadStgInteger(d, e, u"DocumentBookmarksSize"_s, 0);
            total += ReadStgString(d, e, u"DocumentBookmarks"_s).size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_OpenEnumerateAndReadAll)->Unit(benchmark::kMillisecond);

// One value written and committed on the open root, as the Time Open counter is every minute.
void BM_UpdateOneValueAndCommit(benchmark::State &state)
{
    auto root = OpenStorageFile(env().path, WebSiteOpenMode);
    const qint64 sizeBefore = QFile(env().path).size();
    qint32 n = 0;
    for (auto _ : state) {
        WriteStgInteger(root.get(), u"History"_s, u"Time Open"_s, ++n);
        root->Commit();
    }
    state.counters["file_growth_KB"] = double(QFile(env().path).size() - sizeBefore) / 1024.0;
}
BENCHMARK(BM_UpdateOneValueAndCommit)->Unit(benchmark::kMillisecond);

// The same through a second root opened for the change, as a task change is written.
void BM_OpenSecondRootUpdateAndCommit(benchmark::State &state)
{
    qint32 n = 0;
    for (auto _ : state) {
        auto root = OpenStorageFile(env().path, WebSiteOpenMode);
        WriteStgInteger(root.get(), u"History"_s, u"Time Open"_s, ++n);
        root->Commit();
    }
}
BENCHMARK(BM_OpenSecondRootUpdateAndCommit)->Unit(benchmark::kMillisecond);

void BM_WriteWholeWebSite(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"whole.kws"_s);
    for (auto _ : state)
        writeWebSite(path);
}
BENCHMARK(BM_WriteWholeWebSite)->Unit(benchmark::kMillisecond)->Iterations(3);

// python3-olefile on the same file: read_all 0 opens and lists, 1 also reads every stream.
void BM_OlefileReference(benchmark::State &state)
{
    kvbench::RunOlefileReference(state, env().path);
}
BENCHMARK(BM_OlefileReference)->Arg(0)->Arg(1)->ArgNames({"read_all"})->UseManualTime()->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// gsf createole on the same tree (Debian libgsf-bin), start-up included.
void BM_GsfCreateOleReference(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(u"tree"_s);
    exportTree(tree);
    const QString out = dir.filePath(u"gsf.kws"_s);
    for (auto _ : state) {
        QFile::remove(out);
        QProcess gsf;
        gsf.setWorkingDirectory(tree);
        gsf.setStandardOutputFile(QProcess::nullDevice());
        QStringList arguments{u"createole"_s, out};
        arguments += QDir(tree).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QElapsedTimer timer;
        timer.start();
        gsf.start(u"gsf"_s, arguments);
        if (!gsf.waitForFinished(600000) || gsf.exitCode() != 0) {
            state.SkipWithError("gsf is not available (Debian package libgsf-bin)");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["file_MB"] = double(QFile(out).size()) / 1e6;
}
BENCHMARK(BM_GsfCreateOleReference)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
