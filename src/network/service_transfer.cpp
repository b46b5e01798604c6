#include "network/service_transfer.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "network/service_dispatch.h"
#include "network/service_transfer_names.h"
#include "platform/file_layer.h"
#include "platform/paths.h"
#include "platform/window_port.h"

namespace {

constexpr int Status_Refused = -1;
constexpr int Status_Bad_Mode = -2;

constexpr const char* Log_File_Name = "quorvant.log";
constexpr const char* Companion_Folder = "QVOrvexa";
// Pictures the companion leaves in its folder for the server to fetch.
constexpr const char* Companion_Pictures[] = {"qvosncap.jpeg", "qvosncap.bmp"};

// The one transfer under way. A new open closes the previous file without installing it.
struct TransferState {
    FileHandle file = nullptr;
    std::string name;    // the open's name (a transfer name); cleared by a read
    std::string path;    // the file opened (its temporary name while one is used)
    std::string target;  // a temporary file's own name
    bool temporary = false;
    bool writing = false;
    uint32_t expected_total = 0;  // 0: none announced
    uint32_t written = 0;         // since the open
    bool log_closed = false;      // the program log is the file under transfer
    bool write_failed = false;    // a write or the close lost bytes: the file is not whole
};

TransferState& Transfer_State() {
    static TransferState state;
    return state;
}

void Reopen_Log(TransferState& s) {
    if (!s.log_closed) return;
    s.log_closed = false;
    Log_Open(false, nullptr);
}

void Close_File(TransferState& s) {
    if (s.file != nullptr && File_Close(s.file) == 0 && s.writing) s.write_failed = true;
    s.file = nullptr;
}

void Forget_Transfer(TransferState& s) {
    s.name.clear();
    s.path.clear();
    s.target.clear();
    s.temporary = false;
    s.writing = false;
    s.expected_total = 0;
    s.written = 0;
    s.write_failed = false;
}

bool Is_Companion_Picture(const char* name) {
    for (const char* picture : Companion_Pictures)
        if (strcasecmp(name, picture) == 0) return true;
    return false;
}

// Where the open's name is found or made.
std::string Open_Path(const ServiceFileOpen& f) {
    if (f.image_cache != 0) return f.name;
    const std::string name = Platform_Slashes(f.name);
    if (name.find('/') != std::string::npos) return Service_Transfer_Path(f.name);
    if (Is_Companion_Picture(f.name)) return Platform_Resolve_Path(Companion_Folder) + "/" + name;
    std::string path = Service_Transfer_Path(f.name);
    const std::string plain = Platform_Program_Folder() + "/" + name;
    if (!Platform_File_Exists(path) && Platform_File_Exists(plain)) path = plain;
    // The server asks for the program log by its usual name, whatever the log is called now.
    if (strcasecmp(f.name, Log_File_Name) == 0 && !Logger_Get_Settings().disable_logging) {
        const std::string log = Log_Get_Name();
        if (!log.empty()) path = Platform_Resolve_Path(log);
    }
    return path;
}

const char* Open_Mode(int mode) {
    switch (mode) {
        case 0:
            return "wb";
        case 1:
            return "ab";
        case 2:
            return "r";
        default:
            return nullptr;
    }
}

// A file written under a temporary name takes its own name.
int Finish_Temporary(const TransferState& s) {
    if (s.target == s.path) return 0;
    if (Platform_File_Replace(s.path, s.target)) return 0;
    const int error = errno;
    Log_Info("Move tmp file failed=0x%08X\n", static_cast<unsigned>(error));
    return Status_Refused;
}

int Finish_Commit(TransferState& s) {
    if (s.name.empty() || !s.writing) return 0;
    if (s.write_failed) {
        // A file that lost bytes (a full disk) is never installed, total or not.
        LOG_ERROR("RTP write failed for file:%s, written=%u\n", s.name.c_str(), s.written);
        Platform_File_Delete(s.path);
        return Status_Refused;
    }
    if (s.expected_total != 0 && s.written != s.expected_total) {
        // A short or long file is never installed: the old one stays.
        LOG_ERROR("RTP size mismatch for file:%s, expected=%u, written=%u\n", s.name.c_str(),
                  s.expected_total, s.written);
        Platform_File_Delete(s.path);
        return Status_Refused;
    }
    if (s.temporary) return Finish_Temporary(s);
    const TransferInstall done = Service_Install_Transfer(s.name, s.path);
    if (done.failed) return Status_Refused;
    return static_cast<int>(done.message);
}

}  // namespace

void Service_Transfer_Init() {
    Service_Register_Handler(30, Service_File_Open);
    Service_Register_Handler(31, Service_File_Finish);
    Service_Register_Handler(32, Service_File_Write);
    Service_Register_Handler(33, Service_File_Noop);
    Service_Register_Handler(35, Service_File_Read);
}

bool Service_Transfer_Name_Refused(const char* name, size_t count) {
    if (count == 0 || std::memchr(name, 0, count) != nullptr) return true;
    const std::string_view text(name, count);
    if (text.front() == '/' || text.front() == '\\') return true;
    if (text.size() >= 2 && text[1] == ':') return true;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

std::string Service_Transfer_Path(const char* name) {
    const std::string slashed = Platform_Slashes(name);
    if (slashed.find('/') != std::string::npos) return Platform_Program_Folder() + "/" + slashed;
    return Service_Transfer_Folder(name) + "/" + slashed;
}

std::string Service_Transfer_Folder(const char* name) {
    const std::string program = Platform_Program_Folder();
    if (Service_Transfer_Is_Program_File(name) || Config_Working()->use_virtualstore == 0)
        return program;
    // The per-user folder, once the data files have moved there.
    const std::string settings = Platform_Resolve_Path(Ini_Get_Data_File_Path(INI_FILE_QUORVANT));
    const size_t slash = settings.rfind('/');
    return slash == std::string::npos || slash == 0 ? program : settings.substr(0, slash);
}

std::string Service_Path_With_Extension(const std::string& path, const char* extension) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_extension ? path.substr(0, dot) : path) + "." + extension;
}

