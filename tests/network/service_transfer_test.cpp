// File transfer through the service loop against a test peer: requests 30 to 35 as the server
// sends them, the replies as they come back, and the files they leave in a temporary program
// folder: pieces read and written, installs with their ".bak" copies and follow-ups, names
// that would leave their folder, and totals that do not match.
#include "network/service_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "display/image_cache.h"
#include "network/connect.h"
#include "network/net_pump.h"
#include "network/service_dispatch.h"
#include "network/service_loop.h"
#include "network/service_reply.h"
#include "network/report_files.h"
#include "network/service_transfer_names.h"
#include "network/session_end.h"
#include "network/udp_sockets.h"
#include "platform/net_adapters.h"
#include "platform/paths.h"
#include "platform/wlan.h"
#include "support/fake_companion_link.h"
#include "support/test_peer.h"

using namespace std::string_literals;

namespace {

// The head is ten characters long, seven fixed ones, the service in two digits and the separator:
// Req(31, "1~") gives "0A0000031~1~".
std::string Req(int service, const std::string& fields) {
    char head[16];
    std::snprintf(head, sizeof(head), "0A00000%02d~", service);
    return head + fields;
}

// Pads to at least two digits, as the name length in an open request is sent: 5 becomes "05". A
// length of 100 or more would widen the field.
std::string Two_Digits(size_t n) {
    char text[8];
    std::snprintf(text, sizeof(text), "%02zu", n);
    return text;
}

// True only when the file exists and its owner may run it. A missing file also gives false, so a
// test that expects false has to check the file's presence separately.
bool Executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

// Plays the server's side of a transfer over a connected test peer. Open sends request 30, Finish
// 31, Write 32 and Read 35; each goes through Serve and gives back the reply from its first
// separator on, so expected strings begin with "~". The transfer state lives in the client between
// the calls, which is why their order matters.
class ServiceTransferTest : public NetTest {
  protected:
    // The handlers are cleared before the transfer service registers, and the peer is connected
    // before the client is marked connected. Image download and restart flag are process-wide
    // state, so they are put to their idle values here rather than taken as an earlier test left
    // them.
    void SetUp() override {
        NetTest::SetUp();
        Service_Reset_Handlers();
        Service_Transfer_Init();
        Service_Set_Image_Download(SERVICE_IMAGE_NONE);
        Set_Restart_After_Exit(0);
        Connect_Set_Server_Version(140);
        Connect(peer_);
        Client_Set_Connected(true);
        // Set after Connect, so the list starts empty of whatever connecting itself reports. The
        // lambda holds this fixture's address, so TearDown has to remove it.
        Connect_Set_Status_Observer(
            [this](int phase, int code) { hook_calls_.emplace_back(phase, code); });
    }
    // Undoes the set-up before the base class takes its own part down. An unfinished transfer is
    // dropped first, and the observer goes before the fixture it points to is destroyed.
    void TearDown() override {
        Service_Transfer_Reset();
        Connect_Set_Status_Observer(nullptr);
        Set_Restart_After_Exit(0);
        Client_Set_Connected(false);
        Service_Reset_Handlers();
        NetTest::TearDown();
    }

