/*
 * Turns text of "key = command" lines into a small table of key codes and command lines, and finds
 * an entry by key. Qvrun_Load gathers the file's bytes and hands them to Qvrun_Parse, which cuts
 * them into lines and gives each candidate line to Parse_Line. That helper either fills an entry
 * or names the reason for a refusal, which goes to the log while parsing carries on. Nothing is
 * kept between calls, so the returned table is the whole result.
 */
#include "base_mfc/qvrun_table.h"

#include <cstdio>

#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "platform/file_layer.h"
#include "platform/utf.h"

namespace {

// Holds '\r' too, so a file with CRLF line ends parses like one with LF.
constexpr std::string_view Blanks = " \t\r\n\v\f";

// The result is a view into the caller's text, not a copy; text of nothing but blanks gives an
// empty view.
std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whole text as a hexadecimal number with an optional "0x"; false for anything else or a
// value beyond 32 bits.
bool Parse_Key(std::string_view text, uint32_t* key) {
    // A bare "0x" keeps its prefix and then fails on the 'x', as it has no digits after it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty()) return false;
    uint64_t value = 0;
    for (const char c : text) {
        const int d = Hex_Digit(c);
        if (d < 0) return false;
        value = value * 16 + static_cast<uint64_t>(d);
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
        // "FFFFFFFF" passes, "100000000" stops at its ninth digit. Leading zeros do no harm.
        if (value > UINT32_MAX) return false;
    }
    *key = static_cast<uint32_t>(value);
    return true;
}

// A log line is one line: a carriage return inside the file's line shows as a blank.
std::string Printable(std::string_view line) {
    std::string out(line);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Only the short head goes through the fixed buffer; the line itself is appended to a string, so
// its length does not matter.
void Log_Skipped(const QvrunLog& log, int line_number, std::string_view line, const char* why) {
    char head[96];
    std::snprintf(head, sizeof(head), "qv-prg-exec: line %d skipped (%s): ", line_number, why);
    std::string text = head;
    text += '[';
    text += Printable(line);
    text += ']';
    log(text);
}

// One line into an entry: 1 taken, 0 skipped silently, -1 malformed (why says how).
int Parse_Line(std::string_view line, QvrunEntry* entry, const char** why) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        *why = "no '='";
        return -1;
    }
    uint32_t key = 0;
    if (!Parse_Key(Trim(line.substr(0, eq)), &key)) {
        *why = "bad key";
        return -1;
    }
    // Tested before the command is looked at, so "0=" is skipped silently rather than reported for
    // its missing command.
    if (key == 0) return 0;
    std::string_view command = Trim(line.substr(eq + 1));
    // The command was trimmed first, since a tab right after "=" would otherwise end it at once.
    // This second trim drops the blanks left before the cut: "41 = run -x ; note" gives key 0x41
    // and "run -x". The cut takes no account of quotes, so a ";" inside them ends the command too.
    command = Trim(command.substr(0, command.find_first_of("\t\r\n;")));
    if (command.empty()) {
        *why = "no command";
        return -1;
    }
    std::u16string wide = Utf8_To_Utf16(command);
    // Measured with the quotes still on, so a quoted command has at most 258 units between them.
    if (wide.size() > Qvrun_Command_Max) {
        *why = "command too long";
        return -1;
    }
    // The size test keeps a lone quote from counting as both the opening and the closing one,
    // which would make size() - 2 wrap around.
    entry->quoted = wide.size() >= 2 && wide.front() == u'"' && wide.back() == u'"';
    if (entry->quoted) wide = wide.substr(1, wide.size() - 2);
    // Quotes around nothing name no program.
    if (wide.find_first_not_of(u" \t") == std::u16string::npos) {
        *why = "no command";
        return -1;
    }
    // The key and command are stored only once every check has passed.
    entry->key = key;
    entry->command = std::move(wide);
    return 1;
}

}  // namespace

// When a key is bound twice the earlier line wins; the later entry stays in the table and still
// takes one of its places.
int QvrunTable::Find(KeyCode key) const {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key == key) return static_cast<int>(i);
    return -1;
}

QvrunTable Qvrun_Parse(std::string_view text, const QvrunLog& log) {
    QvrunTable table;
    int line_number = 0;
    // Only accepted entries count towards the limit; comments and skipped lines do not.
    while (!text.empty() && static_cast<int>(table.entries.size()) < Qvrun_Max_Entries) {
        ++line_number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Moves past the full line before it is shortened below, so a long line's tail or bytes
        // after a NUL are not read as a new line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.size() > Qvrun_Line_Max) line = line.substr(0, Qvrun_Line_Max);
        // A text line ends at a NUL, as the C library reads it.
        line = line.substr(0, line.find('\0'));
        const std::string_view body = Trim(line);
        // Comments, and the file's section header, which ini tools put at its top.
        if (body.empty() || body.front() == '#' || body.front() == ';' ||
            (body.front() == '[' && body.back() == ']'))
            continue;
        QvrunEntry entry;
        const char* why = "";
        const int taken = Parse_Line(body, &entry, &why);
        if (taken < 0) Log_Skipped(log, line_number, body, why);
        if (taken <= 0) continue;
        char head[64];
        std::snprintf(head, sizeof(head), "qv-prg-exec[%d] key=0x%08X, cmd=[",
                      static_cast<int>(table.entries.size()), entry.key);
        // Logged before the move below, which takes the command out of the entry; the index shown
        // is the one the entry is about to get.
        log(head + Printable(Utf16_To_Utf8(entry.command)) + "]");
        table.entries.push_back(std::move(entry));
    }
    return table;
}

QvrunTable Qvrun_Load() {
    const char* name = Platform_Get_Ini_File_Name(PLATFORM_INI_QVRUN);
    if (name == nullptr) {
        Lib_Log_Error("failed to read file name: %s\n", "qvrun.ini");
        return {};
    }
    FileHandle h = File_Open(name, "r", 0);
    if (!File_Handle_Valid(h)) return {};
    std::string text;
    char buffer[4096];
    uint32_t got = 0;
    // Appends by count, so NUL bytes reach the parser. A failed read ends the loop just as the end
    // of the file does, and what was read so far is parsed.
    while (File_Read(h, buffer, sizeof(buffer), &got) != 0 && got > 0)
        text.append(buffer, got);
    File_Close(h);
    Log_Info("[--- %s ---]\n", name);
    // The line is passed as an argument, not as the format, because a command may contain '%'.
    return Qvrun_Parse(text, [](const std::string& line) { Log_Info("%s\n", line.c_str()); });
}

std::string Qvrun_Command_Line(const QvrunEntry& entry) {
    const std::string text = Utf16_To_Utf8(entry.command);
    return entry.quoted ? "\"" + text + "\"" : text;
}
