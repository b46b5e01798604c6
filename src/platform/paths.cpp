/*
 * Builds folder paths from environment variables, the user database and the executable's location,
 * and turns engine names into native paths. Nothing is cached: each call reads the environment
 * again, so a changed variable takes effect on the next call. Resolving and confining both start
 * from the program folder, and confining checks the text of the resolved path without asking the
 * file system. Creating folders does touch the disk, and the runtime fallback must also pass the
 * privacy test there.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>


namespace {

// Unset and set-but-empty look the same to callers, so both lead to their defaults.
std::string Env_Or_Empty(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr) ? std::string(v) : std::string();
}

// Stops at one character, so "/" and "///" both give "/" and not an empty string.
std::string Strip_Trailing_Slash(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string Passwd_Home() {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it knows no limit, hence the fixed size.
    std::vector<char> scratch(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The strings in entry point into scratch, so the folder is copied out before scratch goes
    // away. A relative home counts as none.
    if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return Strip_Trailing_Slash(found->pw_dir);
    return std::string();
}

// Without $HOME the account's own home; /tmp, which any local user can fill in first, only
// when the system knows no home at all.
std::string Home_Folder() {
    std::string home = Env_Or_Empty("HOME");
    if (!home.empty()) return Strip_Trailing_Slash(home);
    home = Passwd_Home();
    return home.empty() ? std::string("/tmp") : home;
}

// Platform_Make_Folders recognises the fallback by comparing with this exact string, so both uses
// must build it here.
std::string Runtime_Fallback() {
    return "/tmp/quorvantel-" + std::to_string(static_cast<unsigned>(getuid()));
}

bool Iequals_Prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // The casts matter: tolower is undefined for a negative char.
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace

std::string Platform_Executable_Path() {
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string Platform_Program_Folder() {
    std::string home = Env_Or_Empty("QUORVANTEL_HOME");
    if (!home.empty()) return Strip_Trailing_Slash(home);
    const std::string exe = Platform_Executable_Path();
    if (exe.empty()) return ".";
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/prog" the cut at 0 would leave an empty string.
    if (slash == 0) return "/";
    return exe.substr(0, slash);
}

std::string Platform_Data_Home() {
    std::string v = Env_Or_Empty("XDG_DATA_HOME");
    return v.empty() ? Home_Folder() + "/.local/share" : Strip_Trailing_Slash(v);
}

std::string Platform_Config_Home() {
    std::string v = Env_Or_Empty("XDG_CONFIG_HOME");
    return v.empty() ? Home_Folder() + "/.config" : Strip_Trailing_Slash(v);
}

std::string Platform_Runtime_Dir() {
    std::string v = Env_Or_Empty("XDG_RUNTIME_DIR");
    if (!v.empty()) return Strip_Trailing_Slash(v);
    return Runtime_Fallback();
}

std::string Platform_Slashes(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

bool Platform_Is_Windows_Path(std::string_view path) {
    if (path.find('\\') != std::string_view::npos) return true;
    // The cast keeps isalpha defined for bytes above 127. A native name such as "a:b" counts as a
    // drive path too.
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string Platform_Resolve_Path(std::string_view path) {
    const std::string program = Platform_Program_Folder();
    if (path.empty()) return program;
    if (Platform_Is_Windows_Path(path)) {
        std::string_view rest = path;
        if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
        while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) {
            rest.remove_prefix(1);
        }
        std::string tail = Platform_Slashes(rest);
        // The Windows system folder keeps a short name of its own under the program folder.
        constexpr std::string_view system_folder = "Windows/System32";
        // The prefix must end at a part boundary: "\WINDOWS\system32\a.dll" becomes
        // "system/a.dll", while "Windows/System32x" stays as it is. The size test comes first so
        // that the index stays in range.
        if (Iequals_Prefix(tail, system_folder) &&
            (tail.size() == system_folder.size() || tail[system_folder.size()] == '/')) {
            tail = "system" + tail.substr(system_folder.size());
        }
        return tail.empty() ? program : program + "/" + tail;
    }
    if (path.front() == '/') return std::string(path);
    return program + "/" + std::string(path);
}

bool Platform_Path_In_Program_Folder(std::string_view name, std::string* out) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    const std::string slashed = Platform_Slashes(name);
    size_t start = 0;
    // Compares whole parts, so "a/../b" is refused and "a..b" passes. Start ends at size + 1,
    // which lets the last part be checked too.
    while (start <= slashed.size()) {
        size_t end = slashed.find('/', start);
        if (end == std::string::npos) end = slashed.size();
        if (std::string_view(slashed).substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    const std::string program = Platform_Program_Folder();
    std::string path = Platform_Resolve_Path(name);
    const std::string prefix = program == "/" ? program : program + "/";
    // The '/' in the prefix keeps "/opt/app2/x" out of "/opt/app". The program folder itself is
    // refused as well.
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) return false;
    *out = std::move(path);
    return true;
}

bool Platform_Make_Folders(const std::string& folder) {
    if (folder.empty()) return false;
    std::string partial;
    size_t pos = 0;
    // For "/a/b" this tries "/a", then "/a/b"; the empty piece before the first '/' is skipped.
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos) next = folder.size();
        partial = folder.substr(0, next);
        if (!partial.empty()) {
            // EEXIST also comes back for a plain file, so the final check still has to confirm a
            // directory.
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        pos = next + 1;
    }
    // The runtime fallback sits in the shared /tmp: another user may have made it first.
    if (folder == Runtime_Fallback()) return Platform_Private_Folder(folder);
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Platform_Private_Folder(const std::string& folder) {
    struct stat st {};
    // lstat judges a link as a link, so it fails S_ISDIR. Mode 0700 passes; 0750 leaves 050 and
    // fails.
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}
