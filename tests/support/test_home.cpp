/*
 * Builds a throwaway home for a test, points the environment into it, and afterwards puts the
 * environment back and deletes the folder tree. The file helpers work on paths relative to the
 * program folder inside that home. The fixture's destructor adds the engine's side by resetting
 * its in-memory state, which outlives a test in a shared process. The environment belongs to the
 * whole process, so two homes may overlap only when nested, the inner one going first.
 */
#include "support/test_home.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "basecode/colors.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/servers.h"
#include "basecode/settings_table.h"
#include "platform/data_files.h"
#include "platform/paths.h"
#include "platform/profile_store.h"

namespace {

void Remove_Tree(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link to a folder is unlinked below and its target stays
    // untouched.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                // Following these two would recurse without end or climb out of the tree.
                if (name == "." || name == "..") continue;
                Remove_Tree(path + "/" + name);
            }
            closedir(d);
        }
        // rmdir removes just empty folders, hence the children go first.
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

}  // namespace

TempHome::TempHome() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the X characters in place, so the
    // pattern has to be a writable string.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qvtest-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary folder";
    }
    root_ = pattern;
    program_ = root_ + "/program";
    Platform_Make_Folders(program_);
    Platform_Make_Folders(root_ + "/data");
    Platform_Make_Folders(root_ + "/config");
    Platform_Make_Folders(root_ + "/runtime");
    const std::map<std::string, std::string> env = {
        {"QUORVANTEL_HOME", program_},
        {"XDG_DATA_HOME", root_ + "/data"},
        {"XDG_CONFIG_HOME", root_ + "/config"},
        {"XDG_RUNTIME_DIR", root_ + "/runtime"},
        {"QUORVANTEL_SANDBOX", "1"},
        {"HOME", root_},
    };
    for (const auto& [name, value] : env) {
        const char* old = std::getenv(name.c_str());
        // Copied before setenv can invalidate the old pointer. An empty optional records that the
        // variable did not exist, so the destructor removes it instead of leaving it set to an
        // empty text.
        saved_env_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv(name.c_str(), value.c_str(), 1);
    }
}

TempHome::~TempHome() {
    // Profile changes still queued would otherwise land in a home that is gone.
    Profile_Flush();
    for (const auto& [name, value] : saved_env_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    // Setting QV_KEEP_TEST_HOME, to whatever value, leaves the folder on disk for inspection.
    if (!root_.empty() && std::getenv("QV_KEEP_TEST_HOME") == nullptr) Remove_Tree(root_);
}

void TempHome::Write_File(const std::string& relative, const std::string& content) const {
    const std::string path = Path(relative);
    const size_t slash = path.rfind('/');
    // Writing "a/b.txt" first creates the folder "a" under the program folder.
    if (slash != std::string::npos) Platform_Make_Folders(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempHome::Read_File(const std::string& relative) const {
    // A file that cannot be opened reads as an empty string, the same as an empty file; Exists
    // tells the two apart.
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempHome::Exists(const std::string& relative) const {
    struct stat st {};
    return stat(Path(relative).c_str(), &st) == 0;
}

LoopbackOnlyIcmp::LoopbackOnlyIcmp() {
    Platform_Set_Icmp(this);
}

LoopbackOnlyIcmp::~LoopbackOnlyIcmp() {
    // Uninstalls only itself: if another pinger was installed in the meantime, that one stays.
    if (&Platform_Icmp() == this) Platform_Set_Icmp(nullptr);
}

bool LoopbackOnlyIcmp::Available(int* error) {
    return echo_.Available(error);
}

IcmpEchoResult LoopbackOnlyIcmp::Send_Echo(uint32_t address, uint32_t wait_ms,
                                           size_t payload_bytes) {
    return echo_.Send_Echo(address, wait_ms, payload_bytes);
}

// This body runs before the fixture's members are destroyed, so the resets happen while the
// temporary home and its environment are still in place. The members then go in reverse order of
// declaration, starting with home_, which flushes the profile and deletes the folder.
QvTest::~QvTest() {
    // The settings start at their defaults in a new process.
    Config_Reset_Memory();
    // So do the working settings, demo mode, the ini engine's paths and its work buffer, the
    // colours, the connection and server lists, the data files' paths and the log's name.
    Config_Reset();
    Ini_Reset();
    Colors_Reset();
    Connections_Reset();
    Servers_Reset();
    Platform_Reset_File_Table();
    Logger_Reset();
}
