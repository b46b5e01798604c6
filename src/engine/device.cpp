#include "engine/device.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "basecode/config_load.h"
#include "basecode/crc32.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/settings_table.h"
#include "basecode/unicode.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "engine/client_thread.h"
#include "engine/echo_run.h"
#include "engine/host_menus.h"
#include "engine/keyboard_task.h"
#include "engine/mnemonics.h"
#include "engine/mouse_task.h"
#include "engine/script_control.h"
#include "engine/service_clock.h"
#include "engine/service_device.h"
#include "engine/service_message.h"
#include "engine/service_printer.h"
#include "engine/service_run.h"
#include "network/net_start.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/report_files.h"
#include "network/service_companion.h"
#include "network/service_gui_decoders.h"
#include "network/service_loop.h"
#include "network/service_screen.h"
#include "network/service_session.h"
#include "network/service_transfer.h"
#include "network/service_voice.h"
#include "network/session_block.h"
#include "network/tftp_daemon.h"
#include "platform/device_hooks.h"
#include "platform/device_identity.h"
#include "platform/device_platform.h"
#include "platform/device_registry.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "platform/wlan.h"
#include "scanner/scan_symbology.h"

namespace {

constexpr char Default_Device_Type[] = "QVWIN_DSK";
constexpr size_t Id_Digits_Offset = 6;  // the id digits follow "QVWIN_"
constexpr size_t Type_Name_Bytes = 20;

// Handed to the input layer, which publishes them to the window thread.
InputMailboxes g_boxes;
bool g_started = false;
// The window thread reads it for the offline screen while the client thread sets it.
std::mutex g_device_type_lock;
std::string g_device_type;  // upper-cased; empty while none is configured (under the lock)
// The device name was loaded, or needs no loading, since the type was last set: a set type
// needs none; the default that the offline screen's label keeps does not count (under the
// lock).
bool g_name_asked = false;
std::atomic<int> g_flag{0};
std::atomic<int> g_cell_count{0};

// The counters that the transport does not keep; counted from several threads.
struct LocalStats {
    std::atomic<uint32_t> ims{0}, oos{0}, oor{0}, skf{0}, idl{0}, evt{0};
};
LocalStats g_stats;

void Upper(char* text) {
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// The user's input may use the buffers the pool keeps back, so a flood of datagrams never
// leaves a key, scan or click without one.
Mailbox* Create_Input_Mailbox(const char* what) {
    Mailbox* mbx = nullptr;
    if (Mbx_Create(&mbx) != 0) {
        LOG_ERROR("%s Mbx_Create()\n", what);
        return nullptr;
    }
    Mbx_Set_Input(mbx);
    // No input mailbox holds more than the input share and the program's places above it;
    // the user's input stops at the share wherever its records wait.
    Mbx_Set_Limit(mbx, MBX_INPUT_SHARE + MBX_PROGRAM_INPUT_PLACES);
    return mbx;
}

void Delete_Mailbox(Mailbox*& mbx) {
    if (mbx != nullptr) Mbx_Delete(mbx);
    mbx = nullptr;
}

// A device without a stored UID takes the configured one; "[random_uid]" there generates it
// first (the mnemonic keeps the new UID as the configured one).
void Load_Uid() {
    if (!Devreg_Stored_Uid().empty()) return;
    char configured[64] = {};
    Config_Get_String(CFG_UID_OVERRIDE, configured, sizeof(configured));
    if (std::strcmp(configured, Devreg_Random_Uid_Option) == 0) {
        if (Mnemonic_Execute(MNEMONIC_RANDOM_UID, nullptr) != 0) return;
        Config_Get_String(CFG_UID_OVERRIDE, configured, sizeof(configured));
    }
    std::string text = Devreg_Uid_Zero;
    Devreg_Load_Uid(&text, configured);
}

}  // namespace

int Device_Start() {
    if (Session_Block_Init() != 0) return DEVICE_ERR_NO_MEMORY;
    Locale_Load();
    Crc32_Init();
    CreateEVent();
    Ini_Bind_Buffer();
    Netcfg_Init();
    Report_Files_Start();
    Device_Platform().Radio_Init();
    Radio_Init();
    Net_Init();
    Tftpd_Init();
    Service_Loop_Init();
    Device_Register_Services();
    Menu_Init();
    Menu_Task_Init();
    Keyb_Init();
    Scan_Print_Wedge_Settings();
    Mouse_Init();
    Echo_Init();
    Script_Reset();
    Mnemonic_Init();
    Load_Uid();

    g_boxes.key = Create_Input_Mailbox("keyboard");
    g_boxes.scanner = Create_Input_Mailbox("scanner");
    g_boxes.mouse = Create_Input_Mailbox("mouse");
    g_boxes.mnemonic = Create_Input_Mailbox("mnemonic");
    g_boxes.background = Create_Input_Mailbox("background");
    Win_Set_Input_Mailboxes(g_boxes);

    Client_Set_Connected(false);
    Device_Set_Flag(1);
    Stats_Reset();
    Net_Set_Next_Stats_Time(0);
    Log_Info("------- device info -------\n");
    char type[Type_Name_Bytes];
    Log_Info("device_type=%s\n", Device_Get_Type_Name(type, sizeof(type), 1, 1));
    const int major = Device_Platform().Os_Major_Version();
    Log_Info("OS platform version=%d\n", major > 0 ? major : Device_Os_Version_Unknown);
    g_started = true;
    Post_To_Frame(UWM_SAVE_SESSION_NUMBER);
    return 0;
}

void Device_Register_Services() {
    Service_Screen_Init();
    Service_Printer_Init();
    Service_Session_Init();
    Service_Voice_Init();
    Service_Companion_Init();
    Service_Gui_Init();
    Service_Transfer_Init();
    Service_Device_Init();
    Service_Clock_Init();
    Service_Message_Init();
    Service_Run_Init();
    Service_Menus_Init();
    Echo_Service_Init();
}

void Device_Stop() {
    Device_Check_Safety_Marks(__FILE__, __LINE__);
    // The input layer must stop handing out the mailboxes before they are deleted.
    Win_Set_Input_Mailboxes(InputMailboxes{});
    Delete_Mailbox(g_boxes.key);
    Delete_Mailbox(g_boxes.scanner);
    Delete_Mailbox(g_boxes.mouse);
    Delete_Mailbox(g_boxes.mnemonic);
    Delete_Mailbox(g_boxes.background);
    // The tick thread counts into deadlines of the blocks freed below; it must be joined first.
    Timer_Stop();
    Session_Block_Term();
    Wlan_Close();
    g_started = false;
}

bool Device_Is_Started() {
    return g_started;
}

Mailbox* Device_Background_Mailbox() {
    return Win_Get_Input_Mailboxes().background;
}

int Device_Check_Safety_Marks(const char* file, int line) {
    const int damaged = Session_Block_First_Damaged_Guard();
    if (damaged >= 0) {
        Log_Error_At(line, file)("err: CM safety-mark(%u) - [%s]\n", static_cast<unsigned>(damaged),
                                 Session_Guard_Name(damaged));
        return 1;
    }
    const int tftp = Tftpd_First_Damaged_Guard();
    if (tftp >= 0) {
        Log_Error_At(line, file)("err: TFTPD safety-mark(%u)\n", static_cast<unsigned>(tftp));
        return 1;
    }
    return 0;
}

char* Device_Get_Type_Name(char* buffer, size_t size, int id_digits, int reload) {
    if (buffer == nullptr || size == 0) return buffer;
    bool ask = false;
    {
        // Asked once, whichever thread drew the default first: the window thread's label
        // may come before the start's question, and must not leave the name unloaded.
        std::lock_guard<std::mutex> hold(g_device_type_lock);
        ask = reload != 0 && !g_name_asked;
        if (ask) g_name_asked = true;
    }
    // The device's name is the platform's (the settings, else the desktop profile). The lock
    // is not held: the platform may ask the window thread, which may be waiting for it.
    if (ask) Platform_Load_Device_Name();
    std::lock_guard<std::mutex> hold(g_device_type_lock);
    if (g_device_type.empty()) {
        std::snprintf(buffer, size, "%s", Default_Device_Type);
        if (size > Id_Digits_Offset) Platform_Set_Device_Type_Suffix(buffer, size, id_digits);
        buffer[size - 1] = '\0';
        Upper(buffer);
        g_device_type = buffer;
        return buffer;
    }
    std::snprintf(buffer, size, "%s", g_device_type.c_str());
    return buffer;
}

void Device_Set_Type(const char* type) {
    std::lock_guard<std::mutex> hold(g_device_type_lock);
    g_device_type = type != nullptr ? type : "";
    g_name_asked = !g_device_type.empty();
    for (char& c : g_device_type)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void Device_Activity_Hook() {}

int Device_Get_Mode_Flag(int /*keyboard_timeout*/) {
    return Platform_Get_Keyboard_Timeout();
}

void Device_Set_Flag(int flag) {
    g_flag.store(flag);
}

int Device_Get_Flag() {
    return g_flag.load();
}

void Device_Set_Cell_Count(int rows, int columns) {
    g_cell_count.store((rows & 0xFF) * (columns & 0xFF));
}

int Device_Get_Cell_Count() {
    return g_cell_count.load();
}

int Device_Timer_Start() {
    return Timer_Start();
}

int Device_Timer_Stop() {
    return Timer_Stop();
}

// ---- Session statistics ----

SessionStats Stats_Get() {
    const NetStatistics net = Net_Get_Statistics();
    return SessionStats{net.snt,
                        net.rcv,
                        net.syn,
                        g_stats.ims.load(),
                        net.dup,
                        net.osq,
                        g_stats.oos.load(),
                        g_stats.oor.load(),
                        net.rtx,
                        net.txf,
                        g_stats.skf.load(),
                        net.mxr,
                        g_stats.idl.load(),
                        g_stats.evt.load()};
}

void Stats_Reset() {
    Net_Reset_Statistics();
    for (auto* counter :
         {&g_stats.ims, &g_stats.oos, &g_stats.oor, &g_stats.skf, &g_stats.idl, &g_stats.evt})
        counter->store(0);
}

void Stats_Schedule_Next() {
    Net_Set_Next_Stats_Time(Timer_Get_Ticks() +
                            static_cast<uint32_t>(Config_Working()->stats_timeout_ticks));
}

void Stats_Print() {
    const SessionStats s = Stats_Get();
    Log_Info("------- stats -------\n");
    Log_Info("snt=%lu, rcv=%lu, syn=%lu, ims=%lu\n", static_cast<unsigned long>(s.snt),
             static_cast<unsigned long>(s.rcv), static_cast<unsigned long>(s.syn),
             static_cast<unsigned long>(s.ims));
    Log_Info("dup=%lu, osq=%lu, oos=%lu, oor=%lu\n", static_cast<unsigned long>(s.dup),
             static_cast<unsigned long>(s.osq), static_cast<unsigned long>(s.oos),
             static_cast<unsigned long>(s.oor));
    Log_Info("rtx=%lu, txf=%lu, skf=%lu, mxr=%u\n", static_cast<unsigned long>(s.rtx),
             static_cast<unsigned long>(s.txf), static_cast<unsigned long>(s.skf), s.mxr);
    Log_Info("idl=%lu, evt=%d\n", static_cast<unsigned long>(s.idl), static_cast<int>(s.evt));
}

void Stats_Count_Ims() {
    ++g_stats.ims;
}
void Stats_Count_Oos() {
    ++g_stats.oos;
}
void Stats_Count_Oor() {
    ++g_stats.oor;
}
void Stats_Count_Skf() {
    ++g_stats.skf;
}
void Stats_Count_Idl() {
    ++g_stats.idl;
}
void Stats_Count_Evt() {
    ++g_stats.evt;
}
