#include "basecode/session_identity.h"

#include <atomic>
#include <mutex>

#include "basecode/config_load.h"

namespace {

struct SessionIdentity {
    // The requested session id once set; session.ini's (through the settings) before.
    bool session_id_set = false;
    std::string session_id;
    // The server once a list has chosen one; the configured host before.
    bool server_set = false;
    std::string server_text;
    uint16_t server_port = 0;
    bool gprs_set = false;
    bool gprs = false;
    std::string script_mac;
    std::string script_session_file;
    std::string script_log_name;
};
SessionIdentity g;

// Read by the window side through the key filter.
std::atomic<int> g_server_version{0};

// The session id is also read and set by the window side (the profile of several instances).
std::mutex g_session_id_lock;
// The server is read by the window side too (the ping tool's first target).
std::mutex g_server_lock;

}  // namespace

std::string Connect_Get_Session_Id() {
    std::lock_guard<std::mutex> lock(g_session_id_lock);
    return g.session_id_set ? g.session_id : Config_Working()->session_id;
}

void Connect_Set_Session_Id(const char* id) {
    std::lock_guard<std::mutex> lock(g_session_id_lock);
    g.session_id.assign(id != nullptr ? id : "");
    if (g.session_id.size() > SESSION_ID_CHARS) g.session_id.resize(SESSION_ID_CHARS);
    g.session_id_set = true;
}

void Connect_Set_Server(const char* host_text, uint16_t port) {
    std::lock_guard<std::mutex> lock(g_server_lock);
    g.server_text.assign(host_text != nullptr ? host_text : "");
    g.server_port = port;
    g.server_set = true;
}

std::string Connect_Get_Server_Text() {
    std::lock_guard<std::mutex> lock(g_server_lock);
    return g.server_set ? g.server_text : Config_Working()->host_ip;
}

uint16_t Connect_Get_Server_Port() {
    std::lock_guard<std::mutex> lock(g_server_lock);
    if (g.server_set) return g.server_port;
    const int port = Config_Working()->host_port;
    return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

void Connect_Set_Gprs_Mode(bool on) {
    g.gprs = on;
    g.gprs_set = true;
}

bool Connect_Gprs_Mode() {
    return g.gprs_set ? g.gprs : Config_Working()->gprs_connect != 0;
}

int Connect_Get_Server_Version() {
    return g_server_version.load();
}

void Connect_Set_Server_Version(int version) {
    g_server_version = version;
}

void Connect_Set_Script_Identity(const std::string& mac_text, const std::string& session_file,
                                 const std::string& log_name) {
    g.script_mac = mac_text;
    g.script_session_file = session_file;
    g.script_log_name = log_name;
}

void Connect_Clear_Script_Identity() {
    Connect_Set_Script_Identity("", "", "");
}

std::string Connect_Get_Script_Mac() {
    return g.script_mac;
}

std::string Connect_Get_Script_Session_File() {
    return g.script_session_file;
}

std::string Connect_Get_Script_Log_Name() {
    return g.script_log_name;
}

void Session_Identity_Reset() {
    {
        std::lock_guard<std::mutex> lock(g_session_id_lock);
        std::lock_guard<std::mutex> server_lock(g_server_lock);
        g = SessionIdentity{};
    }
    g_server_version = 0;
}
