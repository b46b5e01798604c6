/*
 * Turns the answer of a server menu, or the code of a failed connect, into the value the caller
 * acts on. Client_Connect_Host hands a failure to Servers_Handle_Connect_Error only when it is
 * interactive, and a code that has no text goes straight back to the caller. A selected server
 * without a backup gets a timed wait; one with a backup goes to Fail_Over or Ask_User, depending
 * on the failover setting. The selected server, its side and the failure count live behind the
 * Servers_ calls, so nothing here keeps state between calls.
 */
#include "engine/server_choice.h"

#include <cstdio>
#include <string>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/ui_texts.h"
#include "basecode/wkzlib.h"
#include "display/screen_output.h"
#include "engine/client_start.h"
#include "engine/client_thread.h"
#include "engine/host_menus.h"
#include "engine/key_waits.h"
#include "network/connect.h"
#include "network/server_address.h"
#include "network/session_end.h"
#include "network/udp_sockets.h"
#include "platform/window_port.h"

namespace {

// Menu items of the failure question.
constexpr int Answer_Retry = 1;
constexpr int Answer_Other_Side = 2;
constexpr int Answer_Quit = 3;

const char* Ui(UiText n) {
    return Get_Text(n);
}

// A longer text loses its end without a mark; the limit counts bytes, not characters.
std::string Menu_Title(const char* text) {
    std::string title(text);
    if (title.size() > Servers_Menu_Title_Chars) title.resize(Servers_Menu_Title_Chars);
    return title;
}

void Log_Menu_Error(int answer) {
    char line[96];
    Ui_Text_Format(line, sizeof(line), UI_TEXT_SERVER_MENU_ERROR, answer);
    Log_Info("%s", line);
}

int Host_Menu(const std::string& title, const std::string& items, int default_item) {
    return Menu_Show_List(title, items, default_item);
}

// An empty result means that the code has no text of its own, which Servers_Handle_Connect_Error
// takes as the sign to return the code without showing anything.
std::string Error_Text(int code) {
    switch (code) {
        case CONNECT_ERR_NO_ANSWER:
        case CONNECT_ERR_NO_REGISTRATION:
            return Ui(UI_TEXT_ERR_HOST_TIMEOUT);
        case CONNECT_ERR_CONNECT_SOCKET:
        case CONNECT_ERR_SESSION_SOCKET:
            return Ui(UI_TEXT_ERR_CANT_REACH);
        case CONNECT_ERR_ANSWER:
            return Ui(UI_TEXT_ERR_CANT_CONNECT);
        case CONNECT_ERR_REGISTRATION:
            return Ui(UI_TEXT_ERR_CANT_REGISTER);
        case CONNECT_ERR_UNRESOLVED:
            return std::string(Ui(UI_TEXT_HOST_ADDRESS_NOT)) + "\n" +
                   Ui(Connect_Get_Server_Address() == NET_ADDRESS_NONE ? UI_TEXT_RESOLVED
                                                                       : UI_TEXT_CONFIGURED);
        case CONNECT_ERR_GPRS_KEY:
            return Ui(UI_TEXT_ERR_GPRS_TIMEOUT);
        default:
            return std::string();
    }
}

// Automatic failover: count the failure, switch sides past the limit.
int Fail_Over(const std::string& line, KeyCode* out) {
    // Counted before anything is written, because the result decides whether the line about the
    // backup appears.
    const bool to_backup = Servers_Count_Failure();
    Display_Write_Tty(line.c_str());
    if (to_backup) Display_Write_Tty(Ui(UI_TEXT_USING_BACKUP));
    // Only the setting 0 stops for a key. With 2 the failover goes on at once and *out keeps
    // whatever the caller had in it.
    if (Servers_Get_Failover_Optional() == 0) {
        Display_Write_Tty(Ui(UI_TEXT_PRESS_ANY_KEY));
        const KeyCode key = Wait_Key_Or_Click();
        if (out != nullptr) *out = key;
        if (Servers_Quit_Requested() || System_Shutdown_Requested() != 0) Servers_Give_Up_Side();
    }
    return Servers_Failover_Next();
}

// Asks the user: retry this side, use the other one, or quit.
int Ask_User(const std::string& text) {
    const int side = Servers_Get_Side();
    const int other = side == SERVER_SIDE_BACKUP ? SERVER_SIDE_PRIMARY : SERVER_SIDE_BACKUP;
    char items[96];
    // The numbers in the item text come from the same constants the answer is compared with, so 2
    // means the other side whichever label it carries.
    std::snprintf(items, sizeof(items), "%d=Retry %s,%d=Use %s,%d=Quit", Answer_Retry,
                  Servers_Side_Label(side), Answer_Other_Side, Servers_Side_Label(other),
                  Answer_Quit);
    int answer = Host_Menu(Menu_Title(text.c_str()), items, Answer_Retry);
    // A menu error (negative) and a menu left without a choice (0) both end as Quit, so only an
    // explicit 1 or 2 leads to another connect.
    if (answer < 0) {
        Log_Menu_Error(answer);
        answer = Answer_Quit;
    }
    if (answer == 0) answer = Answer_Quit;
    if (answer == Answer_Quit) {
        Servers_Keep_Primary_Current();
        return SERVERS_GIVE_UP;
    }
    // Both remaining answers return SERVERS_RETRY; they differ only in the side that is current
    // when the retry runs.
    if (answer == Answer_Other_Side) Servers_Use(other, 1);
    return SERVERS_RETRY;
}

}  // namespace

