#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <strings.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "base_mfc/app_instance_channel.h"
#include "base_mfc/app_shared_block.h"
#include "base_mfc/main_frame.h"
#include "basecode/connections.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/neighbours.h"
#include "basecode/screen_geometry.h"
#include "basecode/settings_table.h"
#include "engine/client_thread.h"
#include "platform/instance_slots.h"
#include "platform/qt/frame_timers.h"
#include "platform/system_actions.h"
#include "support/fake_clock.h"
#include "platform/ui_messages.h"
#include "support/loop_watchdog.h"
#include "support/recording_window_port.h"

namespace {

bool Block_Exists() {
    const int fd = shm_open(Shared_Block_Name().c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

// Runs the window thread's events until done() or the time is up.
bool Process_Events_Until(const std::function<bool()>& done, int ms = 10000) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::vector<std::string> Recorded_Actions() {
    auto* recording = dynamic_cast<RecordingSystemActions*>(&Platform_System_Actions());
    return recording != nullptr ? recording->Actions() : std::vector<std::string>{"not sandboxed"};
}

// The starting sizes (the default screen rows and columns among them) come from the primary
// display, one cell counting as 16 by 16 pixels.
TEST_F(AppTest, TheStartingSizesComeFromThePrimaryDisplay) {
    Make_App();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QSize size = screen->geometry().size();
    const ScreenGeometryDefaults defaults = Screen_Geometry_Defaults();
    EXPECT_EQ(defaults.default_screen, (SizeRecord{size.height() / 16 - 1, size.width() / 16 + 5}));
    EXPECT_EQ(defaults.cell_width_px, size.width());
    EXPECT_EQ(defaults.cell_height_px, size.height());
    EXPECT_EQ(Config_Default_Int(CFG_SCREEN_COLS), size.width() / 16 + 5);
}

// The engine's timers (the scanner wedge's time-out among them) run on the frame's timers.
TEST_F(AppTest, TimersTheEngineSetsRunOnTheFrame) {
    Settings();
    Idle_Engine();
    CQuorvantelApp& app = Make_App();
    ASSERT_TRUE(app.InitApplication());
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.Main_Frame();
    Shell_Services().Set_Timer(TIMER_WEDGE_TIMEOUT, 60000);
    EXPECT_TRUE(Process_Events_Until(
        [frame] { return frame->Timers().Is_Running(TIMER_WEDGE_TIMEOUT); }));
    Shell_Services().Kill_Timer(TIMER_WEDGE_TIMEOUT);
    EXPECT_TRUE(Process_Events_Until(
        [frame] { return !frame->Timers().Is_Running(TIMER_WEDGE_TIMEOUT); }));
    frame->close();
    app.ExitInstance();
}

TEST_F(AppTest, SecondSessionTakesTheNextSlotAndSharesTheBlockWithTheFirst) {
    // A second instance writes no log of its own otherwise (the frame's settings load keeps it).
    Settings("multiple_instances=2\r\nmulti_instance_logs=1\r\nmax_connections=1\r\n");
    LoggerSettings log_settings = Logger_Get_Settings();
    log_settings.multi_instance_logs = true;
    Logger_Set_Settings(log_settings);
    // The first instance, played by the test.
    InstanceSlots first(App_Title);
    ASSERT_EQ(first.Take_Session_Slot(), 1);
    Idle_Engine();
    CQuorvantelApp& app = Make_App();
    ASSERT_TRUE(app.InitApplication());
    EXPECT_TRUE(app.Multi_Session());
    EXPECT_EQ(app.Session_Index(), 2);
    EXPECT_EQ(App_Session_Number(), 2);
    EXPECT_EQ(app.Session_Lock_Name(), "Quorvantel WIN Desktop.MUTEX.02");
    EXPECT_EQ(Instance_Info().index, 2);
    EXPECT_TRUE(Instance_Info().several_running);

    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.Session_Frame(), app.Main_Frame());
    EXPECT_TRUE(Logged("mmf> memory-mapped-file set to GLOBAL access"));
    EXPECT_TRUE(Logged("mmf> created map=0x00000000, ptr==0x00000000"));
    EXPECT_EQ(app.Live_Instance_Count(), 2);

    // Each side sees what the other wrote.
    SharedMapping block(Shared_Block_Name());
    bool created = true;
    ASSERT_TRUE(block.Open(&created));
    EXPECT_FALSE(created);
    SharedBlockImage image{};
    Shared_Block_Set(image, 3, 2, 1);
    ASSERT_TRUE(app.Mapping_Write(image));
    SharedBlockImage seen{};
    ASSERT_TRUE(first.Read_Mapping(block, seen));
    EXPECT_EQ(Shared_Block_Session(seen, 3), 2u);
    EXPECT_EQ(Shared_Block_State(seen, 3), 1u);
    Shared_Block_Set(seen, 0, 1, 1);
    ASSERT_TRUE(first.Write_Mapping(block, seen));
    SharedBlockImage back{};
    ASSERT_TRUE(app.Mapping_Read(back));
    EXPECT_EQ(back, seen);
    // Lengths the block cannot take.
    uint8_t small[Shared_Mapping_Size - 1] = {};
    uint8_t large[Shared_Mapping_Size + 1] = {};
    EXPECT_FALSE(app.Mapping_Read(small));
    EXPECT_FALSE(app.Mapping_Write(large));

    // This session's connection reaches the first instance through the block: the frame's
    // connection change publishes it with this session as its owner.
    home_.Write_File("connections.ini",
                     "[connection1]\r\nname=Dock\r\nserver=10.0.0.1\r\nport=3006\r\n");
    ASSERT_EQ(Connections_Load(0), 0);
    ASSERT_EQ(Connections_In_Use(), 1);
    app.Main_Frame()->Connection_State_Changed(true);
    ASSERT_TRUE(first.Read_Mapping(block, seen));
    EXPECT_EQ(Shared_Block_Session(seen, 0), 2u);
    EXPECT_EQ(Shared_Block_State(seen, 0), 1u);
    app.Main_Frame()->Connection_State_Changed(false);
    ASSERT_TRUE(first.Read_Mapping(block, seen));
    EXPECT_EQ(Shared_Block_State(seen, 0), 2u) << "not connected";

    // The block outlives an instance while another lives, and goes with the last.
    app.Main_Frame()->close();
    app.ExitInstance();
    EXPECT_FALSE(Instance_Lock_Held(Session_Lock_Name(App_Title, 2)));
    EXPECT_TRUE(Block_Exists());
    EXPECT_TRUE(first.Release_And_Remove_If_Last(block));
    EXPECT_FALSE(Block_Exists());
}

TEST_F(AppTest, AllSlotsUpToTheLimitHeldEndsTheStartAndFreesTheSlotItTook) {
    Settings("multiple_instances=2\r\n");
    InstanceSlots others(App_Title);
    InstanceSlots more(App_Title);
    ASSERT_EQ(others.Take_Session_Slot(), 1);
    ASSERT_EQ(more.Take_Session_Slot(), 2);
    CQuorvantelApp& app = Make_App();
    EXPECT_FALSE(app.InitApplication());
    EXPECT_FALSE(Instance_Lock_Held(Session_Lock_Name(App_Title, 3)));
    EXPECT_TRUE(runner_.boxes.empty());
}

// A restart lets go of the slot before the new copy starts: with every slot up to the limit
// held the new copy would otherwise take one beyond it and end, and a copy restarting alone
// would come back as another session.
TEST_F(AppTest, ARestartedSessionGetsTheSlotItsOldCopyHeld) {
    Settings("multiple_instances=2\r\n");
    Idle_Engine();
    int new_copy_slot = -1;
    RecordingSystemActions actions;
    actions.Set_Sink([&new_copy_slot](const std::string& line) {
        if (line.find("launch: ") == std::string::npos) return;
        InstanceSlots new_copy(App_Title);
        new_copy_slot = new_copy.Take_Session_Slot();
    });
    Platform_Set_System_Actions(&actions);
    struct Restore {
        ~Restore() { Platform_Set_System_Actions(nullptr); }
    } restore;
    CQuorvantelApp& app = Make_App();
    ASSERT_TRUE(app.InitApplication());
    ASSERT_EQ(app.Session_Index(), 1);
    InstanceSlots other(App_Title);
    ASSERT_EQ(other.Take_Session_Slot(), 2);
    ASSERT_TRUE(app.InitInstance());
    Set_Restart_After_Exit(1);
    app.Main_Frame()->close();
    app.ExitInstance();
    EXPECT_EQ(new_copy_slot, 1);
}

int Listen_Raw(const std::string& path);

// A fake clock that runs a step of the test each time the program sleeps on it.
class SteppingClock final : public Clock {
  public:
    explicit SteppingClock(std::function<void(uint64_t elapsed_ms)> step)
        : step_(std::move(step)) {
        Platform_Set_Clock(this);
    }
    ~SteppingClock() override { Platform_Set_Clock(nullptr); }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;

    uint64_t Now_Ms() override { return inner_.Now_Ms(); }
    DateTime Local_Time() override { return inner_.Local_Time(); }
    void Sleep_Ms(uint32_t ms) override {
        inner_.Sleep_Ms(ms);
        step_(inner_.Slept_Ms());
    }
    bool Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  uint32_t timeout_ms, const std::function<bool()>& done) override {
        return inner_.Wait_For(cv, lock, timeout_ms, done);
    }

  private:
    FakeClock inner_;  // installs itself first; this clock then takes its place
    std::function<void(uint64_t)> step_;
};

// A start whose single-instance holder does not answer waits for the holder's lock as long
// as a close can take (its client thread's waits alone pass the seconds), then asks the
// holder once more, and only then runs without the lock.
TEST_F(AppTest, ASecondStartWaitsOutTheHoldersCloseBeforeRunningWithoutTheLock) {
    struct Case {
        const char* name;
        uint64_t release_after_ms;  // 0: the holder keeps the lock
        int asks;                   // the holder is asked to raise so often
        bool answer_second_ask;
        bool runs;
        bool holds_lock;
    };
    const Case cases[] = {
        {"the holder lets go after its client thread's waits", 7000, 1, false, true, true},
        {"the holder answers once it has its window", 0, 2, true, false, false},
        {"the holder hangs", 0, 2, false, true, false},
    };
    const std::string path = Instance_Channel_Path(App_Title);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings();
        InstanceSlots holder(App_Title);
        ASSERT_TRUE(holder.Take_Single());
        // The holder's channel: the first ask goes unanswered, the second as the case says.
        const int listener = Listen_Raw(path);
        ASSERT_GE(listener, 0);
        std::thread holder_side([&] {
            for (int ask = 1; ask <= c.asks; ++ask) {
                pollfd p{listener, POLLIN, 0};
                // Generous: a loaded machine runs the start's many retries slowly.
                if (poll(&p, 1, 120000) != 1) return;
                const int asker = accept(listener, nullptr, nullptr);
                if (asker < 0) continue;
                // The request is read first, as the program's channel does: a local socket
                // closed over unread data resets the asker before it reads the answer.
                char request[64];
                pollfd in{asker, POLLIN, 0};
                if (poll(&in, 1, 20000) == 1) (void)recv(asker, request, sizeof(request), 0);
                if (ask == 2 && c.answer_second_ask) send(asker, "raised\n", 7, MSG_NOSIGNAL);
                close(asker);
            }
        });
        bool ran = false;
        {
            SteppingClock clock([&](uint64_t slept_ms) {
                if (c.release_after_ms != 0 && slept_ms >= c.release_after_ms) holder.Release();
            });
            CQuorvantelApp& app = Make_App();
            ran = app.InitApplication();
        }
        holder_side.join();
        close(listener);
        unlink(path.c_str());
        holder.Release();
        EXPECT_EQ(ran, c.runs);
        EXPECT_EQ(Instance_Lock_Held(Instance_Lock_Name(App_Title)), c.holds_lock);
        EXPECT_EQ(Logged("this one runs without it"), c.runs && !c.holds_lock);
        app_.reset();
    }
}

