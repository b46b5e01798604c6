// The GUI services 50 to 61: which of them a registered decoder reads at parse time, which of
// them the dispatcher answers 133 whatever is registered, and the parse steps of the GUI
// records that the parse table reads itself (57, 58 and 60).
#pragma once

#include "network/service_field_reader.h"

// 51 to 55, 59 and 61: their decoder hands the elements to the view; no handler follows.
bool Service_Is_Gui_Element(int number);
// 50 to 56, 59 and 61.
bool Service_Is_Gui_Decoded(int number);

// In cipher mode 1 the fields from offset 10 travel scrambled, all but a closing '~'; they are
// descrambled in place.
void Service_Descramble_Fields(ServiceFieldReader& r);

// The step of the decoded services: the entry of 50 or 56, then the registered decoder.
int Service_Parse_Gui(int number, ServiceFieldReader& r, ServiceEntry& e);
// 57 and 58 travel scrambled in cipher mode 1 and are descrambled in place.
int Service_Parse_Gui_Source(int number, ServiceFieldReader& r, ServiceEntry& e);   // 57
int Service_Parse_Gui_Image(int number, ServiceFieldReader& r, ServiceEntry& e);    // 58
int Service_Parse_View_Record(int number, ServiceFieldReader& r, ServiceEntry& e);  // 60
