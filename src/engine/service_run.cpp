#include "engine/service_run.h"

#include <cerrno>
#include <cstdio>
#include <variant>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "basecode/ui_texts.h"
#include "basecode/wkzlib.h"
#include "basecode/wkzwinapi.h"
#include "display/screen_output.h"
#include "engine/key_waits.h"
#include "engine/mouse_task.h"
#include "network/service_dispatch.h"
#include "platform/ui_messages.h"
#include "platform/utf.h"
#include "platform/window_port.h"
#include "scanner/scanner.h"

namespace {

constexpr int Service_Run = 29;
constexpr int Run_Screen_Page = 7;
constexpr size_t Wide_Text_Units = 256;  // 255 characters and the terminator
constexpr int Command_Row = 3;
constexpr int Error_Row = 5;
constexpr int Prompt_Row = 6;
constexpr int Run_Text_Column = 2;
constexpr int Key_Wait_Ms = 10000;
constexpr uint32_t Bar_Pause_Ms = 100;
constexpr uint32_t Run_Keyboard_Pause_Ms = 10;
constexpr int Hold_Without_Wait = 2;
// The frame's touch-keyboard relay, by its number.
constexpr uint32_t Run_Msg_Touch_Keyboard = UWM_REPOST_WND_POS;

bool Is_Blank(char c) {
    return c == ' ' || c == '\t';
}

// Logs a launch error and writes what the wait screen shows of it into line; the status.
int Report_Error(int error, char* line, size_t size) {
    const int status = Service_Run_Error_Status(error);
    switch (status) {
        case -1:
            LOG_ERROR("ERRNO(%d)=ENOENT, \"File Not Found\"\n", error);
            std::snprintf(line, size, "ERR=%d: not found.", error);
            break;
        case -2:
            LOG_ERROR("ERRNO(%d)=ENOMEM, \"Out or Not Enough Memory\"\n", error);
            std::snprintf(line, size, "ERR=%d: no memory.", error);
            break;
        case -3:
            LOG_ERROR("ERRNO(%d)=ENOEXEC, \"Bad Arguments\"\n", error);
            std::snprintf(line, size, "ERR=%d: bad args.", error);
            break;
        default:
            LOG_ERROR("ERRNO(%d)=UNKNOWN, \"Unknown Error\"\n", error);
            std::snprintf(line, size, "ERR: %d UNKNOWN.", error);
            break;
    }
    return status;
}

// The text on a row of the local screen, cut to the screen's width.
void Write_Row(int row, const char* text) {
    const int width = Screen_Last_Col() + 1 - Run_Text_Column;
    if (width <= 0) return;
    char line[DISPLAY_WRITE_MAX + 1];
    std::snprintf(line, sizeof(line), "%.*s", width, text);
    Display_Write_At(Run_Text_Column, row, line, ATTR_NORMAL);
}

// After a failed start without the wait screen the frame gets its keyboard back.
void Restore_Keyboard() {
    Post_To_Frame(Run_Msg_Touch_Keyboard, 1);
    if (Config_Working()->ext_func_keys == 0) return;
    Engine_Sleep_Ms(Bar_Pause_Ms);
    Post_To_Frame(UWM_EXTKEYS_SHOW, 1);
    Engine_Sleep_Ms(Run_Keyboard_Pause_Ms);
    Post_To_Frame(Run_Msg_Touch_Keyboard, 1);
}

// A command part as the launch takes it: the host's bytes widen one by one, the client's own
// text is UTF-8. A part that does not fit, or whose bytes are not UTF-8, is refused rather
// than cut or altered: either would start a different command. 0, or the launch error.
int Widen_Part(const std::string& part, bool utf8, std::u16string* wide) {
    if (utf8) {
        *wide = Utf8_To_Utf16(part);
        if (Utf16_To_Utf8(*wide) != part) return EINVAL;
    } else {
        wide->clear();
        for (const char c : part)
            wide->push_back(static_cast<unsigned char>(c));
    }
    return wide->size() < Wide_Text_Units ? 0 : E2BIG;
}

// Runs the command as service 29 does; utf8 tells the client's own text from the host's.
int Run_Command(const std::string& command, bool wait, bool minimise, bool utf8) {
    const RunCommand run = Service_Split_Command(command);
    std::u16string program;
    std::u16string arguments;
    int error = Widen_Part(run.program, utf8, &program);
    if (error == 0) error = Widen_Part(run.arguments, utf8, &arguments);
    const bool fits = error == 0;
    if (!fits)
        LOG_ERROR("run: program or arguments refused, not UTF-8 or over %zu characters\n",
                  Wide_Text_Units - 1);

    // A program that shows our own log gets it closed; the launcher waits for it and opens
    // the log again.
    bool log_closed = false;
    const std::string log_name = Log_Get_Name();
    if (fits && !log_name.empty() && run.arguments == log_name) {
        Log_Close();
        log_closed = true;
    }

    LocalScreen screen{};
    if (wait) {
        screen.page = Run_Screen_Page;
        screen.box = 1;
        screen.session_rows = Screen_Session_Rows();
        screen.session_columns = Screen_Session_Cols();
        Display_Open_Local_Screen(&screen, Get_Text(UI_TEXT_SERVER_COMMAND_TITLE));
        char line[DISPLAY_WRITE_MAX + 1];
        Ui_Text_Format(line, sizeof(line), UI_TEXT_EXEC, command.c_str());
        Write_Row(Command_Row, line);
        Display_Status_Line(Get_Text(UI_TEXT_PRESS_ANY_KEY_PADDED), ATTR_REVERSE, 1, 0);
    }

    int status = 0;
    const int launched =
        fits ? Launch_Program(program.c_str(), arguments.c_str(), log_closed, &error) : 1;
    // A program that never started never waited: the log is opened again here.
    if (log_closed && !Log_Is_Open()) Log_Open(false, nullptr);
    if (launched != 0) {
        LOG_ERROR("system(%s), ERRNO=%d\n", command.c_str(), error);
        char line[64];
        status = Report_Error(error, line, sizeof(line));
        if (wait) {
            Write_Row(Error_Row, line);
        } else {
            Restore_Keyboard();
        }
    }

    if (wait) {
        Post_To_Frame(Run_Msg_Touch_Keyboard, 1);
        Display_Write_Centered(Prompt_Row, Get_Text(UI_TEXT_PRESS_ANY_KEY_PADDED), ATTR_NORMAL);
        Wait_User(
            Key_Wait_Ms, [](KeyCode) { return true; }, nullptr);
        Mouse_Flush_Mail_Box();
        Scan_Flush_Mailbox();
        Display_Close_Local_Screen(&screen);
        Post_To_Frame(Run_Msg_Touch_Keyboard, 1);
        Win_Send_Redisplay();
    }

    if (status == 0) {
        Activation_Hold_Count = wait ? 0 : Hold_Without_Wait;
        if (minimise) Post_To_Frame(WM_SYSCOMMAND, SC_MINIMIZE, 1);
    }
    return status;
}

}  // namespace

