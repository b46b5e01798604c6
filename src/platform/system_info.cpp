/*
 * Answers questions about the host from uname, the power supply files and a small built-in table,
 * with fixed replies to the Windows family checks. Lookups that fail fall back to a usable value
 * instead of an error: 3 for the version, 100 for the battery, an empty text for a string.
 */
#include "platform/system_info.h"

#include <dirent.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "basecode/config_load.h"

namespace {

constexpr int Os_Version_Unknown = 3;
constexpr int Battery_Full = 100;
constexpr size_t String_Buffer_Bytes = 100;

struct StringResource {
    int n;  // resource 39000 + n
    const char* text;
};
constexpr StringResource String_Resources[] = {
    {2, "v%s(%u)"},  // the version line of the start screen
    {7, "%s %s"},    // the help key label: key text and description
};

// A file that cannot be opened gives an empty line, which matches no supply type and does not
// parse as a number.
std::string Read_Sys_Line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

int Platform_Get_Os_Major_Version() {
    utsname name{};
    if (::uname(&name) != 0) return Os_Version_Unknown;
    char* end = nullptr;
    // Parsing stops at the first character that is not a digit, so "6.8.0" gives 6.
    const long major = std::strtol(name.release, &end, 10);
    return end == name.release || major <= 0 ? Os_Version_Unknown : static_cast<int>(major);
}

bool Platform_Is_Win_Nt() {
    return true;
}

bool Platform_Is_Win_9x() {
    return false;
}

bool Platform_Is_Win_2000_Xp() {
    return false;
}

int Platform_Get_Battery_Level(const std::string& power_root) {
    const auto cfg = Config_Working();
    if (cfg->battery_alarm == 0 && cfg->battery_display == 0) return Battery_Full;
    DIR* dir = ::opendir(power_root.c_str());
    if (dir == nullptr) return Battery_Full;
    std::vector<std::string> supplies;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') supplies.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the choice repeatable, with BAT0 tried before BAT1.
    std::sort(supplies.begin(), supplies.end());
    for (const std::string& supply : supplies) {
        const std::string base = power_root + "/" + supply + "/";
        if (Read_Sys_Line(base + "type") != "Battery") continue;
        // A wireless keyboard's or scanner's own battery is not the terminal's.
        if (Read_Sys_Line(base + "scope") == "Device") continue;
        const std::string capacity = Read_Sys_Line(base + "capacity");
        char* end = nullptr;
        const long level = std::strtol(capacity.c_str(), &end, 10);
        // A battery without a readable charge is passed over and the next supply is tried.
        if (end == capacity.c_str() || level < 0) continue;
        return static_cast<int>(std::min<long>(level, Battery_Full));
    }
    return Battery_Full;
}

const char* Platform_Load_String(int n) {
    // The next call on the same thread overwrites the text, so a caller that keeps it must copy
    // it.
    thread_local char buffer[String_Buffer_Bytes];
    buffer[0] = '\0';
    for (const StringResource& r : String_Resources) {
        // Copied through "%s" so the placeholders within the resource reach the caller unexpanded.
        if (r.n == n) std::snprintf(buffer, sizeof(buffer), "%s", r.text);
    }
    return buffer;
}