    // One request through the loop; its reply (empty when none came).
    std::string Serve(const std::string& request) {
        // The steps follow the request's way: the peer sends, the client receives, the service
        // loop handles it, the transport sends the answer out, and only then can the peer collect
        // it. If several replies came, the last one counts.
        EXPECT_TRUE(peer_.Send_Data(request));
        Net_Receive_All();
        EXPECT_EQ(Service_Process_Requests(), 0);
        Flush_Transport();
        const std::vector<std::string> replies = peer_.Accept_Data();
        return replies.empty() ? std::string() : replies.back();
    }
    // The reply's fields, after its head.
    std::string Open(int mode, const std::string& name, const std::string& total = "") {
        // Open(0, "report.txt") sends "0~10~report.txt~". Mode 0 writes, 1 appends and 2 reads. A
        // total is eight hex digits and adds one more field, as in "0~10~report.txt~0000000B~";
        // without it the field is left out altogether, not sent empty.
        const std::string fields = std::to_string(mode) + "~" + Two_Digits(name.size()) + "~" +
                                   name + "~" + (total.empty() ? "" : total + "~");
        // Nine characters of the reply's head are cut and the separator behind them stays. With no
        // reply at all substr throws, so the test fails instead of comparing an empty string.
        return Serve(Req(30, fields)).substr(9);
    }
    std::string Write(const std::string& data) {
        char length[8];
        // The length goes ahead of the data in four digits, so "abc" is sent as "0003~abc~" and
        // the data itself may contain the separator.
        std::snprintf(length, sizeof(length), "%04zu~", data.size());
        return Serve(Req(32, length + data + "~")).substr(9);
    }
    // "1~" asks for the written file to be put in place, "0~" cancels the transfer.
    std::string Finish(bool commit) { return Serve(Req(31, commit ? "1~" : "0~")).substr(9); }
    std::string Read(int offset, int length) {
        char fields[32];
        // Offset and length are both four decimal digits: Read(384, 384) sends "0384~0384~".
        std::snprintf(fields, sizeof(fields), "%04d~%04d~", offset, length);
        return Serve(Req(35, fields)).substr(9);
    }
    // A whole push: open for writing, one write, finish with commit; the finish's answer.
    std::string Push(const std::string& name, const std::string& data,
                     const std::string& total = "") {
        // These checks are EXPECT, not ASSERT, so the finish is still sent after a failed open or
        // write and no transfer stays open for the next push.
        EXPECT_EQ(Open(0, name, total), "~00~0000000000~") << name;
        char written[16];
        // A good write answers with the number of bytes taken, in the width the request used: 11
        // bytes give "~0011~".
        std::snprintf(written, sizeof(written), "~%04zu~", data.size());
        EXPECT_EQ(Write(data), written) << name;
        return Finish(true);
    }

