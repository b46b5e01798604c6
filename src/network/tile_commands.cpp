#include "network/tile_commands.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "basecode/config_load.h"
#include "basecode/mailbox.h"
#include "basecode/session_identity.h"
#include "basecode/wkzwinapi.h"
#include "display/gui_items.h"
#include "network/connect.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

struct TileState {
    // The window side resets both after a font change while the client thread counts.
    std::atomic<int> counter{0};  // presentation-space changes since the reset
    std::atomic<int> target{1};   // the change that sends the tile command
    std::mutex lock;              // name: set from the window side; owed
    std::string name;
    MnemonicRecord owed{};      // the command held back or refused, while g_cmd_owed
    bool owed_refresh = false;  // it was a pending switch's refresh
};
TileState g_tiles;

// Read by the window side and the key filter.
std::atomic<bool> g_in_progress{false};
std::atomic<bool> g_tiles_enabled{false};
std::atomic<bool> g_switch_pending{false};
std::atomic<int> g_switch_value{0};
std::atomic<bool> g_cmd_sent{false};
std::atomic<bool> g_cmd_owed{false};

}  // namespace

void Connect_Reset_Screen_State() {
    g_tiles.counter = 0;
    g_tiles.target = 1;
    g_in_progress = false;
    g_cmd_sent = false;
    // Clearing the GUI items must not lose a tile switch the user asked for, nor one whose
    // refresh is still owed.
    bool owed_refresh = false;
    {
        std::lock_guard<std::mutex> hold(g_tiles.lock);
        owed_refresh = g_cmd_owed.exchange(false) && g_tiles.owed_refresh;
    }
    const bool pending = g_switch_pending.load() || owed_refresh;
    const int value = g_switch_value.load();
    Send_To_Frame(UWM_GUI_CLEAR);
    g_switch_pending = pending;
    g_switch_value = value;
    Gui_State_Clear();
}

void Connect_Send_Tile_Cmd() {
    if (++g_tiles.counter != g_tiles.target) return;
    if (Connect_Get_Server_Version() <= Server_Version_Tiles || !g_tiles_enabled.load()) return;
    MnemonicRecord m{};
    m.code = MNEMONIC_UNKNOWN;  // carries its own name
    bool refresh = false;
    if (g_in_progress.load()) {
        std::string name;
        {
            std::lock_guard<std::mutex> hold(g_tiles.lock);
            name = g_tiles.name;
        }
        if (name.empty()) name = Config_Working()->zelkotile_startup_id;
        if (name.empty()) return;
        std::snprintf(m.name, sizeof(m.name), "[tile_show %s]", name.c_str());
    } else if (g_switch_pending.exchange(false)) {
        std::snprintf(m.name, sizeof(m.name), "[tile_refresh]");
        refresh = true;
    } else {
        return;
    }
    bool queued = false;
    Win_Send_Mnemonic(m, MbxSender::Program, &queued);
    if (queued) {
        g_cmd_sent = true;
        return;
    }
    // Held back by a print job or refused by a full mailbox: owed until it can go.
    std::lock_guard<std::mutex> hold(g_tiles.lock);
    g_tiles.owed = m;
    g_tiles.owed_refresh = refresh;
    g_cmd_owed = true;
}

bool Connect_Send_Owed_Tile_Cmd() {
    // Tried only where the mailbox has room, so a stall does not log a refusal every pass.
    if (!g_cmd_owed.load() || Mbx_Room(Win_Get_Input_Mailboxes().mnemonic) == 0) return false;
    MnemonicRecord m{};
    {
        std::lock_guard<std::mutex> hold(g_tiles.lock);
        m = g_tiles.owed;
    }
    bool queued = false;
    Win_Send_Mnemonic(m, MbxSender::Program, &queued);
    if (!queued) return false;
    g_cmd_owed = false;
    g_cmd_sent = true;
    return true;
}

void Connect_Set_Tile_Target(int change) {
    g_tiles.target = change;
}

void Connect_Set_Tiles_Enabled(bool on) {
    g_tiles_enabled = on;
}

void Connect_Set_Tile_Name(const char* name) {
    std::lock_guard<std::mutex> hold(g_tiles.lock);
    g_tiles.name.assign(name != nullptr ? name : "");
}

void Connect_Set_Tile_Switch(bool pending, int value) {
    g_switch_value = value;
    g_switch_pending = pending;
}

bool Connect_Get_Tile_Switch(int* value) {
    if (value != nullptr) *value = g_switch_value.load();
    return g_switch_pending.load();
}

bool Connect_Tile_Cmd_Sent() {
    return g_cmd_sent.load();
}

void Connect_Set_Tile_Cmd_Sent(bool sent) {
    g_cmd_sent = sent;
}

void Connect_Set_In_Progress(bool on) {
    g_in_progress = on;
}

bool Connect_In_Progress() {
    return g_in_progress.load();
}

bool Connect_Tile_Settings_On() {
    const auto cfg = Config_Working();
    return !cfg->zelkotile_startup_id.empty() && cfg->zelkotile_menu_button != 0;
}
