#include "display/host_data.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "basecode/screen_state.h"
#include "display/display_msg.h"
#include "display/screen_output.h"

namespace {

constexpr uint32_t Attr_Colour_Pair = 0xFB00;
constexpr uint8_t Mark_Blink = 1;
constexpr uint8_t Mark_Italic = 2;
constexpr uint8_t Mark_Bold = 4;
constexpr int Exp_Emu_Keeps_Bold = 7;
constexpr size_t Escape_Tail = 3;  // "[7m" or "[0m"

// One call's working state. The run buffer holds at most HOST_RUN_MAX bytes; text that
// would pass it is written early, so nothing is lost.
class Interpreter {
  public:
    Interpreter(const uint8_t* data, int length, char* character_out,
                const HostDataOptions& options)
        : data_(data),
          length_(length > 0 && data != nullptr ? static_cast<size_t>(length) : 0),
          character_out_(character_out),
          base_mark_(static_cast<uint8_t>(options.bold_adjust)),
          blink_rate_ms_(options.blink_rate_ms),
          exp_emu_(options.exp_emu) {}

    int Run() {
        Display_Set_Mark_Byte(base_mark_);
        while (pos_ < length_ && Step()) {
        }
        Flush();
        Display_Set_Mark_Byte(0);
        return total_;
    }

  private:
    size_t Left() const { return length_ - pos_; }

    // One control byte or text byte; false when the data ends inside a control sequence.
    bool Step() {
        const uint8_t byte = data_[pos_];
        switch (byte) {
            case HOST_ESCAPE:
                Flush();
                return Escape();
            case HOST_FIELD_MARK:
                Flush();
                if (Left() < 2) return false;
                Field_Mark(data_[pos_ + 1] & 0x0F);
                pos_ += 2;
                return true;
            case HOST_WIDE_RUN:
            case HOST_DBCS_RUN:
                Flush();
                ++pos_;
                Pair_Run(byte);
                return true;
            case HOST_ATTRIBUTE:
                Flush();
                if (Left() < 2) return false;
                attribute_ = Attr_Colour_Pair + data_[pos_ + 1];
                pos_ += 2;
                return true;
            case HOST_SPACES:
                if (Left() < 2) return false;
                Append_Spaces(data_[pos_ + 1]);
                pos_ += 2;
                return true;
            default:
                Append_Plain();
                return true;
        }
    }

    static bool Is_Control(uint8_t byte) { return byte == HOST_ESCAPE || byte >= HOST_FIELD_MARK; }

    // True when one of the eight bytes may be a control byte: an escape, or a byte of
    // HOST_FIELD_MARK and above (the high bit set and the low seven bits 0x79 or more). A
    // word that passes holds plain text only.
    static bool May_Hold_Control(uint64_t word) {
        constexpr uint64_t Ones = 0x0101010101010101u;
        constexpr uint64_t Highs = 0x8080808080808080u;
        const uint64_t escapes = word ^ (Ones * HOST_ESCAPE);
        const uint64_t zero_byte = (escapes - Ones) & ~escapes & Highs;
        const uint64_t from_mark =
            word & ((word & ~Highs) + Ones * (0x80 - (HOST_FIELD_MARK & 0x7F))) & Highs;
        return (zero_byte | from_mark) != 0;
    }

    // Takes the plain bytes up to the next control byte in one copy: a screen is mostly text.
    void Append_Plain() {
        size_t end = pos_ + 1;
        for (uint64_t word = 0; end + sizeof(word) <= length_; end += sizeof(word)) {
            std::memcpy(&word, data_ + end, sizeof(word));
            if (May_Hold_Control(word)) break;
        }
        while (end < length_ && !Is_Control(data_[end]))
            ++end;
        while (pos_ < end) {
            if (run_length_ == HOST_RUN_MAX) Flush();
            const size_t n = std::min(end - pos_, HOST_RUN_MAX - run_length_);
            std::memcpy(run_ + run_length_, data_ + pos_, n);
            run_length_ += n;
            pos_ += n;
        }
    }

    void Append_Spaces(size_t count) {
        while (count > 0) {
            if (run_length_ == HOST_RUN_MAX) Flush();
            const size_t n = std::min(count, HOST_RUN_MAX - run_length_);
            std::memset(run_ + run_length_, ' ', n);
            run_length_ += n;
            count -= n;
        }
    }

