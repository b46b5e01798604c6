// What every fuzz target shares: a private temporary home for the process, and the check
// after each input that the session block's guard words are intact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Points QUORVANTEL_HOME, the XDG folders and HOME at a fresh folder under $TMPDIR (removed at
// exit) and turns the sandbox on, so nothing a target does reaches the user's files. Safe to
// call more than once; the first call makes the folder.
void Fuzz_Enter_Private_Home();
// The program folder of that home.
const std::string& Fuzz_Program_Folder();
// A file of the program folder by its name.
std::string Fuzz_Path(const char* name);
// Writes the whole file (replacing it); reads it whole (empty when it is missing).
void Fuzz_Write_File(const std::string& path, const std::string& text);
std::string Fuzz_Read_File(const std::string& path);
// Notes every file and folder of the private home as it is now; Fuzz_Restore_Home then puts it
// back as noted: what appeared is removed, what changed or went is written again. A target
// whose inputs write files restores after each, so one input never sees another's files and
// the home does not grow. Restore returns true when anything had changed.
void Fuzz_Save_Home();
bool Fuzz_Restore_Home();
// Aborts, naming the guard, when an input damaged a guard word of the session block.
void Fuzz_Check_Guards();
// Writes quorvant.ini's [defaults] with the lines given, binds the ini buffer and loads the
// settings; the load's result.
int Fuzz_Load_Settings(const std::string& default_lines);
// The transport writes what is due, advance passing the clock over its pauses (in ms); aborts
// on a transport that never runs out of due writes.
void Fuzz_Flush_Transport(const std::function<void(uint64_t ms)>& advance);
// A port as a user writes it: one to five digits, 1..65535.
bool Fuzz_Port_Text_Valid(std::string_view text);
// A host as a list keeps it: a dotted address or a name, ended within its field, never empty,
// no blank at its ends.
bool Fuzz_Host_Text_Valid(const char* host, size_t field_bytes);

// The input of a target that reads operations, front to back; past its end every byte is 0.
class FuzzReader {
  public:
    FuzzReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    // Little-endian.
    uint16_t U16() {
        const uint8_t low = U8();
        return static_cast<uint16_t>(low | (U8() << 8));
    }
    // Up to n bytes, fewer when the input ends first.
    std::vector<uint8_t> Bytes(size_t n) {
        const size_t left = at_ < size_ ? size_ - at_ : 0;
        if (n > left) n = left;
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
