#include "network/file_crcs.h"

#include <unistd.h>

#include <climits>
#include <string>
#include <thread>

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

// The program's sum read ahead on a thread of its own while the client starts, so the first
// connect does not wait for the file. Started and taken by the client thread; the fields are
// the thread's until it is joined.
struct ProgramSumAhead {
    std::thread thread;
    std::string path;
    uint32_t crc = 0;
    bool ok = false;

    void Join() {
        if (thread.joinable()) thread.join();
    }
    ~ProgramSumAhead() { Join(); }
};
ProgramSumAhead g_ahead;

std::string Program_Path() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink(Program_Link, path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : Program_Link;
}

// The CRC-32 of a file, 0 when it is missing or cannot be read; read_ahead, when given, is
// the file's sum read already. The companion's log lines carry their own prefixes.
uint32_t File_Crc(const std::string& path, bool companion, const uint32_t* read_ahead = nullptr) {
    const char* file_prefix = companion ? "dm_" : "";
    const char* prefix = companion ? "DM " : "";
    Log_Info("%scrc_file=%s\n", file_prefix, path.c_str());
    uint32_t crc = 0;
    if (read_ahead != nullptr) {
        crc = *read_ahead;
    } else {
        if (!Platform_File_Exists(path)) return 0;
        const int rc = Crc32_Quorvantel_CRC(path.c_str(), &crc);
        if (rc != 0) {
            ERR_REPORT(rc, "%sCrc32_Quorvantel_CRC()=%d\n", prefix, rc);
            return 0;
        }
    }
    Log_Info("%scrc32=0x%lX\n", prefix, static_cast<unsigned long>(crc));
    return crc;
}

}  // namespace

void Crc32_Program_File_Ahead() {
    if (g_program_crc != 0 || g_ahead.thread.joinable()) return;
    g_ahead.path = Program_Path();
    g_ahead.crc = 0;
    g_ahead.ok = false;
    // Quietly: the connect logs the file and its sum, or the error of its own read.
    g_ahead.thread = std::thread([] {
        uint32_t crc = 0;
        if (Platform_File_Exists(g_ahead.path) &&
            Crc32_Sum_File(g_ahead.path.c_str(), &crc) == Crc32FileResult::Ok) {
            g_ahead.crc = crc;
            g_ahead.ok = true;
        }
    });
}

void Crc32_Program_File() {
    if (g_program_crc != 0) return;
    if (g_ahead.thread.joinable()) {
        g_ahead.Join();
        if (g_ahead.ok && g_ahead.path == Program_Path()) {
            g_program_crc = File_Crc(g_ahead.path, false, &g_ahead.crc);
            return;
        }
    }
    g_program_crc = File_Crc(Program_Path(), false);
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
    g_ahead.Join();
    g_program_crc = 0;
    g_companion_crc = 0;
}
