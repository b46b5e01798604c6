#include "network/service_session.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/servers.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/ui_texts.h"
#include "display/screen_output.h"
#include "encryption/session_cipher.h"
#include "network/login_records.h"
#include "network/service_dispatch.h"
#include "network/service_loop.h"
#include "network/session_end.h"
#include "platform/device_hooks.h"
#include "platform/window_port.h"

namespace {

constexpr int Service_Query_Frame_Number = 46;
constexpr int Service_Screen_Size_Number = 49;

// What the status hook hears when a pushed configuration restarts the client.
constexpr int Reason_Config_Restart = 22;
// The session ends for a switch when the server hands out a new session id.
constexpr int Reason_New_Session = 23;
// The reply's status for a new session id that is refused (as a screen size that is ignored).
constexpr int New_Session_Refused = 1;
constexpr int Config_Push_Persist_Kind = 1;
// The reply's status for a push that was not applied whole.
constexpr int Config_Push_Failed = 1;
// UWM_EXIT_CLIENT's restart.
constexpr WPARAM Exit_Client_Now = 1;
constexpr LPARAM Exit_Client_Restart = 3;

constexpr int Session_Rows_Min = 5;
constexpr int Session_Rows_Max = PSPACE_MAX_ROWS;
constexpr int Session_Cols_Min = 10;
constexpr int Session_Cols_Max = PSPACE_MAX_COLS;

// Each pushed record ends with '~'.
int Record_Count(const char* text, int length) {
    return static_cast<int>(std::count(text, text + length, '~'));
}

// The client restarts to load what was saved.
void Restart_For_Saved_Settings(const ServiceConfigPush& f) {
    Connect_Status_Hook(CONNECT_PHASE_HOST_DISCONNECT, Reason_Config_Restart);
    Display_Text_Screen().Write(Get_Text(UI_TEXT_CLIENT_RESTARTING));
    Config_Set_String(CFG_CONFIG_UPDATED, f.stamp);
    Platform_Persist_Files(Config_Push_Persist_Kind);
    const int font_size = Config_Get_Int(CFG_FONT_SIZE, 1);
    if (font_size != Session_Ini_Get_Int(SESSION_ROW_FONT_SIZE))
        Session_Ini_Set_Int(SESSION_ROW_FONT_SIZE, font_size);
    Config_Set_String(CFG_AUTO_CONNECT, "1");
    if (Engine_Link().Host_Menu_Active() || Service_Get_Current() == HOST_SERVICE_MENU) {
        Engine_Link().Send_Escape();
        Engine_Sleep_Ms(Config_Push_Escape_Pause_Ms);
    }
    Post_To_Frame(UWM_EXIT_CLIENT, Exit_Client_Now, Exit_Client_Restart);
}

}  // namespace

void Service_Session_Init() {
    Service_Register_Handler(HOST_SERVICE_CONFIG_PUSH, Service_Config_Push);
    Service_Register_Handler(HOST_SERVICE_NEW_SESSION, Service_New_Session);
    Service_Register_Handler(Service_Query_Frame_Number, Service_Query_Frame);
    Service_Register_Handler(HOST_SERVICE_SET_KEY, Service_Set_Key);
    Service_Register_Handler(Service_Screen_Size_Number, Service_Screen_Size);
}

int Service_Config_Push(int, ServiceEntry& entry, ServiceResult&) {
    auto* f = std::get_if<ServiceConfigPush>(&entry.fields);
    if (f == nullptr || f->length == 0) return 0;
    Send_To_Frame(UWM_FIND_DIALOG_HWND);
    const int count = std::clamp(f->count, 0, SERVICE_CONFIG_TEXT_MAX);
    Crypt_Xor_Decode(f->text, static_cast<size_t>(count), f->scramble);
    // Each setting it changes is logged by name into devconfig.log, a secret as "****".
    const int applied = Config_Apply_Host_Settings(Record_Count(f->text, count), f->text, count,
                                                   f->save_flag != 0, Display_Text_Screen());
    // Nothing applied, or a record not written: without the server's stamp the push comes
    // again, and there is nothing to restart for.
    if (applied != 0) return Config_Push_Failed;
    if (f->save_flag == 0) return 0;
    Restart_For_Saved_Settings(*f);
    return 0;
}

int Service_New_Session(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceNewSession>(&entry.fields);
    if (f == nullptr) return 0;
    if (!Valid_Session_Id(f->text_12)) {
        LOG_ERROR("err: new session id |%s|\n", f->text_12);
        return New_Session_Refused;
    }
    Connect_Set_Session_Id(f->text_12);
    Session_Ini_Set_String(SESSION_ROW_ID, f->text_12);
    // The server list keeps the new id and forgets its failed tries.
    Servers_Session_Action(SERVERS_SESSION_STORE);
    Connect_Set_Disconnect_Reason(Reason_New_Session);
    Client_Set_State(CLIENT_SWITCH_DISCONNECT);
    return 0;
}

int Service_Query_Frame(int, ServiceEntry&, ServiceResult&) {
    for (int tries = 1;; ++tries) {
        const auto answer = static_cast<uint32_t>(Send_To_Frame(UWM_QVOH_GET_RESULT));
        if (answer != Query_Frame_Not_Ready) return static_cast<int>(answer);
        if (tries >= Query_Frame_Tries || !Engine_Sleep_Ms(Query_Frame_Pause_Ms)) break;
    }
    return static_cast<int>(Query_Frame_Not_Ready);
}

int Service_Set_Key(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceSetKey>(&entry.fields);
    const int mode = Crypt_Get_Mode();
    if (f == nullptr || mode != CRYPT_MODE_BLOWFISH) {
        // The key itself is never logged.
        LOG_ERROR("Failed to set RSA shared-key for encrypt-level=%d\n", mode);
        return Set_Key_Refused;
    }
    const size_t length = static_cast<size_t>(
        std::clamp<int32_t>(f->length, 0, static_cast<int32_t>(sizeof(f->key))));
    return Crypt_Blowfish_Rekey(reinterpret_cast<const uint8_t*>(f->key), length);
}

int Service_Screen_Size(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceScreenSize>(&entry.fields);
    if (f == nullptr || f->rows == 0 || f->columns == 0) return Screen_Size_Ignored;
    Screen_Set_Session_Rows(std::clamp(f->rows, Session_Rows_Min, Session_Rows_Max));
    Screen_Set_Session_Cols(std::clamp(f->columns, Session_Cols_Min, Session_Cols_Max));
    Screen_Set_Size_Change_Pending(true);
    Post_To_Frame(UWM_RECALCULATE_SCREEN_SIZE, 1);
    return 0;
}
