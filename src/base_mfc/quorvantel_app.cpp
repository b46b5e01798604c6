#include "base_mfc/quorvantel_app.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <memory>

#include "base_mfc/about_dialog.h"
#include "base_mfc/app_session_pick.h"
#include "base_mfc/app_shared_block.h"
#include "base_mfc/app_signals.h"
#include "base_mfc/deferred_icon_style.h"
#include "base_mfc/hidden_window.h"
#include "base_mfc/main_frame.h"
#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_geometry.h"
#include "engine/client_thread.h"
#include "platform/clock.h"
#include "platform/companion_driver.h"
#include "platform/data_files.h"
#include "platform/device_hooks.h"
#include "platform/heap_memory.h"
#include "platform/paths.h"
#include "platform/qt/dialog_runner.h"
#include "platform/system_actions.h"
#include "platform/window_port.h"

std::atomic<int> App_Reboot_On_Exit{0};
std::atomic<int> App_Autostart_On_Exit{0};

namespace {

CQuorvantelApp* the_app = nullptr;
int session_number = 0;

constexpr char Run_Directory_Option[] = "/SETRUNDIR";
// The longest a close runs before its instance lets go of the lock: its bounded waits for
// the power-notice thread and for the client thread (the master loop's polls, each a wake-up
// wait and a sleep, the join, then the frame's own wait), and, when the client thread is
// left behind, the flushes of the log (5 s) and of the settings (10 s) before the ending.
constexpr uint32_t Close_Thread_Waits_Ms =
    Hidden_Window_Stop_Wait_Ms + Client_Stop_Poll_Count * 2 * Client_Stop_Poll_Ms +
    2 * Client_Join_Timeout_Ms;
constexpr uint32_t Close_Flush_Waits_Ms = 5000 + 10000;
// How long a start whose single-instance holder did not answer waits for the holder's lock:
// a holder that stopped answering because its close has begun lets go within this.
constexpr uint32_t Lock_Handover_Wait_Ms = Close_Thread_Waits_Ms + Close_Flush_Waits_Ms;
constexpr uint32_t Lock_Handover_Retry_Ms = 20;
// Lets a restarted copy get going before this one ends.
constexpr uint32_t Restart_Settle_Ms = 100;

// The companion's driver program, ended at exit when this program started it.
void End_Companion_Driver() {
    if (Platform_Qvo_Driver_Running()) Platform_Stop_Qvo_Driver();
}

// The state word that each connection of connections.ini had when this instance made the
// shared block: the frame's connection-state change keeps it in the record.
uint32_t Connection_Local_State(int record) {
    const auto r = Connections_Get_Record(record);
    return r != nullptr ? static_cast<uint32_t>(r->local_state) : 0;
}

// Freed heap goes back to the system this long after the window thread fell idle while
// connected, and no more often than the spacing, so a screen's burst is over and a steady
// trickle of events costs next to nothing.
constexpr int Heap_Release_Delay_Ms = 500;
constexpr int Heap_Release_Spacing_Ms = 30000;

// The primary display's whole size, from which the starting sizes derive.
class PrimaryScreenMetrics final : public ScreenMetricsProvider {
  public:
    ScreenMetrics Primary_Screen() override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) return Fallback_Screen_Metrics;
        const QSize size = screen->geometry().size();
        return ScreenMetrics{size.width(), size.height()};
    }
};

std::unique_ptr<QApplication> Make_Application(int& argc, char** argv) {
    // Before the window side allocates anything.
    Platform_Set_Heap_Thresholds();
    auto application = std::make_unique<QApplication>(argc, argv);
    // Qt hands the user's locale to the C library. The program's own texts (names matched
    // ignoring case, numbers written for other readers) follow no language: ASCII case rules
    // and the decimal point, with the UTF-8 Qt needs.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::setlocale(LC_ALL, "C");
    Install_Deferred_Icon_Style(*application);
    // Before the settings take their defaults from the starting sizes.
    PrimaryScreenMetrics metrics;
    Screen_Geometry_Init(&metrics);
    return application;
}

// Keeps App_Idle_Flag: set once the window thread has handled every event that was waiting,
// cleared by the next event. A zero-time timer fires only after the waiting events; it is
// started by the first event after an idle spell, so an idle loop stays asleep. An idle spell
// while connected also schedules the release of freed heap.
class IdleWatch final : public QObject {
  public:
    IdleWatch() {
        probe_.setSingleShot(true);
        probe_.setInterval(0);
        QObject::connect(&probe_, &QTimer::timeout, this, [this] {
            App_Idle_Flag = true;
            Schedule_Heap_Release();
        });
        release_.setSingleShot(true);
        QObject::connect(&release_, &QTimer::timeout, this, [this] {
            if (Client_Is_Connected() == 0) return;
            Platform_Release_Free_Heap();
            since_release_.start();
        });
        QCoreApplication::instance()->installEventFilter(this);
        probe_.start();
    }
    ~IdleWatch() override {
        QCoreApplication::instance()->removeEventFilter(this);
        App_Idle_Flag = false;
    }
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

