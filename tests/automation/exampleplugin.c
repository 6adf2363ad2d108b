/*
 * An example plug-in: it puts a comment directly after the body tag of the active page and answers
 * how many browsers the program knows (the lines of KV_LISTBROWSERS, joined by 0x1E).
 */
#include "automation/korvexplugin.h"

#include <stddef.h>

__attribute__((visibility("default"))) int korvex_plugin_run(const kv_plugin_api *api)
{
    char *browsers = NULL;
    const char *p;
    int lines = 0;

    if (!api || api->api_version < 1 || api->struct_size < sizeof(kv_plugin_api))
        return -1;
    if (api->TEXT_INSERTAFTERBODYTAG(api->host, "<!-- example plug-in -->") != KV_S_OK)
        return -2;
    if (api->KV_LISTBROWSERS(api->host, &browsers) != KV_S_OK)
        return -3;
    if (browsers && *browsers) {
        lines = 1;
        for (p = browsers; *p; ++p)
            if (*p == 0x1E)
                ++lines;
    }
    api->free_string(browsers);
    return lines;
}