    bool Escape() {
        const size_t tail = Left() - 1;
        const char* next = reinterpret_cast<const char*>(data_ + pos_ + 1);
        if (tail >= Escape_Tail && std::memcmp(next, "[7m", Escape_Tail) == 0) {
            attribute_ = ATTR_ESCAPE_REVERSE;
            pos_ += 1 + Escape_Tail;
            return true;
        }
        if (tail >= Escape_Tail && std::memcmp(next, "[0m", Escape_Tail) == 0) {
            attribute_ = ATTR_ESCAPE_NORMAL;
            pos_ += 1 + Escape_Tail;
            return true;
        }
        // The data ends inside what could still be one of the two sequences.
        const bool truncated = tail < Escape_Tail && (std::memcmp(next, "[7m", tail) == 0 ||
                                                      std::memcmp(next, "[0m", tail) == 0);
        if (truncated) return false;
        ++pos_;  // only the escape is dropped; what follows is read as data
        return true;
    }

    void Field_Mark(uint8_t mark) {
        if (blink_rate_ms_ == 0) mark &= static_cast<uint8_t>(~Mark_Blink);
        if ((base_mark_ & Mark_Bold) == 0) {
            if (exp_emu_ != Exp_Emu_Keeps_Bold) mark &= static_cast<uint8_t>(~Mark_Bold);
        } else {
            mark |= Mark_Bold;
        }
        if ((base_mark_ & Mark_Italic) != 0) mark |= Mark_Italic;
        Display_Set_Mark_Byte(mark);
    }

    // Copies pairs up to HOST_RUN_END or the end of the data; a last byte without its
    // partner is dropped (half a character cannot be shown).
    void Pair_Run(uint8_t control) {
        while (pos_ < length_ && data_[pos_] != HOST_RUN_END) {
            if (Left() < 2) {
                ++pos_;
                break;
            }
            if (run_length_ + 2 > HOST_RUN_MAX) Write_Pairs(control);
            run_[run_length_++] = static_cast<char>(data_[pos_]);
            run_[run_length_++] = static_cast<char>(data_[pos_ + 1]);
            pos_ += 2;
        }
        Write_Pairs(control);
        if (pos_ < length_ && data_[pos_] == HOST_RUN_END) ++pos_;
    }

    // Writes the collected pairs; they are not counted in the total.
    void Write_Pairs(uint8_t control) {
        if (run_length_ == 0) return;
        const int n = static_cast<int>(run_length_);
        const bool wide = control == HOST_WIDE_RUN;
        int column = 0;
        int row = 0;
        Display_Get_Cursor(&column, &row);
        const bool at_end =
            Display_Cell_Index(column, row, wide ? n / 2 : n) >= Screen_Cell_Count();
        const uint32_t type = wide ? (at_end ? TEXT_TYPE_WIDE_STAY : TEXT_TYPE_WIDE_MOVE)
                                   : (at_end ? TEXT_TYPE_DBCS_STAY : TEXT_TYPE_DBCS_MOVE);
        Display_Write_Text(row, column, n, run_, attribute_, static_cast<int>(type));
        run_length_ = 0;
    }

    // Writes the pending text at the cursor; a run that reaches the screen's last cell
    // leaves the cursor where it is, so it does not wrap.
    void Flush() {
        if (run_length_ == 0) return;
        const int n = static_cast<int>(run_length_);
        run_[run_length_] = '\0';
        total_ += n;
        int column = 0;
        int row = 0;
        Display_Get_Cursor(&column, &row);
        const bool at_end = Display_Cell_Index(column, row, n) >= Screen_Cell_Count();
        Display_Write_Text(row, column, n, run_, attribute_,
                           static_cast<int>(at_end ? TEXT_TYPE_STAY : TEXT_TYPE_MOVE));
        if (n == 1 && character_out_ != nullptr) *character_out_ = run_[0];
        run_length_ = 0;
    }

    const uint8_t* data_;
    size_t length_;
    size_t pos_ = 0;
    char* character_out_;
    const uint8_t base_mark_;
    const int blink_rate_ms_;
    const int exp_emu_;
    uint32_t attribute_ = ATTR_NORMAL;
    int total_ = 0;
    char run_[HOST_RUN_MAX + 1];  // run_length_ <= HOST_RUN_MAX; one byte for the terminator
    size_t run_length_ = 0;
};

}  // namespace

int Display_Interpret_Host_Data(const uint8_t* data, int length, char* character_out) {
    Interpreter interpreter(data, length, character_out, Display_Get_Host_Data_Options());
    // One buffer's writes cross to the window side together.
    DisplayWriteRun run;
    return interpreter.Run();
}
