#pragma once
// Plug-in libraries: shared libraries that export the entry function of korvexplugin.h. The program
// loads one, hands it the function table over a TPlugin and unloads it when the entry returns.

#include "automation/korvexplugin.h"

#include <QString>

class IAutomationHost;
class TPlugin;

namespace kv::automation {

// A function table over the plug-in object, for the time the table lives.
class PluginApiTable {
public:
    explicit PluginApiTable(TPlugin *plugin);
    ~PluginApiTable();
    PluginApiTable(const PluginApiTable &) = delete;
    PluginApiTable &operator=(const PluginApiTable &) = delete;
    const kv_plugin_api *Api() const { return &m_api; }

private:
    kv_plugin_api m_api{};
};

// Loads the library, runs its entry with a table over a new plug-in object and unloads it. The
// entry's answer in *result; false with *error set when the library can not be loaded or has no
// entry.
bool RunPluginLibrary(const QString &fileName, IAutomationHost *host, int *result = nullptr,
                      QString *error = nullptr);

} // namespace kv::automation
