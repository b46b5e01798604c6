/*
 * Holds the values and service objects shared between the engine and the window side. Each of the
 * three services has an atomic pointer beside a built-in default, and its getter chooses between
 * them on every call, so a setter takes effect at the next lookup. The instance record has two
 * fields and sits behind a mutex, while the single flags and counts are plain atomics.
 */
#include "basecode/neighbours.h"

#include <mutex>

#include "basecode/voice_link.h"
#include "platform/beeps.h"
#include "platform/desktop_facilities.h"

std::atomic<bool> App_Idle_Flag{false};
std::atomic<int> Activation_Hold_Count{0};
std::atomic<bool> Touch_Keyboard_Sync_Mode{false};
FrameLayoutFlags Frame_Layout_Flags;
std::atomic<bool> Scanner_Restart_Flag{false};

namespace {

class AbsentScreen final : public ScreenServices {
  public:
    uint32_t Read_Cell(int, int, int, uint32_t* attribute, uint8_t* double_byte,
                       uint8_t* mark) override {
        // Each output pointer may be null when the caller does not want that value.
        if (attribute != nullptr) *attribute = 0;
        if (double_byte != nullptr) *double_byte = 0;
        if (mark != nullptr) *mark = 0;
        return 0;
    }
};

// Without the window side, beeps and the on-screen keyboard go straight to the platform.
class AbsentShell final : public ShellServices {
  public:
    void Play_Beep(int kind) override { Platform_Play_Beep(kind); }
    // The exclamation message beep.
    void Warning_Beep() override { Platform_Message_Beep(2); }
    int Toggle_Onscreen_Keyboard() override { return Platform_Toggle_Onscreen_Keyboard(); }
    void Bring_Main_Window_To_Front() override {}
};

// Voice control is passed on to the voice link, so it does not depend on the window side having
// installed anything.
class AbsentDevices final : public DeviceServices {
  public:
    int Voice_Control(int state) override { return Voice_Link().Control(state); }
};

AbsentScreen g_absent_screen;
AbsentShell g_absent_shell;
AbsentDevices g_absent_devices;
std::atomic<ScreenServices*> g_screen{nullptr};
std::atomic<ShellServices*> g_shell{nullptr};
std::atomic<DeviceServices*> g_devices{nullptr};

std::mutex g_instance_mutex;
InstanceInfo g_instance;

std::atomic<int> g_platform_connect_flag{0};

// The acquire load pairs with the release store in the setters, so a thread that sees a new
// pointer also sees the object built behind it. The returned reference owns nothing: an object
// must stay alive while a caller may still use it, even after it has been replaced.
template <typename T, typename D>
T& Installed_Or(std::atomic<T*>& slot, D& fallback) {
    T* p = slot.load(std::memory_order_acquire);
    return p != nullptr ? *p : fallback;
}

}  // namespace

ScreenServices& Screen_Services() {
    return Installed_Or(g_screen, g_absent_screen);
}
void Set_Screen_Services(ScreenServices* s) {
    g_screen.store(s, std::memory_order_release);
}
ShellServices& Shell_Services() {
    return Installed_Or(g_shell, g_absent_shell);
}
void Set_Shell_Services(ShellServices* s) {
    g_shell.store(s, std::memory_order_release);
}
DeviceServices& Device_Services() {
    return Installed_Or(g_devices, g_absent_devices);
}
void Set_Device_Services(DeviceServices* s) {
    g_devices.store(s, std::memory_order_release);
}

// Returns a copy made under the lock, so both fields come from the same update.
InstanceInfo Instance_Info() {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    return g_instance;
}

void Set_Instance_Info(const InstanceInfo& info) {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    g_instance = info;
}

void Platform_Set_Connect_Flag(int flag) {
    g_platform_connect_flag = flag;
}

int Platform_Get_Connect_Flag() {
    return g_platform_connect_flag.load();
}
