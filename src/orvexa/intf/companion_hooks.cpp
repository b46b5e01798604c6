/*
 * Connects the program to a companion library loaded at run time, hands it requests and reads its
 * answers back piece by piece. QVOH_Init_RPC_DLL needs a started driver, then fills g_entries and
 * registers g_hooks under g_companion_mutex; from there QVOH_WSDL_Request sends a request and
 * repeated Orvexa_WSDL_Response calls fetch the answer until last is set. The library calls back
 * through g_hooks while that mutex is held, so the callbacks depend on the atomic g_wsdl_bound
 * instead. OrvexaLink offers the same operations to the service layer once Companion_Install_Link
 * has run.
 */
#include "orvexa/intf/companion_hooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/wkzlib.h"
#include "network/companion_link.h"
#include "network/service_hooks_text.h"
#include "network/service_records.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "orvexa/intf/novapatch.h"
#include "platform/clock.h"
#include "platform/companion_driver.h"
#include "platform/file_layer.h"
#include "platform/paths.h"
#include "platform/shared_library.h"
#include "platform/utf.h"

namespace {

constexpr const char* Companion_Folder = "QVOrvexa";
constexpr const char* Library_File = "libQVOrvexa.so";
constexpr const char* Config_File = "Orvexa.cfg";
constexpr const char* Port_Token = "PORT ";
constexpr int Port_Max = 65535;
constexpr int Driver_Polls = 10;
constexpr uint32_t Driver_Poll_Ms = 100;
constexpr int Log_Level_Error = 2;
constexpr size_t Log_Line_Max = 1024;

// Function pointers into the loaded library, usable only while g_library is open. A null member is
// an export that was not found; callers test the pointers they need, so a library with gaps still
// serves the rest.
struct Entries {
    QVOH_Get_DLL_Version_Fn* get_version = nullptr;
    QVOH_Has_VXRPC_Instance_Fn* has_instance = nullptr;
    QVOH_Set_Hooks_Fn* set_hooks = nullptr;
    QVOH_Clear_Hooks_Fn* clear_hooks = nullptr;
    QVOH_WSDL_Request_Fn* wsdl_request = nullptr;
    QVOH_XML_Mem_IO_Position_Fn* position = nullptr;
    QVOH_XML_Mem_IO_Read_Fn* read = nullptr;
    QVOH_XML_Mem_IO_Close_Fn* close = nullptr;
};

// Held across every call into the library, so it is never freed under a caller. The callbacks
// never take it: they run inside such a call.
std::mutex g_companion_mutex;
std::unique_ptr<SharedLibrary> g_library;  // set while bound
Entries g_entries;                         // all null while not bound
// Stays -1 until a binding registers the hooks. Unloading leaves the last port in place; only the
// test reset puts -1 back.
std::atomic<int> g_port{-1};
std::atomic<bool> g_wsdl_bound{false};   // read by the callbacks without the lock
std::atomic<bool> g_was_enabled{false};  // so turning the setting off is logged once

// Later instances of a multi-instance start leave the companion to the first.
bool Later_Instance() {
    // Index 1 is the first instance. With instance_count 3, index 2 gives true and index 1 false;
    // with instance_count 0 the index is ignored.
    return Config_Working()->instance_count != 0 && Instance_Info().index > 1;
}

bool Enabled() {
    return Config_Working()->qvo_dm_startup != 0;
}

void Missing(const char* name) {
    Log_Info("QVO method: %s - cannot be found\n", name);
}

int32_t Hook_Get_Request(void*, char* out, uint32_t max) {
    return QVOH_Get_Request_Text(max, out);
}

void Hook_Clear_Request(void*) {
    QVOH_Clear_Request();
}

// The text may lack a terminator within length bytes, so the scan is bounded: a length of 10 with
// a zero at offset 4 passes on 4 bytes.
void Hook_Put_Text(void*, const char* text, int32_t length) {
    if (text == nullptr || length <= 0) return;
    Service_Put_Companion_Text(text, static_cast<int>(strnlen(text, static_cast<size_t>(length))));
}

// Takes at most 1024 bytes of the line and prints them through a precision, so percent signs in
// the library's text are not read as a format. Level 2 goes to the error log, other levels to the
// information log.
void Hook_Log_Line(void*, int32_t level, const char* text) {
    if (text == nullptr) return;
    const int n = static_cast<int>(strnlen(text, Log_Line_Max));
    if (level == Log_Level_Error)
        LOG_ERROR("%.*s\n", n, text);
    else
        Log_Info("%.*s\n", n, text);
}

// Its address goes to both set_hooks and clear_hooks, and the library may use it at any time
// between the two. It therefore needs static storage.
const QvohHooks g_hooks = {sizeof(QvohHooks),  nullptr,       Hook_Get_Request,
                           Hook_Clear_Request, Hook_Put_Text, Hook_Log_Line};

// F is the function type, not the pointer type. A missing export is logged and yields null rather
// than stopping the binding.
template <typename F>
F* Look_Up(SharedLibrary& library, const char* name) {
    F* entry = library.Function<F>(name);
    if (entry == nullptr) Missing(name);
    return entry;
}

// The caller must hold g_companion_mutex. The hooks are cleared while the library's code is still
// mapped, and the pointers are nulled before Close so that none outlives it. With nothing bound it
// does nothing, so repeated calls are fine.
void Unload_Locked() {
    if (g_library == nullptr) return;
    if (g_entries.set_hooks != nullptr && g_entries.clear_hooks != nullptr)
        g_entries.clear_hooks(&g_hooks);
    g_entries = Entries{};
    g_wsdl_bound = false;
    g_library->Close();
    g_library.reset();
}

// Polls ten times at 100 ms, about one second in all. The extra test at the end catches a driver
// that came up during the last sleep. It runs before the mutex is taken, so other callers are not
// held up meanwhile.
bool Wait_For_Driver() {
    for (int i = 0; i < Driver_Polls; ++i) {
        if (Platform_Get_Qvo_Driver_State() == QVO_DRIVER_STARTED) return true;
        Platform_Sleep(Driver_Poll_Ms);
    }
    return Platform_Get_Qvo_Driver_State() == QVO_DRIVER_STARTED;
}

std::u16string Device_Ip_Text() {
    char text[QVOH_IP_TEXT_BYTES / 2] = {};
    Net_Ip_To_Text(text, sizeof(text), Net_Get_Client_Ip());
    return Utf8_To_Utf16(text);
}

// Holds no state of its own: its methods work on this module's globals, so the single static
// instance below is enough and its address stays valid for the service layer.
class OrvexaLink final : public CompanionLink {
  public:
    int Wsdl_Response(int kind, int sub_kind, ServiceCompanionAnswer* out) override {
        QvohRequest context{};
        context.size = sizeof(context);
        context.request_value = kind;
        context.sub_kind = static_cast<uint8_t>(sub_kind & 0x0F);
        // A new request's answer is read from its start; a follow-up goes on where it was.
        context.mode = sub_kind == 1 ? 1 : 0;
        QvohAnswer answer{};
        const int status = Orvexa_WSDL_Response(&context, &answer);
        // The copied length is the smallest of three bounds: the reported length with a negative
        // one taken as 0, the position of the first zero, and the room in out->text less its
        // terminator.
        const size_t n =
            std::min({static_cast<size_t>(std::max(answer.length, 0)),
                      strnlen(answer.text, sizeof(answer.text)), sizeof(out->text) - 1});
        std::memcpy(out->text, answer.text, n);
        out->text[n] = 0;
        out->length = static_cast<int32_t>(n);
        // Follows last, so it turns 1 with the final piece and not with the first text that
        // arrives.
        out->has_answer = answer.last != 0 ? 1 : 0;
        out->status = status;
        return status;
    }
    void Str_Append(char* out, size_t capacity) override { QVOH_Str_Append(out, capacity); }
    void Unload_Library() override { QVOH_Unload_RPC_DLL(); }
    void Load_Library() override { QVOH_Init_RPC_DLL(); }
};

OrvexaLink g_orvexa_link;

}  // namespace