void Service_Run_Init() {
    Service_Register_Handler(Service_Run, Service_Run_Program);
}

RunCommand Service_Split_Command(const std::string& command) {
    std::string text = command;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    size_t at = 0;
    while (at < text.size() && Is_Blank(text[at]))
        ++at;
    RunCommand run;
    size_t end = at;
    if (at < text.size() && text[at] == '"') {
        const size_t close = text.find('"', at + 1);
        end = close == std::string::npos ? text.size() : close;
        run.program = text.substr(at + 1, end - at - 1);
        if (end < text.size()) ++end;  // past the closing quote
    } else {
        while (end < text.size() && !Is_Blank(text[end]))
            ++end;
        run.program = text.substr(at, end - at);
    }
    while (end < text.size() && Is_Blank(text[end]))
        ++end;
    run.arguments = text.substr(end);
    return run;
}

std::vector<std::string> Service_Run_Argv(const std::string& command) {
    const RunCommand run = Service_Split_Command(command);
    return Launch_Argv(Utf8_To_Utf16(run.program).c_str(), Utf8_To_Utf16(run.arguments).c_str());
}

int Service_Run_Error_Status(int error) {
    switch (error) {
        case ENOENT:
            return -1;
        case ENOMEM:
            return -2;
        case ENOEXEC:
        case E2BIG:
        case EINVAL:
            return -3;
        default:
            return -4;
    }
}

int Service_Run_Program(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceRunProgram>(&entry.fields);
    if (f == nullptr) return 0;
    return Run_Command(f->command, f->wait_flag != 0, f->minimise != 0, false);
}

int Service_Run_Own_Command(const std::string& command, bool minimise) {
    return Run_Command(command, false, minimise, true);
}
