// A second copy of the program's settings code, driven by the store tests from another process.
//
//   storetool serve            reads "get NAME" / "set NAME NUMBER" lines on standard input and
//                              answers each with one line, through the options object's integer
//                              setting of that name under Options\General
//   storetool burst COUNT      writes COUNT integer values "v0".."vN" under Config\Burst, printing
//                              "ok N" after each write has returned

#include "core/options.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    kv::CreateGateway();
    TKorvexOptions options;

    if (args[1] == u"serve"_s) {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QStringList words = QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts);
            if (words.size() == 2 && words[0] == u"get"_s) {
                TKorvexReg &reg = options.Reg();
                const int value = OpenProductKey(reg, u"Options\\General"_s, false)
                    ? ReadSettingInteger(reg, words[1], -1) : -1;
                std::printf("%d\n", value);
            } else if (words.size() == 3 && words[0] == u"set"_s) {
                TKorvexReg &reg = options.Reg();
                if (OpenProductKey(reg, u"Options\\General"_s, true))
                    reg.WriteInteger(words[1], words[2].toInt());
                std::printf("done\n");
            } else {
                std::printf("?\n");
            }
            std::fflush(stdout);
        }
        return 0;
    }
    if (args[1] == u"burst"_s && args.size() == 3) {
        const int count = args[2].toInt();
        TKorvexReg &reg = options.Reg();
        for (int i = 0; i < count; ++i) {
            if (!OpenProductKey(reg, u"Config\\Burst"_s, true))
                return 1;
            reg.WriteInteger(u"v"_s + QString::number(i), i);
            std::printf("ok %d\n", i);
            std::fflush(stdout);
        }
        return 0;
    }
    return 2;
}
