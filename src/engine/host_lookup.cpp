#include "engine/host_lookup.h"

#include <algorithm>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "display/screen_output.h"
#include "platform/host_resolver.h"

namespace {

constexpr int Resolver_Wait_Seconds = 20;
constexpr uint32_t Resolver_Wait_Ms = 1000;
constexpr uint32_t Resolver_Slice_Ms = 50;

bool Cancelled() {
    return User_Disconnect_Flag.load() || Engine_Stop_Requested();
}

}  // namespace

uint32_t Client_Resolve_Host(const std::string& host, bool start) {
    if (host.empty()) return 0;
    Platform_Resolve_Host(host.c_str(), start);
    return Platform_Resolved_Address();
}

// Looks for a cancel between short slices so a stop never waits out a whole second.
void Client_Stop_Resolver(int progress) {
    if (!Platform_Is_Resolving()) return;
    const int width = std::max(1, static_cast<int>(Config_Working()->screen_cols));
    for (int second = 0; second < Resolver_Wait_Seconds; ++second) {
        for (uint32_t waited = 0; waited < Resolver_Wait_Ms; waited += Resolver_Slice_Ms) {
            if (Cancelled()) {
                if (progress != 0) Display_Write_Tty("\nTerminating");
                return;
            }
            if (Platform_Wait_Resolver(Resolver_Slice_Ms)) return;
        }
        if (progress != 0) {
            int column = 0;
            Display_Get_Cursor(&column, nullptr);
            Display_Write_Tty(column + 1 >= width ? "\n." : ".");
        }
    }
}
