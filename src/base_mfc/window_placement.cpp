/*
 * Converts a window placement to and from a fixed byte block, one 32-bit word at a time, so the
 * result depends neither on the machine's byte order nor on struct padding. Encoding appends the
 * fields in sequence while decoding fetches them by number, so both lists must keep the same
 * order. Separately, two functions map Qt window states to show commands and carry out such a
 * command on a widget.
 */
#include "base_mfc/window_placement.h"

#include <QWidget>

namespace {

void Put(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// The cast keeps the bit pattern, so -1 goes out as FF FF FF FF and Get_Signed restores it.
void Put(std::vector<uint8_t>& out, int32_t value) {
    Put(out, static_cast<uint32_t>(value));
}

// field counts words, not bytes: field 3 starts at byte 12. The span must hold that word, which
// Window_Placement_Decode ensures by its size check.
uint32_t Get(std::span<const uint8_t> bytes, size_t field) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[field * 4 + i]) << (8 * i);
    return value;
}

int32_t Get_Signed(std::span<const uint8_t> bytes, size_t field) {
    return static_cast<int32_t>(Get(bytes, field));
}

}  // namespace

std::vector<uint8_t> Window_Placement_Encode(const WindowPlacement& p) {
    std::vector<uint8_t> out;
    out.reserve(Window_Placement_Bytes);
    Put(out, p.length);
    Put(out, p.flags);
    Put(out, p.show_command);
    Put(out, p.min_position.x);
    Put(out, p.min_position.y);
    Put(out, p.max_position.x);
    Put(out, p.max_position.y);
    Put(out, p.normal_position.left);
    Put(out, p.normal_position.top);
    Put(out, p.normal_position.right);
    Put(out, p.normal_position.bottom);
    return out;
}

std::optional<WindowPlacement> Window_Placement_Decode(std::span<const uint8_t> bytes) {
    if (bytes.size() != Window_Placement_Bytes) return std::nullopt;
    WindowPlacement p;
    p.length = Get(bytes, 0);
    p.flags = Get(bytes, 1);
    p.show_command = Get(bytes, 2);
    p.min_position = {Get_Signed(bytes, 3), Get_Signed(bytes, 4)};
    p.max_position = {Get_Signed(bytes, 5), Get_Signed(bytes, 6)};
    p.normal_position = {Get_Signed(bytes, 7), Get_Signed(bytes, 8), Get_Signed(bytes, 9),
                         Get_Signed(bytes, 10)};
    return p;
}

uint32_t Show_Command_Of(Qt::WindowStates states) {
    // Tested first, because Qt can report minimised together with maximised or full screen.
    if (states & Qt::WindowMinimized) return SW_SHOWMINIMIZED;
    if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) return SW_SHOWMAXIMIZED;
    return SW_SHOWNORMAL;
}

void Apply_Show_Command(QWidget& window, uint32_t command) {
    switch (command) {
        case SW_HIDE:
            window.hide();
            break;
        case SW_SHOWMINIMIZED:
            window.showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            window.showMaximized();
            break;
        default:
            window.showNormal();
            break;
    }
}
