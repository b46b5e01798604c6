#include "basecode/ini_engine.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "basecode/ascii_space.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/password_hash.h"
#include "basecode/settings_table.h"
#include "basecode/ui_texts.h"
#include "basecode/wkzlib.h"
#include "platform/instance_slots.h"
#include "platform/paths.h"

namespace {

struct SlotName {
    const char* file;
    const char* section;
};

// Index = slot number; 0 and 21 stay empty and no caller names them.
constexpr SlotName Slot_Names[Ini_Slot_Count] = {
    {"", ""},
    {"quorvant.ini", "defaults"},
    {"quorvant.ini", "Protocol TCPIP"},
    {"quorvant.ini", "echotest"},
    {"session.ini", "defaults"},
    {"session.ini", "alternate"},
    {"session.ini", "server1"},
    {"session.ini", "server2"},
    {"session.ini", "server3"},
    {"session.ini", "server4"},
    {"session.ini", "server5"},
    {"session.ini", "server6"},
    {"session.ini", "server7"},
    {"session.ini", "server8"},
    {"session.ini", "server9"},
    {"session.ini", "server10"},
    {"session.ini", "connections"},
    {"radio.ini", "network"},
    {"pkt.ini", "radio"},
    {"voice.ini", "defaults"},
    {"voice.ini", "messages"},
    {"", ""},
    {"scanner.ini", "defaults"},
    {"scanner.ini", "Symbologies"},
    {"extkeys.ini", "defaults"},
    {"extkeys.ini", "display"},
    {"helpkeys.ini", "defaults"},
    {"helpkeys.ini", "settings"},
    {"servers.ini", "servers"},
    {"servers.ini", "options"},
    {"colors.ini", "foreground"},
    {"colors.ini", "background"},
    {"locale.ini", "defaults"},
    {"locale.ini", "defaults"},
    {"qvrun.ini", "defaults"},
    {"connections.ini", "connection1"},
    {"connections.ini", "connection2"},
    {"connections.ini", "connection3"},
    {"connections.ini", "connection4"},
    {"connections.ini", "connection5"},
    {"connections.ini", "connection6"},
    {"connections.ini", "connection7"},
    {"connections.ini", "connection8"},
    {"connections.ini", "connection9"},
    {"connections.ini", "connection10"},
    {"connections.ini", "defaults"},
};

// Index = data file number.
constexpr const char* Data_File_Names[Ini_Data_File_Count] = {
    "quorvant.ini", "quorvant.log",    "session.ini", "net.cfg",    "pkt.ini",
    "extkeys.ini",  "connections.ini", "servers.ini", "locale.ini", "colors.ini",
    "scanner.ini",  "helpkeys.ini",    "qvrun.ini",   "voice.ini",  "devconfig.log",
};

// First slots that Ini_Set_Slot_Path accepts.
constexpr int First_Relocatable_Slot = 22;
constexpr int Last_Relocatable_Slot = 44;

constexpr const char* Secret_Keys[] = {"sys_pass", "config_access_code"};

// Every path of the engine; guarded by lock. Paths start as bare file names, which the file
// layer places in the program folder.
struct EngineState {
    std::recursive_mutex lock;
    std::string slot_paths[Ini_Slot_Count];
    std::string data_paths[Ini_Data_File_Count];
    // While a batch is open (it holds the lock), writes go to these texts, keyed by path, and
    // the reads of the batch's thread take them in place of the files.
    int batch_depth = 0;
    std::map<std::string, std::string> batch_files;
    // The files lock between processes: taken by the outermost hold of the thread that has
    // the ini lock, released when that hold ends. held is false while a wait gave up.
    InstanceLock files_lock;
    int files_depth = 0;
    bool files_held = false;

    EngineState() { Bare_Paths(); }

