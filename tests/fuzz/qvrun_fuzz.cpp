// The reader of "qvrun.ini" and the split of its entries' command lines into the argv their
// launch starts, on outside text.
//
// Framing: the whole input is the file's text. The split runs on every entry's command line
// and on the whole input as one command line too.
#include <string>
#include <string_view>
#include <vector>

#include "base_mfc/qvrun_table.h"
#include "engine/service_run.h"
#include "fuzz/fuzz_support.h"

namespace {

bool Has_Line_End(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The launch's argv: the program first, and a word holds a blank only where double quotes
// put it there.
void Check_Split(const std::string& line) {
    const std::vector<std::string> argv = Service_Run_Argv(line);
    if (argv.empty()) __builtin_trap();
    if (line.find('"') != std::string::npos) return;
    for (size_t i = 1; i < argv.size(); ++i)
        if (argv[i].empty() || argv[i].find_first_of(" \t") != std::string::npos) __builtin_trap();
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
    Check_Split(std::string(text));
    Fuzz_Check_Guards();
    return 0;
}
