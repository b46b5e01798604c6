// The TFTP daemon on its real sockets and receive thread against a TFTP client of the test's
// own on 127.0.0.1: reads of empty, one-block and multi-block files, a multi-block write,
// a lost and a duplicated acknowledgement, a repeated data block, a stranger's packet in the
// middle of a transfer, names that would leave the program folder, writes of code, and the
// errors. The daemon's waits run on a clock that moves only when the test moves it, so
// time-outs are steps of the test, never real seconds.
#include "network/tftp_daemon.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/ui_texts.h"
#include "network/net_start.h"
#include "platform/clock.h"
#include "platform/icmp.h"
#include "platform/net_adapters.h"
#include "platform/paths.h"
#include "support/engine_setup.h"
#include "support/fake_screen.h"
#include "support/recording_window_port.h"

namespace {

constexpr uint32_t Own = 0x0A01024D;      // 10.1.2.77
constexpr uint32_t Gateway = 0x0A010201;  // 10.1.2.1
constexpr uint32_t Server = 0x0A090807;   // 10.9.8.7
// Real-time bound of anything the test waits for; reached only on a fault.
constexpr int Fault_Bound_Ms = 5000;

// A clock that moves only when the test advances it; a sleep on it yields for real without
// moving it, so no wait of the daemon ends on its own.
class ManualClock final : public Clock {
  public:
    ManualClock() { Platform_Set_Clock(this); }
    ~ManualClock() override { Platform_Set_Clock(nullptr); }
    uint64_t Now_Ms() override { return now_ms_.load(); }
    DateTime Local_Time() override { return system_.Local_Time(); }
    void Sleep_Ms(uint32_t) override { std::this_thread::sleep_for(std::chrono::microseconds(50)); }
    bool Wait_For(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t,
                  const std::function<bool()>& done) override {
        cv.wait_for(lock, std::chrono::milliseconds(1), done);
        return done();
    }
    void Advance_Ms(uint64_t ms) { now_ms_ += ms; }

  private:
    std::atomic<uint64_t> now_ms_{1000000};
    SystemClock system_;
};

struct Packet {
    std::string bytes;
    uint16_t from_port = 0;
    int Opcode() const { return bytes.size() >= 2 ? static_cast<uint8_t>(bytes[1]) : -1; }
    int Block() const {
        return bytes.size() >= 4
                   ? (static_cast<uint8_t>(bytes[2]) << 8) | static_cast<uint8_t>(bytes[3])
                   : -1;
    }
    std::string Data() const { return bytes.size() > 4 ? bytes.substr(4) : std::string(); }
};

std::string U16(int value) {
    return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}
std::string Request(int opcode, const std::string& name, const std::string& mode = "octet") {
    return U16(opcode) + name + '\0' + mode + '\0';
}
std::string Ack(int block) {
    return U16(TFTP_OP_ACK) + U16(block);
}
std::string Data(int block, const std::string& bytes) {
    return U16(TFTP_OP_DATA) + U16(block) + bytes;
}
// Ends a transfer the daemon should not have begun.
std::string Abort() {
    return U16(TFTP_OP_ERROR) + U16(TFTP_PACKET_ERR_UNDEFINED) + "test ends it" + '\0';
}
std::string Content(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>('A' + (i * 7 + i / 512) % 26);
    return out;
}

// The test's TFTP client: one UDP socket on 127.0.0.1.
class TftpClient {
  public:
    TftpClient() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    }
    ~TftpClient() { close(fd_); }
    TftpClient(const TftpClient&) = delete;
    TftpClient& operator=(const TftpClient&) = delete;

    void Send(uint16_t port, const std::string& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        EXPECT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof(to)),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next datagram within wait_ms of real time.
    bool Receive(Packet* out, int wait_ms = Fault_Bound_Ms) const {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, wait_ms) != 1) return false;
        char buffer[2048];
        sockaddr_in from{};
        socklen_t size = sizeof(from);
        const ssize_t n =
            recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0) return false;
        out->bytes.assign(buffer, static_cast<size_t>(n));
        out->from_port = ntohs(from.sin_port);
        return true;
    }

  private:
    int fd_ = -1;
};