TEST_F(AppTest, SingleInstanceIsRaisedByASecondStartOfOurOwnUser) {
    Settings();
    CQuorvantelApp& app = Make_App();
    ASSERT_TRUE(app.InitApplication());
    EXPECT_FALSE(app.Multi_Session());
    EXPECT_EQ(App_Session_Number(), 0);
    EXPECT_TRUE(Instance_Lock_Held(Instance_Lock_Name(App_Title)));
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.Main_Frame();
    frame->showMinimized();
    QCoreApplication::processEvents();

    std::atomic<int> answer{-1};
    std::thread second(
        [&] { answer = Instance_Channel_Request_Raise(Instance_Channel_Path(App_Title)); });
    EXPECT_TRUE(Process_Events_Until([&] { return answer.load() != -1; }));
    second.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_TRUE(Logged("instance> a second start (pid " + std::to_string(getpid()) +
                       ") brought the main window to the front"));

    // Once the instance has ended nobody answers, and the next start runs.
    app.ExitInstance();
    EXPECT_FALSE(Instance_Lock_Held(Instance_Lock_Name(App_Title)));
    EXPECT_FALSE(Instance_Channel_Request_Raise(Instance_Channel_Path(App_Title)));
}

// Once the close has begun the window is going: a second start is not told it was raised
// (it would end, and neither would run) but waits for this instance's lock.
TEST_F(AppTest, ASecondStartDuringTheCloseIsNotRaised) {
    Settings();
    Idle_Engine();
    std::atomic<int> answer{-1};
    // The close waits for the client thread and serves the window thread's events meanwhile.
    Client_Thread_Seams().client_run = [&answer] {
        while (!Engine_Stop_Requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        answer = Instance_Channel_Request_Raise(Instance_Channel_Path(App_Title)) ? 1 : 0;
    };
    CQuorvantelApp& app = Make_App();
    ASSERT_TRUE(app.InitApplication());
    ASSERT_TRUE(app.InitInstance());
    app.Main_Frame()->close();
    EXPECT_EQ(answer.load(), 0);
    app.ExitInstance();
}

// A listening local socket at path; -1 on failure.
int Listen_Raw(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 1) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// The start (the first-run copy of the settings among it) is not killed half-way by a
// termination signal: it is caught from before the settings are set up, and served once the
// event loop runs, which ends the program the normal way.
TEST_F(AppTest, ATerminationSignalWhileStartingIsServedOnceTheLoopRuns) {
    Settings();
    Idle_Engine();
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    // Plays an instance on its way out: it holds the lock, and the start asks it to raise.
    InstanceSlots holder(App_Title);
    ASSERT_TRUE(holder.Take_Single());
    const std::string path = Instance_Channel_Path(App_Title);
    const int listener = Listen_Raw(path);
    ASSERT_GE(listener, 0);
    std::atomic<bool> caught{false};
    std::thread holder_side([&] {
        pollfd p{listener, POLLIN, 0};
        const int asker = poll(&p, 1, 20000) == 1 ? accept(listener, nullptr, nullptr) : -1;
        struct sigaction now {};
        sigaction(SIGTERM, nullptr, &now);
        caught = now.sa_handler != before.sa_handler;
        holder.Release();
        if (caught) {
            kill(getpid(), SIGTERM);
        } else if (asker >= 0) {
            // Uncaught the signal would end the test's process: the start ends instead.
            send(asker, "raised\n", 7, MSG_NOSIGNAL);
        }
        if (asker >= 0) close(asker);
    });
    CQuorvantelApp& app = Make_App();
    const LoopWatchdog watchdog(20000);
    const int code = app.Run();
    holder_side.join();
    close(listener);
    unlink(path.c_str());
    EXPECT_TRUE(caught.load()) << "no handler while the start ran";
    EXPECT_FALSE(watchdog.Fired()) << "the signal was lost";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(app.Main_Frame(), nullptr);
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// Sends bytes on a fresh connection to path and ends its side, then reads until the other
// side closes.
std::string Exchange_Raw(const std::string& path, const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        shutdown(fd, SHUT_WR);
        char buffer[64];
        ssize_t n = 0;
        while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
    } else {
        answer = "no connection";
    }
    close(fd);
    return answer;
}

// Only the one request line is answered; anything else is dropped unanswered, and the channel
// goes on serving.
TEST_F(AppTest, InstanceChannelAnswersOnlyTheRaiseLineOnAPrivateSocket) {
    Make_App();  // the window thread's event loop
    int raised = 0;
    InstanceChannel channel([&](pid_t pid) {
        EXPECT_EQ(pid, getpid());
        ++raised;
        return true;
    });
    const std::string path = Instance_Channel_Path("channel test");
    ASSERT_TRUE(channel.Listen(path));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);

    const auto exchange = [&](const std::string& bytes) {
        std::atomic<bool> done{false};
        std::string answer;
        std::thread asker([&] {
            answer = Exchange_Raw(path, bytes);
            done = true;
        });
        EXPECT_TRUE(Process_Events_Until([&] { return done.load(); }));
        asker.join();
        return answer;
    };
    EXPECT_EQ(exchange("hello\n"), "");
    EXPECT_EQ(exchange(std::string(64, 'x')), "");
    EXPECT_EQ(exchange("rai"), "");  // the asker ends half-way
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(exchange("raise\n"), "raised\n");
    EXPECT_EQ(raised, 1);

    channel.Close();
    EXPECT_FALSE(channel.Listening());
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    EXPECT_FALSE(Instance_Channel_Request_Raise(path));
}

