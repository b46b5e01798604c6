// The companion driver's configuration file of outside content (QVOrvexa/Orvexa.cfg, which a
// transfer may write): the program reads the companion's port from it as binding the companion
// does, through the token reader that finds its "PORT " line.
//
// Framing: the input is the whole file.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "basecode/wkzlib.h"
#include "fuzz/fuzz_support.h"
#include "orvexa/intf/companion_hooks.h"

namespace {

constexpr const char* Port_Token = "PORT ";

std::string g_path;

// The token reader's answer and the port binding takes from the file holding text.
int Read_Token(const std::string& text) {
    Fuzz_Write_File(g_path, text);
    return Read_Token_From_File(g_path.c_str(), Port_Token);
}

// Longest line the token reader takes whole; a longer one goes on as the next line.
constexpr size_t Reader_Line_Bytes = 1024;

bool Lines_Fit(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (end - at > Reader_Line_Bytes - 1) return false;
        at = end + 1;
    }
    return true;
}

// A number the reader gives is the decimal number behind one of the file's tokens.
bool Behind_A_Token(std::string_view text, int value) {
    for (size_t at = text.find(Port_Token); at != std::string_view::npos;
         at = text.find(Port_Token, at + 1)) {
        const size_t from = at + std::char_traits<char>::length(Port_Token);
        const std::string rest(text.substr(from, text.find('\n', from) - from));
        const long number = std::strtol(rest.c_str(), nullptr, 10);
        if (std::clamp<long>(number, INT_MIN, INT_MAX) == value) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    std::filesystem::create_directories(QVOH_Folder());
    g_path = QVOH_Folder() + "/Orvexa.cfg";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int token = Read_Token(text);
    const int port = QVOH_Read_Port();
    // A port is one a socket can use: the file's when it is one, else the default.
    if (port < 1 || port > 65535) __builtin_trap();
    if (port != (token >= 1 && token <= 65535 ? token : Qvo_Default_Port)) __builtin_trap();
    if (token == 0 || (token != -1 && Lines_Fit(text) && !Behind_A_Token(text, token)))
        __builtin_trap();

    // A comment line before the file changes nothing; nor does a later line once a token was
    // found.
    if (Read_Token("# the companion's port\n" + text) != token) __builtin_trap();
    if (token != -1 && !text.empty() && text.back() == '\n' &&
        Read_Token(text + "PORT 4321\n") != token)
        __builtin_trap();
    Fuzz_Check_Guards();
    return 0;
}