class TftpDaemonTest : public EngineSetupTest {
  protected:
    TftpDaemonTest() {
        display_ = true;
        settings_ = "host_ip=10.9.8.7\r\n";
    }
    void SetUp() override {
        EngineSetupTest::SetUp();
        NetAdapterInfo a;
        a.name = "wlan0";
        a.address = Own;
        a.netmask = 0xFFFFFF00;
        a.gateway = Gateway;
        adapters_.Set_Adapters({a});
        Platform_Set_Net_Adapters(&adapters_);
        icmp_.Answer(Gateway, 1);
        icmp_.Answer(Server, 1);
        Platform_Set_Icmp(&icmp_);
        Net_Init();
        ASSERT_EQ(Net_Start(), 0);
        ASSERT_EQ(Tftpd_Init(), 0);
        Tftpd_Set_Transfer_Port(0);
        ASSERT_EQ(start_tftpd(), 0);
        ASSERT_NE(Tftpd_Listen_Port(), 0);
    }
    void TearDown() override {
        if (server_.valid()) server_.wait();
        Tftpd_Stop();
        Tftpd_Set_Transfer_Port(TFTP_TRANSFER_PORT_DEFAULT);
        Net_Stop();
        Platform_Set_Icmp(nullptr);
        Platform_Set_Net_Adapters(nullptr);
        EngineSetupTest::TearDown();
    }

