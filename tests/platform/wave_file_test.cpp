/*
 * Writes small wave files into the test's home folder and checks which of them CWaveFile opens,
 * the format and samples it gives, and what it logs on a refusal. Most inputs come from
 * Wave_Bytes, with the shape or the finished bytes altered to break one rule at a time. Size and
 * reads are also checked once no file is open, since the object must then give no samples of an
 * earlier file.
 */
#include "platform/wave_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/logged_test.h"
#include "wave_bytes.h"

using WaveFileTest = LoggedTest;

TEST_F(WaveFileTest, TheChunksAreWalkedToTheFormatAndTheData) {
    // A LIST chunk sits between "fmt " and "data": it is skipped, and only the data chunk's
    // bytes are samples.
    WaveShape shape;
    shape.channels = 2;
    shape.rate = 22050;
    shape.bits = 16;
    // The length is passed because the text holds zero bytes, which would end it early. The chunk
    // size 0x0c is 12: "INFO", "ISFT" and four zeros; with the 8-byte chunk header that makes 20.
    shape.extra_chunk = std::string("LIST\x0c\x00\x00\x00INFOISFT\x00\x00\x00\x00", 20);
    shape.samples = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string bytes = Wave_Bytes(shape);
    home_.Write_File("Wav/chunky.wav", bytes);

    CWaveFile file;
    ASSERT_TRUE(file.Open(home_.Path("Wav/chunky.wav")));
    const WaveFormat& f = file.Format();
    EXPECT_EQ(f, (WaveFormat{1, 2, 22050, 22050 * 4, 4, 16}));
    ASSERT_EQ(file.Data_Size(), 8u);
    // The buffer is 10 bytes larger than the data, so the read asks for 18 bytes and must answer
    // the 8 that exist.
    std::vector<char> data(file.Data_Size() + 10);
    ASSERT_EQ(file.Read_Data(data.data(), static_cast<uint32_t>(data.size())), file.Data_Size());
    EXPECT_EQ(std::string(data.data(), 8), std::string("\1\2\3\4\5\6\7\10", 8));
    EXPECT_EQ(file.Read_Data(data.data(), 4), 0u);  // at the end
    file.Close();
    EXPECT_FALSE(file.Is_Open());
    EXPECT_EQ(file.Data_Size(), 0u);
}

TEST_F(WaveFileTest, GoodAndBadFiles) {
    const std::string good = Wave_Bytes(WaveShape{});
    WaveShape odd_chunk;  // an odd-sized chunk is followed by its pad byte
    // Size 3, three bytes and a pad byte: 8 + 3 + 1 = 12. The literal is split after the size
    // because a hex escape takes in the hex digits that follow, and "abc" are such digits.
    odd_chunk.extra_chunk = std::string(
        "junk\x03\x00\x00\x00"
        "abc\x00",
        12);
    WaveShape trailing;  // a chunk after the data is not played
    trailing.samples = {1, 2};
    WaveShape non_pcm;
    non_pcm.tag = 3;  // IEEE float
    WaveShape long_chunk;
    // The chunk claims 255 bytes, but only the 12 bytes of the data chunk follow it.
    long_chunk.extra_chunk = std::string("LIST\xff\x00\x00\x00", 8);
    std::string no_riff = good;
    no_riff.replace(0, 4, "RIFX");
    // The first 36 bytes are the 12-byte RIFF/WAVE head and the 24-byte "fmt " chunk, so the cut
    // falls just before "data".
    const std::string no_data =
        good.substr(0, 36) + std::string("fact\x04\x00\x00\x00\x00\x00\x00\x00", 12);
    const struct {
        const char* name;
        std::string bytes;
        bool opens;
        uint32_t data_size;
        const char* log;  // part of the line a refusal logs ("" none)
    } cases[] = {
        {"good", good, true, 4, ""},
        {"odd chunk", Wave_Bytes(odd_chunk), true, 4, ""},
        {"trailing chunk", Wave_Bytes(trailing) + std::string("LIST\x00\x00\x00\x00", 8), true, 2,
         ""},
        {"truncated data", good.substr(0, good.size() - 1), false, 0, "runs past the end"},
        {"chunk past the end", Wave_Bytes(long_chunk), false, 0, "runs past the end"},
        {"not PCM", Wave_Bytes(non_pcm), false, 0, "is not PCM (format 3)"},
        {"not RIFF", no_riff, false, 0, ""},
        {"no data chunk", no_data, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home_.Write_File("case.wav", c.bytes);
        // The log's length before the open lets the case look only at what it added itself.
        const size_t logged = Log().size();
        CWaveFile file;
        ASSERT_EQ(file.Open(home_.Path("case.wav")), c.opens);
        EXPECT_EQ(file.Data_Size(), c.data_size);
        if (c.opens) {
            std::vector<uint8_t> data(64);
            EXPECT_EQ(file.Read_Data(data.data(), 64), c.data_size);
        }
        const std::string log = Log().substr(logged);
        // One check serves both ways: a given text must appear, while "" means that no "wave:"
        // line may appear.
        EXPECT_EQ(log.find(*c.log != '\0' ? c.log : "wave:") != std::string::npos, *c.log != '\0')
            << log;
    }
}

TEST_F(WaveFileTest, BackslashPathIsTakenFromTheCurrentFolder) {
    WaveShape shape;
    shape.samples = {'a', 'b'};
    home_.Write_File("Wav/beep.wav", Wave_Bytes(shape));
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    ASSERT_EQ(chdir(home_.Program().c_str()), 0);
    CWaveFile file;
    const bool opened = file.Open("Wav\\beep.wav");
    // The old folder is restored before the open's result is asserted, so a failed open does not
    // leave later tests in another folder.
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(file.Data_Size(), 2u);
}

TEST_F(WaveFileTest, OnlyReadableFilesOfAWholeHeaderOpen) {
    // One byte less than the 44 that Wave_Bytes writes before the samples; header_only.wav has
    // exactly 44.
    home_.Write_File("short.wav", std::string(43, 'x'));
    WaveShape empty;
    empty.samples = {};
    home_.Write_File("header_only.wav", Wave_Bytes(empty));
    ASSERT_EQ(mkdir(home_.Path("folder.wav").c_str(), 0700), 0);
    // A plain blocking open of a pipe for reading waits until a writer comes, which would hang the
    // test.
    ASSERT_EQ(mkfifo(home_.Path("pipe.wav").c_str(), 0600), 0);
    const struct {
        const char* name;
        bool opens;
        uint32_t data_size;
    } cases[] = {
        {"short.wav", false, 0},  {"header_only.wav", true, 0}, {"missing.wav", false, 0},
        {"folder.wav", false, 0}, {"pipe.wav", false, 0},  // must not wait for a writer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveFile file;
        EXPECT_EQ(file.Open(home_.Path(c.name)), c.opens);
        EXPECT_EQ(file.Is_Open(), c.opens);
        EXPECT_EQ(file.Data_Size(), c.data_size);
    }
    CWaveFile file;
    EXPECT_FALSE(file.Open(""));
    // A failed open leaves nothing of the file before it.
    ASSERT_TRUE(file.Open(home_.Path("header_only.wav")));
    // The same object still has header_only.wav open here, so this shows that a refused file also
    // drops the earlier one.
    EXPECT_FALSE(file.Open(home_.Path("short.wav")));
    EXPECT_FALSE(file.Is_Open());
    char byte = 0;
    EXPECT_EQ(file.Read_Data(&byte, 1), 0u);
}
