// The GUI element services decoded at parse time: the layout (50), buttons (51), fields (52),
// a field's update (53), the status bar (54), the removal list (55), the GUI text record (56),
// labels (59) and tiles (61). Each element goes to the view synchronously as its record
// (service_gui_records.h) while the request is parsed. Everything here runs on the client
// thread.
#pragma once

#include <array>
#include <cstdint>

#include "network/service_records.h"

// Three colours of a GUI element.
using GuiColors = std::array<uint32_t, 3>;

// Registers the decoders of 50 to 56, 59 and 61 and the handlers of 56, 57, 58 and 60; device
// start calls it once.
void Service_Gui_Init();

// The decoders, as the dispatcher calls them (see ServiceDecoder).
int Service_Decode_Gui_Layout(int service, char* request, int length, ServiceEntry& entry);
int Service_Decode_Gui_Tokens(int service, char* request, int length, ServiceEntry& entry);
int Service_Decode_Gui_Field_Update(int service, char* request, int length, ServiceEntry& entry);
int Service_Decode_Gui_Status_Bar(int service, char* request, int length, ServiceEntry& entry);
int Service_Decode_Gui_List(int service, char* request, int length, ServiceEntry& entry);
int Service_Decode_Gui_Text(int service, char* request, int length, ServiceEntry& entry);

// The layout mode the last layout request (50) set: 0..3, 0 unless the main window's layout
// flags allowed the mode. Its GUI flag and colours are the server's screen colours
// (Screen_Server_Colours).
int Service_Gui_Layout_Mode();
// The GUI values and the remembered group text back to their start (tests).
void Service_Gui_Reset();