    // Phase and code of each connection status report, in the order they came.
    std::vector<std::pair<int, int>> hook_calls_;
    TestPeer peer_;
};

// While a picture is pending, the pushed file is that picture's image-cache file.
TEST_F(ServiceTransferTest, APendingPictureLandsInItsImageCacheFile) {
    char dir[1024];
    ASSERT_GT(image_cache_dir(dir, sizeof(dir)), 0);
    // The same picture is asked for with and without its folder; both names have to end up as the
    // one cache file.
    for (const char* name : {"imagecache\\logo.png", "logo.png"}) {
        // Set anew for each name, because a finished push puts the state back to none, as the last
        // check in the loop shows.
        Service_Set_Image_Download(SERVICE_IMAGE_PICTURE);
        EXPECT_EQ(Push(name, "picture-" + std::string(name)), "~00~") << name;
        std::ifstream in(std::string(dir) + "/logo.png", std::ios::binary);
        // The contents include the name sent, so the second round proves that it replaced the
        // first round's file.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  "picture-" + std::string(name));
        EXPECT_EQ(Service_Get_Image_Download(), SERVICE_IMAGE_NONE);
    }
    EXPECT_FALSE(home_.Exists("logo.png"));
}

TEST_F(ServiceTransferTest, AModeOutsideZeroToTwoOpensNothing) {
    // An unknown mode answers -2, which sets it apart from the -1 of a refused name.
    EXPECT_EQ(Open(3, "report.txt"), "~-2~0000000000~");
    EXPECT_FALSE(home_.Exists("report.txt"));
    EXPECT_FALSE(home_.Exists("report.tmp"));
    // Nothing is open for a write that follows.
    EXPECT_EQ(Write("abc"), "~-001~");
}

TEST_F(ServiceTransferTest, ReadsInPiecesAndMarksTheEnd) {
    std::string data;
    // 484 bytes make one full piece of 384 and a short one of 100.
    for (int i = 0; i < 484; ++i)
        data.push_back(static_cast<char>('a' + i % 26));
    // A separator inside the data: the piece must be delimited by its length, not by the next "~".
    data[7] = '~';
    home_.Write_File("stock.dat", data);
    EXPECT_EQ(Read(0, 384), "~0000~1~~");  // nothing open yet

    EXPECT_EQ(Open(2, "stock.dat"), "~00~0000000484~");
    // The reply carries the byte count, an end flag and the data. A full piece with more behind it
    // has the flag at 0; the next one gets 100 of the 384 bytes asked for and sets it to 1.
    EXPECT_EQ(Read(0, 384), "~0384~0~" + data.substr(0, 384) + "~");
    EXPECT_EQ(Read(384, 384), "~0100~1~" + data.substr(384) + "~");
    // Reading exactly at the end is no error: no bytes, with the end flag set. It is the same
    // answer as for a read with nothing open.
    EXPECT_EQ(Read(484, 384), "~0000~1~~");
    // A read transfer installs nothing and leaves the file as it was.
    EXPECT_EQ(Finish(true), "~00~");
    EXPECT_EQ(home_.Read_File("stock.dat"), data);
}

// A report is written afresh for each read; one that cannot be is refused, never served old.
TEST_F(ServiceTransferTest, AReportThatCannotBeWrittenAfreshIsRefusedNotServedOld) {
    Netcfg_Init();
    FakeNetAdapters adapters;
    NetAdapterInfo wlan;
    wlan.name = "wlan0";
    wlan.address = 0x0A000107;
    adapters.Set_Adapters({wlan});
    Platform_Set_Net_Adapters(&adapters);
    FakeWlan radio;
    WlanLinkInfo link;
    link.up = link.has_essid = link.has_rate = true;
    link.essid = "warehouse";
    link.rate_mbps = 54;
    radio.Set_Link("wlan0", link);
    Platform_Set_Wlan(&radio);
    Wlan_Open();
    Config_Set_Memory_Int(CFG_ALWAYS_IN_RANGE, 0);

    // Each report is paired with a line that can only come from the fakes set above, so finding it
    // proves that the file was written anew.
    for (const auto& [name, current] : {std::pair{"pkt.ini", "  essid............... warehouse"},
                                        std::pair{"net.cfg", "  ip_address.......... 10.0.1.7"}}) {
        home_.Write_File(name, "[old]\n  stale\n");
        // A folder where the new file is first written makes its write fail.
        const std::string path = Platform_Resolve_Path(Report_Slot_Path(
            std::string(name) == "pkt.ini" ? REPORT_SLOT_PKT_INI : REPORT_SLOT_NET_CFG));
        // Has to match the name the report is first written under: the resolved path, this
        // process's id and ".tmp". With another name the write would succeed and the refusal below
        // would not happen.
        const std::string blocker = path + "." + std::to_string(getpid()) + ".tmp";
        ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
        EXPECT_EQ(Open(2, name), "~-1~0000000000~") << name;
        // The refused open leaves nothing open, so the stale text cannot be read by going on
        // regardless.
        EXPECT_EQ(Read(0, 384), "~0000~1~~") << name;
        ::rmdir(blocker.c_str());
        // Only the status is compared, as the size depends on the report's text.
        EXPECT_EQ(Open(2, name).substr(0, 4), "~00~") << name;
        EXPECT_NE(Read(0, 384).find(current), std::string::npos) << name;
        EXPECT_EQ(Finish(true), "~00~");
    }
    // The radio is closed while its fake is still in place. Both pointers are then cleared, since
    // the fakes are locals that end with this test.
    Wlan_Close();
    Platform_Set_Wlan(nullptr);
    Platform_Set_Net_Adapters(nullptr);
}

TEST_F(ServiceTransferTest, ACancelledWriteIsDeletedAndAReadFileIsKept) {
    home_.Write_File("stock.dat", "kept");
    EXPECT_EQ(Open(2, "stock.dat"), "~00~0000000004~");
    // Cancelling a read must not delete: the file open here is the client's own, not a temporary
    // one.
    EXPECT_EQ(Finish(false), "~00~");
    EXPECT_EQ(home_.Read_File("stock.dat"), "kept");

    EXPECT_EQ(Open(0, "report.txt"), "~00~0000000000~");
    EXPECT_EQ(Write("partial"), "~0007~");
    // The bytes go to the temporary name, so removing that file is all a cancel has to do.
    EXPECT_TRUE(home_.Exists("report.tmp"));
    EXPECT_EQ(Finish(false), "~00~");
    EXPECT_FALSE(home_.Exists("report.tmp"));
    EXPECT_FALSE(home_.Exists("report.txt"));
    EXPECT_TRUE(Logged("RTP cancelled for file:report.txt"));
}

TEST_F(ServiceTransferTest, AFileWithoutARowIsWrittenUnderItsTemporaryNameAndMovedAtTheEnd) {
    home_.Write_File("report.txt", "old");
    EXPECT_EQ(Open(0, "report.txt"), "~00~0000000000~");
    EXPECT_EQ(Write("new data"), "~0008~");
    // Until the finish, the old contents stay readable under the real name.
    EXPECT_EQ(home_.Read_File("report.txt"), "old");
    EXPECT_EQ(Finish(true), "~00~");
    EXPECT_EQ(home_.Read_File("report.txt"), "new data");
    EXPECT_FALSE(home_.Exists("report.tmp"));
    // Appending goes on from the end of the file.
    EXPECT_EQ(Open(1, "notes.txt"), "~00~0000000000~");
    EXPECT_EQ(Write("one,"), "~0004~");
    // No finish came between the two opens. The four bytes of the first must already be in the
    // file, so this open reports 4 and "two" lands behind them.
    EXPECT_EQ(Open(1, "notes.txt"), "~00~0000000004~");
    EXPECT_EQ(Write("two"), "~0003~");
    EXPECT_EQ(Finish(true), "~00~");
    EXPECT_EQ(home_.Read_File("notes.txt"), "one,two");
}

TEST_F(ServiceTransferTest, TheSettingsFileReplacesQuorvantIniKeepingTheOldAsBak) {
    // The set-up already left a settings file; its text is kept to compare with the backup later.
    const std::string old = home_.Read_File("quorvant.ini");
    const std::string pushed = "[defaults]\r\nkeyboard_timeout=77\r\n";
    EXPECT_EQ(Push("quorvant.ini", pushed), "~00~");
    EXPECT_EQ(home_.Read_File("quorvant.ini"), pushed);
    EXPECT_EQ(home_.Read_File("quorvant.bak"), old);
    // The transfer's temporary name is gone after the install. Unlike the program, the settings
    // file gets no execute permission, asks for no restart and posts no exit message.
    EXPECT_FALSE(home_.Exists("qv.rft.ini"));
    EXPECT_FALSE(Executable(home_.Path("quorvant.ini")));
    EXPECT_EQ(Get_Restart_After_Exit(), 0);
    EXPECT_EQ(port_->Count(UWM_EXIT_CLIENT), 0u);
}

// The old file gets its ".bak" name beside its own and the new one is renamed over it, so the
// settings file is there at every moment. An older backup gives way; a target missing
// installs without one.
TEST_F(ServiceTransferTest, AnInstallKeepsTheOldFileAsBakAndReplacesItInOneStep) {
    const std::string old = home_.Read_File("quorvant.ini");
    // Gives the install an existing backup to replace; afterwards the ".bak" must hold the file
    // just replaced, not this text.
    home_.Write_File("quorvant.bak", "older backup");
    const std::string pushed = "[defaults]\r\nkeyboard_timeout=77\r\n";
    EXPECT_EQ(Push("quorvant.ini", pushed), "~00~");
    EXPECT_EQ(home_.Read_File("quorvant.ini"), pushed);
    EXPECT_EQ(home_.Read_File("quorvant.bak"), old);

    // The second half depends on there being no old file, so that no backup can be made from one.
    ASSERT_FALSE(home_.Exists("extkeys.ini"));
    EXPECT_EQ(Push("extkeys.ini", "[keys]\r\n"), "~00~");
    EXPECT_EQ(home_.Read_File("extkeys.ini"), "[keys]\r\n");
    EXPECT_FALSE(home_.Exists("extkeys.bak"));
}

// An install that fails leaves the client on the file it had: a backup name that cannot be
// taken stops it before anything moved, and a new file that cannot take the target's name
// leaves the old one in place with its ".bak" copy.
TEST_F(ServiceTransferTest, AFailedInstallLeavesTheOldFileInPlace) {
    const std::string old = home_.Read_File("quorvant.ini");
    // Makes "quorvant.bak" a folder with a file in it. A rename cannot replace a folder that is
    // not empty, so the backup name cannot be taken.
    home_.Write_File("quorvant.bak/inside", "x");
    EXPECT_EQ(Push("quorvant.ini", "[defaults]\r\nx=1\r\n"), "~-1~");
    EXPECT_EQ(home_.Read_File("quorvant.ini"), old);
    EXPECT_EQ(home_.Read_File("quorvant.bak/inside"), "x");
    EXPECT_TRUE(Logged("file=" + home_.Path("quorvant.ini")));

    home_.Write_File("Quorvantel.exe", "old program");
    // Calls the install step directly with a source that does not exist: the backup is made first,
    // and only the last rename fails.
    const TransferInstall done =
        Service_Install_Transfer("qv.rft.exe", home_.Path("missing-transfer-file"));
    EXPECT_TRUE(done.failed);
    // No message is to be posted after a failed install, so the client neither exits nor restarts
    // for it.
    EXPECT_EQ(done.message, 0u);
    EXPECT_EQ(home_.Read_File("Quorvantel.exe"), "old program");
    // Old contents under both names: the backup step does not take the program away from its own
    // name.
    EXPECT_EQ(home_.Read_File("Quorvantel.bak"), "old program");
    EXPECT_TRUE(Logged("source=" + home_.Path("missing-transfer-file")));
    EXPECT_EQ(Get_Restart_After_Exit(), 0);
    EXPECT_EQ(port_->Count(UWM_EXIT_CLIENT), 0u);
}

TEST_F(ServiceTransferTest, TheProgramAnswersAtOnceThenAsksTheWindowToExitAndReconnect) {
    home_.Write_File("Quorvantel.exe", "old program");
    const uint64_t slept = clock_->Slept_Ms();
    EXPECT_EQ(Push("Quorvantel.exe", "new program"), "~00~");
    // The test clock counts the time slept. The pause belongs after the reply, giving it time to
    // leave before the exit is asked for.
    EXPECT_GE(clock_->Slept_Ms() - slept, Service_Post_Reply_Pause_Ms);
    EXPECT_EQ(port_->Count(UWM_EXIT_CLIENT), 1u);
    EXPECT_EQ(Get_Restart_After_Exit(), 1);
    // The wish to reconnect has to be on disk, as the restarted program is a new process and can
    // learn of it only from there.
    EXPECT_NE(home_.Read_File("quorvant.ini").find("auto_connect=1"), std::string::npos);
    // Comparing the whole list also proves that the host disconnect was reported just once.
    EXPECT_EQ(hook_calls_, (std::vector<std::pair<int, int>>{{CONNECT_PHASE_HOST_DISCONNECT, 21}}));
    EXPECT_EQ(home_.Read_File("Quorvantel.exe"), "new program");
    EXPECT_EQ(home_.Read_File("Quorvantel.bak"), "old program");
    EXPECT_TRUE(Executable(home_.Path("Quorvantel.exe")));
}

TEST_F(ServiceTransferTest, AWrongTotalKeepsTheOldFileAndRestartsNothing) {
    home_.Write_File("Quorvantel.exe", "old program");
    const std::string old_settings = home_.Read_File("quorvant.ini");
    // 11 bytes came where 12 (0x0C) were announced, then 16 where 15 were.
    EXPECT_EQ(Push("Quorvantel.exe", "new program", "0000000C"), "~-1~");
    // 21 bytes against an announced 0x0F, which is 15: too many bytes are refused just as too few
    // are.
    EXPECT_EQ(Push("quorvant.ini", "[defaults]\r\nx=12345\r\n", "0000000F"), "~-1~");
    EXPECT_EQ(home_.Read_File("Quorvantel.exe"), "old program");
    EXPECT_EQ(home_.Read_File("quorvant.ini"), old_settings);
    // No backup exists, so the total is checked before the install touches the old file. The
    // temporary files are removed too.
    EXPECT_FALSE(home_.Exists("Quorvantel.bak"));
    EXPECT_FALSE(home_.Exists("qv.rft.exe"));
    EXPECT_FALSE(home_.Exists("qv.rft.ini"));
    EXPECT_EQ(Get_Restart_After_Exit(), 0);
    EXPECT_EQ(port_->Count(UWM_EXIT_CLIENT), 0u);
    EXPECT_TRUE(hook_calls_.empty());
    // The log names the transfer's temporary file and gives both numbers in decimal, 0x0C as 12.
    EXPECT_TRUE(Logged("RTP size mismatch for file:qv.rft.exe, expected=12, written=11"));
    // The exact total installs.
    EXPECT_EQ(Push("Quorvantel.exe", "new program", "0000000B"), "~00~");
    EXPECT_EQ(home_.Read_File("Quorvantel.exe"), "new program");
}

// A file that lost bytes on the way to the disk is never installed, even with no total to
// check it against: the device's full disk stands in as /dev/full.
TEST_F(ServiceTransferTest, AFileThatCouldNotBeWrittenWholeIsNeverInstalled) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    home_.Write_File("Quorvantel.exe", "old program");
    const std::string old_settings = home_.Read_File("quorvant.ini");
    for (const char* name : {"qv.rft.exe", "qv.rft.ini"}) {
        // The links sit at the temporary names the two pushes write to. Opening them works, but
        // each write to /dev/full fails as on a full disk.
        ASSERT_EQ(symlink("/dev/full", home_.Path(name).c_str()), 0) << name;
    }
    for (const char* name : {"Quorvantel.exe", "quorvant.ini"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Open(0, name), "~00~0000000000~");
        // The answer counts the bytes that reached the file, so the failure shows at the write
        // already and not only at the finish.
        EXPECT_EQ(Write("new contents"), "~0000~");
        EXPECT_EQ(Finish(true), "~-1~");
    }
    EXPECT_EQ(home_.Read_File("Quorvantel.exe"), "old program");
    EXPECT_EQ(home_.Read_File("quorvant.ini"), old_settings);
    EXPECT_FALSE(home_.Exists("Quorvantel.bak"));
    EXPECT_FALSE(home_.Exists("quorvant.bak"));
    // The links themselves have to be gone, or a later transfer would write through them again.
    EXPECT_FALSE(home_.Exists("qv.rft.exe"));
    EXPECT_FALSE(home_.Exists("qv.rft.ini"));
    EXPECT_EQ(Get_Restart_After_Exit(), 0);
    EXPECT_EQ(port_->Count(UWM_EXIT_CLIENT), 0u);
    EXPECT_TRUE(Logged("RTP write failed for file:qv.rft.exe, written=0"));
}

