#include "uRdpSettingsMap.h"

#include <algorithm>

void TRdpSettingsPlan::set(const QString &name, const QVariant &value) { Values.append({name, value}); }

QVariant TRdpSettingsPlan::value(const QString &name) const
{
    for (auto it = Values.crbegin(); it != Values.crend(); ++it)
        if (it->first == name)
            return it->second;
    return {};
}

TRdpLogonName RdpLogonName(const QString &userName, const QString &domain)
{
    const QString user = userName.trimmed();
    const QString givenDomain = domain.trimmed();
    const qsizetype slash = user.indexOf(QLatin1Char('\\'));
    if (givenDomain.isEmpty() && slash > 0)
        return {user.mid(slash + 1), user.left(slash)};
    return {user, givenDomain};
}

void MapConnection(const TRdpConnectionOptions &options, TRdpSettingsPlan &plan)
{
    const int port = options.Advanced.RDPPort;
    plan.set(QStringLiteral("ServerHostname"), options.Server.trimmed());
    plan.set(QStringLiteral("ServerPort"), uint(port > 0 && port <= 65535 ? port : 3389));
    const TRdpLogonName logon = RdpLogonName(options.UserName, options.Domain);
    plan.set(QStringLiteral("Domain"), logon.Domain);
    plan.set(QStringLiteral("Username"), logon.UserName);
    plan.set(QStringLiteral("Password"), options.Advanced.ClearTextPassword);
    // Input from the GUI thread is queued to the session thread instead of writing to the
    // socket the session thread reads.
    plan.set(QStringLiteral("AsyncInput"), true);
    if (options.KeyboardLayout != 0)
        plan.set(QStringLiteral("KeyboardLayout"), uint(options.KeyboardLayout));
}

void MapDisplay(const TRdpConnectionOptions &options, TRdpSettingsPlan &plan)
{
    const auto clampSize = [](int v) { return uint(std::clamp(v, RdpMinDesktopSize, RdpMaxDesktopSize)); };
    plan.set(QStringLiteral("DesktopWidth"), clampSize(options.DesktopWidth));
    plan.set(QStringLiteral("DesktopHeight"), clampSize(options.DesktopHeight));

    static constexpr int depths[] = {8, 15, 16, 24, 32};
    const int depth = std::find(std::begin(depths), std::end(depths), options.ColorDepth) != std::end(depths)
                          ? options.ColorDepth
                          : 32;
    // The graphics pipeline always draws 32-bit surfaces: 24 and 32 both ask for true colour
    // and take the pipeline when the server offers it; a lower depth only holds with the
    // classic drawing orders.
    const bool pipeline = depth >= 24;
    plan.set(QStringLiteral("ColorDepth"), uint(pipeline ? 32 : depth));
    plan.set(QStringLiteral("SupportGraphicsPipeline"), pipeline);
    // Within the pipeline, the codecs FreeRDP decodes here: H.264 (AVC420, AVC444 and its
    // second version) besides progressive, planar and clear, which need no setting.
    for (const char *codec : {"GfxH264", "GfxAVC444", "GfxAVC444v2", "GfxProgressive"})
        plan.set(QString::fromLatin1(codec), pipeline);
    // Frames are drawn by FreeRDP's software GDI into memory the control copies from.
    plan.set(QStringLiteral("SoftwareGdi"), true);
    // Loads the Display Control channel, through which a desktop that follows the view asks
    // for its new sizes.
    plan.set(QStringLiteral("SupportDisplayControl"), options.DesktopFollowsView);
    plan.set(QStringLiteral("DynamicResolutionUpdate"), options.DesktopFollowsView);
    MapPerformance(options.Advanced.PerformanceFlags, plan);
}

