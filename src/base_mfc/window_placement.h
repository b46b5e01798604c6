// The main window's placement as the profile keeps it: 44 bytes, eleven little-endian 32-bit
// fields in the order of the system's placement record (length, flags, show command, the
// minimised and maximised positions, the normal rectangle), and the show commands in Qt terms.
#pragma once

#include <QtCore/qnamespace.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/win_types.h"

class QWidget;

constexpr size_t Window_Placement_Bytes = 44;

// Show commands.
constexpr uint32_t SW_HIDE = 0;
constexpr uint32_t SW_SHOWNORMAL = 1;
constexpr uint32_t SW_SHOWMINIMIZED = 2;
constexpr uint32_t SW_SHOWMAXIMIZED = 3;
constexpr uint32_t SW_RESTORE = 9;

struct WindowPlacement {
    uint32_t length = Window_Placement_Bytes;
    uint32_t flags = 0;
    uint32_t show_command = SW_SHOWNORMAL;
    Point min_position{-1, -1};
    Point max_position{-1, -1};
    Rect normal_position;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

std::vector<uint8_t> Window_Placement_Encode(const WindowPlacement& placement);
// Nothing unless the bytes are exactly 44; the fields are taken as they are.
std::optional<WindowPlacement> Window_Placement_Decode(std::span<const uint8_t> bytes);

// The show command of a window's state: minimised, maximised (full screen counts as
// maximised) or normal. Like the system's placement it tells the state, not the visibility,
// so a window not shown yet reads normal.
uint32_t Show_Command_Of(Qt::WindowStates states);
// Shows (or hides) the window with the command; an unknown command shows it normally.
void Apply_Show_Command(QWidget& window, uint32_t command);
