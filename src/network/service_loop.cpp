#include "network/service_loop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/pending_modules.h"
#include "display/display_msg.h"
#include "network/host_record.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/service_dispatch.h"
#include "network/service_parser.h"
#include "network/service_reply.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "platform/window_port.h"

namespace {

// Services the loop treats on its own.
enum : int {
    Svc_Client_Mode = 16,
    Svc_Device_Command = 25,
    Svc_Message = 27,
    Svc_Screen_Data_At = 28,
    Svc_Echo_Answer = 34,
    Svc_Printer_Open = 38,
    Svc_Printer_Close = 40,
    Svc_Config_Push = 41,
    Svc_Set_Key = 47,
    Svc_Gui_Buttons = 51,
    Svc_Gui_Fields = 52,
    Svc_Gui_List = 55,
    Svc_Gui_Image = 58,
    Svc_Gui_Labels = 59,
    Svc_Gui_Tiles = 61,
};

std::atomic<int> g_current{0};
int g_request_length = 0;

bool Counts_As_Screen_Change(int service) {
    switch (service) {
        case Svc_Screen_Data_At:
        case Svc_Gui_Buttons:
        case Svc_Gui_Fields:
        case Svc_Gui_List:
        case Svc_Gui_Image:
        case Svc_Gui_Labels:
            return true;
        default:
            return false;
    }
}

// The configuration text of 41 and the key of 47 never reach the log: only their head does.
void Log_Request(const char* request, int length) {
    int number = 0;
    Record_Decimal_At(request, static_cast<size_t>(length), REQUEST_SERVICE_OFFSET,
                      REQUEST_SERVICE_DIGITS, &number);
    if (number != Svc_Config_Push && number != Svc_Set_Key) {
        Log_Info("svcreq=|%s|\n", request);
        return;
    }
    char masked[REQUEST_UNKNOWN_ECHO_BYTES + 5];
    std::snprintf(masked, sizeof(masked), "%.*s****",
                  std::min(length, static_cast<int>(REQUEST_UNKNOWN_ECHO_BYTES)), request);
    Log_Info("svcreq=|%s|\n", masked);
}

// The transport holds the line for a printer open and widens the window: once the request
// has been dealt with, handled or not, it lets go.
void Give_Printer_Line_Back(int service) {
    if (Config_Working()->prn_adjust_stack == 0) return;
    if (service == Svc_Printer_Open) Net_Unblock_Rx();
    if (service == Svc_Printer_Close) Net_Restore_Tx_Limit();
}

bool Held_Back() {
    return Pending_Modules().host_menus.is_active() || Device_Services().Printer_Job_Active();
}

}  // namespace

int Service_Get_Current() {
    return g_current.load();
}

int Service_Get_Request_Length() {
    return g_request_length;
}

int Service_Loop_Init() {
    g_current.store(0);
    g_request_length = 0;
    return 0;
}

bool Service_Loop_Has_Work() {
    return Net_Get_Sequence_State().queued > 0 && Net_Tx_Has_Room() && !Held_Back();
}

int Service_Process_Requests() {
    SessionBlock* block = Session_Block();
    if (block == nullptr) return 0;
    if (Held_Back()) return 0;

    // A handler's wait can run this loop again: each run keeps its own entry and its own copy
    // of the request its reply is built from, and gives the outer request its number back.
    ServiceEntry entry;
    char own[SESSION_REQUEST_BYTES];
    const int outer = g_current.load();
    bool screen_changed = false;
    bool tiles_changed = false;
    char* request = block->request;
    for (int taken = 0; taken < Service_Requests_Per_Pass; ++taken) {
        // A reply that finds the window full would be lost: the request waits in the queue
        // until the server's acknowledgement makes room.
        if (!Net_Tx_Has_Room()) break;
        // What came meanwhile joins the queue (and its acknowledgements make room).
        Net_Receive_All();
        int length = 0;
        Net_Take_Packet(reinterpret_cast<uint8_t*>(request),
                        static_cast<int>(SESSION_REQUEST_TAKE) + 1, &length);
        if (length <= 0) break;
        g_request_length = length;
        if (Config_Working()->debug_service != 0) Log_Request(request, length);
        if (static_cast<size_t>(length) <= REQUEST_LETTER_OFFSET ||
            request[REQUEST_LETTER_OFFSET] != REQUEST_LETTER) {
            LOG_ERROR("pkt: len=%d, data=|%s|\n", length, request);
            continue;
        }

        std::memcpy(own, request, static_cast<size_t>(length) + 1);
        int service = 0;
        if (Service_Parse_Request(request, length, &service, &entry) != 0) {
            Service_Reply_Unknown(own, length);
            Give_Printer_Line_Back(service);
            continue;
        }
        // During an echo test only its answers and a new key get through.
        if (Echo_Test_Is_Idle() == 0 && service != Svc_Echo_Answer && service != Svc_Set_Key) {
            Give_Printer_Line_Back(service);
            return 0;
        }
        if (service == Svc_Client_Mode || service == Svc_Device_Command || service == Svc_Message)
            Post_To_Frame(UWM_TRAY_MAXIMIZE_EVENT, 1, 0);

        g_current.store(service);
        if (Counts_As_Screen_Change(service)) screen_changed = true;
        if (service == Svc_Gui_Tiles && Pending_Modules().gui_elements.tile_view_active())
            tiles_changed = true;
        ServiceResult& result = Service_Result();
        const int status = Service_Dispatch(service, entry, result);
        Service_Send_Reply(service, status, own, length, result);
        Give_Printer_Line_Back(service);
        g_current.store(outer);
    }

    if (Config_Working()->gui_telnet_mode != 0) {
        if (tiles_changed)
            Win_Send_Display_Msg(Display_Msg_Make(DISPLAY_MSG_GUI_REDRAW_OFF));
        else if (screen_changed)
            Win_Send_Display_Msg(Display_Msg_Make(DISPLAY_MSG_GUI_REDRAW_ON));
    }
    return 0;
}