    // The daemon serves the next request on a thread of its own, as the client thread would;
    // Result() is that request's result.
    void Serve() {
        server_ = std::async(std::launch::async, [] {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(Fault_Bound_Ms);
            int handled = 0;
            while (std::chrono::steady_clock::now() < until) {
                const int result = Tftp_Serve_Request(&handled);
                if (handled != 0) return result;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return -1;
        });
    }
    int Result() { return server_.get(); }

    void Ask(int opcode, const std::string& name) {
        Serve();
        client_.Send(Tftpd_Listen_Port(), Request(opcode, name));
    }

    // Reads the file from block `first` on, acknowledging each block; true when the last block
    // came.
    // A block seen again is counted and acknowledged again.
    bool Read_All(std::string* file, std::map<int, int>* seen, int first = 1) {
        Packet p;
        int expected = first;
        while (client_.Receive(&p)) {
            if (p.Opcode() != TFTP_OP_DATA) return false;
            ++(*seen)[p.Block()];
            if (p.Block() == expected) {
                *file += p.Data();
                ++expected;
            }
            client_.Send(p.from_port, Ack(p.Block()));
            if (p.Block() == expected - 1 && p.Data().size() < TFTP_BLOCK_BYTES) return true;
        }
        return false;
    }

    // The last text written at the cell (the transfer screen is cleared when it closes).
    std::string Written_At(int row, int column) const {
        std::string last;
        for (const DisplayTextFields& t : screen_.Texts())
            if (t.row == static_cast<uint32_t>(row) && t.column == static_cast<uint32_t>(column))
                last.assign(t.text, t.count);
        return last;
    }
    // A status text padded as the text table holds it.
    static std::string Text_Of(const std::string& status) {
        for (int n = 142; n <= 148; ++n)
            if (std::string(Get_Text(n)).rfind(status, 0) == 0) return Get_Text(n);
        return "?";
    }

    // Moves the clock past a time-out until a datagram comes; false when none ever does.
    bool Advance_Until_Packet(Packet* p) {
        for (int i = 0; i < Fault_Bound_Ms; ++i) {
            clock_.Advance_Ms(Tftp_Timeout_Ms);
            if (client_.Receive(p, 1)) return true;
        }
        return false;
    }

    ManualClock clock_;
    RecordingWindowPort port_;
    FakeScreen screen_{port_};
    FakeNetAdapters adapters_;
    FakeIcmpEcho icmp_;
    TftpClient client_;
    std::future<int> server_;
};

// ---- Reads ----

TEST_F(TftpDaemonTest, ReadSendsWholeBlocksAndEndsWithAShorterOne) {
    struct Case {
        size_t size;
        std::vector<size_t> blocks;  // data bytes of each block
    };
    const Case cases[] = {
        {0, {0}},
        {512, {512, 0}},
        {1024, {512, 512, 0}},
        {1300, {512, 512, 276}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string content = Content(c.size);
        home_.Write_File("report.txt", content);
        Ask(TFTP_OP_RRQ, "report.txt");

        std::string got;
        std::vector<size_t> blocks;
        Packet p;
        while (client_.Receive(&p)) {
            ASSERT_EQ(p.Opcode(), TFTP_OP_DATA);
            ASSERT_EQ(p.Block(), static_cast<int>(blocks.size() + 1));
            blocks.push_back(p.Data().size());
            got += p.Data();
            client_.Send(p.from_port, Ack(p.Block()));
            if (p.Data().size() < TFTP_BLOCK_BYTES) break;
        }
        EXPECT_EQ(Result(), 0);
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(got, content);
    }
    EXPECT_TRUE(Logged("--- tftp transfer ---"));
    EXPECT_TRUE(Logged("tftp send: report.txt"));
    EXPECT_EQ(Written_At(1, 5), Text_Of("Status: Complete!"));
    EXPECT_EQ(Written_At(3, 2), "Tx: report.txt");
    EXPECT_EQ(Tftpd_Busy(), 0);
}

TEST_F(TftpDaemonTest, LostAcknowledgementIsAnsweredByTheBlockAfterTheTimeOut) {
    home_.Write_File("report.txt", Content(700));
    Ask(TFTP_OP_RRQ, "report.txt");
    Packet first;
    ASSERT_TRUE(client_.Receive(&first));
    ASSERT_EQ(first.Block(), 1);

    // The acknowledgement is lost: after the time-out the same block comes again.
    Packet again;
    ASSERT_TRUE(Advance_Until_Packet(&again));
    EXPECT_EQ(again.bytes, first.bytes);
    EXPECT_EQ(again.from_port, first.from_port);
    client_.Send(again.from_port, Ack(1));

    std::string rest;
    std::map<int, int> seen;
    ASSERT_TRUE(Read_All(&rest, &seen, 2));
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(first.Data() + rest, Content(700));
    EXPECT_TRUE(Logged("tftp: time-out, resend 1"));
}

TEST_F(TftpDaemonTest, DuplicatedAcknowledgementNeverSendsABlockTwice) {
    home_.Write_File("report.txt", Content(1300));
    Ask(TFTP_OP_RRQ, "report.txt");
    Packet p;
    ASSERT_TRUE(client_.Receive(&p));
    ASSERT_EQ(p.Block(), 1);
    // Two acknowledgements of block 1, as a network that duplicates would deliver them.
    client_.Send(p.from_port, Ack(1));
    client_.Send(p.from_port, Ack(1));

    std::string rest;
    std::map<int, int> seen;
    ASSERT_TRUE(Read_All(&rest, &seen, 2));
    EXPECT_EQ(Result(), 0);
    // Whatever the daemon sent after the end is still waiting at the socket.
    while (client_.Receive(&p, 0))
        ++seen[p.Block()];
    EXPECT_EQ(seen, (std::map<int, int>{{2, 1}, {3, 1}}));
}

TEST_F(TftpDaemonTest, StrangersPacketIsRefusedAndLeavesTheTransferAlone) {
    home_.Write_File("report.txt", Content(1300));
    Ask(TFTP_OP_RRQ, "report.txt");
    Packet p;
    ASSERT_TRUE(client_.Receive(&p));
    const uint16_t tid = p.from_port;

    // Another port acknowledges the block the transfer waits for.
    TftpClient stranger;
    stranger.Send(tid, Ack(1));
    Packet refusal;
    ASSERT_TRUE(stranger.Receive(&refusal));
    EXPECT_EQ(refusal.Opcode(), TFTP_OP_ERROR);
    EXPECT_EQ(refusal.Block(), TFTP_PACKET_ERR_UNKNOWN_TID);
    EXPECT_EQ(refusal.from_port, tid);

    // The stranger's acknowledgement moved nothing: the client still gets every block once.
    std::string got = p.Data();
    client_.Send(tid, Ack(1));
    std::map<int, int> seen;
    ASSERT_TRUE(Read_All(&got, &seen, 2));
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(got, Content(1300));
    EXPECT_EQ(seen, (std::map<int, int>{{2, 1}, {3, 1}}));
    EXPECT_TRUE(Logged("tftp: packet from unknown port 127.0.0.1:"));
}

TEST_F(TftpDaemonTest, SilenceEndsTheTransferAfterBoundedResends) {
    home_.Write_File("report.txt", Content(100));
    Ask(TFTP_OP_RRQ, "report.txt");
    Packet p;
    ASSERT_TRUE(client_.Receive(&p));
    // Each time-out sends the block again, a bounded number of times.
    for (int resend = 1; resend <= Tftp_Resends; ++resend) {
        ASSERT_TRUE(Advance_Until_Packet(&p)) << resend;
        EXPECT_EQ(p.Block(), 1);
    }
    // One more time-out ends it.
    std::atomic<bool> ended{false};
    std::thread mover([this, &ended] {
        while (!ended) {
            clock_.Advance_Ms(Tftp_Timeout_Ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int result = Result();
    ended = true;
    mover.join();
    EXPECT_EQ(result, TFTPD_ERR_TIMEOUT);
    EXPECT_FALSE(client_.Receive(&p, 0));
    EXPECT_EQ(Written_At(1, 5), Text_Of("Status: Timeout!"));
}

TEST_F(TftpDaemonTest, ReadOfAMissingFileGetsFileNotFound) {
    Ask(TFTP_OP_RRQ, "missing.txt");
    Packet p;
    ASSERT_TRUE(client_.Receive(&p));
    EXPECT_EQ(p.Opcode(), TFTP_OP_ERROR);
    EXPECT_EQ(p.Block(), TFTP_PACKET_ERR_NOT_FOUND);
    EXPECT_EQ(p.bytes.substr(4), std::string("File missing.txt not found") + '\0');
    EXPECT_EQ(Result(), TFTPD_ERR_OPEN_FILE);
    EXPECT_TRUE(Logged("File missing.txt not found, err=2"));
    EXPECT_EQ(Written_At(1, 5), Text_Of("Status: Open error!"));
}

TEST_F(TftpDaemonTest, PeerErrorEndsTheTransferAtOnce) {
    home_.Write_File("report.txt", Content(1300));
    Ask(TFTP_OP_RRQ, "report.txt");
    Packet p;
    ASSERT_TRUE(client_.Receive(&p));
    client_.Send(p.from_port, U16(TFTP_OP_ERROR) + U16(0) + "disk\nfull" + '\0');
    EXPECT_EQ(Result(), TFTPD_ERR_PEER);
    EXPECT_TRUE(Logged("tftp: peer error=0, disk?full"));
}

TEST_F(TftpDaemonTest, ProgramLogIsClosedForItsReadAndOpenedAgain) {
    ASSERT_TRUE(Log_Is_Open());
    Log_Info("a line before the transfer\n");
    Ask(TFTP_OP_RRQ, "QUORVANT.LOG");
    std::string got;
    std::map<int, int> seen;
    ASSERT_TRUE(Read_All(&got, &seen));
    EXPECT_EQ(Result(), 0);
    EXPECT_NE(got.find("a line before the transfer"), std::string::npos);
    EXPECT_TRUE(Log_Is_Open());
}

// ---- Writes ----

TEST_F(TftpDaemonTest, WriteReplacesTheFileThroughATemporaryAndABackup) {
    home_.Write_File("settings.dat", "old content");
    Ask(TFTP_OP_WRQ, "settings.dat");
    const std::string content = Content(1300);
    Packet p;
    ASSERT_TRUE(client_.Receive(&p));
    ASSERT_EQ(p.Opcode(), TFTP_OP_ACK);
    ASSERT_EQ(p.Block(), 0);
    const uint16_t tid = p.from_port;
    for (int block = 1; block <= 3; ++block) {
        const std::string piece = content.substr(static_cast<size_t>(block - 1) * 512, 512);
        client_.Send(tid, Data(block, piece));
        if (block == 1) {
            // The first block again, as if its acknowledgement had been lost: acknowledged
            // again, written once.
            ASSERT_TRUE(client_.Receive(&p));
            EXPECT_EQ(p.bytes, Ack(1));
            client_.Send(tid, Data(1, piece));
        }
        ASSERT_TRUE(client_.Receive(&p));
        EXPECT_EQ(p.bytes, Ack(block));
    }
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(home_.Read_File("settings.dat"), content);
    EXPECT_FALSE(home_.Exists("tftp.tmp"));
    EXPECT_FALSE(home_.Exists("settings.bak"));
    EXPECT_TRUE(Logged("tftp receive: settings.dat"));
    EXPECT_EQ(Written_At(3, 2), "Rx: settings.dat");
    EXPECT_EQ(Written_At(1, 5), Text_Of("Status: Complete!"));
}

// The ".bak" name the old file has while the received one is renamed over it is gone
// afterwards, an older file of that name with it; a file itself named like a backup is
// received like any other.
TEST_F(TftpDaemonTest, WriteLeavesNoBackupAndKeepsAFileNamedLikeOne) {
    home_.Write_File("notes.txt", "old");
    home_.Write_File("notes.bak", "older backup");
    home_.Write_File("saved.bak", "old saved");
    for (const std::string name : {"notes.txt", "saved.bak", "fresh.bak"}) {
        SCOPED_TRACE(name);
        Ask(TFTP_OP_WRQ, name);
        Packet p;
        ASSERT_TRUE(client_.Receive(&p));
        ASSERT_EQ(p.bytes, Ack(0));
        client_.Send(p.from_port, Data(1, "new " + name));
        ASSERT_TRUE(client_.Receive(&p));
        EXPECT_EQ(p.bytes, Ack(1));
        EXPECT_EQ(Result(), 0);
        EXPECT_EQ(home_.Read_File(name), "new " + name);
    }
    EXPECT_FALSE(home_.Exists("notes.bak"));
    EXPECT_FALSE(home_.Exists("tftp.tmp"));
}

TEST_F(TftpDaemonTest, WriteThatCannotBePutInPlaceFailsAndKeepsNothingHalfDone) {
    // The target is a folder: the received file cannot take its name.
    home_.Write_File("held.txt/inside", "x");
    Ask(TFTP_OP_WRQ, "held.txt");
    Packet p;
    ASSERT_TRUE(client_.Receive(&p));
    ASSERT_EQ(p.bytes, Ack(0));
    client_.Send(p.from_port, Data(1, "short"));
    ASSERT_TRUE(client_.Receive(&p));
    EXPECT_EQ(p.Opcode(), TFTP_OP_ERROR);
    EXPECT_EQ(Result(), TFTPD_ERR_RENAME);
    EXPECT_FALSE(home_.Exists("tftp.tmp"));
    EXPECT_EQ(home_.Read_File("held.txt/inside"), "x");
    EXPECT_TRUE(Logged("newfile="));
    EXPECT_EQ(Written_At(1, 5), Text_Of("Status: Write error!"));

    // A missing folder: the temporary file beside the target cannot be made either.
    Ask(TFTP_OP_WRQ, "no-such-folder/file.txt");
    ASSERT_TRUE(client_.Receive(&p));
    if (p.Opcode() == TFTP_OP_ACK) client_.Send(p.from_port, Abort());
    EXPECT_EQ(p.Opcode(), TFTP_OP_ERROR);
    EXPECT_EQ(p.Block(), TFTP_PACKET_ERR_ILLEGAL);
    EXPECT_EQ(Result(), TFTPD_ERR_OPEN_FILE);
    EXPECT_FALSE(home_.Exists("tftp.tmp"));
    EXPECT_FALSE(home_.Exists("no-such-folder"));
}

// ---- Names ----

TEST_F(TftpDaemonTest, NamesLeavingTheProgramFolderAreRefused) {
    home_.Write_File("inside.txt", "x");
    const char* names[] = {"../outside.txt",  "/etc/hostname",   "sub/../../outside.txt",
                           "C:\\outside.txt", "..\\outside.txt", "\\Windows\\outside.txt"};
    for (int opcode : {TFTP_OP_RRQ, TFTP_OP_WRQ}) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + (opcode == TFTP_OP_RRQ ? " read" : " write"));
            Ask(opcode, name);
            Packet p;
            ASSERT_TRUE(client_.Receive(&p));
            EXPECT_EQ(p.Opcode(), TFTP_OP_ERROR);
            EXPECT_EQ(p.Block(), TFTP_PACKET_ERR_ACCESS);
            EXPECT_EQ(Result(), TFTPD_ERR_NAME_REFUSED);
        }
    }
    EXPECT_TRUE(Logged("name refused, file=../outside.txt"));
    EXPECT_FALSE(home_.Exists("../outside.txt"));
    EXPECT_FALSE(home_.Exists("tftp.tmp"));
}

// TFTP carries no size or check value to trust code by: a write of what the program loads or
// runs is refused before a byte lands; settings and the program file (which nothing runs
// here) still come.
TEST_F(TftpDaemonTest, WritesOfCodeAreRefusedAndOtherWritesStillCome) {
    home_.Write_File("QVOrvexa/manifest.xml", "old manifest");
    home_.Write_File("system/keep", "");
    const std::string self = [] {
        char path[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
        const std::string text(path, n > 0 ? static_cast<size_t>(n) : 0);
        return text.substr(text.rfind('/') + 1);
    }();
    ASSERT_FALSE(self.empty());
    const std::string refused[] = {
        "libqvvocastrand.so",
        "LIBVocaspeechW2K.SO",
        "system/libqvvocastrand.so",
        "libcurl.so.4",
        "QVOrvexa/libQVOrvexa.so",
        "QVOrvexa\\Orvexa.exe",
        "./QVOrvexa//manifest.xml",
        self,
        "menu.ccx",
        "START.CCX",
        "system/Pick.Ccx",
        ".ccx",
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        Ask(TFTP_OP_WRQ, name);
        Packet p;
        ASSERT_TRUE(client_.Receive(&p));
        if (p.Opcode() == TFTP_OP_ACK) {  // taken: the file is sent whole, as an attacker would
            client_.Send(p.from_port, Data(1, "code"));
            Packet last;
            client_.Receive(&last);
        }
        EXPECT_EQ(p.Opcode(), TFTP_OP_ERROR);
        EXPECT_EQ(p.Block(), TFTP_PACKET_ERR_ACCESS);
        EXPECT_EQ(p.Data(), std::string("Access violation") + '\0');
        EXPECT_EQ(Result(), TFTPD_ERR_CODE_REFUSED);
        EXPECT_TRUE(Logged("code file refused, file=" + name));
    }
    for (const char* left :
         {"libqvvocastrand.so", "LIBVocaspeechW2K.SO", "libcurl.so.4", "system/libqvvocastrand.so",
          "QVOrvexa/libQVOrvexa.so", "QVOrvexa/Orvexa.exe", "tftp.tmp", "system/tftp.tmp",
          "QVOrvexa/tftp.tmp", "menu.ccx", "START.CCX", "system/Pick.Ccx", ".ccx"})
        EXPECT_FALSE(home_.Exists(left)) << left;
    EXPECT_FALSE(home_.Exists(self));
    EXPECT_EQ(home_.Read_File("QVOrvexa/manifest.xml"), "old manifest");

    // Reads stay open; settings, the program file and names merely like a library's still come.
    home_.Write_File("libqvvocastrand.so", "library");
    Ask(TFTP_OP_RRQ, "libqvvocastrand.so");
    std::string got;
    std::map<int, int> seen;
    ASSERT_TRUE(Read_All(&got, &seen));
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(got, "library");
    for (const char* name : {"colors.ini", "Quorvantel.exe", "notes.solid.txt", "menu.ccx.txt"}) {
        SCOPED_TRACE(name);
        Ask(TFTP_OP_WRQ, name);
        Packet p;
        ASSERT_TRUE(client_.Receive(&p));
        ASSERT_EQ(p.bytes, Ack(0));
        client_.Send(p.from_port, Data(1, "pushed"));
        ASSERT_TRUE(client_.Receive(&p));
        EXPECT_EQ(p.bytes, Ack(1));
        EXPECT_EQ(Result(), 0);
        EXPECT_EQ(home_.Read_File(name), "pushed");
    }
    EXPECT_FALSE(home_.Exists("tftp.tmp"));
}

// ---- The data files in the per-user folder ----

// Per-user storage set up as at a start with use_virtualstore on: the data files live in the
// per-user folder, the program reads them there.
class TftpUserStorageTest : public TftpDaemonTest {
  protected:
    TftpUserStorageTest() { settings_ += "use_virtualstore=1\r\n"; }
    void SetUp() override {
        TftpDaemonTest::SetUp();
        ASSERT_EQ(Ini_Setup_User_Storage(), 0);
        const std::string settings =
            Platform_Resolve_Path(Ini_Get_Data_File_Path(INI_FILE_QUORVANT));
        user_ = settings.substr(0, settings.rfind('/'));
        ASSERT_NE(user_, Platform_Program_Folder());
    }

    std::string User(const std::string& name) const { return user_ + "/" + name; }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void Write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    // Puts content onto the device; the daemon's result. *temporary_at is the folder (per-user,
    // program or its "sub") that held the temporary file after the first block; "" none.
    int Push(const std::string& name, const std::string& content, std::string* temporary_at) {
        Ask(TFTP_OP_WRQ, name);
        Packet p;
        if (!client_.Receive(&p) || p.bytes != Ack(0)) return -1;
        const uint16_t tid = p.from_port;
        for (size_t at = 0, block = 1;; at += TFTP_BLOCK_BYTES, ++block) {
            const std::string piece = at < content.size() ? content.substr(at, 512) : "";
            client_.Send(tid, Data(static_cast<int>(block), piece));
            if (!client_.Receive(&p) || p.bytes != Ack(static_cast<int>(block))) {
                client_.Send(tid, Abort());
                Result();
                return -1;
            }
            if (block == 1) {
                temporary_at->clear();
                for (const std::string& folder : {user_, home_.Program(), home_.Path("sub")})
                    if (Exists(folder + "/tftp.tmp")) *temporary_at += folder;
            }
            if (piece.size() < TFTP_BLOCK_BYTES) break;
        }
        return Result();
    }
    // The file as a read request gets it; "?" when the read failed.
    std::string Fetch(const std::string& name) {
        Ask(TFTP_OP_RRQ, name);
        std::string got;
        std::map<int, int> seen;
        const bool whole = Read_All(&got, &seen);
        return Result() == 0 && whole ? got : "?";
    }

    std::string user_;
};

TEST_F(TftpUserStorageTest, DataFilesAreWrittenAndReadWhereTheProgramReadsThem) {
    const std::string padding = "; " + std::string(600, 'p') + "\r\n";
    const std::string settings =
        "[defaults]\r\nclient_session_port=0\r\nclient_query_port=0\r\n"
        "tftp_port=0\r\nuse_virtualstore=1\r\nhost_port=3010\r\n" +
        padding;
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"quorvant.ini", settings},
        {"Connections.INI", "[defaults]\r\nmax_connections=2\r\n" + padding},
        {"servers.ini", "[servers]\r\nserver1=Main,10.0.0.5,3006\r\n" + padding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lower = [&] {
            std::string out = c.name;
            for (char& ch : out)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return out;
        }();
        const std::string backup = lower.substr(0, lower.rfind('.')) + ".bak";
        // An old per-user file to replace, and a program folder copy the program never reads.
        Write(User(lower), "old per-user copy");
        home_.Write_File(lower, "stale program copy");

        std::string temporary_at;
        EXPECT_EQ(Push(c.name, c.content, &temporary_at), 0);
        EXPECT_EQ(temporary_at, user_);
        EXPECT_EQ(Read(User(lower)), c.content);
        EXPECT_EQ(home_.Read_File(lower), "stale program copy");
        for (const std::string& left : {std::string("tftp.tmp"), backup}) {
            EXPECT_FALSE(Exists(User(left))) << left;
            EXPECT_FALSE(home_.Exists(left)) << left;
        }
        EXPECT_EQ(Fetch(c.name), c.content);
    }
    // The pushed settings are the ones a load sees.
    ASSERT_EQ(Config_Load_All(0), 0);
    EXPECT_EQ(Config_Working()->host_port, 3010);
}

TEST_F(TftpUserStorageTest, ReadOfADataFileTakesThePerUserCopyElseTheProgramFolders) {
    for (const std::string name : {"servers.ini", "colors.ini"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(Exists(User(name)));
        home_.Write_File(name, "program copy of " + name);
        EXPECT_EQ(Fetch(name), "program copy of " + name);
        Write(User(name), "per-user copy of " + name);
        EXPECT_EQ(Fetch(name), "per-user copy of " + name);
    }
}

TEST_F(TftpUserStorageTest, OtherNamesStayInTheProgramFolder) {
    home_.Write_File("sub/servers.ini", "old");
    for (const char* name : {"report.txt", "sub/servers.ini"}) {
        SCOPED_TRACE(name);
        std::string temporary_at;
        EXPECT_EQ(Push(name, Content(700), &temporary_at), 0);
        const std::string folder = home_.Path(name);
        EXPECT_EQ(temporary_at, folder.substr(0, folder.rfind('/')));
        EXPECT_EQ(home_.Read_File(name), Content(700));
        EXPECT_EQ(Fetch(name), Content(700));
    }
    EXPECT_FALSE(Exists(User("report.txt")));
    EXPECT_FALSE(home_.Exists("tftp.tmp"));
    EXPECT_FALSE(home_.Exists("sub/tftp.tmp"));
}

// ---- Parsing and polling ----

TEST_F(TftpDaemonTest, ParseRejectsWhatIsNotAWholePacket) {
    const std::string bad[] = {
        "",
        std::string("\0", 1),
        std::string("\1\1", 2),                    // first byte not 0
        U16(6) + "x",                              // opcode past ERROR
        U16(0),                                    // opcode 0
        U16(TFTP_OP_RRQ) + "name",                 // name not terminated
        U16(TFTP_OP_RRQ) + "name" + '\0',          // no mode
        U16(TFTP_OP_RRQ) + '\0' + "octet" + '\0',  // empty name
        U16(TFTP_OP_WRQ) + std::string(256, 'n') + '\0' + "octet" + '\0',
        U16(TFTP_OP_DATA) + "\1",        // no block number
        Data(1, std::string(513, 'x')),  // longer than a block
        U16(TFTP_OP_ACK),
        U16(TFTP_OP_ERROR) + "\1",
    };
    for (const std::string& packet : bad) {
        TftpPacket out;
        EXPECT_EQ(Tftp_Parse(reinterpret_cast<const uint8_t*>(packet.data()),
                             static_cast<int>(packet.size()), &out),
                  -1)
            << testing::PrintToString(packet);
    }

    TftpPacket out;
    const std::string rrq = Request(TFTP_OP_RRQ, "a.txt", "NetAscii");
    ASSERT_EQ(Tftp_Parse(reinterpret_cast<const uint8_t*>(rrq.data()), static_cast<int>(rrq.size()),
                         &out),
              0);
    EXPECT_EQ(out.file_name, "a.txt");
    EXPECT_EQ(out.mode, "NetAscii");
    const std::string data = Data(0x1234, "abc");
    ASSERT_EQ(Tftp_Parse(reinterpret_cast<const uint8_t*>(data.data()),
                         static_cast<int>(data.size()), &out),
              0);
    EXPECT_EQ(out.block, 0x1234);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), 3), "abc");
    const std::string error = U16(TFTP_OP_ERROR) + U16(3) + "no end";
    ASSERT_EQ(Tftp_Parse(reinterpret_cast<const uint8_t*>(error.data()),
                         static_cast<int>(error.size()), &out),
              0);
    EXPECT_EQ(out.error_code, 3);
    EXPECT_EQ(out.error_message, "no end");
}

TEST_F(TftpDaemonTest, PollServesOnlyWhileListening) {
    // A packet that is no request is reported and served no further.
    client_.Send(Tftpd_Listen_Port(), Ack(1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Logged("received packet type: 4") && std::chrono::steady_clock::now() < until) {
        Tftpd_Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(Logged("received packet type: 4"));
    EXPECT_FALSE(Logged("tftpd_last_err="));

    // Stopped, the daemon has no socket and a poll does nothing.
    Tftpd_Stop();
    EXPECT_EQ(Tftpd_Listen_Port(), 0);
    EXPECT_EQ(Tftpd_Poll(), 0);
    EXPECT_EQ(Tftpd_Busy(), 0);
}

}  // namespace
