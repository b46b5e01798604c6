#include "network/session_end.h"

#include <atomic>
#include <utility>

#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/screen_state.h"
#include "basecode/session_identity.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "network/connect.h"
#include "network/packet_transport.h"
#include "network/session_link.h"

namespace {

// Written on the client thread; the window side reads the code (the tray, the offline screen).
std::atomic<int> g_disconnect_code{0};
// Written by both threads: the window side's refresh and key bar set it too.
std::atomic<int> g_disconnect_reason{0};
std::function<void(int, int)> g_status_observer;

}  // namespace

int Net_Host_Disconnect() {
    if (Client_Is_Connected() == 0) return 0;
    Log_Info("host disconnect, code=%d\n", g_disconnect_code.load());
    // Taken in one step, so a reason set meanwhile is reported or kept, never lost.
    if (const int reason = g_disconnect_reason.exchange(DISCONNECT_REASON_NONE); reason != 0)
        Connect_Status_Hook(CONNECT_PHASE_HOST_DISCONNECT, reason);
    // Gone before the session is: no reader finds them once it has ended.
    Screen_Set_Server_Colours(ServerScreenColors{});
    Client_Set_Connected(false);
    Session_Switch_Pending = false;
    Win_Drop_Owed_Renegotiate();
    Session_Link_Close_Session();
    Net_Set_Reliable(0);
    Win_Send_Display_Msg(Display_Msg_Connected(false));
    return 0;
}

int Net_Client_Disconnect(int code) {
    if (Client_Get_State() == CLIENT_SESSION_END) return 0;
    Log_Info("client disconnect, code=%d\n", code);
    g_disconnect_code = code;
    Client_Set_State(CLIENT_SESSION_END);
    return 0;
}

int Client_Request_Screen_Refresh() {
    g_disconnect_reason = DISCONNECT_REASON_REFRESH;
    Client_Set_State(CLIENT_RECONNECT);
    return 0;
}

bool Client_Request_Session_Refresh() {
    // The reason goes first, so the reconnect finds it; it is taken back, unless something else
    // replaced it, when the session has gone meanwhile.
    const int previous = g_disconnect_reason.exchange(DISCONNECT_REASON_REFRESH);
    if (Client_Move_State(CLIENT_SESSION, CLIENT_RECONNECT)) return true;
    int mine = DISCONNECT_REASON_REFRESH;
    g_disconnect_reason.compare_exchange_strong(mine, previous);
    return false;
}

int Net_Client_Quit() {
    if (Connect_Get_Server_Version() < Server_Version_Quit_Mnemonic) {
        Log_Info("svr: mnemonic not supported\n");
        return 0;
    }
    Log_Info("client quit session\n");
    MnemonicRecord m{};
    m.code = MNEMONIC_DEVICE_EXIT;
    Win_Send_Mnemonic(m, MbxSender::Program);
    return 0;
}

int Connect_Shutdown() {
    return 0;
}

int Connect_Status_Hook(int phase, int code) {
    if (g_status_observer) g_status_observer(phase, code);
    return 0;
}

void Connect_Set_Status_Observer(std::function<void(int phase, int code)> observer) {
    g_status_observer = std::move(observer);
}

int Connect_Get_Disconnect_Code() {
    return g_disconnect_code;
}

void Connect_Set_Disconnect_Code(int code) {
    g_disconnect_code = code;
}

void Connect_Set_Disconnect_Reason(int reason) {
    g_disconnect_reason = reason;
}

int Connect_Get_Disconnect_Reason() {
    return g_disconnect_reason.load();
}
