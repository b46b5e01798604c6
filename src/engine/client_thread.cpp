#include "engine/client_thread.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "basecode/config_load.h"
#include "basecode/connections.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/wakeup_event.h"
#include "basecode/wkzwinapi.h"
#include "engine/client_run.h"
#include "engine/client_start.h"
#include "engine/echo_run.h"
#include "engine/engine_links.h"
#include "network/service_loop.h"
#include "network/service_parser.h"
#include "network/session_end.h"
#include "platform/clock.h"
#include "platform/window_port.h"

namespace {

constexpr uint32_t Echo_Stop_Pause_Ms = 10;

std::atomic<int> g_master_state{MASTER_START};

ClientThreadSeams& Thread_Seams() {
    static ClientThreadSeams seams;
    return seams;
}

int Start(const ClientStartRequest& request) {
    return Thread_Seams().client_start ? Thread_Seams().client_start(request)
                                       : Client_Start(request);
}

void Run() {
    if (Thread_Seams().client_run) {
        Thread_Seams().client_run();
    } else {
        Client_Run();
    }
}

int Stop() {
    return Thread_Seams().client_stop ? Thread_Seams().client_stop() : Client_Stop();
}

// What one client thread reports while it runs and when it ends. The thread owns a share of
// it, so a thread left running at exit never outlives what it touches.
struct ThreadRun {
    std::mutex mutex;
    std::condition_variable finished_cv;
    bool finished = false;  // under mutex; set last, with the id cleared
    std::atomic<long> id{0};
};

// The client thread record. Only the window thread touches it.
struct ClientThreadRecord {
    std::thread thread;
    std::shared_ptr<ThreadRun> run = std::make_shared<ThreadRun>();

    ClientThreadRecord() = default;
    ClientThreadRecord(const ClientThreadRecord&) = delete;
    ClientThreadRecord& operator=(const ClientThreadRecord&) = delete;
    // An exit() with the thread running (the display connection lost, say) destroys the
    // record: a joinable thread here would abort the program instead of exiting it.
    ~ClientThreadRecord();
};

ClientThreadRecord& Record() {
    // The wake-up event is built first, so at exit it outlives the record that signals it.
    [[maybe_unused]] static const int event_first = Event_Pending();
    static ClientThreadRecord record;
    return record;
}

// The close's bounded wait: for the master loop to end, then for the thread; a thread that
// does not end in time is left behind.
void Wait_For_Thread(ClientThreadRecord& rec) {
    for (int pass = 0; pass < Client_Stop_Poll_Count; ++pass) {
        if (g_master_state.load() == MASTER_EXIT) break;
        // The client thread may take the last wake-up between the look and the wait: the
        // wait is bounded, so a close never hangs on a wake-up that is gone.
        if (Event_Pending() > 0 && Event_Wait_For(Client_Stop_Poll_Ms) != 0) Event_Reset();
        Platform_Sleep(Client_Stop_Poll_Ms);
    }
    if (!rec.thread.joinable()) return;
    const std::shared_ptr<ThreadRun> run = rec.run;
    bool finished;
    {
        std::unique_lock<std::mutex> lock(run->mutex);
        finished = Platform_Clock().Wait_For(run->finished_cv, lock, Client_Join_Timeout_Ms,
                                             [&run] { return run->finished; });
    }
    if (finished) {
        rec.thread.join();
    } else {
        // The program is closing; a thread stuck in a system call must not hold it open.
        Log_Info("master: client thread did not end within %u ms\n", Client_Join_Timeout_Ms);
        rec.thread.detach();
    }
}

ClientThreadRecord::~ClientThreadRecord() {
    if (!thread.joinable()) return;
    // An exit on the client thread itself cannot wait for it.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return;
    }
    Client_Request_Stop();
    Wait_For_Thread(*this);
}

int Send_Key_Code(uint32_t vkey, uint32_t character, bool control,
                  MbxSender sender = MbxSender::User) {
    KeyRecord k;
    k.vkey = vkey;
    k.vkey_raw = vkey;
    k.character = character;
    if (control) k.control = 1;
    return Win_Send_Key(k, sender);
}

bool Host_Menu_Active() {
    return Service_Get_Current() == HOST_SERVICE_MENU;
}

void Master_Loop() {
    g_master_state = MASTER_START;
    int result = 0;
    do {
        switch (g_master_state.load()) {
            case MASTER_START: {
                ClientStartRequest request;
                request.backup_log = false;
                // The setting is on only with a script named (the settings' checks).
                request.startup_script = Config_Working()->script_run != 0;
                request.echo_at_start = false;
                result = Start(request);
                if (result == 0) {
                    g_master_state = MASTER_RUN;
                } else {
                    // Release what the start had set up, and tell the frame why the engine
                    // ends, so the program does not live on without one.
                    Log_Info("master: client start failed=%d\n", result);
                    Stop();
                    Post_To_Frame(WM_COMMAND, ID_HOST_EXIT, result);
                }
                break;
            }
            case MASTER_RUN:
                Run();
                g_master_state = MASTER_STOP;
                break;
            case MASTER_STOP:
                Log_Info("master: client stop!\n");
                result = Stop();
                g_master_state = MASTER_EXIT;
                break;
            default:
                g_master_state = MASTER_EXIT;
                break;
        }
    } while (result == 0 && g_master_state.load() != MASTER_EXIT);
    if (g_master_state.load() == MASTER_EXIT) {
        Log_Info("master: client exit.\n");
        Post_Command_To_Frame(ID_HOST_EXIT);
    }
}

