// Prints what libmythes gives for each word on the command line: one line per meaning, the meaning's
// definition and fields joined by "|" exactly as the library returns them.
#include <cstdio>

#include <mythes.hxx>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: thesref IDX DAT WORD...\n");
        return 2;
    }
    MyThes thes(argv[1], argv[2]);
    for (int a = 3; a < argc; ++a) {
        mentry *pm = nullptr;
        const int n = thes.Lookup(argv[a], int(std::strlen(argv[a])), &pm);
        std::printf("%s %d\n", argv[a], n);
        for (int i = 0; i < n; ++i) {
            std::printf("%s", pm[i].defn);
            for (int j = 0; j < pm[i].count; ++j)
                std::printf("|%s", pm[i].psyns[j]);
            std::printf("\n");
        }
        if (n > 0)
            thes.CleanUpAfterLookup(&pm, n);
    }
    return 0;
}
