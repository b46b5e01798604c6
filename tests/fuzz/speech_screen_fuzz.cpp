// The speech agent's screen: updates of any text, length, place and shape into the mirror,
// the vendor's screen questions (text and place) and field places read back, the dump of any
// size. Nothing may be written or read outside the mirror or the compare buffer.
//
// Framing: operations until the input ends; each starts with a byte whose low two bits pick
// it: 0 an 8-bit update (column, row, shape as two bytes, length as two bytes, the text),
// 1 a UTF-16 update (the same, the text as pairs of bytes), 2 a screen question (column, row
// as signed bytes, a length byte, the text as pairs), 3 a field read back (column, row,
// length as signed bytes) and the dump (columns and rows as bytes).
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "qvvocastrand/agent_state.h"
#include "qvvocastrand/vocastrand_agent.h"

namespace {

int Host_Request(int, char**, int) {
    return 1;
}

CQVVocastrandAgent& Speech_Agent() {
    static CQVVocastrandAgent* agent = [] {
        Fuzz_Enter_Private_Home();
        return new CQVVocastrandAgent();
    }();
    return *agent;
}

int Signed(uint8_t byte) {
    return static_cast<int8_t>(byte) * 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CQVVocastrandAgent& agent = Speech_Agent();
    agent.Set_Host_Callback(0, Host_Request);
    Agent().accepting.store(1);
    FuzzReader in(data, size);
    while (!in.Done()) {
        const uint8_t op = in.U8();
        switch (op & 3) {
            case 0:
            case 1: {
                const int column = Signed(in.U8());
                const int row = Signed(in.U8());
                const int shape = in.U16();
                const int length = static_cast<int16_t>(in.U16());
                const std::vector<uint8_t> bytes = in.Bytes(length > 0 ? length : 0);
                if ((op & 3) == 0) {
                    const std::string text(bytes.begin(), bytes.end());
                    agent.Screen_Update(text.data(), static_cast<int>(text.size()), column, row,
                                        shape);
                } else {
                    std::u16string text;
                    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                        text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
                    agent.Screen_Update_Wide(text.data(), static_cast<int>(text.size()), column,
                                             row, shape);
                }
                break;
            }
            case 2: {
                const int column = Signed(in.U8());
                const int row = Signed(in.U8());
                std::u16string text;
                const int count = in.U8() * 2;
                for (int i = 0; i < count; ++i)
                    text += static_cast<char16_t>(in.U16());
                Agent_Screen_Callback(text.c_str(), column, row);
                break;
            }
            default: {
                const int column = Signed(in.U8());
                const int row = Signed(in.U8());
                const int length = Signed(in.U8()) * 4;
                const std::u16string field = Mirror_Field_Text(column, row, length);
                if (field.size() > static_cast<size_t>(Compare_Chars)) __builtin_trap();
                Mirror_Dump(in.U8() * 2, in.U8());
                break;
            }
        }
    }
    return 0;
}
