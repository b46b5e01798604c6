// The session-option and clock services are not built yet: these stand in for the part of
// them that switches the cipher (the mode, and the key seeded by the time of day), for the
// end-to-end tests that run a session in each cipher mode.
#pragma once

#include <variant>

#include "encryption/session_cipher.h"
#include "network/service_dispatch.h"
#include "network/service_records.h"

namespace cipher_stand_ins {

constexpr int Service_Clock = 18;
constexpr int Service_Session_Options = 20;
constexpr int Clock_Key_Length = 16;

inline int Session_Options(int, ServiceEntry& entry, ServiceResult&) {
    if (const auto* f = std::get_if<ServiceSessionOptions>(&entry.fields))
        Crypt_Set_Mode(f->cipher_mode);
    return 0;
}

inline int Clock(int, ServiceEntry& entry, ServiceResult&) {
    if (const auto* f = std::get_if<ServiceClock>(&entry.fields))
        Crypt_Set_Key(f->hour * 3600 + f->minute * 60 + f->second, Clock_Key_Length);
    return 0;
}

// Registers both; 0 when both took.
inline int Install() {
    const int options = Service_Register_Handler(Service_Session_Options, Session_Options);
    const int clock = Service_Register_Handler(Service_Clock, Clock);
    return options != 0 ? options : clock;
}

}  // namespace cipher_stand_ins
