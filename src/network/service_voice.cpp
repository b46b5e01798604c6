/*
 * Bounds the text of a server voice request, decodes it in place, then has it spoken or hands it
 * on as recogniser rules. Speech goes through a message to the frame while a speech agent is
 * bound, and straight to the voice link otherwise. The handler is reached by service number, so
 * Service_Voice_Init has to register it first.
 */
#include "network/service_voice.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/speech_link.h"
#include "basecode/voice_link.h"
#include "encryption/session_cipher.h"
#include "network/service_dispatch.h"
#include "platform/window_port.h"

namespace {

constexpr int Service_Voice_Number = 48;

// The speech agent speaks on the window thread: the text goes there in a block of its own,
// which the message owns.
int Say_Through_Agent(const char* text, size_t length) {
    if (System_Shutdown_Requested() != 0) return Voice_Not_Done;
    std::string block(text, length);
    LOG_DEBUG_MASK(DEBUG_SPEECH, ">>> WKZ_S48_TTS_FUNCTION: allocated pointer @%08X\n",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(block.data())));
    // The length comes from the parameter, not from the block, so moving the block within the same
    // call cannot change it. The 0 returned afterwards means handed over, not yet spoken.
    Post_To_Frame(UWM_VOICE_SAY_TEXT, 0, static_cast<LPARAM>(length),
                  Make_Payload(std::move(block)));
    return 0;
}

}  // namespace

void Service_Voice_Init() {
    Service_Register_Handler(Service_Voice_Number, Service_Voice);
}

int Service_Voice(int, ServiceEntry& entry, ServiceResult&) {
    auto* f = std::get_if<ServiceVoice>(&entry.fields);
    if (f == nullptr) return Voice_Not_Done;
    // A count of -5 becomes 0 and an oversized one becomes SERVICE_TEXT_BYTES - 1, so the decoding
    // and both functions work on one bounded length.
    const auto count =
        static_cast<size_t>(std::clamp<int32_t>(f->count, 0, SERVICE_TEXT_BYTES - 1));
    Crypt_Xor_Decode(f->text, count, f->scramble);
    switch (f->function) {
        case Voice_Function_Say:
            if (Speech_Link_Agent_Bound()) return Say_Through_Agent(f->text, count);
            Voice_Link().Send_Tts(f->text, count, false);
            return 0;
        case Voice_Function_Rules:
            return Voice_Link().Set_Asr_Rules(f->text, count, true);
        default:
            LOG_ERROR("err: unknown voice function=%u\n", static_cast<unsigned>(f->function));
            return Voice_Not_Done;
    }
}
