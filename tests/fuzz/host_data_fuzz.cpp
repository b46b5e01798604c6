// Host screen data as the service handler hands it on, the teletype writer and the pieces of
// the presentation space, written through the display messages into the screen pages model,
// whose blinking cells are then stepped through both phases.
//
// Framing: byte 0 rows - 1 (mod 28), byte 1 columns - 1 (mod 132), byte 2 options, bytes 3
// and 4 the start cursor (column, row; they may lie outside), then the payload.
// Options: bits 0-1 the entry (0 host data in one call; 1 host data in calls of a 1-byte
// length each; 2 teletype text, a NUL ending one call; 3 presentation-space pieces), bit 2
// blinking off, bit 3 exp_emu 7, bit 4 a bold screen font, bit 5 size change pending (no
// bounds check), bit 6 connected, bit 7 the pages model half the size of the screen state.
// Pieces: 2 bytes the space's columns and rows, then each piece as 7 bytes (row, column,
// bit 0 last and bits 1-7 the flag, cursor column, cursor row, text length 2 bytes little-
// endian, which may pass the text given) and its text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basecode/host_data_options.h"
#include "basecode/mailbox.h"
#include "basecode/screen_state.h"
#include "display/display_msg.h"
#include "display/host_data.h"
#include "display/screen_output.h"
#include "display/screen_pages.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr size_t Header_Bytes = 5;
constexpr size_t Piece_Header_Bytes = 7;

// The view's side of the window port: a display message takes exactly one message from the
// mailbox and applies it to the pages; every other send (the bounds question too) answers 0
// as the frame does. Of the posts only finished presentation-space screens are kept.
class ScreenPort final : public WindowPort {
  public:
    bool Post(WindowTarget, uint32_t msg, WPARAM, LPARAM,
              std::unique_ptr<WindowPayload> payload) override {
        if (msg == UWM_VOICE_SCREEN_COMPLETE) screens.push_back(std::move(payload));
        return true;
    }
    LRESULT Send(WindowTarget, uint32_t msg, WPARAM, LPARAM, WindowPayload*) override {
        if (msg != UWM_DISPLAY_MSG) return 0;
        DisplayMsg taken;
        if (!Display_Msg_Take(&taken)) return 0;
        return pages.Apply(taken);
    }

    ScreenPages pages;
    std::vector<std::unique_ptr<WindowPayload>> screens;
};

ScreenPort* g_screen = nullptr;

void Reset_Screen(int rows, int cols, uint8_t options) {
    Screen_Set_Last_Row(rows - 1);
    Screen_Set_Last_Col(cols - 1);
    Screen_Set_Session_Rows(rows);
    Screen_Set_Session_Cols(cols);
    Screen_Set_Active_Page(0);
    Screen_Set_Size_Change_Pending((options & 0x20) != 0);
    Screen_Set_Pspace_Set(false);
    Screen_Set_Pspace_Pending(false);
    Pspace_Reset();
    Display_Set_Mark_Byte(0);
    Display_Note_Cursor_Visible(0);
    HostDataOptions host;
    host.blink_rate_ms = (options & 0x04) != 0 ? 0 : 500;
    host.exp_emu = (options & 0x08) != 0 ? 7 : 0;
    host.bold_adjust = (options & 0x10) != 0 ? 4 : 0;
    Display_Set_Host_Data_Options(host);

    ScreenPages& pages = g_screen->pages;
    const bool smaller = (options & 0x80) != 0;
    pages.Set_Size(smaller ? rows / 2 + 1 : rows, smaller ? cols / 2 + 1 : cols);
    pages.Set_Connected((options & 0x40) != 0);
    // Nothing here selects another page, so only page 0 is ever written.
    pages.Select_Page(0);
    pages.Clear_Page(0, false);
    pages.Erase_Box(DisplayRect{});
    pages.Set_Cursor(0, 0, false);
    pages.Restart_Blink_Timer(0);
    g_screen->screens.clear();
}

void Host_Data_In_Calls(const uint8_t* data, size_t size) {
    size_t pos = 0;
    while (pos < size) {
        const size_t n = std::min<size_t>(data[pos], size - pos - 1);
        ++pos;
        char out = 0;
        const int total = Display_Interpret_Host_Data(data + pos, static_cast<int>(n), &out);
        if (total < 0 || static_cast<size_t>(total) > 255 * n) __builtin_trap();
        pos += n;
    }
}

