#pragma once

#include "uRdpSettingsMap.h"

#include <QStringList>

typedef struct rdp_settings rdpSettings;

// Writes a settings plan into FreeRDP settings. Returns what could not be applied: a setting
// FreeRDP does not know or refused ("name"), or a device it could not add ("drive: name").
// A device that cannot be added (a drive unmounted meanwhile) does not stop the rest.
QStringList ApplyRdpSettings(rdpSettings *settings, const TRdpSettingsPlan &plan);

// The same against fresh client settings, to check a plan.
QStringList RdpSettingsProblems(const TRdpSettingsPlan &plan);
