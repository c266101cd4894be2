// The root object of the RDP engine plugin, which the program loads at the first connect.
#include "TRdpSessionCore.h"

#include <QObject>

#include <freerdp/locale/keyboard.h>

#include <mutex>

class TRdpEnginePlugin : public QObject, public IRdpEngine
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IRdpEngine_iid)
    Q_INTERFACES(IRdpEngine)

public:
    std::shared_ptr<TRdpSessionLink> createSession(const TRdpConnectionOptions &options,
                                                   std::shared_ptr<TRdpFrameBuffer> frames,
                                                   TRdpSessionEvents *events) override
    {
        return CreateRdpSessionCore(options, std::move(frames), events);
    }

    quint32 keyboardLayout() override
    {
        // FreeRDP's keyboard state is global to the process; it asks the X server once.
        std::call_once(FKeyboardOnce, [this] { FKeyboardLayout = freerdp_keyboard_init(0); });
        return FKeyboardLayout;
    }

    quint32 scancodeForX11Keycode(quint32 keycode) override
    {
        keyboardLayout();
        return freerdp_keyboard_get_rdp_scancode_from_x11_keycode(keycode);
    }

    int runningThreadCount() override { return RdpSessionThreadCount(); }
    bool waitForAllEnded(int milliseconds) override { return WaitForRdpSessionThreads(milliseconds); }
    void setThreadEndHook(std::function<void()> hook) override { SetRdpSessionThreadEndHook(std::move(hook)); }

private:
    std::once_flag FKeyboardOnce;
    quint32 FKeyboardLayout = 0;
};

#include "TRdpEnginePlugin.moc"