TEST_F(ServiceTransferTest, NamesThatLeaveTheirFolderAreRefused) {
    const std::string outside = home_.Root() + "/outside.txt";
    // Climbs with either slash, absolute paths, a drive with and without a root, a climb hidden
    // behind a subfolder, and a name with a zero byte. The s suffix keeps that last name at its
    // full three characters; a plain literal would end at "a".
    const std::vector<std::string> names = {
        "../outside.txt", "..\\outside.txt",       outside, "C:\\outside.txt",
        "c:outside.txt",  "sub/../../outside.txt", "a\0b"s, "\\Windows\\outside.txt",
    };
    for (const std::string& name : names) {
        for (int mode : {0, 1, 2}) {
            EXPECT_EQ(Open(mode, name), "~-1~0000000000~") << name << " mode " << mode;
            EXPECT_EQ(Write("x"), "~-001~") << name;
            // A finish with nothing open answers success even when it asks for a commit, and
            // installs nothing.
            EXPECT_EQ(Finish(true), "~00~") << name;
        }
    }
    EXPECT_TRUE(Logged("err: file name refused, file=../outside.txt"));
    struct stat st {};
    EXPECT_NE(::stat(outside.c_str(), &st), 0);
    EXPECT_NE(::stat((home_.Root() + "/outside.tmp").c_str(), &st), 0);
    // What a careless clean-up of the names could have left inside the program folder: "a" from
    // the name cut at its zero byte, the others from dropping the climb or the drive.
    for (const char* left : {"a", "a.tmp", "outside.txt", "outside.tmp", "Windows/outside.tmp"})
        EXPECT_FALSE(home_.Exists(left)) << left;
    // A folder inside the program folder is still its own.
    home_.Write_File("sub/other.txt", "");
    // The server's backslash works as a folder separator, and the "sub" folder exists already
    // because of the file written just before.
    EXPECT_EQ(Push("sub\\inner.txt", "ok"), "~00~");
    EXPECT_EQ(home_.Read_File("sub/inner.txt"), "ok");
}

