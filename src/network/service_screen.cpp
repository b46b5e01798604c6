#include "network/service_screen.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/neighbours.h"
#include "basecode/printer_link.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/wkzlib.h"
#include "display/display_msg.h"
#include "display/host_data.h"
#include "display/screen_output.h"
#include "encryption/session_cipher.h"
#include "network/service_dispatch.h"

namespace {

// Cursor flags of 17 that change the caret; any other leaves it.
constexpr int Cursor_Show = 1;
constexpr int Cursor_Hide = 3;

constexpr int Service_Pspace_Number = 37;
// Servers up to this version have no screen-buffer updates for the voice.
constexpr int Version_No_Buffer_Update = 150;

// While the printer holds the session, host screen data is not drawn.
bool Printer_Holds_Screen() {
    return Printer_Link().Job_Active() || Printer_Link().File_Open();
}

void Place_Cursor(int32_t column, int32_t row, uint32_t notify, uint32_t draw) {
    Win_Send_Display_Msg(Display_Msg_Set_Cursor(static_cast<uint32_t>(column),
                                                static_cast<uint32_t>(row), notify, draw));
}

// The announced length counts a closing byte that is not drawn. A request cut short of its
// length holds no closing byte: everything it holds is drawn. In cipher mode 1 the drawn bytes
// travel scrambled from the head's scramble value on. Returns the interpreter's count.
int Draw_Host_Data(char* data, int32_t length, int32_t count, int32_t scramble, char* character) {
    const int32_t n = std::max(0, std::min(length - 1, count));
    if (n > 0 && Crypt_Get_Mode() == CRYPT_MODE_SCRAMBLE)
        Crypt_Xor_Decode(data, static_cast<size_t>(n), scramble);
    return Display_Interpret_Host_Data(reinterpret_cast<const uint8_t*>(data), n, character);
}

// With the screen notices on: one character changed (a count below 2), or the screen.
void Notify_Change(int count, char character, int32_t column, int32_t row) {
    if (!Screen_Pspace_Set()) return;
    if (count < 2) {
        Win_Send_Display_Msg(Display_Msg_Char_Changed(static_cast<uint8_t>(character),
                                                      static_cast<uint32_t>(column),
                                                      static_cast<uint32_t>(row)));
    } else {
        Win_Send_Display_Msg(Display_Msg_Make(DISPLAY_MSG_SCREEN_CHANGED));
    }
}

}  // namespace

void Service_Screen_Init() {
    Service_Register_Handler(HOST_SERVICE_SCREEN_DATA, Service_Screen_Data);
    Service_Register_Handler(HOST_SERVICE_BEEP, Service_Beep);
    Service_Register_Handler(HOST_SERVICE_CURSOR, Service_Set_Cursor);
    Service_Register_Handler(HOST_SERVICE_SCREEN_DATA_AT, Service_Screen_Data_At);
    Service_Register_Handler(Service_Pspace_Number, Service_Pspace);
}

int Service_Screen_Data(int, ServiceEntry& entry, ServiceResult&) {
    auto* f = std::get_if<ServiceScreenData>(&entry.fields);
    if (f == nullptr || Printer_Holds_Screen()) return 0;
    Place_Cursor(f->column, f->row, 0, 1);
    char character = 0;
    int count = 0;
    if (f->length != 0)
        count = Draw_Host_Data(f->data, f->length, f->count, f->scramble, &character);
    if (f->length == 1) {
        // Nothing drawn: the cursor is placed again where the screen has it, announced.
        int column = f->column;
        int row = f->row;
        Display_Get_Cursor(&column, &row);
        Place_Cursor(column, row, 1, 0);
    }
    Notify_Change(count, character, f->column, f->row);
    return 0;
}

int Service_Beep(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceNumber>(&entry.fields);
    return f != nullptr ? Play_Beep(f->value) : 0;
}

int Service_Set_Cursor(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceCursor>(&entry.fields);
    if (f == nullptr) return 0;
    Place_Cursor(f->column, f->row, 1, 1);
    if (f->cursor_flag == Cursor_Show) Display_Set_Cursor_Visible(1);
    if (f->cursor_flag == Cursor_Hide) Display_Set_Cursor_Visible(0);
    return 0;
}

int Service_Screen_Data_At(int, ServiceEntry& entry, ServiceResult&) {
    auto* f = std::get_if<ServiceScreenDataAt>(&entry.fields);
    if (f == nullptr || Printer_Holds_Screen() || Client_Gui_Mode()) return 0;
    // The caret stays hidden while the data is drawn, so it never flickers over the text.
    Display_Set_Cursor_Visible(0);
    Place_Cursor(f->column, f->row, 0, 0);
    char character = 0;
    int count = 0;
    if (f->length != 0)
        count = Draw_Host_Data(f->data, f->length, f->count, f->scramble, &character);
    uint32_t shown = 0;
    if (f->flag == 1 || f->flag == 2) {
        Display_Note_Cursor_Visible(1);
        // A host menu keeps the caret hidden until it closes.
        if (!Engine_Link().Host_Menu_Active()) Display_Set_Cursor_Visible(1);
        shown = f->second_row > 0 && f->second_column > 0 ? 1 : 0;
    }
    Place_Cursor(f->second_column, f->second_row, 1, shown);
    Notify_Change(count, character, f->column, f->row);
    return 0;
}

int Service_Pspace(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServicePspace>(&entry.fields);
    if (f == nullptr) return 0;
    Screen_Set_Buffer_Update(Config_Working()->screen_buffer_update != 0 &&
                             Connect_Get_Server_Version() > Version_No_Buffer_Update);
    Pspace_Set_Size(f->field_10, f->field_14);
    return 0;
}
