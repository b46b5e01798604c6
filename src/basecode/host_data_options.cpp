/*
 * Keeps each display option in an atomic of its own, seeded from the struct's defaults, so threads
 * read without a lock. The three are stored and loaded one by one, not as a single snapshot.
 */
#include "basecode/host_data_options.h"

#include <atomic>

namespace {

std::atomic<int> g_blink_rate_ms{HostDataOptions{}.blink_rate_ms};
std::atomic<int> g_exp_emu{HostDataOptions{}.exp_emu};
std::atomic<int> g_bold_adjust{HostDataOptions{}.bold_adjust};

}  // namespace

void Display_Set_Host_Data_Options(const HostDataOptions& options) {
    g_blink_rate_ms = options.blink_rate_ms;
    g_exp_emu = options.exp_emu;
    g_bold_adjust = options.bold_adjust;
}

HostDataOptions Display_Get_Host_Data_Options() {
    return HostDataOptions{g_blink_rate_ms.load(), g_exp_emu.load(), g_bold_adjust.load()};
}

int Display_Get_Bold_Adjust() {
    return g_bold_adjust.load();
}
