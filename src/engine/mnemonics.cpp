#include "engine/mnemonics.h"

#include <sys/random.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/err_report.h"
#include "basecode/ini_engine.h"
#include "basecode/input_order.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/settings_table.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "display/gui_items.h"
#include "encryption/session_cipher.h"
#include "engine/service_device.h"
#include "engine/service_printer.h"
#include "network/host_record.h"
#include "network/packet_transport.h"
#include "network/session_end.h"
#include "network/tile_commands.h"
#include "platform/device_hooks.h"
#include "platform/device_registry.h"
#include "platform/file_layer.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "printer/printer.h"

namespace {

// "[minimize_client]" asks the frame to hide the session window with these show flags.
constexpr LPARAM Minimize_Show_Flags = 0x10000;
// "[soft_trigger]": the scanner's read re-armed as a software trigger.
constexpr WPARAM Soft_Trigger = 1;

// Both records are sent as one data packet; the key record only is scrambled.
void Send_Name(const char* name) {
    HostRecord r;
    if (Record_Format_Mnemonic(r.text, sizeof(r.text), &r.length, name) != 0) return;
    Net_Send_Data(r.text, static_cast<int>(r.length));
}

bool Is_Hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// "[key=" six hexadecimal characters "]": anything else is not a key.
bool Valid_Key_Text(const char* text) {
    if (text == nullptr) return false;
    if (strnlen(text, MNEMONIC_KEY_TEXT_CHARS + 1) != static_cast<size_t>(MNEMONIC_KEY_TEXT_CHARS))
        return false;
    if (std::strncmp(text, "[key=", MNEMONIC_KEY_HEAD_CHARS) != 0) return false;
    for (int i = MNEMONIC_KEY_HEAD_CHARS; i < MNEMONIC_KEY_TEXT_CHARS - 1; ++i)
        if (!Is_Hex(text[i])) return false;
    return text[MNEMONIC_KEY_TEXT_CHARS - 1] == ']';
}

int Send_Key_Text(const char* key_text) {
    if (!Valid_Key_Text(key_text)) {
        Log_Info("err: malformed key mnemonic=[%.*s]\n", MNEMONIC_NAME_MAX,
                 key_text != nullptr ? key_text : "");
        return 1;
    }
    char key[KEY_RECORD_FIELD_BYTES + 1] = {};
    std::memcpy(key, key_text + MNEMONIC_KEY_HEAD_CHARS, KEY_RECORD_FIELD_BYTES);
    HostRecord r;
    if (Record_Format_Key_Text(r.text, sizeof(r.text), &r.length, key) != 0) return 1;
    Crypt_Scramble_Key_Msg(r.text, sizeof(r.text));
    return Net_Send_Data(r.text, static_cast<int>(r.length)) == 0 ? 0 : 1;
}

// The restart, reboot and cold boot: a running session is told why it ends, and the client
// connects again when it comes back.
void Leave_Session(int reason) {
    Connect_Status_Hook(CONNECT_PHASE_HOST_DISCONNECT, reason);
    Config_Set_String(CFG_AUTO_CONNECT, "1");
}

int Switch_Session() {
    if (Service_Session_Indicator() == 0 && Connections_In_Use() == 0) return 1;
    Post_Command_To_Frame(ID_SWITCH_SESSION);
    return 0;
}

int Reset_Uid() {
    if (!Devreg_Write_Uid(Mnemonic_Unset_Uid)) return 1;
    // Read whole: a longer override is not one of 12 characters.
    char uid[64] = {};
    Config_Get_String(CFG_UID_OVERRIDE, uid, sizeof(uid));
    if (std::strlen(uid) == 12) {
        Config_Set_String(CFG_UID_OVERRIDE, "DISABLED");
        Platform_Persist_Files(Mnemonic_Persist_Kind);
    }
    return 0;
}

int Random_Uid() {
    const std::string uid = Mnemonic_Random_Uid();
    if (uid.empty()) return 1;
    Config_Set_String(CFG_UID_OVERRIDE, uid.c_str());
    Platform_Persist_Files(Mnemonic_Persist_Kind);
    return 0;
}

int Default_Settings() {
    // Demo mode keeps the user's settings untouched until it ends; the write below is refused
    // then too.
    const std::string path = Ini_Slot_Path(Config_Row(CFG_HOST_IP)->slot);
    if (Ini_Get_Demo_Mode() == 0) Platform_File_Delete(path);
    Config_Set_String(CFG_HOST_IP, "0.0.0.0");
    Platform_Persist_Files(Mnemonic_Persist_Kind);
    return 0;
}

void Tiles(int code) {
    if (!Gui_Tiles_Available()) return;
    const bool shown = Gui_Tiles_Shown();
    if ((code == MNEMONIC_TILE_SHOW && shown) || (code == MNEMONIC_TILE_HIDE && !shown)) return;
    Gui_Set_Tiles_Shown(code == MNEMONIC_TILE_TOGGLE ? !shown : code == MNEMONIC_TILE_SHOW);
    Win_Send_Display_Msg(Display_Msg_Make(DISPLAY_MSG_GUI_REDRAW_OFF));
}

bool Random_Bytes(void* out, size_t count) {
    if (Mnemonic_Seams().random) return Mnemonic_Seams().random(out, count);
    return getrandom(out, count, 0) == static_cast<ssize_t>(count);
}

// The name a queued mnemonic stands for: its own for MNEMONIC_UNKNOWN, else the table's.
std::string Queued_Name(const MnemonicRecord& m) {
    if (m.code == MNEMONIC_UNKNOWN) return std::string(m.name, strnlen(m.name, sizeof(m.name)));
    const char* name = Mnemonic_Name(m.code);
    return name != nullptr ? name : "";
}

// A mnemonic that sends a record to the host waits for room in the window, as a key does.
bool Goes_To_Host(const MnemonicRecord& m) {
    if (m.code == MNEMONIC_REPRINT) return false;
    if (m.code == MNEMONIC_UNKNOWN && m.argument == Mnemonic_Printer_Status) return true;
    const std::string name = Queued_Name(m);
    if (m.code == MNEMONIC_UNKNOWN && m.argument == Mnemonic_Run_Action) {
        const int code = Mnemonic_Lookup(name.c_str());
        if (code > 0 && code < MNEMONIC_UNKNOWN)
            return Mnemonic_Is_Host_Key(code) || code == MNEMONIC_KEY;
    }
    return !name.empty();
}

}  // namespace