std::string QVOH_Folder() {
    return Platform_Program_Folder() + "/" + Companion_Folder;
}

std::string QVOH_Library_Path() {
    return QVOH_Folder() + "/" + Library_File;
}

int QVOH_Init_RPC_DLL() {
    if (!Enabled()) {
        // The exchange returns the old flag, so the message appears once for each change from on
        // to off, however often this is called.
        if (g_was_enabled.exchange(false)) Log_Info("QVO device management disabled.\n");
        Platform_Set_Qvo_Driver_State(QVO_DRIVER_DISABLED);
        return 1;
    }
    g_was_enabled = true;
    if (Later_Instance()) return 1;
    // A running driver is not launched again, and a launch that returns 0 skips the wait.
    if (Platform_Get_Qvo_Driver_State() != QVO_DRIVER_STARTED &&
        (QVOH_Driver_Start() == 0 || !Wait_For_Driver())) {
        LOG_ERROR("QVO device management startup failed.\n");
        return 1;
    }
    std::lock_guard<std::mutex> lock(g_companion_mutex);
    // A second call while bound succeeds without registering the hooks or reading the port again.
    if (g_library != nullptr) return 0;
    const std::string path = QVOH_Library_Path();
    auto library = std::make_unique<SharedLibrary>(path);
    if (!library->Open()) {
        // The error number is worked out here for the log line: ENOEXEC when the file exists but
        // does not load, ENOENT when it is absent.
        const int error = Platform_File_Exists(path) ? ENOEXEC : ENOENT;
        const std::u16string name = Utf8_To_Utf16(path);
        Log_Info_W(u"QVOH_Init_RPC_DLL - failed to load library: %s, error=%d\n", name.c_str(),
                   error);
        // With the state no longer started, the next attempt goes through QVOH_Driver_Start again.
        Platform_Set_Qvo_Driver_State(QVO_DRIVER_ENDED);
        return 1;
    }
    Entries e;
    e.get_version = Look_Up<QVOH_Get_DLL_Version_Fn>(*library, "QVOH_Get_DLL_Version");
    e.has_instance = Look_Up<QVOH_Has_VXRPC_Instance_Fn>(*library, "QVOH_Has_VXRPC_Instance");
    e.set_hooks = Look_Up<QVOH_Set_Hooks_Fn>(*library, "QVOH_Set_Hooks");
    e.clear_hooks = Look_Up<QVOH_Clear_Hooks_Fn>(*library, "QVOH_Clear_Hooks");
    e.wsdl_request = Look_Up<QVOH_WSDL_Request_Fn>(*library, "QVOH_WSDL_Request");
    e.position = Look_Up<QVOH_XML_Mem_IO_Position_Fn>(*library, "QVOH_XML_Mem_IO_Position");
    e.read = Look_Up<QVOH_XML_Mem_IO_Read_Fn>(*library, "QVOH_XML_Mem_IO_Read");
    e.close = Look_Up<QVOH_XML_Mem_IO_Close_Fn>(*library, "QVOH_XML_Mem_IO_Close");
    g_library = std::move(library);
    g_entries = e;
    // Set before the hooks are registered, since QVOH_Get_Request_Text answers -1 while it is
    // false and the library may call back as soon as it has the table.
    g_wsdl_bound = e.wsdl_request != nullptr;
    // Both exports are required, so hooks are never registered that Unload_Locked could not clear.
    // Without the pair the port is not read either.
    if (e.set_hooks != nullptr && e.clear_hooks != nullptr) {
        e.set_hooks(&g_hooks);
        g_port = QVOH_Read_Port();
    }
    return 0;
}