TEST_F(ServiceTransferTest, EachProgramFileGoesToItsPlaceUnderTheProgramFolder) {
    struct Case {
        std::string name;  // as the server sends it
        std::string target;
        uint32_t message;  // posted after the answer; 0 none
        bool restart;
    };
    const std::vector<Case> cases = {
        {"extkeys.ini", "extkeys.ini", 0, false},
        {"Novapatch.xml", "quorvantel.xml", 0, false},  // shares quorvantel.xml's transfer name
        {"qvxmlengine.dll", "qvxmlengine.dll", 0, false},
        {"wKZcontrol.exe", "wKZcontrol.exe", 0, false},
        {"Novapatch.exe", "QVOrvexa/Novapatch.exe", 0, false},
        {"QVOrvexa.dll", "system/QVOrvexa.dll", 0, false},
        {"QVOrvexa_WINCE_ARMV4I.CAB", "QVOrvexa_WINCE_ARMV4I.CAB", UWM_QVOH_IDLE, true},
        {"QVTalvonique_WINCE_ARMV4i.CAB", "QVTalvonique_WINCE_ARMV4i.CAB", UWM_FILE_TRANSFER_DONE,
         true},
        {"qvvocastrand.dll", "qvvocastrand.dll", UWM_EXIT_CLIENT, true},
    };
    // Lives outside the loop, so its list covers the whole table and the order of calls is checked
    // across the cases at the end.
    FakeCompanionLink link;
    std::vector<std::string>& companion = link.calls;
    for (const Case& c : cases) {
        // Restart flag and posted messages are cleared for each case, so the counts below belong
        // to this file alone.
        Set_Restart_After_Exit(0);
        port_->Take();
        home_.Write_File(c.target, "old");
        EXPECT_EQ(Push(c.name, "new " + c.name), "~00~") << c.name;
        EXPECT_EQ(home_.Read_File(c.target), "new " + c.name);
        // The backup replaces only the last extension and stays in the target's folder:
        // "system/QVOrvexa.dll" gives "system/QVOrvexa.bak".
        const std::string backup = c.target.substr(0, c.target.rfind('.')) + ".bak";
        EXPECT_EQ(home_.Read_File(backup), "old") << c.name;
        EXPECT_FALSE(Executable(home_.Path(c.target))) << c.name;
        EXPECT_EQ(Get_Restart_After_Exit(), c.restart ? 1 : 0) << c.name;
        if (c.message != 0) {
            EXPECT_EQ(port_->Count(c.message), 1u) << c.name;
        }
        if (c.target == "qvvocastrand.dll") {
            // Speech lets go of its library before the install.
            const std::vector<uint32_t> m = port_->Messages();
            // Stops here if nothing was posted, since front() on an empty vector is undefined.
            ASSERT_FALSE(m.empty());
            EXPECT_EQ(m.front(), UWM_VOICE_SHUTDOWN);
        }
        if (c.message == UWM_QVOH_IDLE) {
            EXPECT_EQ(port_->Count(UWM_QVOH_DRIVER_STOP), 1u);
        }
    }
    EXPECT_EQ(companion, (std::vector<std::string>{"unload", "load", "unload"}));
}

