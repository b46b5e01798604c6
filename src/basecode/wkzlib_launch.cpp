/*
 * Starts another program from a program name and one argument string. Launch_Program reads the
 * options off the front of that string, builds the argument vector with Launch_Argv and hands it
 * to the platform's SystemActions. Launch_Argv parses the same string again, so the options taken
 * there do not reach the started program. Arguments are split as UTF-16 and leave as UTF-8 words.
 * Each wait for the child is also given a check for an engine stop request.
 */
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>

#include "basecode/engine_state.h"
#include "basecode/neighbours.h"
#include "basecode/wkzlib.h"
#include "platform/paths.h"
#include "platform/system_actions.h"
#include "platform/utf.h"

namespace {

// "/MIN" gives the program this long to show its window before it is placed.
constexpr uint32_t Min_Option_Wait_Ms = 500;

bool Is_Wide_Blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

void Skip_Blanks(std::u16string_view& text) {
    while (!text.empty() && Is_Wide_Blank(text.front()))
        text.remove_prefix(1);
}

std::u16string_view First_Word(std::u16string_view text) {
    size_t end = 0;
    while (end < text.size() && !Is_Wide_Blank(text[end]))
        ++end;
    return text.substr(0, end);
}

// Takes the word off the front of text when it is exactly option.
bool Take_Option(std::u16string_view& text, std::u16string_view option) {
    // The whole word must match, case included, so "/MIN" does not bite the front off "/MINIMIZE".
    // Without a match text stays as it was.
    if (First_Word(text) != option) return false;
    text.remove_prefix(option.size());
    Skip_Blanks(text);
    return true;
}

bool Iequals_Ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Options count only at the front and in a fixed order: "/MIN", "/MINIMIZE", "/CLOSE:" and after
// that "/MIN" once more. "/CLOSE:2000 /MIN a.txt" sets close and place, wait_ms 2000 and arguments
// "a.txt". Null arguments are read as empty.
LaunchOptions Launch_Parse_Options(const char16_t* arguments) {
    LaunchOptions options;
    std::u16string_view rest = arguments != nullptr ? arguments : u"";
    Skip_Blanks(rest);
    if (Take_Option(rest, u"/MIN")) {
        options.place = true;
        options.wait_ms = Min_Option_Wait_Ms;
    }
    // Recognised only to keep it out of the program's arguments; it sets no option.
    Take_Option(rest, u"/MINIMIZE");
    constexpr std::u16string_view close_option = u"/CLOSE:";
    if (rest.substr(0, close_option.size()) == close_option) {
        options.close = true;
        rest.remove_prefix(close_option.size());
        uint64_t ms = 0;
        while (!rest.empty() && !Is_Wide_Blank(rest.front())) {
            const char16_t c = rest.front();
            // Characters other than digits are skipped, so "/CLOSE:1x5" means 15. No digit is
            // added once ms has passed INT_MAX, which keeps the 64-bit sum from overflowing before
            // the cap below.
            if (c >= u'0' && c <= u'9' && ms <= INT_MAX) ms = ms * 10 + (c - u'0');
            rest.remove_prefix(1);
        }
        // Replaces the wait that an earlier "/MIN" set.
        options.wait_ms = static_cast<uint32_t>(ms > INT_MAX ? INT_MAX : ms);
        Skip_Blanks(rest);
        if (Take_Option(rest, u"/MIN")) options.place = true;
    }
    options.arguments = std::u16string(rest);
    return options;
}

// Quotes switch the splitting at blanks off and on and are dropped themselves, so a"b c"d becomes
// the single word ab cd. A quote left open runs to the end of the text, and a literal quote cannot
// be written.
std::vector<std::string> Launch_Split_Arguments(const std::u16string& arguments) {
    std::vector<std::string> words;
    std::u16string word;
    bool in_word = false;
    bool quoted = false;
    for (char16_t c : arguments) {
        if (c == u'"') {
            quoted = !quoted;
            in_word = true;  // "" stands for an empty argument
            continue;
        }
        if (!quoted && Is_Wide_Blank(c)) {
            if (in_word) words.push_back(Utf16_To_Utf8(word));
            word.clear();
            in_word = false;
            continue;
        }
        word.push_back(c);
        in_word = true;
    }
    if (in_word) words.push_back(Utf16_To_Utf8(word));
    return words;
}

namespace {

std::string Program_Name(const char16_t* program) {
    std::string name = program != nullptr ? Utf16_To_Utf8(program) : std::string();
    // The length test keeps a lone quote, which is front and back at once, from being taken for a
    // pair.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    return name;
}

}  // namespace

std::vector<std::string> Launch_Argv(const char16_t* program, const char16_t* arguments) {
    const std::string name = Program_Name(program);
    std::vector<std::string> argv;
    argv.push_back(Platform_Is_Windows_Path(name) ? Platform_Resolve_Path(name) : name);
    for (std::string& word : Launch_Split_Arguments(Launch_Parse_Options(arguments).arguments)) {
        argv.push_back(std::move(word));
    }
    return argv;
}

int Launch_Program(const char16_t* program, const char16_t* arguments, bool wait, int* error) {
    if (error != nullptr) *error = 0;
    const LaunchOptions options = Launch_Parse_Options(arguments);
    const std::string name = Program_Name(program);
    if (Iequals_Ascii(name, "OSK")) return Shell_Services().Toggle_Onscreen_Keyboard();

    const std::vector<std::string> argv = Launch_Argv(program, arguments);
    SystemActions& actions = Platform_System_Actions();
    int launch_error = 0;
    // An empty name is not launched at all; launch_error is then still 0 and becomes ENOENT below.
    const pid_t pid = name.empty() ? -1 : actions.Launch(argv, &launch_error);
    if (pid < 0) {
        if (launch_error == 0) launch_error = ENOENT;
        LOG_ERROR("create process failed err=0x%08X\n", static_cast<unsigned>(launch_error));
        if (error != nullptr) *error = launch_error;
        return 1;
    }
    // Every wait of the client thread ends on a stop request.
    const auto stop = [] { return Engine_Stop_Requested(); };
    // The cast cannot turn a parsed wait negative, because Launch_Parse_Options caps it at
    // INT_MAX.
    const int wait_ms = static_cast<int>(options.wait_ms);
    bool ended = false;
    if (options.place || options.close) {
        // Gives the program its time to start. No top-level window of another process can
        // be found here, so there is nothing to place.
        ended = actions.Wait_Child(pid, wait_ms, stop);
    }
    if (options.close && !ended && !stop()) {
        // The program we started is closed after its time: asked to end first, then ended.
        ended = actions.Wait_Child(pid, wait_ms, stop);
        if (!ended && !stop()) actions.Kill_Child(pid, true);
        Shell_Services().Bring_Main_Window_To_Front();
    }
    if (wait) {
        actions.Wait_Child(pid, -1, stop);
        // The caller closed the log before launching.
        Log_Open(false, nullptr);
    }
    return 0;
}
