// What the view keeps of the GUI messages while it has no GUI layer: each message with its
// parameters and a copy of the record it carried, the oldest going first when the store is
// full. It answers each message as a view without a GUI layer does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <variant>

#include "network/service_gui_records.h"
#include "network/service_records.h"
#include "platform/win_types.h"

struct WindowPayload;

// A copy of what came with a message: an element record, a GUI text, image or source
// record, or a file name.
using GuiSeamRecord =
    std::variant<std::monostate, GuiButton, GuiField, GuiLabel, GuiTile, GuiStatusBar,
                 GuiElementList, ServiceGuiText, ServiceGuiSource, ServiceGuiImage, std::string>;

struct GuiSeamMessage {
    uint32_t msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    GuiSeamRecord record;
};

class ViewGuiSeam {
  public:
    // Only the last this many messages are kept.
    static constexpr size_t Capacity = 256;

    // True for the messages kept: the GUI range, but for the hit test and the item query,
    // which ask and change nothing.
    static bool Keeps(uint32_t msg);
    // Keeps the message (when it is one kept) and answers it.
    LRESULT Take(uint32_t msg, WPARAM wparam, LPARAM lparam, WindowPayload* payload);
    // The answer of a view without a GUI layer: no item anywhere (-1) to the item query, no
    // item took the click (1) to the hit test, 0 to all others.
    static LRESULT Default_Answer(uint32_t msg);

    const std::deque<GuiSeamMessage>& Messages() const { return messages_; }
    void Clear() { messages_.clear(); }

  private:
    std::deque<GuiSeamMessage> messages_;  // in arrival order, at most Capacity
};
