// The window placement and the session id, kept in the profile store.
#include "base_mfc/main_frame.h"
#include "base_mfc/main_frame_seams.h"

void CMainFrame::Save_Window_Placement() {}

void CMainFrame::Restore_Window_Placement() {
    Frame_Seams().restore_placement();
}

void CMainFrame::Load_Session_Id() {
    Frame_Seams().load_session_id();
}

void CMainFrame::Save_Session_Id() {
    Frame_Seams().save_session_id();
}
