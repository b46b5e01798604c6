// The program as real processes: instances of the built executable in one private home.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>
#include <list>
#include <string>
#include <thread>

#include "base_mfc/app_instance_channel.h"
#include "base_mfc/app_shared_block.h"
#include "base_mfc/quorvantel_app.h"
#include "platform/instance_slots.h"
#include "platform/wave_file.h"
#include "support/loopback_udp.h"
#include "support/test_home.h"

namespace {

int g_process_argc = 1;
char g_process_arg0[] = "test";
char* g_process_argv[] = {g_process_arg0, nullptr};

// Bounds of every wait on a child: generous, since the children run under the sanitizers.
constexpr int Start_Wait_Ms = 30000;
constexpr int Exit_Wait_Ms = 30000;

bool Wait_Until(const std::function<bool()>& done, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool Process_Block_Exists() {
    const int fd = shm_open(Shared_Block_Name().c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

class ProgramTest : public QvTest {
  protected:
    void SetUp() override {
        home_.Write_File("quorvant.ini",
                         "[defaults]\r\nuse_virtualstore=0\r\nalways_connect=0\r\n"
                         "host_ip=127.0.0.1\r\nhost_port=" +
                             std::to_string(Free_Udp_Port()) +
                             "\r\nclient_session_port=0\r\nclient_query_port=0\r\n"
                             "tftp_port=0\r\n");
    }
    // Every child this test started is ended.
    void TearDown() override {
        for (QProcess& child : children_) {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished(Exit_Wait_Ms);
            }
        }
        shm_unlink(Shared_Block_Name().c_str());
    }

    void Add_Settings(const std::string& lines) {
        home_.Write_File("quorvant.ini", home_.Read_File("quorvant.ini") + lines);
    }
    QProcess& Start() {
        QProcess& child = children_.emplace_back();
        child.setProgram(QUORVANTEL_EXE);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start();
        EXPECT_TRUE(child.waitForStarted(Start_Wait_Ms));
        return child;
    }
    static bool Ended_With_Zero(QProcess& child) {
        return child.waitForFinished(Exit_Wait_Ms) && child.exitStatus() == QProcess::NormalExit &&
               child.exitCode() == 0;
    }
    static bool Running(QProcess& child) { return !child.waitForFinished(50); }
    static void Signal(QProcess& child, int number) {
        ASSERT_GT(child.processId(), 0);
        kill(static_cast<pid_t>(child.processId()), number);
    }

    QCoreApplication app_{g_process_argc, g_process_argv};
    std::list<QProcess> children_;
};

TEST_F(ProgramTest, SecondStartOfASingleInstanceRaisesTheFirstAndEndsQuietly) {
    QProcess& first = Start();
    const std::string channel = Instance_Channel_Path(App_Title);
    ASSERT_TRUE(Wait_Until([&] { return access(channel.c_str(), F_OK) == 0; }, Start_Wait_Ms));
    EXPECT_TRUE(Instance_Lock_Held(Instance_Lock_Name(App_Title)));

    // Only an answer of the first makes the second end; one left waiting would run on.
    QProcess& second = Start();
    EXPECT_TRUE(Ended_With_Zero(second));
    EXPECT_TRUE(Running(first));

    // SIGTERM closes the main window and the program ends through its own exit.
    Signal(first, SIGTERM);
    EXPECT_TRUE(Ended_With_Zero(first));
    EXPECT_FALSE(Instance_Lock_Held(Instance_Lock_Name(App_Title)));
    EXPECT_NE(access(channel.c_str(), F_OK), 0);
}

struct SignalCase {
    const char* name;
    int number;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramSignalTest : public ProgramTest, public ::testing::WithParamInterface<SignalCase> {};

// Ctrl+C, the system's request to end, and the terminal or session going away: each ends the
// program through its own exit, which lets the instance lock and the raise channel go.
TEST_P(ProgramSignalTest, ATerminationSignalEndsTheProgramThroughItsOwnExit) {
    QProcess& program = Start();
    const std::string channel = Instance_Channel_Path(App_Title);
    ASSERT_TRUE(Wait_Until([&] { return access(channel.c_str(), F_OK) == 0; }, Start_Wait_Ms));
    Signal(program, GetParam().number);
    EXPECT_TRUE(Ended_With_Zero(program));
    EXPECT_FALSE(Instance_Lock_Held(Instance_Lock_Name(App_Title)));
    EXPECT_NE(access(channel.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalTest,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ProgramTest, SessionsTakeTheirOwnSlotsUpToTheLimitAndTheLastTakesTheBlockAway) {
    Add_Settings("multiple_instances=2\r\n");
    QProcess& first = Start();
    ASSERT_TRUE(Wait_Until([] { return Process_Block_Exists(); }, Start_Wait_Ms));
    EXPECT_TRUE(Instance_Lock_Held(Session_Lock_Name(App_Title, 1)));
    QProcess& second = Start();
    ASSERT_TRUE(Wait_Until([] { return Instance_Lock_Held(Session_Lock_Name(App_Title, 2)); },
                           Start_Wait_Ms));
    // Both slots up to the limit are held: a third start ends without a word.
    QProcess& third = Start();
    EXPECT_TRUE(Ended_With_Zero(third));
    EXPECT_TRUE(Running(first));
    EXPECT_TRUE(Running(second));

    Signal(first, SIGINT);
    EXPECT_TRUE(Ended_With_Zero(first));
    EXPECT_FALSE(Instance_Lock_Held(Session_Lock_Name(App_Title, 1)));
    EXPECT_TRUE(Process_Block_Exists());
    Signal(second, SIGINT);
    EXPECT_TRUE(Ended_With_Zero(second));
    EXPECT_FALSE(Process_Block_Exists());
}

// The beeps look for their wave files in "Wav" under the current folder: the build puts them
// beside the program, and each is a wave file the beeps' own reader takes whole.
TEST(ProgramFolderTest, EveryBeepWaveLiesBesideTheProgramAndLoads) {
    std::string folder = QUORVANTEL_EXE;
    folder.resize(folder.rfind('/'));
    for (const char* name :
         {"shortbeep", "longbeep", "doublebeep", "alarmbeep", "outofrange", "quickcl"}) {
        SCOPED_TRACE(name);
        CWaveFile wave;
        ASSERT_TRUE(wave.Open(folder + "/Wav/" + name + ".wav"));
        EXPECT_EQ(wave.Format().format_tag, 1);
        EXPECT_EQ(wave.Format().channels, 1);
        EXPECT_EQ(wave.Format().bits_per_sample, 16);
        const uint32_t size = wave.Data_Size();
        EXPECT_GT(size, 0u);
        std::string samples(size + 1, '\0');
        EXPECT_EQ(wave.Read_Data(samples.data(), size + 1), size);
    }
}

}  // namespace
