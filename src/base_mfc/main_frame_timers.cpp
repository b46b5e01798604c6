// The frame's timer handler: the effect of each timer id the frame keeps.
#include "base_mfc/main_frame.h"
#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/wkzlib.h"
#include "basecode/wkzwinapi.h"
#include "display/cdisplay.h"
#include "engine/client_start.h"
#include "network/session_end.h"
#include "platform/device_platform.h"
#include "platform/qt/frame_timers.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

constexpr int Battery_Alarm_Beep = 1;
constexpr uint32_t Fsr_Log_Mask = 1;
// A renegotiation that timed out ends the session as a switch does, so the client
// reconnects.
constexpr int Renegotiate_Timeout_Code = DISCONNECT_SESSION_SWITCH;

}  // namespace

void CMainFrame::On_Timer(uint32_t id) {
    CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    switch (id) {
        case TIMER_NOP_6006:
        case TIMER_NOP_6017:
        case TIMER_6015:
            return;
        case TIMER_SELF_KILL_6008:
            timers_->Kill_Timer(id);
            return;
        case TIMER_BATTERY:
            Battery_Check();
            return;
        case TIMER_PENDING_KEY:
            if (key_pending_) {
                key_pending_ = false;
                Win_Beep_If_Refused(Win_Send_Key(pending_key_));
            }
            return;
        case TIMER_WEDGE_TIMEOUT: {
            Wedge_Set_Time_Out_Mark();
            const uint8_t start = Wedge_Get_Start_Char();
            // No sequence waits: the timer outlived it.
            if (start == 0) {
                timers_->Kill_Timer(id);
                return;
            }
            KeyRecord key;
            key.message = WM_CHAR;
            key.wparam = start;
            key.character = start;
            Win_Beep_If_Refused(Win_Send_Key(key));
            return;
        }
        case TIMER_SCAN_READ_RESET:
            timers_->Kill_Timer(id);
            Post_To_Frame(UWM_SCAN_READ_RESET);
            return;
        case TIMER_BLINK:
            if (display != nullptr) display->Redraw_Cells();
            return;
        case TIMER_FSR_RENEGOTIATE:
            LOG_DEBUG_MASK(Fsr_Log_Mask, "fsr: renegotiate timer timeout.\n");
            timers_->Kill_Timer(id);
            // Only a renegotiation the running session still awaits: a session the user ended
            // meanwhile must not be reconnected against his wish.
            if (!Client_Record().renegotiate_pending.exchange(false) ||
                Client_Get_State() != CLIENT_SESSION)
                return;
            Log_Info("fsr: renegotiate Timeout-doing a re-connect\n");
            Net_Client_Disconnect(Renegotiate_Timeout_Code);
            return;
        case TIMER_REDISPLAY:
            timers_->Kill_Timer(id);
            if (connected_) {
                Win_Send_Redisplay();
            } else if (display != nullptr) {
                display->Paint_Screen();
            }
            return;
        case TIMER_SPEECH_SCREEN_UPDATE:
            timers_->Kill_Timer(id);
            Speech_Screen_Update_Timer();
            return;
        case TIMER_SPEECH_SCREEN_BUFFER:
            timers_->Kill_Timer(id);
            Speech_Screen_Buffer_Timer();
            return;
        case TIMER_VIEW_STEP:
            timers_->Kill_Timer(id);
            if (display != nullptr) display->Redraw_Cells();
            return;
        default:
            // Every other id is the framework's, which does nothing with it.
            return;
    }
}

void CMainFrame::Pend_Key_Record(const KeyRecord& record) {
    pending_key_ = record;
    key_pending_ = true;
}

void CMainFrame::Battery_Check() {
    if (!connected_) return;
    const auto cfg = Config_Working();
    const int last = battery_level_;
    battery_level_ = Device_Platform().Battery_Level();
    if (cfg->battery_alarm != 0 && battery_level_ <= cfg->battery_alarm)
        Play_Beep(Battery_Alarm_Beep);
    if (cfg->battery_display == 0 || battery_level_ == last) return;
    CDisplay* display = view_ != nullptr ? view_->Display() : nullptr;
    int page = -1;
    if (display == nullptr || display->Get_Active_Page(&page) == 0 || page != 0) return;
    // The level shows in the corner of the screen's last row.
    display->Draw_Corner_Indicator(true);
}

bool CMainFrame::Shared_Timer_Slot_Busy() const {
    return timers_->Is_Running(TIMER_REDISPLAY) || timers_->Is_Running(TIMER_SPEECH_SCREEN_UPDATE);
}
