// Internet site profiles (".kvs") as another program or another user may have left them: the profile
// read as the Internet files browser and the dialogs read it, the folder of profiles listed, and the
// profile written back as the properties dialog writes it (every other line kept) and as the wizard
// writes it (the whole file). What is written reads back as it was written.

// Links: korvex_net
#include "net/siteprofiles.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace {

bool sameProfile(const TSiteProfile &a, const TSiteProfile &b)
{
    return a.Name == b.Name && a.Server == b.Server && a.Directory == b.Directory && a.Login == b.Login &&
           a.Password == b.Password && a.Port == b.Port && a.KeepAlive == b.KeepAlive && a.TimeOut == b.TimeOut;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvfuzz::UseScratchHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString folder = InternetSitesFolder();
    const QString file = SiteProfileFile(u"fuzz site"_s);
    kvfuzz::Check(kvfuzz::IsInside(folder.chopped(1), file));
    kvfuzz::WriteFile(file, kvfuzz::Bytes(data, size));

    const TSiteProfile profile = ReadSiteProfile(file);
    const FTP_SITE_INFO info = ReadSiteInfo(file);
    kvfuzz::Check(info.Server == profile.Server && info.Password == profile.Password);
    for (const FTP_SITE_INFO &site : ReadSites())
        (void)SiteDisplayName(site.FileName, true);

    for (const bool whole : {false, true}) {
        if (WriteSiteProfile(file, profile, whole))
            kvfuzz::Check(sameProfile(ReadSiteProfile(file), profile));
    }
    TSiteProfile changed = profile;
    changed.Server = u"ftp.example.org"_s;
    changed.Password = u"p\u00E4ss;=[x]"_s;
    changed.Port = 2121;
    kvfuzz::WriteFile(file, kvfuzz::Bytes(data, size));
    if (WriteSiteProfile(file, changed, false))
        kvfuzz::Check(sameProfile(ReadSiteProfile(file), changed));
    return 0;
}