std::atomic<bool> g_out_of_descriptors{false};

int Accept_Unless_Out_Of_Descriptors(int fd, sockaddr* address, socklen_t* length, int flags) {
    if (!g_out_of_descriptors.load()) return accept4(fd, address, length, flags);
    errno = EMFILE;
    return -1;
}

// A process out of descriptors cannot accept: the asker waits queued, the window thread does
// not spin on the listener meanwhile, and the asker is answered once descriptors are free.
TEST_F(AppTest, InstanceChannelRestsWhileOutOfDescriptorsAndAnswersAfter) {
    Make_App();
    int raised = 0;
    InstanceChannel channel([&](pid_t) { return ++raised > 0; });
    const std::string path = Instance_Channel_Path("descriptor test");
    ASSERT_TRUE(channel.Listen(path));
    g_out_of_descriptors = true;
    Instance_Channel_Set_Accept(Accept_Unless_Out_Of_Descriptors);
    const int asker = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(asker, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(connect(asker, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(send(asker, "raise\n", 6, MSG_NOSIGNAL), 6);

    int wakes = 0;
    const QMetaObject::Connection counting =
        QObject::connect(QAbstractEventDispatcher::instance(),
                         &QAbstractEventDispatcher::awake, [&] { ++wakes; });
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    EXPECT_EQ(raised, 0);
    EXPECT_LT(wakes, 100);  // a listener left readable wakes the loop without end
    EXPECT_TRUE(Logged("instance> cannot accept a second start (Too many open files)"));

    g_out_of_descriptors = false;
    std::string answer;
    EXPECT_TRUE(Process_Events_Until([&] {
        char buffer[16];
        const ssize_t n = recv(asker, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) answer.append(buffer, static_cast<size_t>(n));
        return answer == "raised\n" || n == 0;
    }));
    Instance_Channel_Set_Accept(nullptr);
    EXPECT_EQ(answer, "raised\n");
    EXPECT_EQ(raised, 1);
    close(asker);
}

TEST_F(AppTest, RunSetsTheIdleFlagOnlyWhileTheLoopWaitsAndEndsWhenTheFrameCloses) {
    Settings();
    CQuorvantelApp& app = Make_App();
    // Another thread, as the engine would, waits for the window thread to go idle.
    std::atomic<bool> watch_done{false};
    std::atomic<bool> idle_seen{false};
    std::thread watcher([&] {
        const QDeadlineTimer deadline(20000);
        while (!App_Idle_Flag.load() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        idle_seen = App_Idle_Flag.load();
        watch_done = true;
    });
    // The loop sleeps between the ticks; during one it has work.
    bool flag_during_work = true;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!watch_done) return;
        tick.stop();
        flag_during_work = App_Idle_Flag.load();
        app.Main_Frame()->close();
    });
    tick.start();
    EXPECT_EQ(app.Run(), 0);
    watcher.join();
    EXPECT_TRUE(idle_seen.load());
    EXPECT_FALSE(flag_during_work);
    EXPECT_FALSE(App_Idle_Flag.load());
    EXPECT_EQ(app.Main_Frame(), nullptr);
    EXPECT_FALSE(Instance_Lock_Held(Instance_Lock_Name(App_Title)));
    EXPECT_EQ(access(Instance_Channel_Path(App_Title).c_str(), F_OK), -1);
}

TEST_F(AppTest, ExitWritesTheAutostartChoiceAndRestartsWithTheSameCommandLine) {
    Settings();
    CQuorvantelApp& app = Make_App({"/SETRUNDIR", "-x"});
    ASSERT_TRUE(app.InitApplication());
    ASSERT_TRUE(app.InitInstance());
    // The start clears an old restart request.
    EXPECT_EQ(Get_Restart_After_Exit(), 0);
    Set_Restart_After_Exit(1);
    // The frame closes first (its client thread records its own start's autostart choice).
    app.Main_Frame()->close();
    const size_t before = Recorded_Actions().size();
    app.ExitInstance();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::vector<std::string> actions = Recorded_Actions();
    EXPECT_EQ(std::vector<std::string>(actions.begin() + static_cast<long>(before), actions.end()),
              (std::vector<std::string>{
                  "autostart on",
                  "launch: " + self + " /SETRUNDIR -x",
              }));
}

TEST_F(AppTest, ExitWithoutAnyAutostartReasonRemovesTheEntry) {
    Settings();
    CQuorvantelApp& app = Make_App();
    ASSERT_TRUE(app.InitApplication());
    App_Autostart_On_Exit = 0;
    app.ExitInstance();
    EXPECT_EQ(Recorded_Actions(), std::vector<std::string>{"autostart off"});
    App_Autostart_On_Exit = 1;
    app.ExitInstance();
    EXPECT_EQ(Recorded_Actions(), (std::vector<std::string>{"autostart off", "autostart on"}));
}

TEST_F(AppTest, RunDirectoryOptionAloneMakesTheProgramFolderCurrent) {
    Settings();
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    {
        CQuorvantelApp& app = Make_App({"/SETRUNDIR", "more"});
        ASSERT_TRUE(app.InitApplication());
        char now[PATH_MAX];
        ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
        EXPECT_STREQ(now, before);
        app.ExitInstance();
    }
    app_.reset();
    CQuorvantelApp& app = Make_App({"/SETRUNDIR"});
    ASSERT_TRUE(app.InitApplication());
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
    EXPECT_EQ(std::string(now), home_.Program());
    ASSERT_EQ(chdir(before), 0);
}

// Qt hands the user's locale to the C library. Under a language that writes a decimal comma,
// numbers the program writes for other readers (a compiled grammar) keep the point; under
// Turkish, whose "i" has another capital, names matched ignoring case ("QUORVANT.INI" pushed
// by a server, "[PROTOCOL TCPIP]") still match.
TEST_F(AppTest, TheProgramsOwnTextsFollowNoLanguage) {
    const std::string folder = home_.Path("locales");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const char* language : {"de_DE", "tr_TR"}) {
        SCOPED_TRACE(language);
        const std::string name = std::string(language) + ".UTF-8";
        const std::string make = "localedef -i " + std::string(language) + " -f UTF-8 '" +
                                 folder + "/" + name + "' 2>/dev/null";
        if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no " << name << " can be made here";
        struct UserLocale {
            UserLocale(const std::string& folder, const std::string& name) {
                ::setenv("LOCPATH", folder.c_str(), 1);
                ::setenv("LC_ALL", name.c_str(), 1);
            }
            ~UserLocale() {
                ::unsetenv("LOCPATH");
                ::unsetenv("LC_ALL");
                std::setlocale(LC_ALL, "C");
            }
        } user(folder, name);
        // As Qt does at the first application of the process (later ones leave the locale).
        ASSERT_STREQ(std::setlocale(LC_ALL, ""), name.c_str());
        Settings();
        Make_App();
        char text[16];
        std::snprintf(text, sizeof(text), "%.6f", 0.5);
        EXPECT_STREQ(text, "0.500000");
        EXPECT_EQ(std::strtod("0.25", nullptr), 0.25);
        EXPECT_EQ(::strcasecmp("QUORVANT.INI", "quorvant.ini"), 0);
        EXPECT_EQ(std::toupper('i'), 'I');
        app_.reset();
    }
}

}  // namespace