// A transfer the session leaves unfinished ends with it: the log a read had closed is open
// again, a file being written is thrown away, and a file read is kept.
TEST_F(ServiceTransferTest, ATransferTheSessionLeavesUnfinishedEndsWithIt) {
    // Reading the log closes it for the length of the transfer. Only the status is compared, as
    // the log's size varies.
    EXPECT_EQ(Open(2, "quorvant.log").substr(0, 4), "~00~");
    EXPECT_FALSE(Log_Is_Open());
    Net_Host_Disconnect();
    EXPECT_TRUE(Log_Is_Open());

    home_.Write_File("stock.dat", "kept");
    for (const bool writing : {true, false}) {
        // The disconnect at the end of each round ends the session, so the next one has to connect
        // again before it can open a file.
        Connect(peer_);
        Client_Set_Connected(true);
        if (writing) {
            EXPECT_EQ(Open(0, "report.txt"), "~00~0000000000~");
            EXPECT_EQ(Write("partial"), "~0007~");
            EXPECT_TRUE(home_.Exists("report.tmp"));
        } else {
            EXPECT_EQ(Open(2, "stock.dat"), "~00~0000000004~");
        }
        Net_Host_Disconnect();
    }
    EXPECT_FALSE(home_.Exists("report.tmp"));
    EXPECT_FALSE(home_.Exists("report.txt"));
    EXPECT_EQ(home_.Read_File("stock.dat"), "kept");
    EXPECT_TRUE(Logged("RTP ended with the session for file:report.txt"));
}

