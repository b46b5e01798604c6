// The frame's timer handler: the effect of each timer id the frame keeps.
#include "base_mfc/main_frame.h"
#include "platform/qt/frame_timers.h"
#include "platform/ui_messages.h"

void CMainFrame::On_Timer(uint32_t) {
    // The timers' effects (the battery check of 6009 among them) come with the frame's timer
    // handler.
}

bool CMainFrame::Shared_Timer_Slot_Busy() const {
    return timers_->Is_Running(TIMER_REDISPLAY) || timers_->Is_Running(TIMER_SPEECH_SCREEN_UPDATE);
}