void Teletype(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\0', pos);
        if (end == std::string::npos) end = text.size();
        Display_Write_Tty(text.substr(pos, end - pos).c_str());
        pos = end + 1;
    }
}

void Pieces(const uint8_t* data, size_t size) {
    if (size < 2) return;
    Pspace_Set_Size(data[0], data[1]);
    int space_cols = 0;
    int space_rows = 0;
    Pspace_Get_Size(&space_cols, &space_rows);
    const size_t space_bytes = static_cast<size_t>(std::min(space_cols, PSPACE_MAX_COLS)) *
                               static_cast<size_t>(std::min(space_rows, PSPACE_MAX_ROWS));
    size_t pos = 2;
    while (size - pos >= Piece_Header_Bytes) {
        const uint8_t* h = data + pos;
        PspacePiece piece;
        piece.row = static_cast<int8_t>(h[0]);
        piece.column = static_cast<int8_t>(h[1]);
        piece.last = h[2] & 1;
        piece.flag = h[2] >> 1;
        piece.cursor_column = static_cast<int8_t>(h[3]);
        piece.cursor_row = static_cast<int8_t>(h[4]);
        piece.length = h[5] | h[6] << 8;
        pos += Piece_Header_Bytes;
        const size_t given =
            std::min({static_cast<size_t>(piece.length), size - pos, sizeof(piece.text)});
        std::memcpy(piece.text, data + pos, given);
        pos += given;
        const int status = g_screen->pages.Store_Pspace_Text(piece);
        if (status != 0 && status != 1) __builtin_trap();
        // A finished screen is the whole space, whatever its pieces held.
        for (const std::unique_ptr<WindowPayload>& payload : g_screen->screens) {
            const auto* screen = static_cast<const PayloadOf<std::string>*>(payload.get());
            if (screen == nullptr || screen->value.size() != space_bytes) __builtin_trap();
        }
        g_screen->screens.clear();
    }
}

void Check_Model() {
    ScreenPages& pages = g_screen->pages;
    const Point cursor = pages.Cursor();
    if (cursor.x < 0 || cursor.x > pages.Cols() || cursor.y < 0 || cursor.y >= pages.Rows())
        __builtin_trap();
    if (pages.Active_Page() != 0) __builtin_trap();
    if (Display_Get_Mark_Byte() != 0) __builtin_trap();
    // The blink timer's two phases draw the same blinking cells, all inside the screen.
    const bool blinking = pages.Any_Blinking();
    const std::vector<BlinkCell> off = pages.Blink_Step();
    const std::vector<BlinkCell> on = pages.Blink_Step();
    if ((!blinking && !off.empty()) || off.size() != on.size()) __builtin_trap();
    for (const BlinkCell& b : on) {
        if (b.row < 0 || b.row >= pages.Rows() || b.column < 0 || b.column >= pages.Cols() ||
            (b.cell.mark & MARK_BLINK) == 0)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Mbx_Init();
    Win_Create_Display_Mbx();
    g_screen = new ScreenPort;
    g_screen->pages.Set_Default_Colors(0xFFFFFF, 0x000000);
    Set_Window_Port(g_screen);
    Set_Screen_Services(&g_screen->pages);
    std::atexit([] {
        Set_Screen_Services(nullptr);
        Set_Window_Port(nullptr);
        delete g_screen;
        g_screen = nullptr;
        Win_Delete_Display_Mbx();
        Mbx_Term();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Header_Bytes) return 0;
    const int rows = data[0] % SCREEN_MAX_ROWS + 1;
    const int cols = data[1] % SCREEN_MAX_COLS + 1;
    const uint8_t options = data[2];
    Reset_Screen(rows, cols, options);
    Display_Set_Cursor(data[3], data[4]);
    const uint8_t* payload = data + Header_Bytes;
    const size_t length = size - Header_Bytes;
    switch (options & 3) {
        case 0: {
            char out = 0;
            const int total = Display_Interpret_Host_Data(payload, static_cast<int>(length), &out);
            if (total < 0 || static_cast<size_t>(total) > 255 * length) __builtin_trap();
            break;
        }
        case 1:
            Host_Data_In_Calls(payload, length);
            break;
        case 2:
            Teletype(payload, length);
            break;
        default:
            Pieces(payload, length);
            break;
    }
    Check_Model();
    g_screen->screens.clear();
    Fuzz_Check_Guards();
    return 0;
}
