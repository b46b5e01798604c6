/*
 * Handles the companion services in two steps. At parse time the request's fields are stored in
 * the entry and messages go to the main window; at dispatch the handler registered for 44 finds
 * the stored fields in that entry and asks the companion link for the answer. Both steps apply the
 * same instance test, so an instance that fails it neither sends nor asks.
 */
#include "network/service_companion.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "basecode/config_load.h"
#include "basecode/neighbours.h"
#include "network/companion_link.h"
#include "network/service_dispatch.h"
#include "platform/window_port.h"

namespace {

constexpr size_t Sub_Kind_Digits = 1;
constexpr int Companion_Run_Sub_Kind = 2;  // a sub-kind that asks the companion nothing
constexpr int Service_Wsdl_Number = 44;

// With an instance count of 0 the index does not matter; otherwise index 2 and up fail.
bool Companion_Instance() {
    return Config_Working()->instance_count == 0 || Instance_Info().index <= 1;
}

}  // namespace

// The companion answers through the main window; its result starts empty.
int Service_Parse_Companion(int, ServiceFieldReader& r, ServiceEntry& e) {
    // The entry gets its type before any early return, because Service_Wsdl_Answer returns without
    // asking the companion when the entry holds another type.
    ServiceCompanion& f = e.fields.emplace<ServiceCompanion>();
    f.sub_kind = r.Number(10, Sub_Kind_Digits);
    f.kind = r.Byte(12);
    if (f.sub_kind == Companion_Run_Sub_Kind) return 0;
    f.field_14 = r.Number(14);
    f.field_17 = r.Number(17);
    if (!Companion_Instance()) return 0;
    ServiceCompanionAnswer& answer = Service_Result().companion;
    answer.status = 0;
    answer.has_answer = 0;
    // Sub-kind sits in the low byte, field_17 starts at bit 8 and field_14 less one at bit 16:
    // sub-kind 1, field_17 5 and field_14 3 give 0x20501.
    const uint32_t packed = (static_cast<uint32_t>(f.field_17) << 8) |
                            (static_cast<uint32_t>(f.field_14 - 1) << 16) |
                            static_cast<uint32_t>(f.sub_kind);
    Send_To_Frame(UWM_QVOH_WSDL_REQUEST, static_cast<WPARAM>(f.kind),
                  static_cast<LPARAM>(static_cast<int32_t>(packed)));
    return 0;
}

int Service_Parse_Companion_Run(int, ServiceFieldReader& r, ServiceEntry& e) {
    ServiceNumber& f = e.fields.emplace<ServiceNumber>();
    f.value = r.Number(10);
    if (!Companion_Instance()) return 0;
    Send_To_Frame(UWM_QVOH_RESET_RESULT);
    Post_To_Frame(UWM_QVOH_RUN_NOVAPATCH, static_cast<WPARAM>(f.value), 0);
    return 0;
}

void Service_Companion_Init() {
    Service_Register_Handler(Service_Wsdl_Number, Service_Wsdl_Answer);
}

// The answer starts empty on every request, so an instance that asks nothing never resends an
// earlier request's answer.
int Service_Wsdl_Answer(int, ServiceEntry& entry, ServiceResult& result) {
    ServiceCompanionAnswer& answer = result.companion;
    answer.status = 0;
    answer.has_answer = 0;
    answer.length = 0;
    answer.text[0] = 0;
    const auto* f = std::get_if<ServiceCompanion>(&entry.fields);
    if (f == nullptr || !Companion_Instance()) return 0;
    return Companion_Link().Wsdl_Response(f->kind, f->sub_kind, &answer);
}