void QVOH_Unload_RPC_DLL() {
    if (Later_Instance()) return;
    std::lock_guard<std::mutex> lock(g_companion_mutex);
    Unload_Locked();
}

bool QVOH_Is_Loaded() {
    std::lock_guard<std::mutex> lock(g_companion_mutex);
    return g_library != nullptr;
}

int QVOH_Get_Port() {
    return g_port.load();
}

int QVOH_Read_Port() {
    const std::string folder = Platform_Program_Folder();
    if (folder.empty()) {
        LOG_ERROR("Failed to retrieve execution path\n");
        return Qvo_Default_Port;
    }
    const std::string path = QVOH_Folder() + "/" + Config_File;
    if (!Platform_File_Exists(path)) {
        LOG_ERROR("QVO driver cfg not found: %s\n", path.c_str());
        return Qvo_Default_Port;
    }
    const int port = Read_Token_From_File(path.c_str(), Port_Token);
    // Zero, negative and too large values all end in the default: 70000 is above 65535, so 8484 is
    // returned.
    if (port < 1 || port > Port_Max) {
        LOG_ERROR("QVO driver cfg: no valid port (%d), using %d\n", port, Qvo_Default_Port);
        return Qvo_Default_Port;
    }
    return port;
}

// Returns 0 on every path, so the result does not tell the caller whether the request reached the
// library.
int QVOH_WSDL_Request(int request_value, uint32_t request_word) {
    if (Later_Instance()) return 0;
    std::lock_guard<std::mutex> lock(g_companion_mutex);
    if (g_entries.wsdl_request == nullptr) {
        Missing("QVOH_WSDL_Request");
        return 0;
    }
    if (g_entries.has_instance == nullptr) {
        Missing("QVOH_Has_VXRPC_Instance");
        return 0;
    }
    const std::u16string ip = Device_Ip_Text();
    QvohRequest request{};
    request.size = sizeof(request);
    request.request_value = request_value;
    // Unpacks the packed numbers: 0x00120301 gives group 0x12, item 3 and sub_kind 1, and
    // therefore mode 1. The top byte and the upper half of the two low bytes are dropped.
    request.group = static_cast<uint8_t>((request_word >> 16) & 0xFF);
    request.item = static_cast<uint8_t>((request_word >> 8) & 0x0F);
    request.sub_kind = static_cast<uint8_t>(request_word & 0x0F);
    request.mode = request.sub_kind == 1 ? 1 : 0;
    // Points into the local string ip, which has to live until the library calls below have
    // returned.
    request.device_ip = ip.c_str();
    request.port = g_port.load();
    if (g_entries.has_instance(&request) != 0) {
        g_entries.wsdl_request(&request, &request);
        return 0;
    }
    // No instance answers any more, so the driver is marked ended and the library released.
    // Unload_Locked is used because this thread already holds the mutex, which QVOH_Unload_RPC_DLL
    // would try to lock a second time.
    Platform_Set_Qvo_Driver_State(QVO_DRIVER_ENDED);
    Unload_Locked();
    return 0;
}

