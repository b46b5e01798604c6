// File transfer end to end: the whole engine on its client thread takes qvsim's open, write,
// read and finish requests (30, 32, 35, 31) and leaves the files in its program folder.
#include <cstdio>
#include <optional>
#include <string>

#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "display/image_cache.h"
#include "engine_fixture.h"
#include "network/service_transfer_names.h"
#include "platform/file_layer.h"

namespace {

class TransferE2eTest : public EngineE2eTest {
  protected:
    // Every service answers, so the reload's end shows on the wire.
    static constexpr const char* Settings = "return_service=1\r\n";

    // The answer's fields after its head; empty when none came in time.
    std::string Ask(int number, const std::string& fields) {
        const std::string request = Send(number, fields);
        const std::optional<std::string> answer = Answer(request);
        return answer.has_value() ? answer->substr(qvsim::Request_Head_Bytes) : std::string();
    }
    std::string Open(int mode, const std::string& name, const std::string& total = "") {
        char head[16];
        std::snprintf(head, sizeof(head), "%d~%02zu~", mode, name.size());
        return Ask(30, head + name + "~" + (total.empty() ? "" : total + "~"));
    }
    std::string Write(const std::string& data) {
        char length[8];
        std::snprintf(length, sizeof(length), "%04zu~", data.size());
        return Ask(32, length + data + "~");
    }
    std::string Read(size_t offset, size_t length) {
        char fields[32];
        std::snprintf(fields, sizeof(fields), "%04zu~%04zu~", offset, length);
        return Ask(35, fields);
    }
    std::string Finish(bool commit) { return Ask(31, commit ? "1~" : "0~"); }
};

TEST_F(TransferE2eTest, APushedSettingsFileIsInstalledWithItsBakAndTakenOnReload) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    ASSERT_EQ(Config_Working()->keyboard_timeout, 0);
    const std::string old = home_.Read_File("quorvant.ini");
    const std::string pushed = "[defaults]\r\nkeyboard_timeout=77\r\n" + old.substr(12);
    char total[16];
    std::snprintf(total, sizeof(total), "%08zX", pushed.size());

    EXPECT_EQ(Open(0, "quorvant.ini", total), "~00~0000000000~");
    for (size_t at = 0; at < pushed.size(); at += 100) {
        const std::string piece = pushed.substr(at, 100);
        char written[16];
        std::snprintf(written, sizeof(written), "~%04zu~", piece.size());
        EXPECT_EQ(Write(piece), written);
    }
    EXPECT_EQ(Finish(true), "~00~");
    EXPECT_EQ(home_.Read_File("quorvant.ini"), pushed);
    EXPECT_EQ(home_.Read_File("quorvant.bak"), old);
    EXPECT_FALSE(home_.Exists("qv.rft.ini"));

    // The server's reload command brings the new value in.
    EXPECT_EQ(Ask(25, "1~"), "~0~");
    EXPECT_EQ(Config_Working()->keyboard_timeout, 77);
    EXPECT_TRUE(sim_->Session_Running());
}

TEST_F(TransferE2eTest, APushWhoseTotalDoesNotMatchKeepsTheOldFile) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    home_.Write_File("Quorvantel.exe", "old program");
    EXPECT_EQ(Open(0, "Quorvantel.exe", "00000100"), "~00~0000000000~");
    EXPECT_EQ(Write("short program"), "~0013~");
    EXPECT_EQ(Finish(true), "~-1~");
    EXPECT_EQ(home_.Read_File("Quorvantel.exe"), "old program");
    EXPECT_FALSE(home_.Exists("Quorvantel.bak"));
    EXPECT_EQ(Get_Restart_After_Exit(), 0);
    EXPECT_EQ(port_.Count(UWM_EXIT_CLIENT), 0u);
    EXPECT_TRUE(Logged("RTP size mismatch for file:qv.rft.exe, expected=256, written=13"));
}

