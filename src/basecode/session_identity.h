// Who the next connect goes to and which session it asks for: the server's text and port, the
// session id, GPRS mode, the device identity a script's load run has set, and the server's
// version once a login has named it. The server and
// connection lists set them, the connect reads them and records what the server answered.
//
// The server version is read from any thread; the rest belongs to the client thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t SESSION_ID_CHARS = 5;

// The session id the next login asks for: the active one once a login succeeded, before
// that session.ini's (through the settings). Set from the server and connection lists and
// the connect (cut to five characters).
std::string Connect_Get_Session_Id();
void Connect_Set_Session_Id(const char* id);
// The server the next connect goes to: set by the server and connection lists; the
// configured host_ip and host_port until then.
void Connect_Set_Server(const char* host_text, uint16_t port);
std::string Connect_Get_Server_Text();
uint16_t Connect_Get_Server_Port();
// GPRS mode: gprs_connect until a list chooses a wifi server.
void Connect_Set_Gprs_Mode(bool on);
bool Connect_Gprs_Mode();
// The server version from the last long "A1" (0 before one is known).
int Connect_Get_Server_Version();
void Connect_Set_Server_Version(int version);

// The device identity a script's load run takes: the MAC as 12 hexadecimal digits (which the
// login and the session's replies then give instead of the adapter's), and the run's session
// and log file names. Empty until a script sets one. Client thread only.
void Connect_Set_Script_Identity(const std::string& mac_text, const std::string& session_file,
                                 const std::string& log_name);
void Connect_Clear_Script_Identity();
std::string Connect_Get_Script_Mac();
std::string Connect_Get_Script_Session_File();
std::string Connect_Get_Script_Log_Name();

// Back to what a process that has not connected uses: the settings' server, session id and GPRS
// mode, no server version, no script identity.
void Session_Identity_Reset();
