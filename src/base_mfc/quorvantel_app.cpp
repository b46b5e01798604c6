#include "base_mfc/quorvantel_app.h"

#include "base_mfc/main_frame.h"

std::atomic<int> App_Restart_On_Exit{0};
std::atomic<int> App_Autostart_On_Exit{0};

namespace {
CQuorvantelApp* the_app = nullptr;
int session_number = 0;
}  // namespace

int App_Session_Number() {
    return session_number;
}

CQuorvantelApp* The_App() {
    return the_app;
}

CQuorvantelApp::CQuorvantelApp(int& argc, char** argv)
    : application_(std::make_unique<QApplication>(argc, argv)) {
    the_app = this;
}

CQuorvantelApp::~CQuorvantelApp() {
    frame_.reset();
    if (the_app == this) the_app = nullptr;
}

int CQuorvantelApp::Run() {
    if (!InitApplication()) return 0;
    int code = 0;
    if (InitInstance()) code = application_->exec();
    const int exit_code = ExitInstance();
    return code != 0 ? code : exit_code;
}

bool CQuorvantelApp::InitApplication() {
    return true;
}

bool CQuorvantelApp::InitInstance() {
    frame_ = std::make_unique<CMainFrame>();
    if (!frame_->PreCreateWindow() || frame_->OnCreate() != 0) return false;
    frame_->show();
    frame_->Display_Setup_Screen();
    return true;
}

int CQuorvantelApp::ExitInstance() {
    return 0;
}
