// The report files on content of outside origin (net.cfg can be replaced over TFTP): a write of
// one entry and a read of another, into a buffer of exactly the read size.
//
// Then the same write with a second entry's, one by one and in a batch: the files must match.
//
// Framing: byte 0 the entry (mod 18, so 0 and 17 come up too), byte 1 options (bit 0 no file,
// bits 1-3 the second entry, bits 4-7 the read buffer's size, 0: 64 bytes), then the value
// ended by a NUL, and the rest the file's content.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basecode/ini_engine.h"
#include "fuzz/fuzz_support.h"
#include "network/report_files.h"

namespace {

constexpr size_t Header_Bytes = 2;
constexpr size_t Default_Read_Bytes = 64;

// A value that reads back as written.
bool Plain_Value(const std::string& v) {
    return !v.empty() && v.find_first_of("\r\n\t") == std::string::npos && v.front() != ' ' &&
           v.back() != ' ';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Netcfg_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Header_Bytes) return 0;
    const int entry = data[0] % (Netcfg_Entry_Count + 1);
    const bool no_file = (data[1] & 1) != 0;
    const size_t read_size = (data[1] >> 4) != 0 ? (data[1] >> 4) : Default_Read_Bytes;
    const char* rest = reinterpret_cast<const char*>(data) + Header_Bytes;
    const size_t left = size - Header_Bytes;
    const size_t n = strnlen(rest, left);
    const std::string value(rest, n);
    const std::string content = n < left ? std::string(rest + n + 1, left - n - 1) : std::string();

    const std::string path = Fuzz_Path("net.cfg");
    std::remove(path.c_str());
    if (!no_file) Fuzz_Write_File(path, content);
    const std::string before = Fuzz_Read_File(path);

    std::vector<char> out(read_size);
    int got = Netcfg_Get_Entry(entry, "dflt", out.data(), static_cast<int>(out.size()));
    if (got < 0 || static_cast<size_t>(got) >= read_size ||
        strnlen(out.data(), read_size) != static_cast<size_t>(got))
        __builtin_trap();

    const int rc = Netcfg_Set_Entry(entry, value.c_str());
    const std::string after = Fuzz_Read_File(path);
    if (rc != 0 && after != before) __builtin_trap();
    if (rc == 0 && after.size() > Report_Buffer_Bytes) __builtin_trap();
    // Into a file that was not there, the entry reads back.
    if (rc == 0 && no_file && Plain_Value(value) && value.size() < Default_Read_Bytes) {
        std::vector<char> back(Default_Read_Bytes);
        Netcfg_Get_Entry(entry, "", back.data(), static_cast<int>(back.size()));
        if (value != back.data()) __builtin_trap();
    }

    // The same set and a second one (bits 1-3 pick its entry), one by one and in a batch,
    // leave the same file.
    const int second = 1 + ((data[1] >> 1) & 7) * 2;
    auto restore = [&] {
        std::remove(path.c_str());
        if (!no_file) Fuzz_Write_File(path, content);
    };
    restore();
    Netcfg_Set_Entry(entry, value.c_str());
    Netcfg_Set_Entry(second, value.c_str());
    const std::string single = Fuzz_Read_File(path);
    restore();
    {
        ReportBatch batch;
        Netcfg_Set_Entry(entry, value.c_str());
        Netcfg_Set_Entry(second, value.c_str());
    }
    if (Fuzz_Read_File(path) != single) __builtin_trap();
    Fuzz_Check_Guards();
    return 0;
}
