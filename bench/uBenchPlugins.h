#pragma once

#include <QtGlobal>

// The benchmarks run from build/bench, the program's plugins are built next to the program one
// folder up: points the loaders at them, unless the environment already names others.
inline void UseBuiltPlugins()
{
    if (qEnvironmentVariableIsEmpty("VORLA_RDP_PLUGIN"))
        qputenv("VORLA_RDP_PLUGIN", VORLA_RDP_PLUGIN_PATH);
    if (qEnvironmentVariableIsEmpty("VORLA_WEB_PLUGIN"))
        qputenv("VORLA_WEB_PLUGIN", VORLA_WEB_PLUGIN_PATH);
}