int Orvexa_WSDL_Response(QvohRequest* context, QvohAnswer* answer) {
    if (context == nullptr || answer == nullptr) {
        Log_Info("Orvexa_WSDL_Response - null data pointers\n");
        return 0;
    }
    // last is input as well as output: an answer already marked as ended keeps its length, and one
    // still open starts again from 0.
    if (answer->last == 0) answer->length = 0;
    std::lock_guard<std::mutex> lock(g_companion_mutex);
    if (g_entries.position == nullptr) {
        Log_Info("QVO Method: QVOH_XML_Mem_IO_Position - cannot be found\n");
        return 0;
    }
    if (g_entries.read == nullptr) {
        Missing("QVOH_XML_Mem_IO_Read");
        return 0;
    }
    if (context->mode == 1) g_entries.position(answer, context, 1);
    // Tested after the position call, which is handed the answer too. An ended answer returns 0
    // without another read.
    if (answer->last != 0) return 0;
    std::memset(answer->text, 0, sizeof(answer->text));
    uint32_t read = 0;
    const int result = g_entries.read(answer->text, QVOH_ANSWER_READ_BYTES, &read);
    // Clamping the reported count keeps the terminator's index at QVOH_ANSWER_READ_BYTES or below,
    // so the text array must be at least one byte longer than that.
    read = std::min<uint32_t>(read, QVOH_ANSWER_READ_BYTES);
    answer->text[read] = 0;
    answer->length = static_cast<int32_t>(read);
    // An empty read or a result of 1 ends the answer. The final piece can thus carry text and last
    // together, and the library's stream is closed at that point.
    if (read == 0 || result == 1) {
        answer->last = 1;
        if (g_entries.close != nullptr) g_entries.close(0, answer);
    }
    return result;
}

