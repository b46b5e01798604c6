/*
 * Keeps the one set of module slots, built at first use, and reads the default GUI colours from
 * the working configuration.
 */
#include "basecode/pending_modules.h"

#include "basecode/config_load.h"

namespace {

PendingModules& Storage() {
    static PendingModules modules;
    return modules;
}

}  // namespace

PendingModules& Pending_Modules() {
    return Storage();
}

void Reset_Pending_Modules() {
    // Assigns in place, so references handed out by Pending_Modules stay valid.
    Storage() = PendingModules{};
}

GuiColors Gui_Default_Colors_Of_Settings(int kind) {
    const auto config = Config_Working();
    // Keeps the low 24 bits: 0x01FF8040 becomes 0xFF8040.
    const auto color = [](auto value) { return static_cast<uint32_t>(value) & 0xFFFFFF; };
    if (kind == Gui_Kind_Button)
        return {color(config->button_background_color), color(config->button_caption_color),
                color(config->button_border_color)};
    if (kind == Gui_Kind_Field)
        return {color(config->field_background_color), color(config->field_text_color),
                color(config->field_border_color)};
    return {};
}