void Service_Transfer_Reset() {
    TransferState& s = Transfer_State();
    const bool open = s.file != nullptr;
    Close_File(s);
    Reopen_Log(s);
    if (open && s.writing && !s.path.empty()) {
        Platform_File_Delete(s.path);
        Log_Info("RTP ended with the session for file:%s\n", s.name.c_str());
    }
    Forget_Transfer(s);
    // A picture the server was sending is not what the next session's files are.
    Service_Set_Image_Download(SERVICE_IMAGE_NONE);
}

int Service_File_Open(int, ServiceEntry& entry, ServiceResult& result) {
    TransferState& s = Transfer_State();
    result.transfer_value = 0;
    Close_File(s);
    const auto* f = std::get_if<ServiceFileOpen>(&entry.fields);
    if (f == nullptr) return Status_Refused;
    const char* mode = Open_Mode(f->mode);
    if (mode == nullptr) return Status_Bad_Mode;
    // A picture's cache file is the image cache's own name, confined to its folder.
    if (f->image_cache == 0 &&
        Service_Transfer_Name_Refused(f->name, static_cast<size_t>(f->count))) {
        LOG_ERROR("err: file name refused, file=%s\n", f->name);
        return Status_Refused;
    }
    if (f->report_not_written != 0) {
        LOG_ERROR("err: report not written, file=%s\n", f->name);
        return Status_Refused;
    }

    std::string path = Open_Path(*f);
    const std::string log = Log_Get_Name();
    if (!log.empty() && Platform_Resolve_Path(log) == path && Log_Is_Open()) {
        Log_Close();
        s.log_closed = true;
    }
    Forget_Transfer(s);
    const bool writing = f->mode != 2;
    if (writing && Platform_File_Exists(path)) Platform_File_Make_Writable(path);
    const std::string target = path;
    if (f->temporary != 0) path = Service_Path_With_Extension(path, "tmp");

    FileHandle h = File_Open(path.c_str(), mode, 0);
    if (!File_Handle_Valid(h)) {
        const int error = errno;
        Reopen_Log(s);
        LOG_ERROR("err: fopen(), file=%s, flags=%s, errno=%d\n", path.c_str(), mode, error);
        return Status_Refused;
    }
    if (f->mode == 1) File_Seek_End(h);
    s.file = h;
    s.name = f->name;
    s.path = path;
    s.target = target;
    s.temporary = f->temporary != 0;
    s.writing = writing;
    s.expected_total = f->check_value;
    result.transfer_value = static_cast<int32_t>(File_Get_Size(h));
    return 0;
}

int Service_File_Write(int, ServiceEntry& entry, ServiceResult&) {
    TransferState& s = Transfer_State();
    const auto* f = std::get_if<ServiceFileWrite>(&entry.fields);
    if (s.file == nullptr || f == nullptr) {
        Reopen_Log(s);
        return Status_Refused;
    }
    uint32_t written = 0;
    if (f->count > 0 && (File_Write(s.file, f->data, f->count, &written) == 0 ||
                         written != static_cast<uint32_t>(f->count)))
        s.write_failed = true;
    s.written += written;
    const int image = Service_Get_Image_Download();
    if (image == SERVICE_IMAGE_SOURCE || image == SERVICE_IMAGE_PICTURE)
        Send_To_View(UWM_GUI_SET_VALUE, s.expected_total, static_cast<LPARAM>(s.written));
    return static_cast<int>(written);
}

int Service_File_Read(int, ServiceEntry& entry, ServiceResult& result) {
    TransferState& s = Transfer_State();
    ServiceFileReadResult& r = result.file_read;
    r.count = 0;
    r.flag = 1;  // nothing more comes from a read that fails
    const auto* f = std::get_if<ServiceFileRead>(&entry.fields);
    if (s.file == nullptr || f == nullptr) return Status_Refused;
    // A file that has been read from is never installed.
    s.name.clear();
    if (File_Seek_To(s.file, f->field_10) == 0) return 0;
    uint32_t got = 0;
    if (File_Read(s.file, r.data, f->length, &got) == 0) return 0;
    r.count = static_cast<int32_t>(got);
    r.flag = got == 0 || got < static_cast<uint32_t>(f->length) ? 1 : 0;
    return r.count;
}

int Service_File_Noop(int, ServiceEntry&, ServiceResult&) {
    return 0;
}

int Service_File_Finish(int, ServiceEntry& entry, ServiceResult&) {
    TransferState& s = Transfer_State();
    Close_File(s);
    // Every line of the finish lands in the log.
    Reopen_Log(s);
    const auto* f = std::get_if<ServiceNumber>(&entry.fields);
    int status = 0;
    if (f == nullptr || f->value == 0) {
        // Only a file being written is thrown away: a file read stays as it was.
        if (s.writing && !s.path.empty()) Platform_File_Delete(s.path);
        Log_Info("RTP cancelled for file:%s\n", s.name.c_str());
    } else {
        status = Finish_Commit(s);
    }
    Service_Set_Image_Download(SERVICE_IMAGE_NONE);
    Forget_Transfer(s);
    return status;
}