TEST_F(TransferE2eTest, TheLogIsPulledIn384BytePieces) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    const std::string opened = Open(2, "quorvant.log");
    ASSERT_EQ(opened.size(), 15u) << opened;
    ASSERT_EQ(opened.substr(0, 4), "~00~");
    const size_t size = std::stoul(opened.substr(4, 10));
    ASSERT_GT(size, 384u);

    std::string pulled;
    for (int pieces = 0; pieces < 1000; ++pieces) {
        const std::string answer = Read(pulled.size(), 384);
        ASSERT_GE(answer.size(), 9u) << answer;
        const size_t count = std::stoul(answer.substr(1, 4));
        ASSERT_LE(count, 384u);
        ASSERT_EQ(answer.size(), 9 + count) << answer;
        EXPECT_EQ(answer.back(), '~');
        pulled += answer.substr(8, count);
        if (answer[6] == '1') break;
        EXPECT_EQ(count, 384u);
    }
    EXPECT_EQ(pulled.size(), size);
    EXPECT_EQ(Finish(false), "~00~");
    // The log was left alone while it travelled, and goes on after it.
    EXPECT_EQ(Log().substr(0, size), pulled);
    // The read took the transfer name: nothing is named.
    EXPECT_TRUE(Logged("RTP cancelled for file:\r\n"));
}

TEST_F(TransferE2eTest, ANameThatLeavesTheProgramFolderIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    EXPECT_EQ(Open(0, "../escape.txt"), "~-1~0000000000~");
    EXPECT_EQ(Write("data"), "~-001~");
    EXPECT_EQ(Finish(true), "~00~");
    EXPECT_FALSE(home_.Exists("../escape.txt"));
    EXPECT_FALSE(home_.Exists("../escape.tmp"));
    EXPECT_TRUE(Logged("err: file name refused, file=../escape.txt"));
    EXPECT_TRUE(sim_->Session_Running());
}

// ---- What a session leaves for the next ----

TEST_F(TransferE2eTest, APictureCutOffByTheSessionsEndLeavesTheNextSessionsFilesInPlace) {
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    // A picture the cache lacks: the server is to send it, but the session ends first.
    ASSERT_FALSE(Ask(57, "1~002~3~00000000~imagecache/logo.png~").empty());
    ASSERT_EQ(Service_Get_Image_Download(), SERVICE_IMAGE_SOURCE);
    Forget_States();
    Client_Disconnect(0);
    ASSERT_TRUE(Reaches(CLIENT_OFFLINE));
    EXPECT_EQ(Service_Get_Image_Download(), SERVICE_IMAGE_NONE);

    Forget_States();
    Client_Request_Connect();
    ASSERT_TRUE(Reaches(CLIENT_SESSION));
    // A label format: any name but a ".txt" one (the cache's index) would go to the cache.
    EXPECT_EQ(Open(0, "labels.fmt"), "~00~0000000000~");
    EXPECT_EQ(Write("label"), "~0005~");
    EXPECT_EQ(Finish(true), "~00~");
    EXPECT_EQ(home_.Read_File("labels.fmt"), "label");
    char cache[1024];
    ASSERT_GT(image_cache_dir(cache, sizeof(cache)), 0);
    EXPECT_FALSE(Platform_File_Exists(std::string(cache) + "/labels.fmt"));
}

TEST_F(TransferE2eTest, AFastSessionRestartDuringALogPullOpensTheLogAgain) {
    // The session-start handshake polls between sleeps; on the real clock they last.
    Platform_Set_Clock(nullptr);
    ASSERT_NO_FATAL_FAILURE(Connect_Session(Settings));
    ASSERT_EQ(Open(2, "quorvant.log").substr(0, 4), "~00~");
    ASSERT_FALSE(Log_Is_Open());

    const std::string id = sim_->Session_Id();
    Forget_States();
    Client_Request_Session_Restart();
    ASSERT_TRUE(Eventually([this] {
        return Went_Through({CLIENT_SESSION_RESTART, CLIENT_SESSION});
    }));
    EXPECT_FALSE(Seen(CLIENT_SESSION_END));
    EXPECT_TRUE(Eventually([] { return Log_Is_Open(); }));
    // The switch's own lines land in the log.
    EXPECT_TRUE(Eventually([&] { return Logged("fsr: attempting switch to session [" + id); }));
}

}  // namespace
