// The speech link's records: ops the vendor reports (an op code and two strings of any
// bytes, no terminator promised) through the agent's dispatcher, and the host requests that
// the agent builds from them answered by the speech client, including the requests' strings
// taken apart as numbers and texts.
//
// Framing: records until the input ends; each is a byte (low bit 0: an op for the
// dispatcher, op code the byte's upper bits; 1: a host request straight to the client, type
// the upper bits, count the next byte), then two strings, each a length byte and its bytes.
// Field places the vendor reports come from the first bytes of the input.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "qvspeech/speech_client.h"
#include "qvvocastrand/agent_state.h"
#include "qvvocastrand/vocastrand_agent.h"

namespace {

int g_field[3] = {};

int Field_Place(int, int* column, int* row, int* length) {
    *column = g_field[0];
    *row = g_field[1];
    *length = g_field[2];
    return 0;
}
int Say(const char* text) {
    if (std::strlen(text) > static_cast<size_t>(Spoken_Chars)) __builtin_trap();
    return 0;
}
int Copy(const char16_t*) {
    return 0;
}

CQVVocastrandAgent& Speech_Agent() {
    static CQVVocastrandAgent* agent = [] {
        Fuzz_Enter_Private_Home();
        auto* made = new CQVVocastrandAgent();
        Agent().vendor.get_field_loc = Field_Place;
        Agent().vendor.say_string = Say;
        Agent().vendor.copy_string = Copy;
        return made;
    }();
    return *agent;
}

std::string Text(FuzzReader& in) {
    const std::vector<uint8_t> bytes = in.Bytes(in.U8());
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CQVVocastrandAgent& agent = Speech_Agent();
    agent.Set_Host_Callback(0, QVVV_Host_Callback);
    Agent().accepting.store(1);
    Agent().opening.store(0);
    FuzzReader in(data, size);
    g_field[0] = static_cast<int8_t>(in.U8()) * 3;
    g_field[1] = static_cast<int8_t>(in.U8());
    g_field[2] = static_cast<int8_t>(in.U8()) * 5;
    while (!in.Done()) {
        const uint8_t head = in.U8();
        if ((head & 1) == 0) {
            const std::string first = Text(in);
            const std::string second = Text(in);
            // As the vendor may pass them: no terminator within the bytes it owns.
            std::vector<char> a(first.begin(), first.end());
            std::vector<char> b(second.begin(), second.end());
            a.push_back(0);
            b.push_back(0);
            const VVTESemanticArgs args{a.data(), b.data()};
            Agent_Op_Dispatcher(head >> 1, &args, 0);
        } else {
            const int count = in.U8() % 4;
            std::array<std::array<char, QVVV_REQUEST_STRING_BYTES>, 3> buffers{};
            char* strings[3];
            for (int i = 0; i < 3; ++i) {
                const std::string text = Text(in);
                std::memcpy(buffers[i].data(), text.data(),
                            std::min(text.size(), buffers[i].size() - 1));
                strings[i] = buffers[i].data();
            }
            QVVV_Host_Callback(head >> 1, strings, count);
        }
    }
    Speech_Send_Task();
    return 0;
}