  protected:
    // Sees every event of the window thread's objects.
    // The release's own timer is no activity: it would schedule the next release forever.
    bool eventFilter(QObject* target, QEvent*) override {
        if (target != &probe_ && target != &release_) {
            App_Idle_Flag = false;
            if (!probe_.isActive()) probe_.start();
        }
        return false;
    }

  private:
    void Schedule_Heap_Release() {
        if (release_.isActive() || Client_Is_Connected() == 0) return;
        qint64 delay = Heap_Release_Delay_Ms;
        if (since_release_.isValid())
            delay = std::max(delay, Heap_Release_Spacing_Ms - since_release_.elapsed());
        release_.start(static_cast<int>(delay));
    }

    QTimer probe_;
    QTimer release_;
    QElapsedTimer since_release_;  // invalid until the first release
};

}  // namespace

int App_Session_Number() {
    return session_number;
}

CQuorvantelApp* The_App() {
    return the_app;
}

CQuorvantelApp::CQuorvantelApp(int& argc, char** argv)
    : command_line_(argv, argv + argc),
      application_(Make_Application(argc, argv)),
      channel_([this](pid_t pid) { return Raise_For_Second_Start(pid); }) {
    the_app = this;
    shell_ = std::make_unique<AppShellServices>([this]() -> QWidget* { return frame_.get(); });
}

CQuorvantelApp::~CQuorvantelApp() {
    Drop_Frame();
    shell_.reset();
    if (the_app == this) {
        the_app = nullptr;
        // The session slot was this object's.
        session_number = 0;
        if (instance_accepted_) Set_Instance_Info(InstanceInfo{});
    }
}

void CQuorvantelApp::Drop_Frame() {
    if (shell_ != nullptr) shell_->Set_Frame_Timers(nullptr);
    frame_.reset();
}

int CQuorvantelApp::Run() {
    // Caught from the start, the first-run copy of the settings included, so that a signal
    // while the program starts is taken once the event loop runs instead of killing it
    // half-way.
    TerminationSignals termination([this] { Close_Main_Window(); });
    if (!InitApplication()) return 0;
    int code = 0;
    if (InitInstance()) {
        IdleWatch idle;
        code = application_->exec();
    }
    Drop_Frame();
    const int exit_code = ExitInstance();
    return code != 0 ? code : exit_code;
}

bool CQuorvantelApp::InitApplication() {
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 2 && arguments[1] == Run_Directory_Option) Platform_Set_Run_Directory();
    Ini_Lock(1);
    Ini_Setup_User_Storage();
    const SessionPick pick = Session_Pick_Mode(Session_Pick_Read_Settings());
    multi_session_ = pick.multi_session;
    return multi_session_ ? Take_Session_Slot(pick) : Take_Single_Instance();
}

bool CQuorvantelApp::Take_Session_Slot(const SessionPick& pick) {
    session_number = 1;
    const int slot = slots_.Take_Session_Slot();
    if (!Session_Pick_Accepts(pick, slot)) {
        // Every slot up to the limit is held: end without a word.
        slots_.Release();
        return false;
    }
    session_number = slot;
    instance_accepted_ = true;
    Set_Instance_Info({true, slot});
    return true;
}

bool CQuorvantelApp::Take_Single_Instance() {
    const std::string path = Instance_Channel_Path(App_Title);
    if (!slots_.Take_Single()) {
        if (Instance_Channel_Request_Raise(path)) return false;
        // Nobody answered: the holder is closing, still starting, or hangs. Wait for its
        // lock as long as a close can take.
        const uint64_t deadline = Platform_Now_Ms() + Lock_Handover_Wait_Ms;
        while (!slots_.Take_Single()) {
            if (Platform_Now_Ms() >= deadline) {
                // A holder that was still starting has its window by now.
                if (Instance_Channel_Request_Raise(path)) return false;
                LOG_ERROR("instance> the running instance neither answers nor lets go of its "
                          "lock within %u ms: this one runs without it\n",
                          static_cast<unsigned>(Lock_Handover_Wait_Ms));
                return true;
            }
            Platform_Sleep(Lock_Handover_Retry_Ms);
        }
    }
    if (!channel_.Listen(path)) LOG_ERROR("instance> cannot listen on %s\n", path.c_str());
    return true;
}

bool CQuorvantelApp::InitInstance() {
    // Known before the frame exists only from an earlier frame: a first start is maximised.
    const bool resizable = Frame_Resizable_Window();
    frame_ = std::make_unique<CMainFrame>();
    // The engine's timers (the scanner wedge's time-out among them) run on the frame's.
    shell_->Set_Frame_Timers(&frame_->Timers());
    if (!frame_->PreCreateWindow() || frame_->OnCreate() != 0) return false;
    frame_->Show_At_Start(resizable);
    if (instance_accepted_) Post_To_Frame(UWM_RESTART_SELF);
    if (multi_session_) Open_Shared_Block();
    frame_->Display_Setup_Screen();
    Set_Restart_After_Exit(0);
    startup_keyboard_timeout_ = Platform_Get_Keyboard_Timeout();
    return true;
}

