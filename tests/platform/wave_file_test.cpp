#include "platform/wave_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_home.h"
#include "wave_bytes.h"

using WaveFileTest = QvTest;

TEST_F(WaveFileTest, FormatComesFromFixedOffsetsAndSamplesFromOffset44) {
    // A LIST chunk sits between "fmt " and "data": its bytes from offset 44 on are samples.
    WaveShape shape;
    shape.channels = 2;
    shape.rate = 22050;
    shape.bits = 16;
    shape.extra_chunk = "LIST\x0c\x00\x00\x00INFOISFT\x00\x00\x00\x00";
    shape.samples = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string bytes = Wave_Bytes(shape);
    home_.Write_File("Wav/chunky.wav", bytes);

    CWaveFile file;
    ASSERT_TRUE(file.Open(home_.Path("Wav/chunky.wav")));
    const WaveFormat& f = file.Format();
    EXPECT_EQ(f, (WaveFormat{1, 2, 22050, 22050 * 4, 4, 16}));
    ASSERT_EQ(file.Data_Size(), bytes.size() - 44);
    std::vector<char> data(file.Data_Size() + 10);
    ASSERT_EQ(file.Read_Data(data.data(), static_cast<uint32_t>(data.size())), file.Data_Size());
    EXPECT_EQ(std::string(data.data(), file.Data_Size()), bytes.substr(44));
    EXPECT_EQ(file.Read_Data(data.data(), 4), 0u);  // at the end
    file.Close();
    EXPECT_FALSE(file.Is_Open());
    EXPECT_EQ(file.Data_Size(), 0u);
}

TEST_F(WaveFileTest, BackslashPathIsTakenFromTheCurrentFolder) {
    home_.Write_File("Wav/beep.wav", std::string(44, '\0') + "ab");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    ASSERT_EQ(chdir(home_.Program().c_str()), 0);
    CWaveFile file;
    const bool opened = file.Open("Wav\\beep.wav");
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(file.Data_Size(), 2u);
}

TEST_F(WaveFileTest, OnlyReadableFilesOfAWholeHeaderOpen) {
    home_.Write_File("short.wav", std::string(43, 'x'));
    home_.Write_File("header_only.wav", std::string(44, 'x'));
    ASSERT_EQ(mkdir(home_.Path("folder.wav").c_str(), 0700), 0);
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
    EXPECT_FALSE(file.Open(home_.Path("short.wav")));
    EXPECT_FALSE(file.Is_Open());
    char byte = 0;
    EXPECT_EQ(file.Read_Data(&byte, 1), 0u);
}
