#pragma once

#include <QString>

class IWebEngine;

// The web engine lives in a plugin next to the executable, loaded when the first web tab opens,
// so that a start without web tabs pays nothing for it.
namespace WebEngine {

// The engine, loaded at the first call. Throws std::runtime_error naming the plugin and what
// failed; a failed load is not tried again.
IWebEngine &Instance();
bool isLoaded();
// Where the plugin is looked for: VORLA_WEB_PLUGIN when set, else next to the executable.
QString PluginPath();

} // namespace WebEngine