void MapPerformance(int performanceFlags, TRdpSettingsPlan &plan)
{
    // The TS_PERF_* bits of the flags, each as the FreeRDP setting it stands for.
    static const struct
    {
        int Bit;
        const char *Name;
    } bits[] = {
        {0x001, "DisableWallpaper"},   {0x002, "DisableFullWindowDrag"},   {0x004, "DisableMenuAnims"},
        {0x008, "DisableThemes"},      {0x020, "DisableCursorShadow"},     {0x040, "DisableCursorBlinking"},
        {0x080, "AllowFontSmoothing"}, {0x100, "AllowDesktopComposition"},
    };
    for (const auto &bit : bits)
        plan.set(QString::fromLatin1(bit.Name), (performanceFlags & bit.Bit) != 0);
}

void MapDevices(const TRdpConnectionOptions &options, TRdpSettingsPlan &plan)
{
    const TRdpAdvancedSettings &a = options.Advanced;

    // FreeRDP's own RedirectDrives offers every drive, including those withheld here, when
    // no drive is listed: drives are only ever added one by one.
    plan.set(QStringLiteral("RedirectDrives"), false);
    if (a.RedirectDrives) {
        for (const TRdpDrive &drive : options.Drives)
            if (drive.RedirectionState && !drive.Path.isEmpty())
                plan.Devices.append({QStringLiteral("drive"), drive.Name, drive.Path});
        if (options.RedirectDynamicDrives)
            plan.Devices.append(
                {QStringLiteral("drive"), QStringLiteral("DynamicDrives"), QStringLiteral("DynamicDrives")});
    }

    plan.set(QStringLiteral("RedirectPrinters"), a.RedirectPrinters);
    plan.set(QStringLiteral("RedirectSmartCards"), a.RedirectSmartCards);
    plan.set(QStringLiteral("RedirectSerialPorts"), a.RedirectPorts);
    if (a.RedirectPorts)
        for (const TRdpSerialPort &port : options.SerialPorts)
            plan.Devices.append({QStringLiteral("serial"), port.Name, port.Device});
    plan.set(QStringLiteral("RedirectClipboard"), a.RedirectClipboard);
}

void MapSound(int audioRedirectionMode, TRdpSettingsPlan &plan)
{
    // 0 play on this computer (also for values outside the three known ones), 1 leave the
    // sound on the remote computer, 2 no sound at all.
    plan.set(QStringLiteral("AudioPlayback"), audioRedirectionMode != 1 && audioRedirectionMode != 2);
    plan.set(QStringLiteral("RemoteConsoleAudio"), audioRedirectionMode == 1);
    plan.set(QStringLiteral("AudioCapture"), false);
}

void MapSecurity(const TRdpConnectionOptions &options, TRdpSettingsPlan &plan)
{
    const TRdpAdvancedSettings &a = options.Advanced;
    // FreeRDP's /admin switch ("administer the server") is the console session; restricted
    // admin mode is something else (no credential delegation) and stays off.
    plan.set(QStringLiteral("ConsoleSession"), a.ConnectToServerConsole || a.ConnectToAdministerServer);
    plan.set(QStringLiteral("RestrictedAdminModeRequired"), false);

    // Server certificates are checked by FreeRDP (chain, host name, known hosts in
    // ConfigPath) and anything it cannot vouch for is asked about, never accepted blindly.
    plan.set(QStringLiteral("ConfigPath"), options.ConfigPath);
    plan.set(QStringLiteral("IgnoreCertificate"), false);
    plan.set(QStringLiteral("AutoAcceptCertificate"), false);
    plan.set(QStringLiteral("AutoDenyCertificate"), false);
    plan.set(QStringLiteral("AuthenticationLevel"), 2u);
    // Standard RDP security has no certificate that can be verified: only TLS and NLA.
    plan.set(QStringLiteral("RdpSecurity"), false);
    plan.set(QStringLiteral("TlsSecurity"), true);
    plan.set(QStringLiteral("NlaSecurity"), true);
    plan.set(QStringLiteral("ExtSecurity"), false);
}

TRdpSettingsPlan MapRdpSettings(const TRdpConnectionOptions &options)
{
    TRdpSettingsPlan plan;
    MapConnection(options, plan);
    MapDisplay(options, plan);
    MapDevices(options, plan);
    MapSound(options.Advanced.AudioRedirectionMode, plan);
    MapSecurity(options, plan);
    return plan;
}
