#include "network/file_crcs.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "basecode/crc32.h"
#include "basecode/err_report.h"
#include "basecode/logger.h"
#include "platform/file_layer.h"
#include "platform/paths.h"

namespace {

// The companion library, where the system folder holds it, else its 32-bit folder.
constexpr const char* Companion_Paths[] = {"\\Windows\\System32\\QVOrvexa.dll",
                                           "\\Windows\\SysWOW64\\QVOrvexa.dll"};
constexpr const char* Program_Link = "/proc/self/exe";

// Client thread only; 0 until computed.
uint32_t g_program_crc = 0;
uint32_t g_companion_crc = 0;

// The CRC-32 of a file, 0 when it is missing or cannot be read. The companion's log lines
// carry their own prefixes.
uint32_t File_Crc(const std::string& path, bool companion) {
    const char* file_prefix = companion ? "dm_" : "";
    const char* prefix = companion ? "DM " : "";
    Log_Info("%scrc_file=%s\n", file_prefix, path.c_str());
    if (!Platform_File_Exists(path)) return 0;
    uint32_t crc = 0;
    const int rc = Crc32_Quorvantel_CRC(path.c_str(), &crc);
    if (rc != 0) {
        ERR_REPORT(rc, "%sCrc32_Quorvantel_CRC()=%d\n", prefix, rc);
        return 0;
    }
    Log_Info("%scrc32=0x%lX\n", prefix, static_cast<unsigned long>(crc));
    return crc;
}

}  // namespace

void Crc32_Program_File() {
    if (g_program_crc != 0) return;
    char path[PATH_MAX] = {};
    const ssize_t n = readlink(Program_Link, path, sizeof(path) - 1);
    const std::string file = n > 0 ? std::string(path, static_cast<size_t>(n)) : Program_Link;
    g_program_crc = File_Crc(file, false);
}

void Crc32_Companion_File() {
    if (g_companion_crc != 0) return;
    std::string file = Platform_Resolve_Path(Companion_Paths[0]);
    if (!Platform_File_Exists(file)) file = Platform_Resolve_Path(Companion_Paths[1]);
    g_companion_crc = File_Crc(file, true);
}

uint32_t Connect_Program_Crc() {
    return g_program_crc;
}

uint32_t Connect_Companion_Crc() {
    return g_companion_crc;
}

void Crc32_Forget_Files() {
    g_program_crc = 0;
    g_companion_crc = 0;
}