void Thread_Procedure(const std::shared_ptr<ThreadRun>& run) {
    run->id = static_cast<long>(syscall(SYS_gettid));
    // This thread's passes wait out the 1 ms between paced datagrams.
    Platform_Tighten_Timer_Slack();
    Master_Loop();
    std::lock_guard<std::mutex> lock(run->mutex);
    run->id = 0;
    run->finished = true;
    run->finished_cv.notify_all();
}

}  // namespace

int Client_Thread_Start() {
    ClientThreadRecord& rec = Record();
    if (rec.thread.joinable()) {
        std::lock_guard<std::mutex> lock(rec.run->mutex);
        if (!rec.run->finished) return 0;  // already running
    }
    if (rec.thread.joinable()) rec.thread.join();
    rec.run = std::make_shared<ThreadRun>();
    Client_Clear_Stop_Request();
    Engine_Install_Links();
    g_master_state = MASTER_START;
    rec.thread = std::thread(Thread_Procedure, rec.run);
    return 0;
}

int Client_Thread_Stop() {
    Client_Request_Stop();
    return 0;
}

int quorvantel_thread() {
    Wait_For_Thread(Record());
    return 0;
}

ClientThreadSeams& Client_Thread_Seams() {
    return Thread_Seams();
}

long Client_Thread_Get_Id() {
    return Record().run->id.load();
}

int Master_Get_State() {
    return g_master_state.load();
}

int Client_Request_Connect() {
    Client_Set_State(CLIENT_SELECT_HOST);
    Session_Switch_Pending = false;
    User_Disconnect_Flag = false;
    return 0;
}

int Client_Request_Session_Restart() {
    if (Client_Is_Connected()) {
        Client_Set_State(CLIENT_SESSION_RESTART);
        return 0;
    }
    return Client_Request_Connect();
}

int Client_Quit_Session() {
    if (Host_Menu_Active()) Keyb_Send_Escape();
    Echo_Test_Stop();
    Net_Client_Quit();
    return 0;
}

int Echo_Test_Stop() {
    if (Echo_Test_Is_Idle()) return 0;
    Echo_Test_Set_State(ECHO_TEST_END);
    Platform_Sleep(Echo_Stop_Pause_Ms);
    Keyb_Send_Escape();
    return 0;
}

int Client_Disconnect(int code) {
    if (Host_Menu_Active()) Keyb_Send_Escape();
    Echo_Test_Stop();
    Net_Client_Disconnect(code);
    if (!Scanner_Restart_Flag.load()) Scanner_Restart_Flag = true;
    return 0;
}

int Client_Switch_Session(int target) {
    if (!Host_Menu_Active() && Client_Is_Connected()) {
        Echo_Test_Stop();
        if (Connections_In_Use() > 0) {
            Post_Command_To_Frame(ID_SWITCH_SESSION);
        } else {
            Session_Set_Active(target);
        }
    } else {
        Shell_Services().Warning_Beep();
    }
    return 0;
}

int Echo_Test_Start() {
    // Only from the session (the caller may have moved it already): a session the engine
    // ended meanwhile stays ended.
    if (!Client_Move_State(CLIENT_SESSION, CLIENT_ECHO_TEST) &&
        Client_Get_State() != CLIENT_ECHO_TEST)
        return 0;
    if (Host_Menu_Active()) {
        Keyb_Send_Escape();
        Echo_Test_Set_State(ECHO_TEST_START_AFTER_MENU);
    } else {
        Echo_Test_Set_State(ECHO_TEST_START);
    }
    return 0;
}

int Keyb_Send_Escape() {
    return Send_Key_Code(VK_ESCAPE, 27, false, MbxSender::Program);
}
int Keyb_Send_Menu_Key_Legacy() {
    return Send_Key_Code('K', 11, true);
}
// The character 38 (not 33) is what hosts expect for Page Up.
int Keyb_Send_Page_Up() {
    return Send_Key_Code(VK_PRIOR, 38, false);
}
int Keyb_Send_Page_Down() {
    return Send_Key_Code(VK_NEXT, 34, false);
}
int Keyb_Send_Home() {
    return Send_Key_Code(VK_HOME, 36, false);
}
int Keyb_Send_End() {
    return Send_Key_Code(VK_END, 35, false);
}

KeyRecord Keyb_Unpack_Key_Code(KeyCode code) {
    const uint8_t flags = Key_Code_Flags(code);
    KeyRecord k;
    k.vkey = Key_Code_Vkey(code);
    k.vkey_raw = k.vkey;
    k.character = Key_Code_Char(code);
    k.shift = flags & 0x01;
    k.shift_left = flags & 0x18;
    k.control = flags & 0x02;
    k.alt = flags & 0x04;
    return k;
}

int Keyb_Send_Key_Code(KeyCode code) {
    return Win_Send_Key(Keyb_Unpack_Key_Code(code));
}

int Keyb_Send_Config_Key() {
    if (Client_Get_State() == CLIENT_SESSION_SWITCH || !Client_Is_Connected()) return 0;
    return Keyb_Send_Key_Code(static_cast<KeyCode>(Config_Working()->session_key));
}
