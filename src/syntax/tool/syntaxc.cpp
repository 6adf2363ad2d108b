// korvex_syntaxc: compiles the readable syntax sources into the syntax file the program loads.
//   korvex_syntaxc [--scripts] <source folder> <output file>
// With --scripts only the script knowledge is written (the script syntax file).

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

#include "platform/exception.h"
#include "syntax/syntaxdata.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool scriptsOnly = args.size() > 1 && args[1] == QStringLiteral("--scripts");
    if (scriptsOnly)
        args.removeAt(1);
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: korvex_syntaxc [--scripts] <source folder> <output file>\n");
        return 2;
    }
    try {
        kv::syntax::SyntaxData data = kv::syntax::ReadSyntaxSources(args[1]);
        if (scriptsOnly)
            data = kv::syntax::ScriptPart(data);
        const QByteArray bytes = kv::syntax::EncodeSyntaxFile(data);
        // Check what was written reads back as the same data before it replaces the old file.
        if (!(kv::syntax::DecodeSyntaxFile(bytes, args[2]) == data))
            throw EFileError(QStringLiteral("the compiled data does not read back as written"));
        QDir().mkpath(QFileInfo(args[2]).absolutePath());
        QSaveFile out(args[2]);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            throw EFileError(QStringLiteral("%1 cannot be written: %2").arg(args[2], out.errorString()));
    } catch (const Exception &e) {
        std::fprintf(stderr, "korvex_syntaxc: %s\n", e.what());
        return 1;
    }
    return 0;
}
