// The screen notices for the speech module, the presentation space collected for it, and the
// corner indicator on the last row.
#include "display/screen_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "display/screen_output.h"
#include "platform/device_platform.h"
#include "platform/window_port.h"

namespace {

// The indicator has its own fixed pair, black on white, so it looks the same whatever colours the
// row beneath it holds.
constexpr COLORREF Indicator_Foreground = 0x000000;
constexpr COLORREF Indicator_Background = 0xFFFFFF;
// The connection number shows beside the battery only where a setting turns it on: none does.
constexpr bool Connection_Number_Display = false;

// The indicator as the session, the settings and the device give it now.
CornerIndicatorInfo Corner_Indicator_Now() {
    // Every field but the texts' numbers is settled first. The battery level and the connection
    // index are asked for only when the indicator is allowed and would show them.
    const auto cfg = Config_Working();
    CornerIndicatorInfo info;
    // The flag that selects the grey caret marks the GUI screens, which keep the corner.
    info.allowed = Echo_Test_Is_Idle() != 0 && Client_Get_State() != CLIENT_RESTART_WAIT &&
                   !Engine_Link().Host_Menu_Active() && !Client_Gui_Mode() &&
                   cfg->gui_telnet_mode == 0;
    info.battery_display = cfg->battery_display != 0;
    if (info.allowed && info.battery_display)
        info.battery_percent = Device_Platform().Battery_Level();
    info.connection_display = Connection_Number_Display;
    // A negative connection index becomes 0, which Corner_Indicator_Text treats as no number to
    // show.
    if (info.allowed && info.connection_display)
        info.connection_number = std::max(0, Connections_Get_Index());
    return info;
}

}  // namespace

// ---- Notices ----
// The server switches the notices on by giving the presentation space's size; they then go
// out for whole screens while the screen-buffer-update switch is on.

void ScreenPages::Notify_Screen_Changed() {
    // Write_Text_Locked posts this same message with its text while the buffer-update switch is
    // off; this one goes out bare, with no text, while it is on. Only page 0 is announced.
    std::lock_guard<std::mutex> lock(mutex_);
    if (Screen_Pspace_Set() && Screen_Buffer_Update() && notice_mode_ != 0 && active_page_ == 0) {
        Post_To_Frame(UWM_VOICE_SCREEN_UPDATE, 0, 0);
    }
}

// Announces a single character, which Write_Text_Locked leaves out because it posts only for
// counts above one. The buffer-update switch plays no part here.
void ScreenPages::Notify_Char_Changed(uint8_t character, uint32_t column, uint32_t row) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Screen_Pspace_Set() && notice_mode_ != 0 && active_page_ == 0) {
        // The same layout as in Write_Text_Locked: the count, here 1, above 16 bits, then column
        // and row in a byte each. Column 5, row 3 gives 0x10503.
        const LPARAM lparam =
            static_cast<LPARAM>(0x10000u | ((column << 8) & 0xFF00u) | (row & 0xFFu));
        Post_To_Frame(UWM_VOICE_SCREEN_TEXT, 0, lparam,
                      Make_Payload(std::u16string(1, static_cast<char16_t>(character))));
    }
}

// ---- Corner indicator ----

std::string Corner_Indicator_Text(const CornerIndicatorInfo& info) {
    // An empty text is how Corner_Indicator learns that there is nothing to put on the page.
    if (!info.allowed) return std::string();
    char text[32];
    if (info.connection_display && info.connection_number != 0) {
        if (info.battery_display)
            snprintf(text, sizeof(text), "%3d%% %d", info.battery_percent, info.connection_number);
        else
            snprintf(text, sizeof(text), "%d", info.connection_number);
    } else if (info.battery_display) {
        // The padding keeps the text four cells wide from 0 to 100 percent, as in "  7%", " 85%"
        // and "100%", so a shorter number leaves no old digit behind.
        snprintf(text, sizeof(text), "%3d%%", info.battery_percent);
    } else {
        return std::string();
    }
    return text;
}