MnemonicSeams& Mnemonic_Seams() {
    static MnemonicSeams seams;
    return seams;
}

int Mnemonic_Init() {
    if (Mnemonic_Seams().init) return Mnemonic_Seams().init();
    return 0;
}

std::string Mnemonic_Random_Uid() {
    std::string uid;
    for (int group = 0; group < 3; ++group) {
        for (int draw = 0; draw < Mnemonic_Uid_Draws; ++draw) {
            uint16_t value = 0;
            if (!Random_Bytes(&value, sizeof(value))) break;
            value &= 0x7FFF;
            if (value < Mnemonic_Uid_Group_Min || value > Mnemonic_Uid_Group_Max) continue;
            char digits[8];
            std::snprintf(digits, sizeof(digits), "%04X", static_cast<unsigned>(value));
            uid += digits;
            break;
        }
    }
    if (uid.size() != 12) uid.clear();
    Log_Info("UID generation %s%s\n", uid.empty() ? "failed" : "succeeded=", uid.c_str());
    return uid;
}

int Mnemonic_Execute(int code, const char* key_text) {
    if (Mnemonic_Is_Host_Key(code)) {
        Send_Name(Mnemonic_Name(code));
        return 0;
    }
    switch (code) {
        case MNEMONIC_TOGGLE_SIP:
            Post_Command_To_Frame(ID_TOUCH_KEYBOARD);
            return 0;
        case MNEMONIC_SWITCH_SESSION:
            return Switch_Session();
        case MNEMONIC_DISCONNECT_DEVICE:
            Connect_Set_Disconnect_Reason(DISCONNECT_REASON_DEVICE);
            Post_Command_To_Frame(ID_DISCONNECT);
            return 0;
        case MNEMONIC_MINIMIZE_CLIENT:
            Post_To_Frame(UWM_SHOW_SCREEN, 0, Minimize_Show_Flags);
            return 0;
        case MNEMONIC_EXECUTE_PROGRAM:
            Post_To_Frame(UWM_EXECUTE_ACTION);
            return 0;
        case MNEMONIC_DECREASE_FONT:
            Post_To_Frame(UWM_FONT_SMALLER);
            return 0;
        case MNEMONIC_INCREASE_FONT:
            Post_To_Frame(UWM_FONT_LARGER);
            return 0;
        case MNEMONIC_SOFT_TRIGGER:
            Post_To_Frame(UWM_SCAN_READ_RESET, Soft_Trigger);
            return 0;
        case MNEMONIC_KEY:
            return Send_Key_Text(key_text);
        case MNEMONIC_RESTART:
            if (Client_Is_Connected() != 0) Leave_Session(DISCONNECT_REASON_REFRESH);
            Post_To_Frame(UWM_EXIT_CLIENT);
            return 0;
        case MNEMONIC_REBOOT:
            if (Client_Is_Connected() != 0) Leave_Session(DISCONNECT_REASON_REBOOT);
            Post_To_Frame(UWM_EXIT_CLIENT_2);
            return 0;
        case MNEMONIC_COLDBOOT:
            if (Client_Get_State() == CLIENT_SESSION) Leave_Session(DISCONNECT_REASON_REBOOT);
            // The frame's cold boot is its power-off request.
            Post_To_Frame(UWM_POWER_OFF);
            return 0;
        case MNEMONIC_RESET_UID:
            return Reset_Uid();
        case MNEMONIC_RANDOM_UID:
            return Random_Uid();
        case MNEMONIC_DEFAULT_SETTINGS:
            return Default_Settings();
        case MNEMONIC_EXIT_CLIENT:
            Log_Info("Exit Client Mnemonic has been received\n");
            Post_To_Frame(UWM_EXIT_REQUEST);
            return 0;
        case MNEMONIC_TILE_SHOW:
        case MNEMONIC_TILE_HIDE:
        case MNEMONIC_TILE_TOGGLE:
            Tiles(code);
            return 0;
        case MNEMONIC_PICTURE:
            Connect_Status_Hook(CONNECT_PHASE_PICTURE, CONNECT_PICTURE_REQUEST);
            return 0;
        default:
            // The caller's own codes, and anything outside the table.
            return 1;
    }
}

