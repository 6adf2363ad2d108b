// A second process on one compound file, driven by the compound-file tests.
//
//   compoundtool values FILE NAME COUNT SEED
//       opens FILE once and commits COUNT times; each commit writes one of NAME's 40 values, picked
//       at random, in storage "Shared" (small values) or "Big" (every fifth: 5000 bytes), then
//       prints NAME's final values, one "stream=content-hash" line each
//   compoundtool churn FILE
//       commits without end; commit n writes the decimal number n into the streams "C0".."C4" (the
//       first of them 6000 bytes long, so that large and small streams change together) and prints
//       "n" after each commit
//   compoundtool write FILE SIZE BYTE
//       writes FILE atomically (kv::writeFileAtomically) with SIZE bytes of BYTE, handed over in
//       pieces of 64 KiB (for the in-place write, one pwrite each)
//   compoundtool batch FOLDER COUNT BYTE
//       writes COUNT files "FOLDER/d<i mod 3>/f<i>" of 1000 bytes of BYTE in one batch of writes
//       (kv::TBatchedWrites), each atomically, and flushes them at the end
//   compoundtool recover
//       finishes the writes that ended half way, as the program does at start
//   compoundtool change FILE CHANGES [STREAM]
//       opens FILE, makes the changes (a sum of CompoundChange values, compoundchanges.h; only to
//       STREAM when given) and commits once

#include "platform/compoundfile.h"
#include "platform/programfolder.h"
#include "platform/filewrites.h"
#include "compoundchanges.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

using namespace kv::cfb;

namespace {
QByteArray valueText(const QString &name, int round, bool big)
{
    QByteArray text = name.toUtf8() + '=' + QByteArray::number(round);
    if (big)
        text = text.repeated(5000 / text.size() + 1).left(5000);
    return text;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 5 && args[1] == QLatin1String("write")) {
            const qsizetype size = args[3].toLongLong();
            const char byte = args[4].at(0).toLatin1();
            const bool ok = kv::writeFileAtomically(args[2], [&](const kv::FileChunkSink &sink) {
                const QByteArray piece(64 * 1024, byte);
                for (qsizetype done = 0; done < size; done += piece.size())
                    if (!sink(piece.constData(), std::min(piece.size(), size - done)))
                        return false;
                return true;
            });
            return ok ? 0 : 1;
        }
        if (args.size() == 5 && args[1] == QLatin1String("batch")) {
            const int count = args[3].toInt();
            const QByteArray text(1000, args[4].at(0).toLatin1());
            kv::TBatchedWrites batch;
            bool ok = true;
            for (int i = 0; i < count; ++i)
                ok = kv::writeFileAtomically(QStringLiteral("%1/d%2/f%3").arg(args[2]).arg(i % 3).arg(i), text) && ok;
            return ok && batch.Finish() ? 0 : 1;
        }
        if (args.size() == 2 && args[1] == QLatin1String("recover")) {
            kv::recoverInterruptedWrites();
            return 0;
        }
        if (args.size() == 6 && args[1] == QLatin1String("values")) {
            const auto file = CompoundFile::open(args[2], true);
            const QString name = args[3];
            const int count = args[4].toInt();
            std::mt19937 random(args[5].toUInt());
            std::map<QString, QByteArray> last;
            for (int round = 0; round < count; ++round) {
                const int k = int(random() % 40);
                const bool big = k % 5 == 0;
                const QString folder = big ? QStringLiteral("Big") : QStringLiteral("Shared");
                const QString stream = name + QString::number(k);
                Storage root = file->root();
                Storage storage = root.element(folder) ? root.openStorage(folder) : root.createStorage(folder, false);
                Stream s = storage.element(stream) ? storage.openStream(stream) : storage.createStream(stream, false);
                const QByteArray text = valueText(name, round, big);
                s.setSize(0);
                s.write(0, text);
                s = Stream();
                storage = Storage();
                file->commit();
                last[folder + u'/' + stream] = text;
            }
            for (const auto &[path, text] : last)
                std::printf("%s=%s\n", qPrintable(path),
                            QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16).constData());
            return 0;
        }
        if ((args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("change")) {
            const auto file = CompoundFile::open(args[2], true);
            std::map<QString, QByteArray> streams = kvtest::allStreams(file->root());
            kvtest::applyChanges(file, args[3].toInt(), streams, args.value(4));
            file->commit();
            return 0;
        }
        if (args.size() == 3 && args[1] == QLatin1String("churn")) {
            const auto file = CompoundFile::open(args[2], true);
            for (int n = 1;; ++n) {
                for (int i = 0; i < 5; ++i) {
                    const QString name = QStringLiteral("C%1").arg(i);
                    Stream s = file->root().element(name) ? file->root().openStream(name)
                                                           : file->root().createStream(name, false);
                    QByteArray text = QByteArray::number(n);
                    if (i == 0)
                        text = text.leftJustified(6000, ' ');
                    s.setSize(0);
                    s.write(0, text);
                }
                // A large stream of which each commit changes one sector.
                Stream p = file->root().element(QStringLiteral("P")) ? file->root().openStream(QStringLiteral("P"))
                                                                      : file->root().createStream(QStringLiteral("P"), false);
                if (p.size() == 0)
                    p.setSize(200000);
                p.write(100000, QByteArray::number(n).leftJustified(8, ' '));
                file->commit();
                std::printf("%d\n", n);
                std::fflush(stdout);
            }
        }
    } catch (const ECompoundFile &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
