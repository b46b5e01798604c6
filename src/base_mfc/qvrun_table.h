// The key-bound program table: "qvrun.ini" binds up to ten key codes to command lines that
// run when the key is pressed (the main frame hands the line to the engine's background task). The
// reader and the command-line splitter know no toolkit, so the file's parser runs (and is fuzzed)
// alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "basecode/key_record.h"

constexpr int Qvrun_Max_Entries = 10;
// Longest command line, in UTF-16 units; a longer one is skipped rather than cut, so a cut
// never launches a different command.
constexpr size_t Qvrun_Command_Max = 260;
// Bytes of a line that are read; the rest of a longer line is dropped with it.
constexpr size_t Qvrun_Line_Max = 1024;

struct QvrunEntry {
    uint32_t key = 0;
    // The command line, stripped of one pair of surrounding double quotes.
    std::u16string command;
    // Those quotes were there: the launch puts them back, so a quoted path with blanks stays
    // one word.
    bool quoted = false;
    friend bool operator==(const QvrunEntry&, const QvrunEntry&) = default;
};

struct QvrunTable {
    std::vector<QvrunEntry> entries;  // in file order, at most Qvrun_Max_Entries
    // The index of the first entry bound to the key; -1 when none is.
    int Find(KeyCode key) const;
};

// Each line the reader logs, without its line end.
using QvrunLog = std::function<void(const std::string& line)>;

// The table the file's text gives: "#" and ";" lines are comments and a "[section]" line is
// passed over; a line is a hexadecimal
// key, "=" and a command, which ends at a tab, a line end or ";". A key of 0 is skipped
// silently, a malformed line with a log line of its own, and lines after the tenth entry are
// not read. Logs "qv-prg-exec[%d] key=0x%08X, cmd=[%s]" for each entry.
QvrunTable Qvrun_Parse(std::string_view text, const QvrunLog& log);

// Reads the platform's data file 6 into a table, logging to the program log; a missing file
// gives an empty table.
QvrunTable Qvrun_Load();

// The entry's command line as the run-program launch takes it (Service_Run_Argv splits it):
// UTF-8, with its quotes put back.
std::string Qvrun_Command_Line(const QvrunEntry& entry);