int Mnemonic_Carry_Out(int code, const char* key_text) {
    // Sent at once when nothing waits ahead of it, so it keeps its place among the keys and
    // scans sent around it.
    if ((code != MNEMONIC_KEY && !Mnemonic_Is_Host_Key(code)) ||
        (Net_Tx_Has_Room() && Mbx_Get_Count(Win_Get_Input_Mailboxes().mnemonic) == 0 &&
         Input_Order_May_Go_At_Once()))
        return Mnemonic_Execute(code, key_text);
    MnemonicRecord m{};
    m.code = code;
    if (code == MNEMONIC_KEY) {
        if (!Valid_Key_Text(key_text)) return Send_Key_Text(key_text);  // logs the refusal
        // The task runs a named action, which carries its key text.
        m.code = MNEMONIC_UNKNOWN;
        m.argument = Mnemonic_Run_Action;
        std::snprintf(m.name, sizeof(m.name), "%s", key_text);
    }
    bool queued = false;
    if (Win_Send_Mnemonic(m, MbxSender::User, &queued, Input_Order_Cause()) != 0) return 1;
    if (queued) return 0;
    // A print job lets only its own records into the mailbox: out of turn beats not at all.
    if (Net_Tx_Has_Room()) return Mnemonic_Execute(code, key_text);
    const char* name = code == MNEMONIC_KEY ? key_text : Mnemonic_Name(code);
    Log_Info("mnemonic %s not sent: a print job runs and the window is full\n",
             name != nullptr ? name : "");
    return 1;
}

void Mnemonic_Task() {
    if (Mnemonic_Seams().task) {
        Mnemonic_Seams().task();
        return;
    }
    // A renegotiation or tile command held back by a print job goes once the job has ended.
    Win_Send_Owed_Renegotiate();
    Connect_Send_Owed_Tile_Cmd();
    Mailbox* mbx = Win_Get_Input_Mailboxes().mnemonic;
    MbxMessage* buffer = nullptr;
    int length = 0;
    // Looked at first: one sent into a full window would be lost, so it waits in its mailbox
    // until the acknowledgement that makes room, and those behind it wait with it.
    Mbx_Get_Msg(MBX_GET_PEEK, mbx, &buffer, &length);
    if (buffer == nullptr) return;
    MnemonicRecord m{};
    const bool whole = length == static_cast<int>(sizeof(m));
    if (whole) std::memcpy(&m, Mbx_Payload(buffer), sizeof(m));
    if (whole && Goes_To_Host(m)) {
        if (!Net_Tx_Has_Room()) {
            Net_Tx_Wait_Room();
            return;
        }
        if (!Input_Order_Turn(InputBox::Mnemonic)) return;
    }
    // A reprint's job ends with its status record, which the host waits for: it starts only
    // when a request's reply would, and keeps that place while the job runs.
    if (whole && m.code == MNEMONIC_REPRINT && !Net_Tx_Has_Reply_Room()) {
        Input_Order_Passes(InputBox::Mnemonic);
        Net_Tx_Wait_Reply_Room();
        return;
    }
    buffer = nullptr;
    if (const int rc = Mbx_Get_Msg(MBX_GET_TAKE, mbx, &buffer, &length); rc != 0) {
        ERR_REPORT(rc, "Mbx_Get_Msg()\n");
    }
    if (buffer == nullptr) return;
    if (length == static_cast<int>(sizeof(m))) {
        std::memcpy(&m, Mbx_Payload(buffer), sizeof(m));
        if (m.code == MNEMONIC_REPRINT) {
            // The job goes again as the server's close would send it.
            ServiceEntry entry;
            entry.number = HOST_SERVICE_PRINTER_CLOSE;
            entry.fields.emplace<ServiceScramble>().scramble = static_cast<int32_t>(m.argument);
            ServiceResult result{};
            const NetReplyOwed status_record;
            Service_Printer_Close(HOST_SERVICE_PRINTER_CLOSE, entry, result);
        } else if (m.code == MNEMONIC_UNKNOWN && m.argument == Mnemonic_Printer_Status) {
            Printer_Send_Status();
        } else if (m.code == MNEMONIC_UNKNOWN && m.argument == Mnemonic_Run_Action) {
            // A GUI item's action: a mnemonic of the table runs here, on the engine's thread.
            const std::string name = Queued_Name(m);
            const int code = Mnemonic_Lookup(name.c_str());
            if (code > 0 && code < MNEMONIC_UNKNOWN) {
                Mnemonic_Execute(code, name.c_str());
            } else if (!name.empty()) {
                Send_Name(name.c_str());
            }
        } else {
            const std::string name = Queued_Name(m);
            if (!name.empty()) Send_Name(name.c_str());
        }
    }
    Mbx_Free_Msg(buffer);
}
