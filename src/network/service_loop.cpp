#include "network/service_loop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/printer_link.h"
#include "display/display_msg.h"
#include "display/gui_items.h"
#include "network/host_record.h"
#include "network/net_pump.h"
#include "network/packet_transport.h"
#include "network/service_dispatch.h"
#include "network/service_parser.h"
#include "network/service_reply.h"
#include "network/session_block.h"
#include "network/udp_sockets.h"
#include "platform/url_fetch.h"
#include "platform/window_port.h"

namespace {

std::atomic<int> g_current{0};
int g_request_length = 0;

// Services that only write to the screen and never wait.
bool Writes_Screen_Only(int service) {
    return service == HOST_SERVICE_SCREEN_DATA || service == HOST_SERVICE_SCREEN_DATA_AT ||
           service == HOST_SERVICE_CURSOR;
}

bool Counts_As_Screen_Change(int service) {
    switch (service) {
        case HOST_SERVICE_SCREEN_DATA_AT:
        case HOST_SERVICE_GUI_BUTTONS:
        case HOST_SERVICE_GUI_FIELDS:
        case HOST_SERVICE_GUI_LIST:
        case HOST_SERVICE_GUI_IMAGE:
        case HOST_SERVICE_GUI_LABELS:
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
    // Nor does a user name or password in the address of an image.
    if (number == HOST_SERVICE_GUI_SOURCE || number == HOST_SERVICE_GUI_IMAGE) {
        Log_Info("svcreq=|%s|\n", Text_Without_Url_Credentials(request).c_str());
        return;
    }
    if (number != HOST_SERVICE_CONFIG_PUSH && number != HOST_SERVICE_SET_KEY) {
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
    if (service == HOST_SERVICE_PRINTER_OPEN) Net_Unblock_Rx();
    if (service == HOST_SERVICE_PRINTER_CLOSE) Net_Restore_Tx_Limit();
}

bool Held_Back() {
    return Engine_Link().Host_Menu_Active() || Printer_Link().Job_Active();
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
    return Net_Get_Sequence_State().queued > 0 && Net_Tx_Has_Reply_Room() && !Held_Back();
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
    DisplayAnnounceBatch batch;
    for (int taken = 0; taken < Service_Requests_Per_Pass; ++taken) {
        // A reply that finds the window full would be lost: the request waits in the queue
        // until the server's acknowledgement makes room, with what is drawn so far shown.
        if (!Net_Tx_Has_Reply_Room()) batch.Hold(false);
        if (!Net_Tx_Wait_Reply_Room()) break;
        // What came meanwhile joins the queue (and its acknowledgements make room), and what
        // is due leaves now: a long run of requests must not keep an acknowledgement back.
        Net_Receive_All();
        Net_Transport_Step();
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
        if (Echo_Test_Is_Idle() == 0 && service != HOST_SERVICE_ECHO_ANSWER &&
            service != HOST_SERVICE_SET_KEY) {
            Give_Printer_Line_Back(service);
            return 0;
        }
        if (service == HOST_SERVICE_CLIENT_MODE || service == HOST_SERVICE_DEVICE_COMMAND ||
            service == HOST_SERVICE_MESSAGE)
            Post_To_Frame(UWM_TRAY_MAXIMIZE_EVENT, 1, 0);

        g_current.store(service);
        // A screen's requests are drawn by the window side at once; anything else may wait.
        batch.Hold(Writes_Screen_Only(service));
        if (Counts_As_Screen_Change(service)) screen_changed = true;
        if (service == HOST_SERVICE_GUI_TILES && Gui_Tile_View_Active()) tiles_changed = true;
        ServiceResult& result = Service_Result();
        int status = 0;
        {
            const NetReplyOwed owed;
            status = Service_Dispatch(service, entry, result);
        }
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
