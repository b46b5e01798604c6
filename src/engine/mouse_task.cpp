#include "engine/mouse_task.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "basecode/config_load.h"
#include "basecode/input_order.h"
#include "basecode/logger.h"
#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"
#include "display/gui_mouse.h"
#include "network/out_of_range.h"
#include "network/packet_transport.h"
#include "network/service_gui_decoders.h"
#include "network/sync_manager.h"
#include "platform/window_port.h"

namespace {

// Scroll modes of the scroll_bars setting.
constexpr int Scroll_Mode_Enabled = 2;
constexpr int Scroll_Mode_Disabled = 3;

// GUI layout modes in which the view keeps scroll-bar state of its own.
constexpr int Gui_Mode_First_Scrolling = 1;
constexpr int Gui_Mode_Last_Scrolling = 2;

// Clicks at the front of the mailbox made before the waiting screen that marked them; each
// take from the front is one of them.
std::atomic<int> g_held{0};
std::atomic<int> g_frame_mode{0};  // the frame's mode value, as last asked

// The geometry and the click areas derived from it (window thread writes, any thread reads).
std::mutex g_areas_lock;
MouseClickAreas g_areas;

MouseClickAreas Derive_Areas(int width, int height) {
    MouseClickAreas a;
    const int half = height / 2;
    const int top = half >= 30 ? half - 7 : half;
    a.left_top = Rect{0, top, 20, height};
    a.left_bottom = Rect{a.left_top.left, a.left_top.top, 20, height + 6};
    a.right_upper = Rect{width - 40, 0, width, half};
    a.right_lower = Rect{width - 40, half, width, height + 8};
    a.upper_corner = Point{width - 40, 0};
    a.lower_corner = Point{width - 20, height - 8};
    return a;
}

bool Both_Screens_Showing() {
    return Oor_Get_State() == OOR_SCREEN && !Sync_Not_Showing_Oos();
}

void Send_Record(const char* row, const char* column) {
    char record[Mouse_Record_Bytes + 1];
    const int length = std::snprintf(record, sizeof(record), "AG~%.2s~%.2s~", row, column);
    if (length > 0) Net_Send_Msg(record, std::min(length, Mouse_Record_Bytes));
}

void Send_Click(const MouseRecord& click) {
    char row[3];
    char column[3];
    std::snprintf(row, sizeof(row), "%02X", static_cast<unsigned>(click.row & 0xFF));
    std::snprintf(column, sizeof(column), "%02X", static_cast<unsigned>(click.column & 0xFF));
    Send_Record(row, column);
}

}  // namespace

MouseTaskSeams& Mouse_Task_Seams() {
    static MouseTaskSeams seams;
    return seams;
}

int Mouse_Init() {
    if (Mouse_Task_Seams().init) return Mouse_Task_Seams().init();
    g_frame_mode = 0;
    g_held = 0;
    return 0;
}

int Mouse_Flush_Mail_Box() {
    g_held = 0;
    const int rc = Mbx_Flush_Mail_Box(Win_Get_Input_Mailboxes().mouse);
    if (rc != 0) LOG_ERROR("Mbx_Flush_Mail_Box()\n");
    return rc;
}

namespace {

// Unpacks a taken click and frees its buffer; 1 when it is one for the taker (see
// Mouse_Get_Msg). *order (when given): where it was queued.
int Unpack_Taken(MbxMessage* buffer, bool task, MouseRecord* out, uint64_t* order = nullptr) {
    MouseRecord record{};
    const bool whole = Mbx_Length(buffer) == static_cast<int>(sizeof(record));
    if (whole) std::memcpy(&record, Mbx_Payload(buffer), sizeof(record));
    if (order != nullptr) *order = Mbx_Order(buffer);
    Mbx_Free_Msg(buffer);
    if (!whole) return 0;
    if (record.message == Mouse_Button_Down && !task) return 0;
    if (out != nullptr) *out = record;
    return 1;
}

// context: the held clicks still to pass over.
bool Behind_Held(const MbxMessage*, void* context) {
    int& to_pass = *static_cast<int*>(context);
    return to_pass-- <= 0;
}

// Takes the next waiting click (see Mouse_Get_Msg); task: the mouse task asks.
int Take_Next(bool task, MouseRecord* out, uint64_t* order) {
    Mailbox* mbx = Win_Get_Input_Mailboxes().mouse;
    MbxMessage* buffer = nullptr;
    int length = 0;
    if (Mbx_Get_Count(mbx) > 0 && Mbx_Get_Msg(MBX_GET_TAKE, mbx, &buffer, &length) != 0) {
        LOG_ERROR("Mbx_Get_Msg()\n");
        return 0;
    }
    if (buffer == nullptr) return 0;
    if (g_held.load() > 0) g_held.fetch_sub(1);
    return Unpack_Taken(buffer, task, out, order);
}

}  // namespace

