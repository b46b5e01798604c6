/*
 * Keeps one table of handlers and one of decoders, both indexed by service number, and routes each
 * parsed request through them. The table starts with the few handlers defined here; other modules
 * add or replace entries by registering, and a dispatch looks up whatever is registered at that
 * moment. The tables and the result record are shared by all callers without a lock, so calls have
 * to stay on one thread.
 */
#include "network/service_dispatch.h"

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "display/display_msg.h"
#include "network/service_gui_elements.h"
#include "network/service_parser.h"
#include "platform/standard_output.h"

namespace {

// The text goes to the program's standard output; a reader that stalls or went away loses
// it rather than holding the session.
int Service_Print_Text(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceText>(&entry.fields);
    if (f != nullptr && f->count > 0) {
        if (!Platform_Write_Standard_Output(f->text, static_cast<size_t>(f->count)))
            Log_Info("standard output not writable: %d bytes dropped\n", f->count);
    }
    // The status is 0 even when the write failed, so a loss shows in the log and not in the reply.
    return 0;
}

// The address the server sends is not used.
int Service_Ignore_Address(int, ServiceEntry&, ServiceResult&) {
    return SERVICE_STATUS_IGNORED;
}

int Clear_Screen(int, ServiceEntry&, ServiceResult&) {
    Win_Send_Display_Msg(Display_Msg_Clear_Page(0));
    return 0;
}

int Do_Nothing(int, ServiceEntry&, ServiceResult&) {
    return 0;
}

struct Tables {
    // Indexed by service number; a null handler answers 133, a null decoder leaves the entry
    // as the parse table set it.
    ServiceHandler handlers[SERVICE_LAST + 1] = {};
    ServiceDecoder decoders[SERVICE_LAST + 1] = {};
};

ServiceHandler Built_In_Handler(int number) {
    switch (number) {
        case HOST_SERVICE_PRINT_TEXT:
            return Service_Print_Text;
        case HOST_SERVICE_ADDRESS:
            return Service_Ignore_Address;
        case HOST_SERVICE_CLEAR_SCREEN:
            return Clear_Screen;
        case HOST_SERVICE_NOTHING:
            return Do_Nothing;
        default:
            return nullptr;
    }
}

Tables Built_In_Tables() {
    Tables t;
    for (int n = 0; n <= SERVICE_LAST; ++n)
        t.handlers[n] = Built_In_Handler(n);
    return t;
}

// Built on the first call, so a module can register during static initialisation without depending
// on the order in which source files are initialised.
Tables& Service_Tables() {
    static Tables tables = Built_In_Tables();
    return tables;
}

}  // namespace

ServiceResult& Service_Result() {
    static ServiceResult result;
    return result;
}

int Service_Register_Handler(int number, ServiceHandler handler) {
    // The number indexes the table unchecked further down, so whatever counts as known must lie
    // within 0 to SERVICE_LAST.
    if (!Service_Is_Known(number)) return SERVICE_ERR_UNKNOWN;
    if (Service_Is_Gui_Element(number)) return SERVICE_ERR_NO_HANDLER;
    Service_Tables().handlers[number] = handler != nullptr ? handler : Built_In_Handler(number);
    return 0;
}

int Service_Register_Decoder(int number, ServiceDecoder decoder) {
    if (!Service_Is_Gui_Decoded(number)) return SERVICE_ERR_UNKNOWN;
    Service_Tables().decoders[number] = decoder;
    return 0;
}

ServiceDecoder Service_Decoder_Of(int number) {
    return Service_Is_Gui_Decoded(number) ? Service_Tables().decoders[number] : nullptr;
}

// Replaces both arrays at once. Registrations made by modules are lost and have to be made again,
// such as the one from Service_Companion_Init.
void Service_Reset_Handlers() {
    Service_Tables() = Built_In_Tables();
}

int Service_Dispatch(int service, ServiceEntry& entry, ServiceResult& result) {
    if (!Service_Is_Known(service) || Service_Is_Gui_Element(service))
        return SERVICE_ERR_NO_HANDLER;
    // Demo mode is tested before the lookup, so these two services return 0 there even when no
    // handler is registered.
    if ((service == HOST_SERVICE_CONFIG_PUSH || service == HOST_SERVICE_NEW_SESSION) &&
        Config_Working()->demo_mode != 0)
        return 0;
    const ServiceHandler handler = Service_Tables().handlers[service];
    if (handler == nullptr) return SERVICE_ERR_NO_HANDLER;
    return handler(service, entry, result);
}
