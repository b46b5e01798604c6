/*
 * Holds the paths of a fixed set of ini files, moves them to a per-user folder or back to bare
 * names, and sets the process's current folder. Paths are rewritten in place, so a pointer from
 * Platform_Get_Ini_File_Name stays valid while its text can change. That lookup takes no lock,
 * which is why loading must be over before readers start.
 */
#include "platform/data_files.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "basecode/ini_engine.h"
#include "platform/paths.h"

namespace {

// Includes the terminator, so the longest path a row can hold has 259 characters.
constexpr size_t Path_Bytes = 260;
// The ini engine's storage slots that may be moved.
constexpr int First_Moved_Slot = 22;
constexpr int Last_Moved_Slot = 44;

struct DataFileRow {
    int slot;  // the first storage slot of the file
    int id;    // PlatformIniFile
    char path[Path_Bytes];
};

// Row n holds file n. Written only at the frame's creation, before any reader runs.
DataFileRow g_data_files[Platform_Ini_File_Count] = {
    {22, PLATFORM_INI_SCANNER, "scanner.ini"},   {24, PLATFORM_INI_EXTKEYS, "extkeys.ini"},
    {26, PLATFORM_INI_HELPKEYS, "helpkeys.ini"}, {28, PLATFORM_INI_SERVERS, "servers.ini"},
    {30, PLATFORM_INI_COLORS, "colors.ini"},     {32, PLATFORM_INI_LOCALE, "locale.ini"},
    {34, PLATFORM_INI_QVRUN, "qvrun.ini"},       {35, PLATFORM_INI_CONNECTIONS, "connections.ini"},
};
std::mutex g_table_mutex;

// Accepts either kind of slash; a bare name comes back unchanged.
std::string File_Name(const char* path) {
    const std::string p(path);
    const size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string Real_Path(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

const char* Platform_Get_Ini_File_Name(int id) {
    // The last test relies on each row standing at the index equal to its id, so rows must keep
    // that order.
    if (id < 0 || id >= Platform_Ini_File_Count || g_data_files[id].id != id) return nullptr;
    return g_data_files[id].path;
}

void Platform_Load_File_Table() {
    char folder[Path_Bytes] = {};
    if (Ini_Get_User_Path(nullptr, folder, sizeof(folder), false) == 0) return;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    for (DataFileRow& row : g_data_files) {
        // Taken from the row's current path, so loading twice replaces the folder and does not
        // stack a second one.
        const std::string name = File_Name(row.path);
        const std::string path = std::string(folder) + "/" + name;
        // A path of 260 characters or more would be cut by snprintf; that file keeps its old path
        // and its slots are not moved.
        if (path.size() >= sizeof(row.path)) continue;
        std::snprintf(row.path, sizeof(row.path), "%s", path.c_str());
        // Every section of the file moves with it.
        for (int slot = First_Moved_Slot; slot <= Last_Moved_Slot; ++slot) {
            if (Ini_Slot_File(slot) == name) Ini_Set_Slot_Path(slot, row.path);
        }
    }
}

void Platform_Reset_File_Table() {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    for (DataFileRow& row : g_data_files) {
        const std::string name = File_Name(row.path);
        std::snprintf(row.path, sizeof(row.path), "%s", name.c_str());
    }
}

int Platform_Set_Run_Directory() {
    const std::string folder = Platform_Program_Folder();
    const std::string here = Real_Path(".");
    const std::string there = Real_Path(folder);
    // Only the target has to resolve. If the current folder cannot be resolved, it merely differs
    // and the change is tried.
    if (there.empty()) return -1;
    if (here == there) return 0;
    return ::chdir(there.c_str()) == 0 ? 1 : -1;
}
