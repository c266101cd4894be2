/*
 * Writes a plan's named values into FreeRDP settings by looking each name up as a FreeRDP_ key and
 * calling the setter for the key's type, then adds each device through FreeRDP's client
 * device-channel parser. A failure is collected and the rest go on. Performance flags are derived
 * last, from the settings just written. RdpSettingsProblems runs the same steps on throwaway
 * settings and frees them.
 */
#include "uRdpSettingsApply.h"

#include <freerdp/client/cmdline.h>
#include <freerdp/settings.h>

#include <vector>

namespace {

bool setValue(rdpSettings *settings, const QString &name, const QVariant &value)
{
    // Example: "ServerPort" is looked up as "FreeRDP_ServerPort"; a negative id means FreeRDP has
    // no such key.
    const QByteArray key = "FreeRDP_" + name.toLatin1();
    const SSIZE_T id = freerdp_settings_get_key_for_name(key.constData());
    if (id < 0)
        return false;
    const auto typeId = value.typeId();
    switch (freerdp_settings_get_type_for_name(key.constData())) {
    case RDP_SETTINGS_TYPE_BOOL:
        // The variant type must match exactly: an int given for a bool setting is refused, not
        // converted.
        return typeId == QMetaType::Bool && freerdp_settings_set_bool(settings, size_t(id), value.toBool());
    case RDP_SETTINGS_TYPE_UINT16:
        // A UInt above 65535 is reported instead of truncated, e.g. 70000.
        return typeId == QMetaType::UInt && value.toUInt() <= 0xFFFF
               && freerdp_settings_set_uint16(settings, size_t(id), UINT16(value.toUInt()));
    case RDP_SETTINGS_TYPE_UINT32:
        return typeId == QMetaType::UInt && freerdp_settings_set_uint32(settings, size_t(id), value.toUInt());
    case RDP_SETTINGS_TYPE_STRING: {
        if (typeId != QMetaType::QString)
            return false;
        const QString text = value.toString();
        // Empty text clears the setting; the temporary UTF-8 array lives until the end of the full
        // expression, so constData stays valid during the call.
        return freerdp_settings_set_string(settings, size_t(id), text.isEmpty() ? nullptr : text.toUtf8().constData());
    }
    default:
        return false;
    }
}

} // namespace

QStringList ApplyRdpSettings(rdpSettings *settings, const TRdpSettingsPlan &plan)
{
    QStringList problems;
    for (const auto &[name, value] : plan.Values)
        if (!setValue(settings, name, value))
            problems << name;
    for (const QStringList &device : plan.Devices) {
        // bytes owns the UTF-8 buffers and args points into them, so bytes must outlive the call
        // below.
        std::vector<QByteArray> bytes;
        for (const QString &arg : device)
            bytes.push_back(arg.toUtf8());
        std::vector<char *> args;
        for (QByteArray &b : bytes)
            args.push_back(b.data());
        if (!freerdp_client_add_device_channel(settings, args.size(), args.data()))
            problems << device.value(0) + QStringLiteral(": ") + device.value(1);
    }
    // Runs after every value so the flags follow the final settings.
    freerdp_performance_flags_make(settings);
    return problems;
}

QStringList RdpSettingsProblems(const TRdpSettingsPlan &plan)
{
    rdpSettings *settings = freerdp_settings_new(0);
    if (!settings)
        return {QStringLiteral("no settings")};
    const QStringList problems = ApplyRdpSettings(settings, plan);
    freerdp_settings_free(settings);
    return problems;
}
