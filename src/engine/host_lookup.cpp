#include "engine/host_lookup.h"

#include <algorithm>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/ui_texts.h"
#include "display/screen_output.h"
#include "platform/host_resolver.h"

namespace {

constexpr int Resolver_Wait_Seconds = 20;
constexpr uint32_t Resolver_Wait_Ms = 1000;
constexpr uint32_t Resolver_Slice_Ms = 50;

bool Cancelled() {
    return User_Disconnect_Flag.load() || Engine_Stop_Requested();
}

// A lookup that ended without an address shows it once on the connect screen.
void Show_Failure() {
    if (Platform_Take_Resolve_Failure()) Display_Write_Tty(Get_Text(UI_TEXT_ERR_CANT_RESOLVE));
}

}  // namespace

uint32_t Client_Resolve_Host(const std::string& host, bool start) {
    if (host.empty()) return 0;
    Platform_Resolve_Host(host.c_str(), start);
    return Platform_Resolved_Address();
}

// Looks for a cancel between short slices so a stop never waits out a whole second. A lookup
// given up (cancelled, or still running after the whole wait) is abandoned, so no later wait
// finds it still running.
void Client_Stop_Resolver(int progress) {
    if (!Platform_Is_Resolving()) {
        Show_Failure();
        return;
    }
    const int width = std::max(1, static_cast<int>(Config_Working()->screen_cols));
    for (int second = 0; second < Resolver_Wait_Seconds; ++second) {
        for (uint32_t waited = 0; waited < Resolver_Wait_Ms; waited += Resolver_Slice_Ms) {
            if (Cancelled()) {
                Platform_Stop_Resolver();
                if (progress != 0) Display_Write_Tty("\nTerminating");
                return;
            }
            if (Platform_Wait_Resolver(Resolver_Slice_Ms)) {
                Show_Failure();
                return;
            }
        }
        if (progress != 0) {
            int column = 0;
            Display_Get_Cursor(&column, nullptr);
            Display_Write_Tty(column + 1 >= width ? "\n." : ".");
        }
    }
    Platform_Stop_Resolver();
}