int Mouse_Get_Msg(MouseRecord* out) {
    return Take_Next(false, out, nullptr);
}

void Mouse_Mark_Held() {
    g_held = Mbx_Get_Count(Win_Get_Input_Mailboxes().mouse);
}

int Mouse_Take_Tap(MouseRecord* out) {
    Mailbox* mbx = Win_Get_Input_Mailboxes().mouse;
    // A flush elsewhere may have taken held clicks without counting them.
    const int waiting = Mbx_Get_Count(mbx);
    if (g_held.load() > waiting) g_held = waiting;
    int to_pass = g_held.load();
    if (waiting <= to_pass) return 0;
    MbxMessage* buffer = Mbx_Take_First_Match(mbx, Behind_Held, &to_pass);
    if (buffer == nullptr) return 0;
    return Unpack_Taken(buffer, false, out);
}

void Mouse_Send_Click() {
    if (Mouse_Task_Seams().send_click) {
        Mouse_Task_Seams().send_click();
        return;
    }
    if (Both_Screens_Showing()) {
        Input_Order_Passes(InputBox::Mouse);
        return;
    }
    // A click is taken only when its record can go out, so none is lost while the link stalls.
    if (!Net_Tx_Has_Room()) {
        if (Mbx_Get_Count(Win_Get_Input_Mailboxes().mouse) > 0) Net_Tx_Wait_Room();
        return;
    }
    if (!Input_Order_Turn(InputBox::Mouse)) return;
    MouseRecord click{};
    uint64_t order = 0;
    if (Take_Next(true, &click, &order) == 0) return;
    // The host counts cells from 1.
    ++click.column;
    ++click.row;
    // An item's action keeps the click's place among the input waiting to leave.
    PayloadOf<GuiHitTest> hit(GuiHitTest{click, {}, {}, order});
    const LRESULT answer = Send_To_View(UWM_GUI_HIT_TEST, 0, 0, &hit);
    if (answer == GUI_HIT_TAKEN) return;
    // An item's "[mouse]" action names the cell itself.
    if (answer == GUI_HIT_SEND_MOUSE) {
        Send_Record(hit.value.row_field, hit.value.column_field);
        return;
    }
    PayloadOf<MouseRecord> payload(hit.value.click);
    const int gui_mode = Service_Gui_Layout_Mode();
    if (gui_mode >= Gui_Mode_First_Scrolling && gui_mode <= Gui_Mode_Last_Scrolling)
        Send_To_View(UWM_VIEW_SCROLL_INFO, 0, 0, &payload);
    Send_Click(payload.value);
}

LRESULT Mouse_Hit_Test(uint32_t message, LPARAM point, int column, int row) {
    if (message != Mouse_Button_Down && message != Mouse_Button_Up) return 0;
    MouseRecord record{};
    record.message = message;
    record.x = static_cast<int16_t>(point & 0xFFFF);
    record.y = static_cast<int16_t>((point >> 16) & 0xFFFF);
    record.column = column;
    record.row = row;
    Win_Beep_If_Refused(Win_Send_Mouse(record));
    return 0;
}

void Mouse_Set_Cell_Geometry(int width, int height) {
    std::lock_guard<std::mutex> hold(g_areas_lock);
    g_areas = Derive_Areas(width, height);
}

MouseClickAreas Mouse_Get_Click_Areas() {
    std::lock_guard<std::mutex> hold(g_areas_lock);
    return g_areas;
}

int Scroll_Bar_Get_Mode() {
    g_frame_mode = static_cast<int>(Send_To_Frame(UWM_GET_FRAME_VALUE));
    const std::shared_ptr<const WorkingConfig> cfg = Config_Working();
    return strcasecmp(cfg->scroll_bars.c_str(), "enabled") == 0 ? Scroll_Mode_Enabled
                                                                : Scroll_Mode_Disabled;
}

void Mouse_Paint_Hook() {}
