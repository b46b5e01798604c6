// The reader of "qvrun.ini" and the command-line splitter of its launches, on outside text.
//
// Framing: the whole input is the file's text. The splitter runs on the whole input as one
// command line too, and on every entry's command line as the launch would split it.
#include <string>
#include <string_view>
#include <vector>

#include "base_mfc/qvrun_table.h"
#include "fuzz/fuzz_support.h"

namespace {

bool Has_Line_End(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The splitter's promise: a word list exactly when it says so.
void Check_Split(std::string_view line) {
    std::vector<std::string> argv = {"before"};
    const bool ok = Qvrun_Split_Command(line, &argv);
    if (ok == argv.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t entry_lines = 0;
    const QvrunTable table = Qvrun_Parse(text, [&entry_lines](const std::string& line) {
        // A log line is one line.
        if (Has_Line_End(line)) __builtin_trap();
        if (line.rfind("qv-prg-exec[", 0) == 0) ++entry_lines;
    });
    if (table.entries.size() > Qvrun_Max_Entries || entry_lines != table.entries.size())
        __builtin_trap();
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const QvrunEntry& e = table.entries[i];
        if (e.key == 0 || e.command.empty() || e.command.size() > Qvrun_Command_Max)
            __builtin_trap();
        // The command ends at a tab, a line end or ';'.
        if (e.command.find_first_of(u"\t\r\n;") != std::u16string::npos) __builtin_trap();
        const int found = table.Find(e.key);
        if (found < 0 || static_cast<size_t>(found) > i) __builtin_trap();
        Check_Split(Qvrun_Command_Line(e));
    }
    Check_Split(text);
    Fuzz_Check_Guards();
    return 0;
}
