// qvsim's command line.
#pragma once

#include <string>

#include "demo_app.h"
#include "simulator.h"

namespace qvsim {

struct CommandLine {
    SimOptions sim;
    std::string scenario_path;  // empty: serve until stopped
    bool demo = false;          // serve the demo application to every client (no scenario)
    DemoOptions demo_options;   // with demo; a print job's data is read from print_path
    std::string print_path;     // with demo: the file the menu's print job prints
};

enum class CommandLineResult { Run, Help, Error };

CommandLineResult Parse_Command_Line(int argc, const char* const* argv, CommandLine* out,
                                     std::string* error);
// Reads the print job's file into *data: false with the reason when it cannot be read, is
// empty or is larger than Demo_Print_Max_Bytes.
bool Read_Print_File(const std::string& path, std::string* data, std::string* error);
const char* Usage_Text();

}  // namespace qvsim
