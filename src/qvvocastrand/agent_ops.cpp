/*
 * Carries out the operations the speech vendor calls for, turning them into vendor calls or into
 * string requests to the host program. Agent_Op_Dispatcher copies the vendor's two strings and
 * passes them to Dispatch, which reads the first as a number and gives the second a meaning that
 * depends on the operation. Whatever touches the cursor, the keyboard or the host's fields goes
 * through Agent_Host_Request, while field text to be spoken or copied is read from the screen
 * mirror. Setting a field needs an order: move the cursor, wait until it reads back, then send the
 * text.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/utf.h"
#include "qvvocastrand/agent_state.h"

namespace {

// The cursor is read back this often, this far apart, after a field op moved it.
constexpr int Cursor_Readback_Tries = 10;
constexpr int Cursor_Readback_Wait_Ms = 10;

// The numbers arrive from the vendor as a plain int, so these values must match what it sends.
enum Op : int {
    Op_Set_Field = 4,
    Op_Append = 5,
    Op_Set_Focus = 6,
    Op_Clear_Field = 7,
    Op_Say_Field = 8,
    Op_Say_String = 9,
    Op_Depress = 10,
    Op_Set_Field_2 = 11,
    Op_Navigate = 13,
    Op_Get_Field = 26,
    Op_Set_Tts_Options = 27,
    Op_Say_String_Ex = 28,
};

// A decimal number of a vendor or host string; 0 when there is none.
int Decimal(const char* text) {
    if (text == nullptr) return 0;
    const long value = std::strtol(text, nullptr, 10);
    // A long can be wider than an int, so the value is clamped before the cast: "3000000000" gives
    // 2147483647 where long has 64 bits, not a wrapped negative number.
    return static_cast<int>(std::clamp<long>(value, -0x7FFFFFFF, 0x7FFFFFFF));
}

struct FieldPlace {
    int column = 0;
    int row = 0;
    int length = 0;
};

// The place starts as zeros, and these stand for whatever the vendor does not fill in.
FieldPlace Field_Location(int field_id) {
    FieldPlace place;
    Agent().vendor.get_field_loc(field_id, &place.column, &place.row, &place.length);
    return place;
}

// The host puts the column in the first string and the row in the second. Without a callback both
// stay empty and read as 0, 0. The host also answers 0, 0 when the window did not reply in time,
// so that position does not prove where the cursor is.
bool Read_Cursor(int* column, int* row) {
    std::string first;
    std::string second;
    Agent_Host_Request(QVVV_REQUEST_GET_CURSOR, "FINDFIELD_OP", 2, "", "", &first, &second);
    *column = Decimal(first.c_str());
    *row = Decimal(second.c_str());
    Agent_Trace("VVOICE_SCRN_Get_Cursor(): col=%d, row=%d\n", *column, *row);
    return true;
}

// Field 0 means no move: the text goes to wherever the cursor already stands.
int Set_Field(int field_id, const char* text) {
    Agent_Trace("vvoice: SETFIELD_OP FID=[%d]\n", field_id);
    if (field_id != 0) {
        const FieldPlace place = Field_Location(field_id);
        Agent_Trace("vvoice: SETFIELD_OP [set] cursor at col=%d, row=%d\n", place.column,
                    place.row);
        // 1 means a move was asked for. With 0 the cursor was already there and there is nothing
        // to wait for.
        if (Agent_Set_Cursor(place.column, place.row) == 1) {
            // The program moves the cursor when the server answered; wait until it stands.
            for (int i = 0; i < Cursor_Readback_Tries && CallbackScope::Gate_Open(); ++i) {
                int column = 0;
                int row = 0;
                Read_Cursor(&column, &row);
                // Both must match. Otherwise up to ten readings are made, with about 100 ms of
                // sleep in all plus the time each reading takes; a closing gate ends the wait
                // early. The text is sent afterwards whether or not the position matched.
                if (column == place.column && row == place.row) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(Cursor_Readback_Wait_Ms));
            }
        }
    }
    if (text[0] != 0) {
        Agent_Trace("vvoice: SETFIELD_OP: data=[%s] for FID=[%d]\n", text, field_id);
        const size_t length = strnlen(text, QVVV_REQUEST_STRING_BYTES - 1);
        const std::string data(text, length);
        // The callback carries only strings, so the length travels in decimal: "SMITH" goes with
        // "5". The host takes the smaller of this number and the text's real length.
        const std::string count = std::to_string(length);
        Agent_Trace("vvoice: VVOICE_API_Set_Text() data=[%s], len=%d\n", data.c_str(),
                    static_cast<int>(length));
        Agent_Host_Request(QVVV_REQUEST_SET_TEXT, "QVVV_SETTEXT_OP", 2, data.c_str(), count.c_str(),
                           nullptr, nullptr);
    }
    return 1;
}

// The number is a field id, a key code or a column, depending on the operation; the text is field
// data or, for navigate, the row. The result is 0 for operations that are not processed.
int Dispatch(int op, const char* first, const char* text) {
    const int number = Decimal(first);
    switch (op) {
        case Op_Set_Field:
        case Op_Set_Field_2:
            return Set_Field(number, text);
        case Op_Append:
            Agent_Trace("vvoice: APPEND_OP: data=[%s] for FID=[%d]\n", text, number);
            return 1;
        case Op_Set_Focus: {
            const FieldPlace place = Field_Location(number);
            Agent_Trace("vvoice: SETFOCUS_OP: FID=[%d], <col=%d, row=%d>\n", number, place.column,
                        place.row);
            Agent_Set_Cursor(place.column, place.row);
            return 1;
        }
        case Op_Clear_Field: {
            const FieldPlace place = Field_Location(number);
            Agent_Trace("vvoice: CLEARFIELD_OP: FID=[%d], <col=%d, row=%d>\n", number, place.column,
                        place.row);
            return 1;
        }
        case Op_Say_Field: {
            const FieldPlace place = Field_Location(number);
            // The vendor's speech call takes narrow text, so the field is cut to Spoken_Chars and
            // characters above 0xFF are spoken as '?'.
            const std::string spoken = Agent_Narrow(
                Mirror_Field_Text(place.column, place.row, place.length), Spoken_Chars);
            Agent_Trace("vvoice: SAYFIELD_OP: FID=[%d], text=[%s]\n", number, spoken.c_str());
            Agent().vendor.say_string(spoken.c_str());
            return 1;
        }
        case Op_Say_String:
            Agent_Trace("vvoice: SAYSTRING_OP: unprocessed\n");
            return 0;
        case Op_Depress: {
            Agent_Trace("vvoice: DEPRESS_OP: <key=0x%04X>\n", static_cast<unsigned>(number));
            Agent_Trace("vvoice: VVOICE_API_Press_Key() key=[0x%02X]\n",
                        static_cast<unsigned>(number));
            // Traced in hexadecimal but sent in decimal, because the host parses base 10: key 0x70
            // goes as "112".
            const std::string key = std::to_string(number);
            Agent_Host_Request(QVVV_REQUEST_PRESS_KEY, "DEPRESS_OP", 1, key.c_str(), nullptr,
                               nullptr, nullptr);
            return 1;
        }
        case Op_Navigate: {
            // Here the second string is a number too: "4" and "9" ask for column 4, row 9, counted
            // from 0. The host adds 1 to each for its own record.
            const int row = Decimal(text);
            Agent_Trace("vvoice: NAVIGATE_OP: <col=%d, row=%d>\n", number, row);
            Agent_Set_Cursor(number, row);
            return 1;
        }
        case Op_Get_Field: {
            const FieldPlace place = Field_Location(number);
            Agent_Trace("vvoice: GETFIELD_OP: FID=[%d], <col=%d, row=%d>, len=%d\n", number,
                        place.column, place.row, place.length);
            std::u16string field = Mirror_Field_Text(place.column, place.row, place.length);
            Agent_Trace("vvoice: COPY_STRING: data=[%s] for FID=[%d] sent to VVCopyString()\n",
                        Utf16_To_Utf8(field).c_str(), number);
            // Wide text, unlike the spoken field, so nothing is replaced. The pointer is good only
            // until this case ends.
            Agent().vendor.copy_string(field.c_str());
            return 1;
        }
        case Op_Set_Tts_Options:
            Agent_Trace("vvoice: SETTTSOPTIONS_OP: <%d> : unprocessed\n", number);
            return 0;
        case Op_Say_String_Ex:
            Agent_Trace("VVSC: SAYSTRINGEX_OP: unprocessed\n");
            return 0;
        // These numbers are recognised only to leave a trace; any other unknown number is refused
        // silently.
        case 12:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 29:
            Agent_Trace("vvoice: OP_CODE=%d NOT implemented\n", op);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

// Gives one byte per UTF-16 unit, not UTF-8: U+00E9 becomes the byte 0xE9, U+20AC becomes '?', and
// a surrogate pair becomes two of them. It stops at the limit or at the first zero unit.
std::string Agent_Narrow(std::u16string_view text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < limit && text[i] != 0; ++i)
        out += text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
    return out;
}

int Agent_Host_Request(int type, const char* name, int count, const char* first, const char* second,
                       std::string* out_first, std::string* out_second) {
    // Loaded once, so the pointer tested is the pointer called even if another thread changes it
    // in between.
    const QvvvHostCallback callback = Agent().host_callback.load();
    if (callback == nullptr) return 0;
    using Buffer = std::array<char, QVVV_REQUEST_STRING_BYTES>;
    // The request's buffers are the agent's: made before the call, freed after it.
    auto buffers = std::make_unique<Buffer[]>(2);
    const char* values[2] = {first, second};
    // Both pointers are valid even for a request with one string; the host still learns from count
    // how many it may use.
    char* strings[2] = {buffers[0].data(), buffers[1].data()};
    for (int i = 0; i < count && i < 2; ++i) {
        buffers[i].fill(0);
        if (values[i] != nullptr)
            std::memcpy(strings[i], values[i], strnlen(values[i], QVVV_REQUEST_STRING_BYTES - 1));
    }
    Agent_Trace("vvoice: memnew: %s ptr=0x%08X\n", name,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffers.get())));
    const int result = callback(type, strings, count);
    // The host writes at most its buffer; the last byte stays the terminator.
    buffers[0].back() = 0;
    buffers[1].back() = 0;
    if (out_first != nullptr) *out_first = strings[0];
    if (out_second != nullptr) *out_second = strings[1];
    for (int i = 0; i < count && i < 2; ++i)
        Agent_Trace("vvoice: memdel: %s ptr[%d]=0x%08X\n", name, i,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(strings[i])));
    return result;
}

// Returns 0 only when the cursor already stands at the place, else 1, also when there is no host
// to ask. The 1 does not say that the cursor has arrived, so a caller that depends on it must read
// it back, as Set_Field does.
int Agent_Set_Cursor(int column, int row) {
    // Shown from 1; any int the vendor or the host gives, the largest too.
    Agent_Trace("vvoice: VVOICE_OP_Set_Cursor(): col=%lld, row=%lld\n",
                static_cast<long long>(column) + 1, static_cast<long long>(row) + 1);
    if (Agent().host_callback.load() == nullptr) return 1;
    int current_column = 0;
    int current_row = 0;
    Read_Cursor(&current_column, &current_row);
    // Skipping the request spares the host a needless navigate record and the pause that follows
    // it.
    if (current_column == column && current_row == row) return 0;
    const std::string c = std::to_string(column);
    const std::string r = std::to_string(row);
    Agent_Host_Request(QVVV_REQUEST_SET_CURSOR, "SETCURSOR_OP", 2, c.c_str(), r.c_str(), nullptr,
                       nullptr);
    return 1;
}

extern "C" int Agent_Op_Dispatcher(int op, const VVTESemanticArgs* args, intptr_t) {
    CallbackScope scope;
    // Once the gate is closed the operation is refused before the vendor's arguments are read.
    if (!CallbackScope::Gate_Open()) return 0;
    const char* first = args != nullptr ? args->first : nullptr;
    const char* second = args != nullptr ? args->second : nullptr;
    // The vendor's strings are taken up to the longest a request carries.
    std::string number;
    std::string text;
    // A missing string stays empty, so Dispatch gets no null pointer: the number then reads as 0
    // and Set_Field finds no text to send.
    if (first != nullptr) number.assign(first, strnlen(first, QVVV_REQUEST_STRING_BYTES - 1));
    if (second != nullptr) text.assign(second, strnlen(second, QVVV_REQUEST_STRING_BYTES - 1));
    return Dispatch(op, number.c_str(), text.c_str());
}
