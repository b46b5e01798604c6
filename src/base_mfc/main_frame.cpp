#include "base_mfc/main_frame.h"

namespace {
bool resizable_window = false;
}  // namespace

bool Frame_Resizable_Window() {
    return resizable_window;
}

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

bool CMainFrame::PreCreateWindow() {
    return true;
}

int CMainFrame::OnCreate() {
    view_ = new CChildView(this, this);
    setCentralWidget(view_);
    return 0;
}

void CMainFrame::Display_Setup_Screen() {}

void CMainFrame::Center_Step() {}

LRESULT CMainFrame::On_Message(uint32_t, WPARAM, LPARAM, WindowPayload*) {
    return 0;
}

void CMainFrame::Connection_State_Changed(bool) {}

bool CMainFrame::Take_Bound_Key(KeyCode) {
    return false;
}

void CMainFrame::Page_Notice(int) {}

void CMainFrame::Post_Key_Message(const KeyMessage&) {}

HeldModifiers CMainFrame::Held_Modifiers() const {
    return {};
}
