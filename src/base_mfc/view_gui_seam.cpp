/*
 * Answers the view's GUI messages with fixed defaults and keeps a bounded record of the latest
 * ones, each with a copy of its payload.
 */
#include "base_mfc/view_gui_seam.h"

#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

// The record behind a payload of one of the kept types, copied.
template <typename T, typename... Rest>
GuiSeamRecord Copy_Record(WindowPayload* payload) {
    // Tries the listed types in turn; a payload of another type leaves the record as monostate.
    if (auto* p = dynamic_cast<PayloadOf<T>*>(payload)) return p->value;
    if constexpr (sizeof...(Rest) > 0) {
        return Copy_Record<Rest...>(payload);
    } else {
        return std::monostate{};
    }
}

}  // namespace

// Relies on the message numbers being contiguous; a hit test is answered but not recorded.
bool ViewGuiSeam::Keeps(uint32_t msg) {
    return msg >= UWM_GUI_SET_TEXT && msg <= UWM_GUI_SET_STATE && msg != UWM_GUI_HIT_TEST;
}

LRESULT ViewGuiSeam::Default_Answer(uint32_t msg) {
    if (msg == UWM_GUI_FIND_ELEMENT) return -1;
    if (msg == UWM_GUI_HIT_TEST) return 1;
    return 0;
}

LRESULT ViewGuiSeam::Take(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload) {
    if (Keeps(msg)) {
        // Drops the oldest message first, so the queue does not grow past Capacity.
        if (messages_.size() >= Capacity) messages_.pop_front();
        GuiSeamMessage m;
        m.msg = msg;
        m.wparam = wparam;
        m.lparam = lparam;
        if (payload != nullptr)
            m.record =
                Copy_Record<GuiButton, GuiField, GuiLabel, GuiTile, GuiStatusBar, GuiElementList,
                            ServiceGuiText, ServiceGuiSource, ServiceGuiImage, std::string>(
                    payload);
        messages_.push_back(std::move(m));
    }
    return Default_Answer(msg);
}