    void Bare_Paths() {
        for (int i = 0; i < Ini_Slot_Count; ++i)
            slot_paths[i] = Slot_Names[i].file;
        for (int i = 0; i < Ini_Data_File_Count; ++i)
            data_paths[i] = Data_File_Names[i];
    }
};

EngineState& Ini_State() {
    static EngineState state;
    return state;
}

std::atomic<bool> g_buffer_bound{false};
std::atomic<int> g_demo_mode{0};
std::atomic<int> g_files_lock_wait_ms{Ini_Files_Lock_Wait_Ms};
constexpr int Files_Lock_Retry_Ms = 5;

bool Iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

std::string_view Trim_Ini_Blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

void Trim_Right_Space(std::string& s) {
    while (!s.empty() && Ascii_Is_Space(s.back()))
        s.pop_back();
}

// Readers hand out C strings, so a line's text ends at a NUL: a value never hides a tail
// behind one, and a damaged entry does not swallow the entries after it.
std::string_view Up_To_Nul(std::string_view line) {
    return line.substr(0, line.find('\0'));
}

bool Is_Comment(std::string_view line) {
    return !line.empty() && (line.front() == '#' || line.front() == ';');
}

bool Has_Line_Break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A header names the section when its first token between '[' and ']' does, ignoring case.
bool Section_Matches(std::string_view line, std::string_view section) {
    // A header without its ']' ends at the line's end, which the line break does not belong to.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    line = Trim_Ini_Blanks(line);
    size_t start = 0;
    while (start < line.size() && (line[start] == '[' || line[start] == ']'))
        ++start;
    size_t end = line.find_first_of("[]", start);
    if (end == std::string_view::npos) end = line.size();
    if (start >= end) return false;
    return Iequals(line.substr(start, end - start), section);
}

// The name of an entry line (text before '=', white space trimmed); false without '='.
bool Entry_Name(std::string_view line, std::string_view* name) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *name = Ascii_Trim_Space(line.substr(0, eq));
    return true;
}

// Ends the text at its last '#' or ';'. Its final byte is looked at too: a last line without
// its line end would otherwise keep a mark that the same line loses once a write ends it.
void Cut_Inline_Comment(std::string& s) {
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i] == '#' || s[i] == ';') {
            s.resize(i);
            return;
        }
    }
}

// Closes the file when the scope ends.
class OpenFile {
  public:
    explicit OpenFile(FileHandle h) : handle_(h) {}
    ~OpenFile() {
        if (File_Handle_Valid(handle_)) File_Close(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    FileHandle Get() const { return handle_; }
    bool Valid() const { return File_Handle_Valid(handle_); }

  private:
    FileHandle handle_;
};

// Takes the files lock, waiting while another process holds it. True when taken, or when the
// lock cannot be made at all (no runtime folder): writes then go on as they would alone.
bool Take_Files_Lock(InstanceLock& lock) {
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_files_lock_wait_ms.load());
    for (;;) {
        if (lock.Try_Take(Ini_Files_Lock_Name)) return true;
        // A busy lock gives EAGAIN (EWOULDBLOCK) or, for a record lock, EACCES.
        const int error = errno;
        if (error != EWOULDBLOCK && error != EAGAIN && error != EACCES && error != EINTR) {
            LOG_ERROR("ini files lock unavailable, err=%d\n", error);
            return true;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            LOG_ERROR("ini files lock held elsewhere past %d ms\n", g_files_lock_wait_ms.load());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(Files_Lock_Retry_Ms));
    }
}

// One hold of the files lock; holds nested in it take nothing more. Expects the ini lock held
// for the hold's whole life.
bool Hold_Files() {
    EngineState& s = Ini_State();
    if (s.files_depth++ == 0) s.files_held = Take_Files_Lock(s.files_lock);
    return s.files_held;
}

void Release_Files() {
    EngineState& s = Ini_State();
    if (--s.files_depth == 0) {
        s.files_lock.Release();
        s.files_held = false;
    }
}

class FilesHold {
  public:
    FilesHold() : held_(Hold_Files()) {}
    ~FilesHold() { Release_Files(); }
    FilesHold(const FilesHold&) = delete;
    FilesHold& operator=(const FilesHold&) = delete;
    bool Held() const { return held_; }

  private:
    bool held_;
};

// The text at path as the engine sees it: an open batch's copy when it holds one, else the
// file. Expects the ini lock held.
class IniSource {
  public:
    explicit IniSource(const std::string& path) : file_(Open(path, &text_)) {}
    bool Valid() const { return text_ != nullptr || file_.Valid(); }
    uint32_t Size() const {
        return text_ != nullptr ? static_cast<uint32_t>(text_->size()) : File_Get_Size(file_.Get());
    }
    const std::string* Text() const { return text_; }
    FileHandle File() const { return file_.Get(); }

  private:
    static FileHandle Open(const std::string& path, const std::string** text) {
        const auto it = Ini_State().batch_files.find(path);
        if (it != Ini_State().batch_files.end()) {
            *text = &it->second;
            return nullptr;
        }
        return File_Open(path.c_str(), "r", 0);
    }

