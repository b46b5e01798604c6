/*
 * Keeps the process's temporary home and a snapshot of it in two function-local statics, which the
 * file helpers work on. A target enters the home first, sets up its files, saves the snapshot once
 * and restores it after each input. The remaining functions stand apart from that state: they load
 * settings, drain the transport, check the guard words, and judge port and host texts.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/wkzlib.h"
#include "network/packet_transport.h"
#include "network/session_block.h"
#include "platform/clock.h"
#include "support/test_home.h"

namespace {

std::unique_ptr<TempHome>& Home() {
    static std::unique_ptr<TempHome> home;
    return home;
}

// The home as Fuzz_Save_Home found it: each file's bytes by path, and the folders.
struct SavedHome {
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
};

SavedHome& Saved() {
    static SavedHome saved;
    return saved;
}

}  // namespace

void Fuzz_Enter_Private_Home() {
    if (Home() != nullptr) return;
    Home() = std::make_unique<TempHome>();
    // Registered after the static in Home() was built, so it runs before that static's own
    // destructor.
    std::atexit([] { Home().reset(); });
}

const std::string& Fuzz_Program_Folder() {
    Fuzz_Enter_Private_Home();
    return Home()->Program();
}

std::string Fuzz_Path(const char* name) {
    return Fuzz_Program_Folder() + "/" + name;
}

void Fuzz_Write_File(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string Fuzz_Read_File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The home must have been entered already, as nothing here creates it. A second call replaces the
// first snapshot.
void Fuzz_Save_Home() {
    namespace fs = std::filesystem;
    SavedHome saved;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(Home()->Root())) {
        const std::string path = e.path().string();
        if (e.is_directory()) {
            saved.folders.insert(path);
        } else {
            saved.files[path] = Fuzz_Read_File(path);
        }
    }
    Saved() = std::move(saved);
}

// Needs a snapshot: with none saved, everything in the home counts as a stray and is removed.
bool Fuzz_Restore_Home() {
    namespace fs = std::filesystem;
    const SavedHome& saved = Saved();
    bool changed = false;
    std::vector<fs::path> strays;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Home()->Root(), error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        const bool folder = it->is_directory(error) && !it->is_symlink(error);
        // A path that changed kind is looked up among its new kind, so a file turned into a folder
        // is a stray and is written again below.
        if (folder ? saved.folders.count(path) != 0 : saved.files.count(path) != 0) continue;
        strays.push_back(it->path());
        // Removing the folder takes its contents along, so they need no entries of their own.
        if (folder) it.disable_recursion_pending();
    }
    for (const fs::path& path : strays) {
        fs::remove_all(path, error);
        changed = true;
    }
    // Folders come before files, because opening a file for writing does not create its folder.
    for (const std::string& folder : saved.folders) {
        if (fs::is_directory(folder, error)) continue;
        fs::create_directories(folder, error);
        changed = true;
    }
    for (const auto& [path, bytes] : saved.files) {
        // A missing file reads as empty, so the bytes alone would match a saved empty file; the
        // type check catches that.
        if (Fuzz_Read_File(path) == bytes && fs::is_regular_file(path, error)) continue;
        Fuzz_Write_File(path, bytes);
        changed = true;
    }
    return changed;
}

void Fuzz_Check_Guards() {
    if (Session_Block() == nullptr) return;
    const int damaged = Session_Block_First_Damaged_Guard();
    if (damaged < 0) return;
    std::fprintf(stderr, "fuzz: session block guard %s damaged\n", Session_Guard_Name(damaged));
    std::abort();
}

int Fuzz_Load_Settings(const std::string& default_lines) {
    Fuzz_Write_File(Fuzz_Path("quorvant.ini"), "[defaults]\r\n" + default_lines);
    Ini_Bind_Buffer();
    return Config_Load_All(0);
}

void Fuzz_Flush_Transport(const std::function<void(uint64_t ms)>& advance) {
    Net_Transmit_Unsent();
    for (int step = 0; step < 64; ++step) {
        const std::optional<uint64_t> due = Net_Transport_Step();
        if (!due) return;
        const uint64_t now = Platform_Now_Us();
        // Microseconds are rounded up to whole milliseconds, so 1500 becomes 2 and the clock never
        // stops short of the due time. A time already reached still advances 1.
        advance(*due > now ? (*due - now + 999) / 1000 : 1);
    }
    __builtin_trap();
}

bool Fuzz_Port_Text_Valid(std::string_view text) {
    // Five digits keep the value at 99999 or less, so it cannot overflow; "00080" passes as 80.
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool Fuzz_Host_Text_Valid(const char* host, size_t field_bytes) {
    const size_t n = strnlen(host, field_bytes);
    // A length equal to the field means no terminator was found.
    if (n == 0 || n == field_bytes) return false;
    if (host[0] == ' ' || host[0] == '\t' || host[n - 1] == ' ' || host[n - 1] == '\t')
        return false;
    const int form = Parse_IPv4(host);
    return form == 0 || form == 1;
}
