// qvsim's command line.
#pragma once

#include <string>

#include "simulator.h"

namespace qvsim {

struct CommandLine {
    SimOptions sim;
    std::string scenario_path;  // empty: serve until stopped
    bool demo = false;          // serve the demo application to every client (no scenario)
};

enum class CommandLineResult { Run, Help, Error };

CommandLineResult Parse_Command_Line(int argc, const char* const* argv, CommandLine* out,
                                     std::string* error);
const char* Usage_Text();

}  // namespace qvsim