// Stores the indicator in the active page itself, replacing the cells at the right end of the last
// row, and reports the span. The two outputs are written only when it returns true, and either may
// be null.
bool ScreenPages::Corner_Indicator(int* column, int* length) {
    // Read before the lock: the battery level comes from the device.
    const std::string text = Corner_Indicator_Text(Corner_Indicator_Now());
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_ || text.empty()) return false;
    const int n = std::min(static_cast<int>(text.size()), cols_);
    // Right-aligned: with 80 columns and the text " 85%", the cells are 76 to 79.
    const int first = cols_ - n;
    ScreenPage& p = pages_[static_cast<size_t>(active_page_)];
    for (int i = 0; i < n; ++i) {
        ScreenCell& cell = p.At(rows_ - 1, first + i);
        cell.character = static_cast<unsigned char>(text[i]);
        cell.double_byte = 0;
        cell.mark = 0;
        cell.foreground = Indicator_Foreground;
        cell.background = Indicator_Background;
    }
    if (column != nullptr) *column = first;
    if (length != nullptr) *length = n;
    return true;
}

// ---- Presentation space ----

int ScreenPages::Store_Pspace_Text(const PspacePiece& piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty buffer means that a new collection begins. The size is fixed by its first piece and
    // kept until the last one has been sent.
    if (pspace_.empty()) {
        int cols = 0;
        int rows = 0;
        Pspace_Get_Size(&cols, &rows);
        if (cols <= 0 || rows <= 0) {
            LOG_ERROR("display: no presentation space (%dx%d)\n", cols, rows);
            return 1;
        }
        pspace_cols_ = std::min(cols, PSPACE_MAX_COLS);
        pspace_rows_ = std::min(rows, PSPACE_MAX_ROWS);
        // Places that no piece fills stay '\0' in the text that is sent.
        pspace_.assign(static_cast<size_t>(pspace_cols_) * static_cast<size_t>(pspace_rows_), '\0');
    }
    int status = 0;
    // A piece outside the space is skipped and reported by the status, but its last flag below
    // still counts, so what was collected goes out.
    if (piece.row < 0 || piece.row >= pspace_rows_ || piece.column < 0 ||
        piece.column >= pspace_cols_) {
        LOG_ERROR("display: presentation-space piece at row=%d, col=%d outside %dx%d\n", piece.row,
                  piece.column, pspace_cols_, pspace_rows_);
        status = 1;
    } else {
        // Rows lie end to end: in an 80x24 space, row 2, column 5 is offset 165, leaving room for
        // 1755 bytes. A long piece therefore runs on into the following rows.
        const size_t at = static_cast<size_t>(pspace_cols_) * static_cast<size_t>(piece.row) +
                          static_cast<size_t>(piece.column);
        const size_t room = pspace_.size() - at;
        const int length = std::clamp(piece.length, 0, PSPACE_PIECE_TEXT_MAX);
        std::string expanded(room + 1, '\0');
        const int n = Screen_Expand_Spaces(reinterpret_cast<const uint8_t*>(piece.text), length,
                                           expanded.data(), expanded.size());
        std::memcpy(pspace_.data() + at, expanded.data(), static_cast<size_t>(n));
    }
    if (piece.last != 0) {
        // Get_Cursor returns this position when asked for the saved one. It is stored whole; only
        // the message cuts column and row to a byte each.
        saved_cursor_column_ = std::max(0, piece.cursor_column);
        saved_cursor_row_ = std::max(0, piece.cursor_row);
        const LPARAM lparam =
            static_cast<LPARAM>(((piece.flag & 0xFF) << 16) | ((saved_cursor_column_ & 0xFF) << 8) |
                                (saved_cursor_row_ & 0xFF));
        Post_To_Frame(UWM_VOICE_SCREEN_COMPLETE, 0, lparam, Make_Payload(std::move(pspace_)));
        // A moved-from string has no guaranteed content, so it is emptied explicitly; the next
        // piece must find it empty to start a new collection.
        pspace_.clear();
    }
    return status;
}
