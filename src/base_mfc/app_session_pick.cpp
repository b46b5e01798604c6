/*
 * Decides at start-up whether several instances may run and which slots are acceptable. The
 * settings are read as text, parsed into a pick, and the pick then judges the slot the process
 * took.
 */
#include "base_mfc/app_session_pick.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "basecode/settings_table.h"
#include "platform/instance_slots.h"

namespace {

// The text is read as the framework reads a profile value: at most this many characters.
constexpr size_t Instances_Text_Chars = 16;

}  // namespace

SessionPickSettings Session_Pick_Read_Settings() {
    SessionPickSettings settings;
    char text[Instances_Text_Chars + 1] = {};
    Config_Get_String(CFG_MULTIPLE_INSTANCES, text, sizeof(text));
    settings.multiple_instances = text;
    settings.allow_window_resize = Config_Get_Int(CFG_ALLOW_WINDOW_RESIZE, 1);
    return settings;
}

SessionPick Session_Pick_Mode(const SessionPickSettings& settings) {
    SessionPick pick;
    const char* text = settings.multiple_instances.c_str();
    char* end = nullptr;
    const long count = std::strtol(text, &end, 10);
    // No leading number, or zero, gives the default pick: a single instance.
    if (end == text || count == 0) return pick;
    pick.count = static_cast<int>(std::clamp<long>(count, INT_MIN, INT_MAX));
    // "3,2" sets this, "3," does not; the second number itself is not parsed.
    pick.has_index = *end == ',' && end[1] != '\0';
    // A negative count such as -2 still gives a limit of 1.
    pick.limit = std::clamp(pick.count, 1, Session_Slot_Count);
    pick.multi_session = settings.allow_window_resize != 0;
    if (!pick.multi_session) pick = SessionPick{};
    return pick;
}

// A default pick has limit 0 and no index, so it accepts no slot.
bool Session_Pick_Accepts(const SessionPick& pick, int slot) {
    if (slot < 1 || slot > Session_Slot_Count) return false;
    return slot <= pick.limit || (pick.has_index && pick.count >= slot);
}
