#include "scanner/scanner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/scanner_link.h"
#include "basecode/settings_table.h"
#include "basecode/ui_texts.h"
#include "basecode/unicode.h"
#include "engine/client_thread.h"
#include "platform/beeps.h"
#include "platform/clock.h"
#include "platform/device_hooks.h"
#include "platform/device_registry.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "scanner/scan_keys.h"
#include "scanner/scan_symbology.h"

namespace {

// Message beep kind of MB_ICONHAND.
constexpr int Beep_Kind_Hand = 8;
// The start error's text is UI text b + 111 for the low byte b up to this.
constexpr int Init_Error_Text_Base = 111;
constexpr int Init_Error_Text_Last_Byte = 190;
constexpr unsigned Box_Error = 0x10 | 0x10000;  // MB_ICONERROR | MB_SETFOREGROUND

// Commands by their message's distance from UWM_SCAN_DATA.
enum ScanCase : int {
    SCAN_READY = 0,
    SCAN_OPEN = 1,
    SCAN_SHUTDOWN = 2,
    SCAN_READ_RESET = 4,
    SCAN_TRIGGER_ON = 5,
    SCAN_TRIGGER_OFF = 7,
    SCAN_RESTART_READ = 8,
    SCAN_ENGINE_HOOK = 9,
    SCAN_INIT_RESULT = 16,
    SCAN_CLOSED = 17,
    SCAN_ENGINE_DATA = 18,
    SCAN_RETRY = 19,
    SCAN_ENGINE_RESET = 20,
};

std::mutex g_engine_lock;  // guards g_engine and every call into it
std::unique_ptr<ScannerEngine> g_engine = std::make_unique<ScannerEngine>();

std::mutex g_device_lock;  // guards g_device
ScanDevice g_device;

// Window thread only.
bool g_engine_open = false;
uint64_t g_next_allowed_ms = 0;
bool g_init_logged = false;

std::atomic<bool> g_wedge{true};
std::atomic<bool> g_off_requested{false};
std::atomic<bool> g_restart{false};
std::atomic<bool> g_trigger_pending{false};

// The guard beeps: one pair at a time on their own thread, joined before the next pair and
// at the latest when the process ends.
struct Beeper {
    std::thread thread;
    ~Beeper() {
        if (thread.joinable()) thread.join();
    }
};
std::mutex g_beep_lock;  // guards g_beeper
Beeper g_beeper;
std::atomic<bool> g_beeping{false};

template <typename F>
auto With_Engine(F f) {
    std::lock_guard<std::mutex> hold(g_engine_lock);
    return f(*g_engine);
}

uint64_t Guard_Ms() {
    const int ms = Config_Working()->scanner_read_delay;
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

std::u16string Host_To_Wide(const std::string& bytes, size_t max_units) {
    const LocaleMap map = Locale_Get_Map();
    std::u16string text;
    const size_t n = std::min(bytes.size(), max_units);
    text.reserve(n);
    for (size_t i = 0; i < n; ++i)
        text.push_back(static_cast<char16_t>(map.entries[static_cast<uint8_t>(bytes[i])] & 0xFFFF));
    return text;
}

// The device's text narrowed back to host bytes into a scan record (length capped).
ScanRecord Record_Of_Device(const ScanDevice& device) {
    ScanRecord r{};
    r.symbology = device.last_symbology;
    r.type = device.last_type;
    const size_t n = std::min(device.text.size(), Scan_Record_Max_Bytes);
    for (size_t i = 0; i < n; ++i) {
        const char16_t host = Uni_Wide_To_Host(device.text[i]);
        r.data[i] = static_cast<char>(host & 0xFF);
    }
    r.length = static_cast<uint32_t>(n);
    return r;
}

// Takes the engine's next scan into the device object: 0 when one was there (the engine's
// status call), 1 when none.
int Engine_Status() {
    EngineScan scan;
    if (!With_Engine([&](ScannerEngine& e) { return e.Take_Scan(&scan); })) return 1;
    std::lock_guard<std::mutex> hold(g_device_lock);
    g_device.text = Host_To_Wide(scan.data, Scan_Device_Max_Units);
    g_device.last_length = static_cast<uint32_t>(g_device.text.size());
    g_device.last_symbology = scan.symbology;
    g_device.last_type = scan.type;
    return 0;
}

// A retry pass of UWM_SCAN_DATA: no scan arrived, so the guard time does not apply.
constexpr WPARAM Scan_Retry_Mark = 0x52;
// How long a scan waits for room downstream before the next try.
constexpr int Scan_Retry_Ms = 50;
// A scan's keys leave this many pool buffers free, so the user's own keys and clicks still
// find one while a long scan waits.
constexpr int Scan_Keys_Keep_Free = MBX_INPUT_RESERVE;

// Posts one retry pass a short while after it is armed; armed again while a scan still waits.
class RetryTimer {
  public:
    ~RetryTimer() { Stop(); }
    void Arm() {
        std::lock_guard<std::mutex> hold(lock_);
        armed_ = true;
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        changed_.notify_all();
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = false;
        armed_ = false;
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [this] { return stop_ || armed_; });
            if (stop_) return;
            if (changed_.wait_for(hold, std::chrono::milliseconds(Scan_Retry_Ms),
                                  [this] { return stop_; }))
                return;
            armed_ = false;
            hold.unlock();
            Post_To_Frame(UWM_SCAN_DATA, Scan_Retry_Mark);
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;
    bool armed_ = false;
    bool stop_ = false;
};
RetryTimer g_retry;

// The scan taken from the engine that waits for room downstream (window thread). Only one is
// taken ahead: the rest stay in the reader's queue, so a full queue stops the reader.
struct HeldScan {
    bool held = false;
    size_t typed = 0;  // wedge keys already typed (the Enter is the last, at record.length)
    ScanRecord record{};
};
HeldScan g_held;
// Set by the client thread's flush: a held scan for the scanner mailbox is dropped too.
std::atomic<bool> g_drop_held{false};

// Messages the mailbox takes now; null mailbox: -1 (the send fails and logs as it always did).
int Mailbox_Room(Mailbox* mbx) {
    if (mbx == nullptr) return -1;
    return std::max(0, std::min(Mbx_Room(mbx), Mbx_Free_Buffers() - Scan_Keys_Keep_Free));
}

// A keyboard-wedge scanner types its scan and ends it with Enter: every character as its key.
// The keys go only as far as the key mailbox has room, so none is refused. The scan waits for
// room for all of it, so no other key comes between its keys; one that does not fit even into
// the emptied mailbox (too long, or the pool busy) is typed in pieces as room frees.
// True when the whole scan is typed.
bool Type_As_Keys(HeldScan& h) {
    const ScanRecord& r = h.record;
    const size_t n = std::min<size_t>(r.length, Scan_Record_Max_Bytes);
    Mailbox* keys = Win_Get_Input_Mailboxes().key;
    const int room = Mailbox_Room(keys);
    size_t now = n + 1 - h.typed;
    if (room >= 0 && static_cast<size_t>(room) < now)
        now = Mbx_Get_Count(keys) == 0 ? static_cast<size_t>(room) : 0;
    const LocaleMap map = Locale_Get_Map();
    for (const size_t end = h.typed + now; h.typed < end; ++h.typed) {
        const uint8_t c = h.typed < n ? static_cast<uint8_t>(r.data[h.typed]) : '\r';
        const auto unit = static_cast<char16_t>(map.entries[c] & 0xFFFF);
        const int rc = Win_Send_Key(Scan_Key_Record(c, unit));
        // Another sender took the room meanwhile: this key goes again with the rest.
        if (rc == MBX_ERR_FULL || rc == MBX_ERR_NO_BUFFER) return false;
    }
    return h.typed == n + 1;
}

// Only the states in which the scanner mailbox is fed wait for its room; elsewhere the send
// drops the scan as it always did.
bool Scan_Mailbox_Fed() {
    const int state = Client_Get_State();
    return state == CLIENT_SCRIPT || state == CLIENT_SESSION || state == CLIENT_HOLD_SCAN_TEST;
}

// Sends the held scan if there is room for it. True when it went.
bool Send_Held() {
    if (g_wedge.load() || g_held.typed > 0) return Type_As_Keys(g_held);
    if (Scan_Mailbox_Fed() && Mailbox_Room(Win_Get_Input_Mailboxes().scanner) == 0) return false;
    Win_Beep_If_Refused(Win_Send_Scan(g_held.record));
    return true;
}

// Sends what waits while there is room: the held scan first, then the engine's in order.
void Scan_Pass(WPARAM wparam, LPARAM lparam) {
    if (g_drop_held.exchange(false) && g_held.held && !g_wedge.load() && g_held.typed == 0)
        g_held.held = false;
    for (;;) {
        if (g_held.held) {
            if (!Send_Held()) {
                g_retry.Arm();
                break;
            }
            g_held.held = false;
        }
        if (Engine_Status() != 0) break;
        const ScanRecord record = Record_Of_Device(Scan_Device());
        if (Client_Get_State() == CLIENT_HOLD_SCAN_TEST) {
            auto payload = Make_Payload(record);
            Send_To_Frame(UWM_SCAN_TO_DIALOG, wparam, lparam, payload.get());
        } else {
            g_held.held = true;
            g_held.typed = 0;
            g_held.record = record;
        }
        Scan_Device_Reset();
    }
    if (!g_engine_open) Scan_Device_Reset();
}

void Scan_Ready(WPARAM wparam, LPARAM lparam) {
    if (wparam != Scan_Retry_Mark) {
        const uint64_t now = Platform_Now_Ms();
        if (now < g_next_allowed_ms) Scan_Guard_Beeps();
        g_next_allowed_ms = now + Guard_Ms();
    }
    Scan_Pass(wparam, lparam);
}

void Open_Engine(WPARAM wparam) {
    // The session leaves a scanner the scan test holds alone; the test's own open names it.
    if (Platform_Scan_Test_Holds_Scanner() && wparam != ID_SCAN_TEST) return;
    g_engine_open = false;
    Scan_Init_Result(With_Engine([](ScannerEngine& e) { return e.Open(0); }));
}

void Rfid_Check() {
    const uint32_t code = With_Engine([](ScannerEngine& e) { return e.Rfid_Init_Code(); });
    if (code == 0 || Config_Get_Int(CFG_RFID_ERR_LOGGED, 1) != 0) return;
    Config_Set_Int(CFG_RFID_ERR_LOGGED, 1);
    char text[64];
    std::snprintf(text, sizeof(text), "RFID: 0x%08X", code);
    Platform_Message_Beep(Beep_Kind_Hand);
    Shell_Services().Message_Box(text, "Scanner Initialization", Box_Error);
    Log_Info("err: RFID init failed=0x%08X\n", code);
}

void Engine_Data() {
    std::string info;
    if (!With_Engine([&](ScannerEngine& e) { return e.Info_Text(&info); })) return;
    if (Client_Get_State() == CLIENT_HOLD_SCAN_TEST) {
        Post_To_Frame(UWM_SCAN_TO_DIALOG_124);
        return;
    }
    ScanRecord r{};
    r.symbology = Scan_Info_Symbology;
    r.length = static_cast<uint32_t>(std::min(info.size(), Scan_Record_Max_Bytes));
    std::copy_n(info.data(), r.length, r.data);
    Win_Beep_If_Refused(Win_Send_Scan(r));
}

// What a start error says: the device for the layer's own codes (their low bytes would name a
// vendor engine's text), else UI text b + 111 for the low byte b; empty for none.
std::string Init_Error_Reason(int code) {
    if (code == Scan_Error_Open_Failed || code == Scan_Error_Not_Found) {
        std::string device = With_Engine([](ScannerEngine& e) { return e.Device_Name(); });
        if (device.empty()) device = "the scanner device";
        return device + (code == Scan_Error_Open_Failed ? " could not be opened" : " not found");
    }
    const int b = code & 0xFF;
    return b <= Init_Error_Text_Last_Byte ? Get_Text(b + Init_Error_Text_Base) : "";
}

// The wedge collector's view of the wedge table.
class WedgeTableLink final : public ScannerLink {
  public:
    uint8_t Wedge_Key(uint8_t character) override { return Scan_Wedge_Key(character); }
};
WedgeTableLink g_wedge_table_link;

}  // namespace

void Scanner_Set_Engine(std::unique_ptr<ScannerEngine> engine) {
    std::unique_ptr<ScannerEngine> old;
    {
        std::lock_guard<std::mutex> hold(g_engine_lock);
        old = std::move(g_engine);
        g_engine = engine ? std::move(engine) : std::make_unique<ScannerEngine>();
    }
    if (old) old->Close();
}

ScanDevice Scan_Device() {
    std::lock_guard<std::mutex> hold(g_device_lock);
    return g_device;
}

int Scan_Device_Reset() {
    std::lock_guard<std::mutex> hold(g_device_lock);
    g_device.last_length = 0;
    g_device.last_symbology = 0;
    g_device.last_type = 0;
    g_device.text.clear();
    return 1;
}

LRESULT Scan_Command(int n, uint32_t msg, WPARAM wparam, LPARAM lparam) {
    (void)msg;
    const bool scan_test = Client_Get_State() == CLIENT_HOLD_SCAN_TEST;
    switch (n) {
        case SCAN_READY:
            Scan_Ready(wparam, lparam);
            break;
        case SCAN_OPEN:
            Open_Engine(wparam);
            break;
        case SCAN_SHUTDOWN:
            if (wparam == 1) Log_Info("scanner engine: shutdown\n");
            With_Engine([](ScannerEngine& e) { return e.Close(); });
            g_engine_open = false;
            Post_To_Frame(UWM_SCAN_CLOSED);
            break;
        case SCAN_READ_RESET:
            if (scan_test) Post_To_Frame(UWM_SCAN_TO_DIALOG_125, wparam, lparam);
            Scan_Device_Reset();
            break;
        case SCAN_TRIGGER_ON:
            if (!g_engine_open) {
                g_engine_open = true;
                g_trigger_pending = true;
                With_Engine([](ScannerEngine& e) {
                    e.Start_Read();
                    return 0;
                });
            }
            break;
        case SCAN_TRIGGER_OFF:
            if (g_engine_open) {
                g_engine_open = false;
                With_Engine([](ScannerEngine& e) {
                    e.Stop_Read();
                    return 0;
                });
            }
            break;
        case SCAN_RESTART_READ:
            g_next_allowed_ms = Platform_Now_Ms() + Guard_Ms();
            g_engine_open = false;
            Scan_Device_Reset();
            break;
        case SCAN_ENGINE_HOOK:
            if (!g_wedge.load() && !scan_test)
                With_Engine([](ScannerEngine& e) {
                    e.Idle_Hook();
                    return 0;
                });
            break;
        case SCAN_INIT_RESULT:
            Rfid_Check();
            break;
        case SCAN_ENGINE_DATA:
            Engine_Data();
            break;
        case SCAN_ENGINE_RESET:
            if (scan_test) Post_To_Frame(UWM_SCAN_TO_DIALOG_125, wparam, lparam);
            break;
        default:
            // The closed and retry notices are hooks of a vendor engine: nothing to do here.
            break;
    }
    return 0;
}

void Scan_Init_Result(int code) {
    if (code == 0) {
        if (!g_init_logged) {
            g_init_logged = true;
            Log_Info("scanner engine: initialized.\n");
        }
        g_next_allowed_ms = 0;
        Scan_Device_Reset();
    } else if (Config_Get_Int(CFG_SCANNER_ERR_LOGGED, 1) != 1) {
        Config_Set_Int(CFG_SCANNER_ERR_LOGGED, 1);
        const std::string reason = Init_Error_Reason(code);
        std::string text = "Error loading scanner: ";
        if (!reason.empty()) {
            text += reason;
        } else {
            char hex[16];
            std::snprintf(hex, sizeof(hex), "0x%.8x", code & 0xFF);
            text += hex;
        }
        Platform_Message_Beep(Beep_Kind_Hand);
        Shell_Services().Message_Box(text.c_str(), "Scanner Initialization", Box_Error);
        Log_Info("err: scanner init failed=0x%08X\n", static_cast<unsigned>(code));
        Devreg_Obex_Server_State();
    }
    Post_To_Frame(UWM_SCAN_INIT_RESULT);
}

bool Scanner_Has_Engine() {
    if (!With_Engine([](ScannerEngine& e) { return e.Device_Name(); }).empty()) return true;
    return Config_Working()->scanner_type != 0;
}

void Scanner_Open_Device() {
    Set_Scanner_Link(&g_wedge_table_link);
    Scanner_Set_Engine(Scanner_Engine_From_Config());
}

void Scanner_Close_Engine() {
    g_retry.Stop();
    With_Engine([](ScannerEngine& e) { return e.Close(); });
    g_engine_open = false;
    Scan_Guard_Beeps_Join();
}

void Scanner_Close_Handle() {
    With_Engine([](ScannerEngine& e) {
        e.Close_Handle();
        return 0;
    });
}

void Scan_Set_Wedge_Mode(int wedge) {
    With_Engine([wedge](ScannerEngine& e) {
        e.Set_Wedge_Mode(wedge);
        return 0;
    });
}

std::u16string Scan_Engine_Query_Text() {
    if (Config_Working()->scanner_as_wedge != 0) {
        ScanRecord r{};
        if (Win_Take_Record(Win_Get_Input_Mailboxes().scanner, &r)) {
            const size_t n = std::min<size_t>(r.length, Scan_Record_Max_Bytes);
            std::lock_guard<std::mutex> hold(g_device_lock);
            g_device.text = Host_To_Wide(std::string(r.data, n), Scan_Device_Max_Units);
            g_device.last_length = static_cast<uint32_t>(g_device.text.size());
            g_device.last_symbology = r.symbology;
            g_device.last_type = r.type;
        }
    }
    std::lock_guard<std::mutex> hold(g_device_lock);
    return g_device.text;
}

uint32_t Scan_Engine_Query_Length() {
    std::lock_guard<std::mutex> hold(g_device_lock);
    return g_device.last_length;
}

uint32_t Scan_Engine_Query_Symbology() {
    std::lock_guard<std::mutex> hold(g_device_lock);
    return g_device.last_symbology;
}

bool Scan_Engine_Info_Text(std::u16string* text) {
    std::string info;
    if (!With_Engine([&](ScannerEngine& e) { return e.Info_Text(&info); })) return false;
    if (text != nullptr) *text = Host_To_Wide(info, Scan_Device_Max_Units);
    return true;
}

int Scan_Read_Engine_Data() {
    return With_Engine([](ScannerEngine& e) { return e.Pending_Data(); });
}

int Scan_Test_Start() {
    return With_Engine([](ScannerEngine& e) { return e.Test_Start(); });
}

void Scan_Guard_Beeps() {
    std::lock_guard<std::mutex> hold(g_beep_lock);
    if (g_beeping.load()) return;
    if (g_beeper.thread.joinable()) g_beeper.thread.join();
    g_beeping = true;
    g_beeper.thread = std::thread([] {
        Platform_Message_Beep(Beep_Kind_Hand);
        Platform_Sleep(Scan_Guard_Beep_Gap_Ms);
        Platform_Message_Beep(Beep_Kind_Hand);
        g_beeping = false;
    });
}

void Scan_Guard_Beeps_Join() {
    std::lock_guard<std::mutex> hold(g_beep_lock);
    if (g_beeper.thread.joinable()) g_beeper.thread.join();
}

int Scan_Flush_Mailbox() {
    g_drop_held = true;
    // A scale reading the program queued is not the user's stale scan: it stays.
    Mbx_Flush_User_Msgs(Win_Get_Input_Mailboxes().scanner);
    return 0;
}

void Scan_Set_Wedge(bool wedge) {
    g_wedge = wedge;
}

void Scan_Off_Set() {
    g_off_requested = true;
}

void Scan_Off_Clear() {
    g_off_requested = false;
}

bool Scan_Off_Requested() {
    return g_off_requested.load();
}

int Scan_Engine_Open(int mode) {
    return With_Engine([mode](ScannerEngine& e) { return e.Open(mode); });
}

int Scan_Engine_Enable() {
    return With_Engine([](ScannerEngine& e) { return e.Enable(); });
}

int Scan_Engine_Disable() {
    return With_Engine([](ScannerEngine& e) { return e.Disable(); });
}

bool Scan_Engine_Is_On() {
    return With_Engine([](ScannerEngine& e) { return e.Is_On(); });
}

void Scan_Set_Restart() {
    g_restart = true;
}

bool Scan_Trigger_Pending() {
    return g_trigger_pending.load();
}

void Scan_Clear_Trigger() {
    g_trigger_pending = false;
}

void Scanner_Reset() {
    g_retry.Stop();
    g_held = HeldScan{};
    g_drop_held = false;
    Scanner_Set_Engine(nullptr);
    Scan_Guard_Beeps_Join();
    Scan_Device_Reset();
    g_engine_open = false;
    g_next_allowed_ms = 0;
    g_init_logged = false;
    g_wedge = true;
    g_off_requested = false;
    g_restart = false;
    g_trigger_pending = false;
}