void CQuorvantelApp::Open_Shared_Block() {
    // The block is per user already, and no privilege stands in the way of making it.
    Log_Info("mmf> memory-mapped-file set to GLOBAL access\n");
    auto mapping = std::make_unique<SharedMapping>(Shared_Block_Name());
    // Held from the open to the fill, so no other instance's write lands in between.
    InstanceLock guard;
    Lock_With_Timeout(guard, Mapping_Guard_Name(App_Title, slots_.First_Held_Slot()),
                      Mapping_Lock_Wait_Ms);
    bool created = false;
    if (!mapping->Open(&created)) {
        const int error = errno;
        guard.Release();
        char text[96];
        std::snprintf(text, sizeof(text), "mmf> could not create file mapping object err=0x%08x\n",
                      static_cast<unsigned>(error));
        Dialog_Runner().Message_Box(frame_.get(), QString::fromUtf8(text), App_Title, MB_OK);
        multi_session_ = false;
        return;
    }
    // The block keeps no handle and does not show where it is mapped: the log shows 0.
    if (created) {
        const SharedBlockImage image = Shared_Block_Image(Connection_Local_State);
        mapping->Write(image);
        Log_Info("mmf> created map=0x%08X, ptr==0x%08X\n", 0u, 0u);
    } else {
        Log_Info("mmf> open map=0x%08X, ptr==0x%08X\n", 0u, 0u);
    }
    mapping_ = std::move(mapping);
}

int CQuorvantelApp::ExitInstance() {
    if (Platform_Get_Keyboard_Timeout() != startup_keyboard_timeout_)
        Platform_Set_Keyboard_Timeout(startup_keyboard_timeout_);
    // Nothing is left to bring to the front, and a restarted copy must not ask us.
    channel_.Close();
    const bool autostart = Config_Working()->auto_run != 0 || Get_Restart_After_Exit() != 0 ||
                           App_Autostart_On_Exit != 0;
    Platform_System_Actions().Set_Autostart(autostart);
    End_Companion_Driver();
    // Before the restart: a copy started while this one held its slot would take another
    // slot, or none, and end.
    if (mapping_ != nullptr) {
        slots_.Release_And_Remove_If_Last(*mapping_);
        mapping_.reset();
    }
    slots_.Release();
    if (Get_Restart_After_Exit() != 0) Restart_Program();
    Ini_Lock(0);
    return 0;
}

void CQuorvantelApp::Shutdown_Begun() {
    channel_.Close();
}

void CQuorvantelApp::Restart_Program() {
    std::vector<std::string> argv = command_line_;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    if (argv.empty()) {
        argv.push_back(self);
    } else {
        argv[0] = self;
    }
    int error = 0;
    if (Platform_System_Actions().Launch(argv, &error) < 0)
        LOG_ERROR("restart: cannot start %s, errno=%d\n", self.c_str(), error);
    Platform_Sleep(Restart_Settle_Ms);
}

bool CQuorvantelApp::Raise_For_Second_Start(pid_t pid) {
    if (frame_ == nullptr) return false;
    // The frame's own restore puts back how the system command left it.
    Post_To_Frame(WM_SYSCOMMAND, SC_RESTORE, SC_RESTORE_SECOND_START);
    Bring_Window_To_Front(frame_.get(), true);
    Log_Info("instance> a second start (pid %ld) brought the main window to the front\n",
             static_cast<long>(pid));
    return true;
}

void CQuorvantelApp::Close_Main_Window() {
    // The frame's close runs the program's own shut-down. A termination signal comes from the
    // system, not a user at the device: the lock-down password is not asked for it.
    if (frame_ == nullptr || frame_->Close_Without_Password()) application_->quit();
}

bool CQuorvantelApp::About_Enabled() const {
    return ::About_Enabled();
}

std::string CQuorvantelApp::Session_Lock_Name() const {
    return ::Session_Lock_Name(App_Title, slots_.Held_Slot());
}

CMainFrame* CQuorvantelApp::Session_Frame() const {
    return Session_Index() > 0 ? frame_.get() : nullptr;
}

bool CQuorvantelApp::Mapping_Read(std::span<uint8_t> out) {
    if (!multi_session_ || mapping_ == nullptr || out.size() < Shared_Mapping_Size) return false;
    return slots_.Read_Mapping(*mapping_, out);
}

bool CQuorvantelApp::Mapping_Write(std::span<const uint8_t> in) {
    if (!multi_session_ || mapping_ == nullptr || in.size() > Shared_Mapping_Size) return false;
    return slots_.Write_Mapping(*mapping_, in);
}

bool CQuorvantelApp::Mapping_Update(const std::function<bool(std::span<uint8_t>)>& change) {
    if (!multi_session_ || mapping_ == nullptr) return false;
    return slots_.Update_Mapping(*mapping_, change);
}

int CQuorvantelApp::Live_Instance_Count() const {
    return multi_session_ ? slots_.Live_Count() : 0;
}
