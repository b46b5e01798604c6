// The frame's speech messages and timers, through the speech client's seam.
#include "base_mfc/main_frame.h"

void CMainFrame::Speech_Screen_Update_Timer() {}

void CMainFrame::Speech_Screen_Buffer_Timer() {}