TEST_F(ServiceTransferTest, ReadingTheLogGivesTheCurrentLogAndReopensItAtTheFinish) {
    // Session logs are numbered: the server still asks for the log by its usual name.
    struct LogNameBack {
        // Remembers the log's name when created and reopens that log when destroyed, so later
        // tests get it back even if an ASSERT leaves this one early.
        std::string name = Log_Get_Name();
        ~LogNameBack() {
            Log_Close();
            Log_Open(false, name.c_str());
        }
    } log_name_back;
    Log_Close();
    Log_Open(false, "quorvant_003.log");
    Log_Info("line of the session log\n");
    // Flushed so that the copy read from disk is complete; the size and the first piece are
    // compared with it.
    Log_Flush();
    const std::string log = home_.Read_File("quorvant_003.log");
    ASSERT_FALSE(log.empty());
    char size[24];
    std::snprintf(size, sizeof(size), "%010zu", log.size());
    // The name is matched without regard to case and stands for the log in use, here
    // "quorvant_003.log", as the reported size shows.
    EXPECT_EQ(Open(2, "QUORVANT.LOG"), "~00~" + std::string(size) + "~");
    EXPECT_FALSE(Log_Is_Open());
    const size_t n = std::min<size_t>(log.size(), 384);
    // The data begins after eight characters, as in "~0384~0~". A log shorter than one piece is
    // compared at its own length.
    EXPECT_EQ(Read(0, 384).substr(8, n), log.substr(0, n));
    EXPECT_EQ(Finish(false), "~00~");
    EXPECT_TRUE(Log_Is_Open());
    Log_Flush();
    // Only the beginning is compared: lines may have been added since, but reopening must not have
    // cut off the old ones.
    EXPECT_EQ(home_.Read_File("quorvant_003.log").substr(0, log.size()), log);
    // A write that finds no file open gives the log back too.
    EXPECT_EQ(Open(2, "quorvant.log").substr(0, 4), "~00~");
    EXPECT_FALSE(Log_Is_Open());
    // A refused mode leaves the log closed; it is the write after it that finds no file and opens
    // the log again.
    EXPECT_EQ(Open(3, "quorvant.log"), "~-2~0000000000~");
    EXPECT_FALSE(Log_Is_Open());
    EXPECT_EQ(Write("x"), "~-001~");
    EXPECT_TRUE(Log_Is_Open());
}

TEST_F(ServiceTransferTest, DataFilesFollowThePerUserFolderAndProgramFilesStay) {
    // The setting has to be loaded before the user storage is set up, which is what moves the data
    // files.
    Load_Settings("use_virtualstore=1\r\n");
    ASSERT_EQ(Ini_Setup_User_Storage(), 0);
    const std::string settings = Platform_Resolve_Path(Ini_Get_Data_File_Path(INI_FILE_QUORVANT));
    const std::string user = settings.substr(0, settings.rfind('/'));
    // If both folders were the same, the checks below would prove nothing, so the test stops here.
    ASSERT_NE(user, Platform_Program_Folder());
    EXPECT_EQ(Push("colors.ini", "[colors]\r\n"), "~00~");
    EXPECT_EQ(Push("qvxmlengine.dll", "library"), "~00~");
    // Opened by its full path, because the per-user folder is not the program folder that home_
    // looks in.
    std::FILE* in = std::fopen((user + "/colors.ini").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::fclose(in);
    EXPECT_FALSE(home_.Exists("colors.ini"));
    EXPECT_EQ(home_.Read_File("qvxmlengine.dll"), "library");
}

}  // namespace
