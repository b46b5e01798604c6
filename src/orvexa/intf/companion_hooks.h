// The companion host-integration library, bound at run time from
// <program folder>/QVOrvexa/libQVOrvexa.so through its eight QVOH_ exports, and its driver
// program. A missing library or export leaves the companion unavailable and the rest of the
// program running. The window thread binds, unbinds and sends requests; the service-44
// handler reads answers on the client thread; one lock keeps the library mapped while either
// calls into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvexa/intf/qvoh_exports.h"

// The companion port when the driver's configuration names none.
constexpr int Qvo_Default_Port = 8484;

// Binds the library: 0 bound, 1 not (companion setting off, a later instance, the driver did
// not start, or the library cannot be loaded).
int QVOH_Init_RPC_DLL();
// Clears the hooks and frees the library.
void QVOH_Unload_RPC_DLL();
bool QVOH_Is_Loaded();
// The companion port read at binding; -1 before.
int QVOH_Get_Port();
// The "PORT " value of "Orvexa.cfg" when it is 1..65535, else Qvo_Default_Port.
int QVOH_Read_Port();
// Hands the service-44 request (its kind and packed numbers) to the companion; 0.
int QVOH_WSDL_Request(int request_value, uint32_t request_word);
// Reads the next piece of the companion's answer; 1 when no more data follows it.
int Orvexa_WSDL_Response(QvohRequest* context, QvohAnswer* answer);
// Starts the driver: 1 started or already running, 0 not.
int QVOH_Driver_Start();
// Stops the driver this process started: 1 stopped, 0 not.
int QVOH_Driver_Stop();
// The frame's set-connected step: drops an unread answer while the companion drives the
// window.
void QVOH_Close_XML_Answer(bool client_gui_mode);
void QVOH_Idle_Hook();
// The library's version; 0 when it is not bound or lacks the export.
uint32_t QVOH_Get_Version();

// The companion's own requests (the callback table, and the frame's messages for them):
// copies at most max bytes of the pending request's text into out (no terminator) while the
// WSDL export is bound; the bytes copied, -1 when there is none.
int QVOH_Get_Request_Text(unsigned max, char* out);
void QVOH_Clear_Request();

// Files of the companion folder.
std::string QVOH_Folder();
std::string QVOH_Library_Path();

// Installs the service layer's link to this module (engine start).
void Companion_Install_Link();
// Forgets the binding and its flags without calling the library (tests).
void Companion_Reset_For_Test();