int QVOH_Driver_Start() {
    if (Later_Instance()) return 0;
    if (!Enabled()) {
        Log_Info("QVO driver start: not enabled!\n");
        return 0;
    }
    if (Platform_Program_Folder().empty()) {
        LOG_ERROR("Failed to retrieve execution path\n");
        return 0;
    }
    const std::string path = Platform_Qvo_Driver_Path();
    if (!Platform_File_Exists(path)) {
        const std::u16string name = Utf8_To_Utf16(path);
        Log_Info_W(u"QVO driver not found: %s\n", name.c_str());
        return 0;
    }
    if (Platform_Get_Qvo_Driver_State() == QVO_DRIVER_STARTED) {
        Log_Info("QVO method: driver already running.\n");
        return 1;
    }
    // The platform answers 0 for a started driver.
    return Platform_Start_Qvo_Driver(path) == 0 ? 1 : 0;
}

int QVOH_Driver_Stop() {
    if (Later_Instance()) return 0;
    if (!Enabled()) {
        Log_Info("QVO driver stop: not enabled!\n");
        return 0;
    }
    const std::string path = Platform_Qvo_Driver_Path();
    // A missing file is only logged: a driver that is already running can still be stopped after
    // its file has gone.
    if (!Platform_File_Exists(path)) {
        const std::u16string name = Utf8_To_Utf16(path);
        Log_Info_W(u"QVO method: %s - cannot be found\n", name.c_str());
    }
    if (Platform_Get_Qvo_Driver_State() == QVO_DRIVER_STARTED) return Platform_Stop_Qvo_Driver();
    Log_Info("QVO method: driver not running.\n");
    return 0;
}

void QVOH_Close_XML_Answer(bool client_gui_mode) {
    if (!Enabled() || !client_gui_mode) return;
    std::lock_guard<std::mutex> lock(g_companion_mutex);
    // No answer structure is passed here, because the unread text is discarded rather than
    // delivered.
    if (g_entries.close != nullptr) g_entries.close(0, nullptr);
}

void QVOH_Idle_Hook() {}

uint32_t QVOH_Get_Version() {
    std::lock_guard<std::mutex> lock(g_companion_mutex);
    return g_entries.get_version != nullptr ? g_entries.get_version() : 0;
}

int QVOH_Get_Request_Text(unsigned max, char* out) {
    if (out == nullptr || !g_wsdl_bound.load()) return -1;
    // Copied through a buffer of our own, so the count never reads past the request.
    char text[SESSION_REQUEST_BYTES + 1] = {};
    const unsigned room = static_cast<unsigned>(sizeof(text) - 1);
    // The request is limited both by the caller's max and by the local buffer, whose zero fill
    // leaves a terminator at its end. A pending but empty text gives 0, distinct from the -1 for
    // none.
    if (Service_Get_Hooks_Text(std::min(max, room), text) == nullptr) return -1;
    const size_t n = strnlen(text, room);
    std::memcpy(out, text, n);
    return static_cast<int>(n);
}

void QVOH_Clear_Request() {
    Service_Clear_Request();
}

void Companion_Install_Link() {
    Set_Companion_Link(&g_orvexa_link);
}

void Companion_Reset_For_Test() {
    std::lock_guard<std::mutex> lock(g_companion_mutex);
    Unload_Locked();
    g_port = -1;
    g_was_enabled = false;
}