int Servers_Select_Menu(int /*flag*/) {
    // With no valid server there is nothing to offer, and with a connection in use the server is
    // already settled: both go on to the connect without a menu.
    if (Servers_Valid_Count() == 0 || Connections_In_Use() > 0) return SERVERS_MENU_CONNECT;
    int default_item = 1;
    // If no quit item is set this stays 0, which cannot be mistaken for a choice, since the answer
    // 0 is handled before the comparison.
    int quit_number = 0;
    const std::string items = Servers_Menu_Items(&default_item, &quit_number);
    const int answer = Host_Menu(Menu_Title(Ui(UI_TEXT_SELECT_SERVER)), items, default_item);
    bool quit = false;
    if (answer < 0) {
        Log_Menu_Error(answer);
        quit = true;
    } else if (answer == 0) {
        if (!Servers_Allow_Quit()) {
            return System_Shutdown_Requested() != 0 ? SERVERS_MENU_SHUTDOWN : SERVERS_MENU_AGAIN;
        }
        quit = true;
    } else if (answer == quit_number) {
        quit = true;
    }
    // The shutdown may have been requested while the list was showing. It is tested before quit,
    // so that a shutdown records no quit request and clears no screen.
    if (System_Shutdown_Requested() != 0) return SERVERS_MENU_SHUTDOWN;
    if (quit) {
        // A locked-down device has nowhere to quit to: the list comes back.
        if (Config_Working()->app_lockdown != 0) return SERVERS_MENU_AGAIN;
        Servers_Set_Quit_Requested();
        Post_To_Frame(UWM_VIEW_LAYOUT_0, 1);
        Post_To_Frame(UWM_CLIENT_SCREEN_SIZE_EVENT, 1);
        Post_To_Frame(UWM_REPOST_WND_POS, 1);
        Display_Clear_Screen();
        return SERVERS_MENU_QUIT;
    }
    // A choice that is refused brings the list back.
    return Servers_Choose(answer) ? SERVERS_MENU_CONNECT : SERVERS_MENU_AGAIN;
}

int Servers_Handle_Connect_Error(int code, KeyCode* out) {
    const std::string text = Error_Text(code);
    if (text.empty()) return code;
    // The backup test and the side used below belong to the selected server, so the one of the
    // connection in use is selected first; index 1 selects entry 0.
    if (Connections_In_Use() > 0) Servers_Select_Connection(Connections_Get_Index() - 1);
    char line[160];
    Ui_Text_Format(line, sizeof(line), UI_TEXT_REVERSE_LINE, text.c_str());
    if (!Servers_Selected_Has_Backup()) {
        if (Client_Record().recovering) {
            // A recovering client shows no error and waits for no key; 0 tells the caller that
            // none was pressed.
            if (out != nullptr) *out = 0;
            return SERVERS_GAVE_UP_QUIETLY;
        }
        const KeyCode key = Connect_Retry_Wait(line, Servers_Retry_Pause_Ms);
        if (out != nullptr) *out = key;
        // The wait does not change the result: the caller still gets the connect's own error code
        // and finds the key in *out.
        return code;
    }
    Play_Beep(BEEP_DOUBLE);
    const int optional = Servers_Get_Failover_Optional();
    // 0 and 2 both fail over without asking; any other value leaves the decision to the user, who
    // sees the plain text, not the formatted line.
    if (optional == 0 || optional == 2) return Fail_Over(line, out);
    return Ask_User(text);
}

void Servers_Show_Retry() {
    char line[64];
    if (Servers_Retry_Line(line, sizeof(line))) Display_Write_Tty(line);
}

int Servers_Switch_Key() {
    if (Servers_Valid_Count() > 0 && Client_Is_Connected() != 0) {
        // The session ends so that the list is shown again.
        Connect_Set_Disconnect_Reason(DISCONNECT_REASON_SERVER_MENU);
        Client_Disconnect(DISCONNECT_SERVER_MENU);
    }
    return 0;
}

int Client_Connect_Host(int silent, KeyCode* key) {
    const int rc = Connect_Host(silent, key);
    // A silent caller gets the bare code, with no text, wait or failover.
    if (rc == 0 || silent != 0) return rc;
    return Servers_Handle_Connect_Error(rc, key);
}