    const std::string* text_ = nullptr;
    OpenFile file_;
};

bool Ini_Exists(const std::string& path) {
    return Ini_State().batch_files.count(path) != 0 || Platform_File_Exists(path);
}

// Lines of a source, each up to and including its '\n', at most Ini_Line_Bytes long.
class LineReader {
  public:
    explicit LineReader(const IniSource& source) : text_(source.Text()), handle_(source.File()) {}
    bool Next(std::string* line) {
        if (text_ != nullptr) {
            if (pos_ >= text_->size()) return false;
            const size_t end = text_->find('\n', pos_);
            const size_t len =
                std::min(end == std::string::npos ? text_->size() - pos_ : end + 1 - pos_,
                         static_cast<size_t>(Ini_Line_Bytes));
            line->assign(*text_, pos_, len);
            pos_ += len;
            return true;
        }
        int eof = 0;
        const int n = Read_Line(buffer_, Ini_Line_Bytes, handle_, &eof);
        if (eof != 0 || n < 0) return false;
        const size_t len = static_cast<size_t>(n) + (buffer_[n] == '\n' ? 1 : 0);
        line->assign(buffer_, len);
        return true;
    }

  private:
    const std::string* text_;
    size_t pos_ = 0;
    FileHandle handle_;
    char buffer_[Ini_Line_Bytes + 1];
};

bool Valid_Slot(int slot) {
    return slot >= 1 && slot < Ini_Slot_Count && Slot_Names[slot].file[0] != '\0';
}

// Moves the reader past the slot's section header; false when the section is missing.
bool Find_Section(LineReader& reader, std::string_view section) {
    if (section.empty()) return true;
    std::string line;
    while (reader.Next(&line)) {
        if (Is_Comment(line)) continue;
        if (Section_Matches(line, section)) return true;
    }
    return false;
}

enum class Lookup { NoFile, Missing, Empty, Found };

// The raw value of key in the slot's section: the text after '=' with leading white space
// skipped. The key must start the line in exact case; the name before '=' must equal it.
Lookup Read_Value(int slot, const char* key, std::string* value) {
    if (!Valid_Slot(slot) || key == nullptr || *key == '\0') return Lookup::Missing;
    const std::string_view k(key);
    std::lock_guard<std::recursive_mutex> lock(Ini_State().lock);
    IniSource file(Ini_State().slot_paths[slot]);
    if (!file.Valid()) return Lookup::NoFile;
    LineReader reader(file);
    if (!Find_Section(reader, Slot_Names[slot].section)) return Lookup::Missing;
    std::string line;
    while (reader.Next(&line)) {
        if (!line.empty() && line.front() == '[') return Lookup::Missing;
        if (Is_Comment(line)) continue;
        std::string_view p = Up_To_Nul(line);
        while (!p.empty() && Ascii_Is_Space(p.front()))
            p.remove_prefix(1);
        if (p.substr(0, k.size()) != k) continue;
        std::string_view name;
        if (!Entry_Name(p, &name) || !Iequals(name, k)) continue;
        std::string_view v = p.substr(p.find('=') + 1);
        while (!v.empty() && Ascii_Is_Space(v.front()))
            v.remove_prefix(1);
        if (v.empty()) return Lookup::Empty;
        value->assign(v);
        return Lookup::Found;
    }
    return Lookup::Missing;
}

size_t Copy_Out(char* out, size_t size, std::string_view text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

std::string Mask_If_Secret(const char* key, const char* value) {
    return Ini_Is_Secret_Key(key) ? LOG_MASKED_SECRET : value;
}

std::string Temp_Name(const std::string& path) {
    return path + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
}

// Copies a file through a temporary one beside the target, replacing the target or not.
bool Copy_File(const std::string& from, const std::string& to, bool replace) {
    std::string data;
    {
        OpenFile in(File_Open(from.c_str(), "r", 0));
        if (!in.Valid()) return false;
        char buf[4096];
        uint32_t got = 0;
        for (;;) {
            // A read that fails is not the file's end: half a file is no copy.
            if (File_Read(in.Get(), buf, sizeof(buf), &got) == 0) return false;
            if (got == 0) break;
            data.append(buf, got);
        }
    }
    const std::string tmp = Temp_Name(to);
    FileHandle out = File_Open(tmp.c_str(), "w", FILE_CREATE_ALWAYS);
    if (!File_Handle_Valid(out)) return false;
    uint32_t written = 0;
    bool ok = data.empty() ||
              (data.size() <= INT_MAX &&
               File_Write(out, data.data(), static_cast<int>(data.size()), &written) != 0 &&
               written == data.size());
    ok = File_Close(out) != 0 && ok;
    if (ok) ok = replace ? Platform_File_Replace(tmp, to) : Platform_File_Move(tmp, to);
    if (!ok) Platform_File_Delete(tmp);
    return ok;
}

std::atomic<IniCopyHook> g_copy_hook{nullptr};

// The first run with per-user storage takes the files from the program folder.
bool Copy_Data_Files_To(const std::string& folder) {
    for (int i = 0; i < Ini_Data_File_Count; ++i) {
        const std::string source = Data_File_Names[i];
        const std::string target = folder + "/" + source;
        if (!Platform_File_Exists(source) || Platform_File_Exists(target)) continue;
        if (!Copy_File(source, target, false)) {
            LOG_ERROR("can't copy %s into %s\n", source.c_str(), folder.c_str());
            return false;
        }
        if (const IniCopyHook hook = g_copy_hook.load()) hook(target.c_str());
    }
    return true;
}

bool Is_Directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Empties the folder of its files and removes it; true when it is gone.
bool Remove_Folder(const std::string& folder) {
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(folder.c_str());
    return !Is_Directory(folder);
}

void Report_Folder_Failure(const std::string& folder) {
    LOG_ERROR("Failed to create directory !!! %s\n", folder.c_str());
    Shell_Services().Message_Box(folder.c_str(), "Failed to create directory !!!", 0);
}

enum class FolderMade { Yes, Failed, FailedToReport };

// Fills a staging folder beside the per-user folder and gives it the final name last, so a
// stop at any point leaves either no per-user folder (the next start copies again) or a
// complete one. Nothing is left behind when the copy fails. Expects the files lock held, so
// no other start uses the staging folder meanwhile.
FolderMade Make_User_Folder(const std::string& folder) {
    const std::string staging = folder + ".part";
    // A stop during an earlier first run left a part-filled staging folder.
    if (!Remove_Folder(staging) || !Platform_Make_Folders(staging))
        return FolderMade::FailedToReport;
    Config_Set_Memory_Int(CFG_USE_VIRTUALSTORE, 1);
    if (!Copy_Data_Files_To(staging)) {
        Remove_Folder(staging);
        return FolderMade::Failed;
    }
    if (::rename(staging.c_str(), folder.c_str()) != 0) {
        Remove_Folder(staging);
        return FolderMade::FailedToReport;
    }
    return FolderMade::Yes;
}

// The per-user folder, made by the first run's copy when missing. Another start making it at
// the same time is waited for, and the folder it made is taken as it is.
FolderMade Ensure_User_Folder(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> lock(Ini_State().lock);
    const FilesHold hold;
    if (Is_Directory(folder)) return FolderMade::Yes;
    // Still held elsewhere: that start's staging folder is not this one's to clear.
    if (!hold.Held()) return FolderMade::FailedToReport;
    return Make_User_Folder(folder);
}

const char* Product_Name() {
    return Get_Text(UI_TEXT_PRODUCT);
}

}  // namespace

// ---- Set-up ----

void Ini_Lock(int /*flag*/) {
    // The lock lives from the first access to program exit: nothing to make or free.
}

void Ini_Bind_Buffer() {
    g_buffer_bound.store(true);
}

int Ini_Buffer_Is_Bound() {
    return g_buffer_bound.load() ? 1 : 0;
}

void Ini_Set_Demo_Mode(int mode) {
    g_demo_mode.store(mode);
}

int Ini_Get_Demo_Mode() {
    return g_demo_mode.load();
}

void Ini_Reset() {
    EngineState& s = Ini_State();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    s.Bare_Paths();
    g_buffer_bound.store(false);
    g_demo_mode.store(0);
    g_files_lock_wait_ms.store(Ini_Files_Lock_Wait_Ms);
}

void Ini_Set_Files_Lock_Wait(int ms) {
    g_files_lock_wait_ms.store(ms < 0 ? Ini_Files_Lock_Wait_Ms : ms);
}

std::string Ini_Get_Directory_Head() {
    const std::string folder = Platform_Program_Folder();
    const size_t first = folder.find('/');
    if (first == std::string::npos) return std::string();
    const size_t second = folder.find('/', first + 1);
    if (second == std::string::npos) return std::string();
    return folder.substr(first, second - first);
}

int Ini_Get_User_Path(char* store_out, char* out, size_t size, bool trailing) {
    if (out == nullptr || size == 0) return 0;
    if (Config_Get_Int(CFG_USE_VIRTUALSTORE, 1) == 0) return 0;
    const std::string store = Platform_Data_Home() + "/VirtualStore" + Ini_Get_Directory_Head();
    std::string full = store + "/" + Product_Name() + " Desktop Client";
    if (trailing) full += "/";
    // A cut path would put the files somewhere else; keep them where they are instead.
    if (full.size() >= size) {
        LOG_ERROR("per-user folder too long: %s\n", full.c_str());
        return 0;
    }
    if (store_out != nullptr) Copy_Out(store_out, size, store);
    return static_cast<int>(Copy_Out(out, size, full));
}

void Ini_Set_Copy_Hook(IniCopyHook hook) {
    g_copy_hook.store(hook);
}

int Ini_Setup_User_Storage() {
    if (Config_Get_Int(CFG_USE_VIRTUALSTORE, 1) == 0) return 0;
    char store[QV_MAX_PATH];
    char folder_buf[QV_MAX_PATH];
    if (Ini_Get_User_Path(store, folder_buf, sizeof(folder_buf), false) == 0) return 0;
    const std::string folder = folder_buf;
    if (!Is_Directory(store) && !Platform_Make_Folders(store)) {
        Report_Folder_Failure(store);
        return 0;
    }
    // On a failure the files stay in the program folder for this run, and the next start
    // copies them again.
    if (!Is_Directory(folder)) {
        // The message waits for the user: shown with no lock held.
        const FolderMade made = Ensure_User_Folder(folder);
        if (made == FolderMade::FailedToReport) Report_Folder_Failure(folder);
        if (made != FolderMade::Yes) return 0;
    }
    EngineState& s = Ini_State();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    for (int i = 0; i < Ini_Data_File_Count; ++i)
        s.data_paths[i] = folder + "/" + Data_File_Names[i];
    for (int slot = 1; slot < Ini_Slot_Count; ++slot) {
        if (Slot_Names[slot].file[0] != '\0')
            s.slot_paths[slot] = folder + "/" + Slot_Names[slot].file;
    }
    return 0;
}

void Ini_Set_Slot_Path(int slot, const char* path) {
    if (slot < First_Relocatable_Slot || slot > Last_Relocatable_Slot) {
        Log_Info("invalid storage file section: %d\n", slot);
        return;
    }
    if (path == nullptr) return;
    const std::string p(path, strnlen(path, QV_MAX_PATH - 1));
    EngineState& s = Ini_State();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    s.slot_paths[slot] = p;
    // Only the second section of the same file follows; another file's slot keeps its path.
    if (std::strcmp(Slot_Names[slot].file, Slot_Names[slot + 1].file) == 0)
        s.slot_paths[slot + 1] = p;
}

std::string Ini_Slot_Path(int slot) {
    if (slot < 0 || slot >= Ini_Slot_Count) return std::string();
    std::lock_guard<std::recursive_mutex> lock(Ini_State().lock);
    return Ini_State().slot_paths[slot];
}

std::string Ini_Slot_File(int slot) {
    if (slot < 0 || slot >= Ini_Slot_Count) return std::string();
    return Slot_Names[slot].file;
}

std::string Ini_Slot_Section(int slot) {
    if (slot < 0 || slot >= Ini_Slot_Count) return std::string();
    return Slot_Names[slot].section;
}

std::string Ini_Get_Data_File_Path(int n) {
    if (n < 0 || n >= Ini_Data_File_Count) return std::string();
    std::lock_guard<std::recursive_mutex> lock(Ini_State().lock);
    return Ini_State().data_paths[n];
}

bool Ini_Copy_Data_File(int n, const char* name) {
    if (n < 0 || n >= Ini_Data_File_Count || name == nullptr || *name == '\0') return false;
    if (Ini_Get_Demo_Mode() != 0) {
        Log_Info("Demo Mode %d %s %s\n", n, Data_File_Names[n], name);
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(Ini_State().lock);
    const std::string source = Ini_State().data_paths[n];
    const size_t slash = source.find_last_of("/\\");
    const std::string target =
        slash == std::string::npos ? std::string(name) : source.substr(0, slash + 1) + name;
    return Copy_File(source, target, true);
}

// ---- Reading ----

int Ini_Get_String(int slot, const char* key, const char* default_text, char* out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    std::memset(out, 0, size);
    const int default_len =
        static_cast<int>(Copy_Out(out, size, default_text != nullptr ? default_text : ""));
    std::string value;
    if (Read_Value(slot, key, &value) != Lookup::Found) return default_len;
    std::memset(out, 0, size);
    Cut_Inline_Comment(value);
    Trim_Right_Space(value);
    std::string copy = value.substr(0, size - 1);
    Cut_Inline_Comment(copy);
    Trim_Right_Space(copy);
    return static_cast<int>(Copy_Out(out, size, copy));
}

int Ini_Get_Int(int slot, const char* key, int default_value) {
    char text[20];
    if (Ini_Get_String(slot, key, "", text, sizeof(text)) == 0) return default_value;
    const long long v = std::strtoll(text, nullptr, 0);
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

int Ini_Get_Decimal(int slot, const char* key, int default_value) {
    char text[Ini_Line_Bytes + 1];
    if (Ini_Get_String(slot, key, "", text, sizeof(text)) == 0) return default_value;
    // As the settings load takes a value: blanks off, then one double quote at each end.
    std::string value(Ascii_Trim_Space(text));
    if (!value.empty() && value.back() == '"') value.pop_back();
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    return Leading_Decimal(value.c_str(), nullptr);
}

int Ini_Get_Hex(int slot, const char* key, int default_value) {
    char text[20];
    if (Ini_Get_String(slot, key, "", text, sizeof(text)) == 0) return default_value;
    const unsigned long long v = std::strtoull(text, nullptr, 16);
    return static_cast<int>(static_cast<uint32_t>(v));
}

int Ini_Has_Value(int slot, const char* key) {
    std::string value;
    return Read_Value(slot, key, &value) == Lookup::Found ? 1 : 0;
}

int Ini_Get_Entries_Joined(int slot, const char* stop_key, const char* default_text, char* out,
                           size_t size) {
    if (out == nullptr || size == 0) return 0;
    std::memset(out, 0, size);
    const int default_len =
        static_cast<int>(Copy_Out(out, size, default_text != nullptr ? default_text : ""));
    if (!Valid_Slot(slot)) return default_len;
    std::lock_guard<std::recursive_mutex> lock(Ini_State().lock);
    IniSource file(Ini_State().slot_paths[slot]);
    if (!file.Valid()) return default_len;
    LineReader reader(file);
    if (!Find_Section(reader, Slot_Names[slot].section)) return default_len;
    const size_t capacity = size - 1;
    std::string joined;
    std::string line;
    while (joined.size() < capacity && reader.Next(&line)) {
        if (!line.empty() && line.front() == '[') break;
        if (Is_Comment(line)) continue;
        std::string_view p = Up_To_Nul(line);
        while (!p.empty() && Ascii_Is_Space(p.front()))
            p.remove_prefix(1);
        std::string_view name;
        if (!Entry_Name(p, &name)) continue;
        while (!p.empty() && Ascii_Is_Space(p.back()))
            p.remove_suffix(1);
        joined.append(p.substr(0, capacity - joined.size()));
        if (joined.size() < capacity) joined.push_back('~');
        if (stop_key != nullptr && Iequals(name, stop_key)) break;
    }
    if (!joined.empty() && joined.back() == '~') joined.pop_back();
    std::memset(out, 0, size);
    return static_cast<int>(Copy_Out(out, size, joined));
}

// ---- Writing ----

bool Ini_Is_Secret_Key(const char* key) {
    if (key == nullptr) return false;
    const std::string_view k = Trim_Ini_Blanks(key);
    for (const char* secret : Secret_Keys) {
        if (Iequals(k, secret)) return true;
    }
    return false;
}

void Ini_Ensure_Line_End(std::string& text) {
    if (text.empty()) return;
    const char last = text.back();
    if (last == '\n') return;
    // The readers end lines at LF only: a lone CR would join the next entry to this line.
    if (last == '\r') {
        text += '\n';
        return;
    }
    Log_Info("Adding a CRLF to %c\n", last);
    text += "\r\n";
}

void Ini_Append_Entry(const char* key, const char* value, std::string& text) {
    if (key == nullptr || value == nullptr || *value == '\0') return;
    Ini_Ensure_Line_End(text);
    text.append(key).append("=").append(value).append("\r\n");
}

void Ini_Append_Section_Entry(const char* section, const char* key, const char* value,
                              std::string& text, bool blank_first) {
    if (section == nullptr || key == nullptr || value == nullptr || *value == '\0') return;
    text.append(blank_first ? "\r\n[" : "[").append(section).append("]\r\n");
    text.append(key).append("=").append(value).append("\r\n");
}

namespace {

int Report_Write_Failure(const std::string& path, int error) {
    return Err_Report_At(__LINE__, __FILE__)(INI_ERR_WRITE, "unable to write: %s, err=0x%08X\n",
                                             path.c_str(), static_cast<unsigned>(error));
}

// The first step of a replacement: text whole on the disk in a temporary file beside target,
// with the old file's permissions. 0 with its name in *tmp, or the error reported (201, 204)
// and no temporary left.
int Write_Temp(const std::string& target, const std::string& text, std::string* tmp) {
    *tmp = Temp_Name(target);
    FileHandle h = File_Open(tmp->c_str(), "w", FILE_CREATE_ALWAYS);
    if (!File_Handle_Valid(h))
        return Err_Report_At(__LINE__, __FILE__)(INI_ERR_CREATE, "unable to create: %s\n",
                                                 target.c_str());
    int error = 0;
    if (!text.empty()) {
        uint32_t written = 0;
        if (text.size() > INT_MAX ||
            File_Write(h, text.data(), static_cast<int>(text.size()), &written) == 0 ||
            written != text.size())
            error = errno != 0 ? errno : EIO;
    }
    if (File_Close(h) == 0 && error == 0) error = errno != 0 ? errno : EIO;
    struct stat st {};
    if (error == 0 && ::stat(Platform_Resolve_Path(target).c_str(), &st) == 0) {
        // A folder in the target's place cannot be replaced: found before a batch replaces any.
        if (S_ISDIR(st.st_mode)) {
            error = EISDIR;
        } else {
            ::chmod(Platform_Resolve_Path(*tmp).c_str(), st.st_mode & 07777);
        }
    }
    if (error != 0) {
        Platform_File_Delete(*tmp);
        return Report_Write_Failure(target, error);
    }
    return 0;
}

// The second step: the temporary takes target's place. 0, or 204 reported and the temporary
// deleted.
int Replace_With_Temp(const std::string& tmp, const std::string& target) {
    if (Platform_File_Replace(tmp, target)) return 0;
    const int error = errno != 0 ? errno : EIO;
    Platform_File_Delete(tmp);
    return Report_Write_Failure(target, error);
}

}  // namespace

int Ini_Write_File(const char* path, const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(Ini_State().lock);
    if (path == nullptr || *path == '\0')
        return Err_Report_At(__LINE__, __FILE__)(INI_ERR_CREATE, "unable to create: %s\n", "");
    const std::string target = path;
    if (Ini_State().batch_depth > 0) {
        Ini_State().batch_files[target] = text;
        return 0;
    }
    const FilesHold hold;
    if (!hold.Held()) return Report_Write_Failure(target, ETIMEDOUT);
    std::string tmp;
    const int rc = Write_Temp(target, text, &tmp);
    return rc != 0 ? rc : Replace_With_Temp(tmp, target);
}

int Ini_Set_String(int slot, const char* key, const char* value) {
    if (!g_buffer_bound.load()) {
        Err_Report_At(__LINE__, __FILE__)(INI_ERR_NO_BUFFER, "ini_buffer==NULL\n");
        return 1;
    }
    if (!Valid_Slot(slot)) {
        Err_Report_At(__LINE__, __FILE__)(INI_ERR_BAD_SLOT, "Invalid section=%d\n", slot);
        return 1;
    }
    if (key == nullptr || value == nullptr) {
        LOG_ERROR("Ini_Set_String: no %s, section=%d\n", key == nullptr ? "key" : "value", slot);
        return 1;
    }
    // A line break would let a value add entries or sections of its own.
    if (Has_Line_Break(key))
        return Err_Report_At(__LINE__, __FILE__)(INI_ERR_BAD_VALUE, "Invalid key, section=%d\n",
                                                 slot);
    if (Has_Line_Break(value))
        return Err_Report_At(__LINE__, __FILE__)(INI_ERR_BAD_VALUE, "Invalid value for %s\n", key);
    if (Ini_Get_Demo_Mode() != 0) {
        Log_Info("Demo Mode %d %s %s\n", slot, key, Mask_If_Secret(key, value).c_str());
        return 0;
    }
    std::string stored = value;
    if (Ini_Is_Secret_Key(key) && !stored.empty() && !Password_Is_Hash(stored)) {
        stored = Password_Hash(stored);
        if (stored.empty())
            return Err_Report_At(__LINE__, __FILE__)(INI_ERR_BAD_VALUE, "cannot hash %s\n", key);
    }
    const std::string section(
        Trim_Ini_Blanks(std::string_view(Slot_Names[slot].section).substr(0, Ini_Name_Chars)));
    const std::string name(Trim_Ini_Blanks(std::string_view(key).substr(0, Ini_Name_Chars)));
    if (name.empty()) {
        LOG_ERROR("Ini_Set_String: no key, section=%d\n", slot);
        return 1;
    }
    // A longer entry would read back as two lines, the second one a line of its own.
    if (name.size() + 1 + stored.size() + 2 > static_cast<size_t>(Ini_Line_Bytes))
        return Err_Report_At(__LINE__, __FILE__)(INI_ERR_BAD_VALUE, "Entry too long: %s\n",
                                                 name.c_str());

    std::lock_guard<std::recursive_mutex> lock(Ini_State().lock);
    const std::string path = Ini_State().slot_paths[slot];
    // From the read to the replacement, so another process's rewrite cannot fall in between.
    // A batch's writes fail at its end instead.
    const FilesHold hold;
    if (!hold.Held() && Ini_State().batch_depth == 0) return Report_Write_Failure(path, ETIMEDOUT);
    std::string text;
    text.reserve(Ini_Work_Buffer_Bytes);

    if (!Ini_Exists(path)) {
        bool header = false;
        auto add = [&](const char* k, const char* v) {
            if (!header) {
                Ini_Append_Section_Entry(section.c_str(), k, v, text, false);
                header = !text.empty();
            } else {
                Ini_Append_Entry(k, v, text);
            }
        };
        if (slot == 1) {
            // A new main file points at the demo server; the key being written wins over
            // the seed, so the file never holds it twice.
            if (!Iequals(name, "host_ip")) add("host_ip", Demo_Server_Host);
            if (!Iequals(name, "host_port")) add("host_port", "3006");
        }
        add(name.c_str(), stored.c_str());
        const int rc = Ini_Write_File(path.c_str(), text);
        return rc == 0 ? 1 : rc;
    }

    IniSource file(path);
    if (!file.Valid())
        return Err_Report_At(__LINE__, __FILE__)(INI_ERR_OPEN, "can't open: %s\n", path.c_str());
    const uint32_t size = file.Size();
    if (size > Ini_Work_Buffer_Bytes)
        return Err_Report_At(__LINE__, __FILE__)(INI_ERR_TOO_LARGE, "file size=%lu\n",
                                                 static_cast<unsigned long>(size));

    LineReader reader(file);
    std::string line;
    bool found_section = section.empty();
    bool in_section = found_section;  // the line read belongs to the target section
    bool placed = false;
    while (reader.Next(&line)) {
        if (!found_section) {
            // Comments above the target section are not kept.
            if (Is_Comment(line)) continue;
            text += line;
            if (Section_Matches(line, section)) found_section = in_section = true;
            continue;
        }
        if (line.front() == '[') in_section = false;
        std::string_view entry;
        if (placed || Is_Comment(line)) {
            // An emptied key goes with every copy in its section, so no older one resurfaces.
            const bool copy = placed && in_section && stored.empty() && !Is_Comment(line) &&
                              Entry_Name(line, &entry) && Iequals(entry, name);
            if (!copy) text += line;
            continue;
        }
        if (line.front() == '[') {
            Ini_Append_Entry(name.c_str(), stored.c_str(), text);
            text += "\r\n";
            text += line;
            placed = true;
        } else if (Entry_Name(line, &entry) && Iequals(entry, name)) {
            Ini_Append_Entry(name.c_str(), stored.c_str(), text);
            placed = true;
        } else if (line != "\r\n") {
            text += line;
        }
    }
    if (!found_section) {
        Ini_Append_Section_Entry(section.c_str(), name.c_str(), stored.c_str(), text, true);
    } else if (!placed) {
        Ini_Append_Entry(name.c_str(), stored.c_str(), text);
    }
    if (text.size() > Ini_Work_Buffer_Bytes)
        return Err_Report_At(__LINE__, __FILE__)(INI_ERR_TOO_LARGE, "file size=%lu\n",
                                                 static_cast<unsigned long>(text.size()));
    return Ini_Write_File(path.c_str(), text);
}

int Ini_Set_Int(int slot, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return Ini_Set_String(slot, key, text);
}

int Ini_Set_Hex(int slot, const char* key, uint32_t value, int width) {
    if (width < 0) width = 0;
    if (width > 8) width = 8;
    char text[16];
    std::snprintf(text, sizeof(text), "0x%0*X", width, value);
    return Ini_Set_String(slot, key, text);
}

// ---- Batches ----

IniBatch::IniBatch() : hold_(Ini_State().lock) {
    ++Ini_State().batch_depth;
    Hold_Files();
}

IniBatch::~IniBatch() {
    Commit();
}

int IniBatch::Commit() {
    if (committed_) return 0;
    committed_ = true;
    EngineState& s = Ini_State();
    int first_error = 0;
    if (--s.batch_depth == 0) {
        std::map<std::string, std::string> files;
        files.swap(s.batch_files);
        // Its reads were not guarded against another process's rewrite: none is written.
        if (!s.files_held && !files.empty()) {
            failed_file_ = files.begin()->first;
            first_error = Report_Write_Failure(failed_file_, ETIMEDOUT);
            files.clear();
        }
        // Every file whole on the disk before any is replaced, so a failed write (a full
        // disk) leaves all of them as they were.
        std::vector<std::pair<std::string, std::string>> written;  // target, temporary
        for (const auto& [path, text] : files) {
            std::string tmp;
            first_error = Write_Temp(path, text, &tmp);
            if (first_error != 0) {
                failed_file_ = path;
                break;
            }
            written.emplace_back(path, tmp);
        }
        for (const auto& [path, tmp] : written) {
            if (first_error == 0) {
                first_error = Replace_With_Temp(tmp, path);
                if (first_error != 0) failed_file_ = path;
            } else {
                Platform_File_Delete(tmp);
            }
        }
    }
    Release_Files();
    hold_.unlock();
    return first_error;
}
