#include "engine/service_message.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/ui_texts.h"
#include "basecode/voice_link.h"
#include "basecode/wkzlib.h"
#include "basecode/wkzwinapi.h"
#include "display/screen_output.h"
#include "engine/key_waits.h"
#include "engine/mouse_task.h"
#include "network/service_dispatch.h"
#include "platform/desktop_facilities.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "runc/process_table.h"
#include "scanner/scanner.h"

namespace {

constexpr int Service_Message_Number = 27;
constexpr int Message_Screen_Page = 6;
constexpr int Title_Row = 1;
constexpr int First_Text_Row = 3;
constexpr int Text_Column = 2;
constexpr int Message_Beeps = 3;
constexpr int Message_Beep_Kind = 2;
constexpr uint32_t Keyboard_Pause_Ms = 10;
constexpr KeyCode Escape_Key = 0x1B1B00;
constexpr LPARAM Gui_Show_Screen = 0x10010000;
// The frame's messages by their numbers: minimise, restore and the touch-keyboard relay.
constexpr uint32_t Msg_Minimize = UWM_SYSTEM_RESTORE;
constexpr uint32_t Msg_Restore = UWM_SYSTEM_MAXIMIZE;
constexpr uint32_t Msg_Touch_Keyboard = UWM_REPOST_WND_POS;

// The frame's first lock mode: the client owns the whole desktop.
bool Frame_Locked() {
    return Config_Working()->app_lockdown == 1;
}

// The acknowledge key: Escape, or the terminate key; while that is unset the first key read
// becomes it.
bool Acknowledges(KeyCode key) {
    if (key == Escape_Key) return true;
    if (static_cast<uint32_t>(Config_Working()->terminate_key) == Terminate_Key_Unset) {
        Config_Adopt_Terminate_Key(key);
        return true;
    }
    return key == static_cast<uint32_t>(Config_Working()->terminate_key);
}

void Show(const char* text, int length, bool spoken) {
    LocalScreen screen{};
    screen.page = Message_Screen_Page;
    screen.box = 1;
    screen.session_rows = Screen_Session_Rows();
    screen.session_columns = Screen_Session_Cols();
    Display_Open_Local_Screen(&screen, Get_Text(UI_TEXT_INFORMATION_TITLE));
    const int rows = Screen_Last_Row() + 1;
    const int columns = Screen_Last_Col() + 1;
    Display_Write_Centered(Title_Row, Get_Text(UI_TEXT_INFORMATION_TITLE), ATTR_NORMAL);
    // Wrapped in place, so the server's own blanks keep its layout.
    std::string wrapped(text, static_cast<size_t>(length));
    Script_Wrap_Text(wrapped.data(), columns - 2);
    const size_t room = static_cast<size_t>(std::max(0, columns - Text_Column));
    int row = First_Text_Row;
    for (size_t at = 0; at <= wrapped.size() && row < rows - 2; ++row) {
        const size_t end = std::min(wrapped.find('\n', at), wrapped.size());
        // A word longer than a line keeps a line of its own: cut at the screen's edge.
        const std::string line = wrapped.substr(at, std::min(end - at, room));
        if (!line.empty()) Display_Write_At(Text_Column, row, line.c_str(), ATTR_NORMAL);
        at = end + 1;
    }
    Display_Status_Line(Get_Text(UI_TEXT_ESC_TO_EXIT), ATTR_REVERSE, 1, 0);

    if (!spoken) {
        for (int i = 0; i < Message_Beeps; ++i)
            Play_Beep(Message_Beep_Kind);
    }
    Wait_User(-1, Acknowledges, nullptr);

    Mouse_Flush_Mail_Box();
    Scan_Flush_Mailbox();
    Display_Close_Local_Screen(&screen);
}

}  // namespace

void Service_Message_Init() {
    Service_Register_Handler(Service_Message_Number, Service_Message);
}

int Service_Message(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceLengthText>(&entry.fields);
    if (f == nullptr) return SERVICE_ERR_MESSAGE_LENGTH;
    // Only the bytes that arrived count; a text cut short of its length is not shown.
    const int length =
        static_cast<int>(strnlen(f->text, static_cast<size_t>(std::max(f->count, 0))));
    if (f->length == 0 || length == 0) {
        LOG_ERROR("len==0\n");
        return SERVICE_ERR_MESSAGE_LENGTH;
    }
    if (length != f->length) {
        LOG_ERROR("length(%d) != %d\n", length, f->length);
        return SERVICE_ERR_MESSAGE_LENGTH;
    }

    // Speech: the recogniser pauses while the message is read out.
    DeviceServices& devices = Device_Services();
    const bool listening = devices.Voice_Control(VOICE_LISTENING_QUERY) == VOICE_LISTENING;
    if (listening) {
        devices.Voice_Control(VOICE_LISTENING_PAUSED);
        Voice_Link().Send_Tts(f->text, static_cast<size_t>(length), false);
    }
    // The client comes to the front over the touch keyboard.
    if (Platform_Is_Touch_Keyboard_Visible()) Platform_Show_Touch_Keyboard(false);
    Post_To_Frame(Msg_Minimize, 1);
    Post_To_Frame(Msg_Touch_Keyboard, 1);
    const auto cfg = Config_Working();
    bool frame_state_changed = false;
    if (!Frame_Locked() && cfg->mobile_lock_taskbar == 0) {
        Post_To_Frame(UWM_SET_FRAME_STATE, 0);
        frame_state_changed = true;
    }
    // The message, until it is acknowledged.
    Show(f->text, length, listening);
    // The frame and the session's screen come back.
    Post_To_Frame(Msg_Restore, 1, 1);
    if (frame_state_changed || !Frame_Locked()) Post_To_Frame(UWM_SET_FRAME_STATE, 1);
    if (!Client_Gui_Mode()) {
        if (cfg->ext_func_keys != 0) {
            Post_To_Frame(UWM_EXTKEYS_SHOW, 1);
            Engine_Sleep_Ms(Keyboard_Pause_Ms);
            Post_To_Frame(Msg_Touch_Keyboard, 1);
        }
        Win_Send_Redisplay();
        Post_To_Frame(UWM_RECALCULATE_SCREEN_SIZE, 1, 2);
    } else {
        Post_To_Frame(UWM_SHOW_SCREEN, 0, Gui_Show_Screen);
    }
    if (listening) devices.Voice_Control(VOICE_LISTENING);
    return 0;
}
