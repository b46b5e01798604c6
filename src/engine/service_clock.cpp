#include "engine/service_clock.h"

#include <cstdint>
#include <variant>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "display/image_cache.h"
#include "encryption/session_cipher.h"
#include "network/service_dispatch.h"
#include "platform/system_actions.h"

namespace {

constexpr int Key_Length_18 = 16;
constexpr int Key_Length_36 = 8;
constexpr int Service_Clock_64 = 36;

constexpr int First_Year = 1970;  // the system clock counts from here
constexpr int Last_Year = 9999;

int Days_In_Month(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[month - 1];
}

bool Is_Valid_Time(const DateTime& t) {
    return t.year >= First_Year && t.year <= Last_Year && t.month >= 1 && t.month <= 12 &&
           t.day >= 1 && t.day <= Days_In_Month(t.year, t.month) && t.hour >= 0 && t.hour <= 23 &&
           t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

int Set_Clock(int service, const ServiceEntry& entry) {
    const auto* f = std::get_if<ServiceClock>(&entry.fields);
    if (f == nullptr) return 0;
    const bool wide = service == Service_Clock_64;
    // The server seeds its key from the same fields whatever they hold, so the key follows
    // them even when they are no time; the sum is taken wide and wraps as the 32-bit seed.
    const int64_t seconds = int64_t{f->hour} * 3600 + int64_t{f->minute} * 60 + f->second;
    Crypt_Set_Key(static_cast<int32_t>(seconds), wide ? Key_Length_36 : Key_Length_18);

    DateTime time;
    time.year = f->year;
    time.month = f->month;
    time.day = f->day;
    time.hour = f->hour;
    time.minute = f->minute;
    time.second = f->second;
    // A date or time that does not exist would skew every log line's stamp and the device's
    // clock: neither takes it.
    if (!Is_Valid_Time(time)) {
        LOG_ERROR("settime: invalid date or time=%04d%02d%02d-%02d%02d%02d\n", f->year, f->month,
                  f->day, f->hour, f->minute, f->second);
        return 0;
    }
    Log_Set_Time_Offset(time);
    if (Config_Working()->server_syncs_time != 0 && !Client_Gui_Mode()) {
        if (!wide) Log_Info("server syncs time enabled\n");
        if (!Platform_System_Actions().Set_Clock(time))
            LOG_ERROR("settime: the system clock was not set\n");
    }
    Log_Info(wide ? "service: settime(64)=%02d%02d%02d-%02d%02d%02d\n"
                  : "service: settime=%02d%02d%02d-%02d%02d%02d\n",
             f->year % 100, f->month, f->day, f->hour, f->minute, f->second);
    image_cache_purge();
    return 0;
}

}  // namespace

void Service_Clock_Init() {
    Service_Register_Handler(18, Service_Set_Clock);
    Service_Register_Handler(Service_Clock_64, Service_Set_Clock_64);
}

int Service_Set_Clock(int service, ServiceEntry& entry, ServiceResult&) {
    return Set_Clock(service, entry);
}

int Service_Set_Clock_64(int service, ServiceEntry& entry, ServiceResult&) {
    return Set_Clock(service, entry);
}
