/*
 * Checks which sounds a beep kind makes by comparing the calls that reach a recording player,
 * noted as text lines with times. A kind leads to a wave file under Wav/ or to a message beep,
 * which also steps in when the file is missing or the device will not open. Pauses are compared as
 * exact numbers, with a fake clock in place. The player, the current folder and the settings
 * belong to the whole process, so the fixture sets them up and puts the first two back. The last
 * tests use the ALSA player itself and the player chosen in the sandbox.
 */
#include "platform/beeps.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/neighbours.h"
#include "platform/wave_out.h"
#include "support/fake_clock.h"
#include "support/logged_test.h"
#include "wave_bytes.h"

namespace {

using Lines = std::vector<std::string>;

// One file played: open, the volume read, the samples written, closed.
Lines Played(size_t bytes = 4) {
    // The numbers are format, channels, rate and bits of a default WaveShape, whose samples take 4
    // bytes.
    return {"open 1/1/8000/8", "get volume", "write " + std::to_string(bytes), "close"};
}

// Lines is just another name for a std::vector, so argument lookup would search std and miss this
// operator. It is found because the tests are in the same namespace.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Kind 4 uses none of these: it sounds its message beep even when all six files exist.
constexpr const char* Wave_Names[] = {"shortbeep", "longbeep",   "doublebeep",
                                      "alarmbeep", "outofrange", "quickcl"};

class BeepsTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        LoggedIniTest::SetUp();
        Platform_Set_Wave_Out(&out_);
        ASSERT_NE(getcwd(saved_cwd_, sizeof(saved_cwd_)), nullptr);
        // The wave files are looked up from the current folder.
        ASSERT_EQ(chdir(home_.Program().c_str()), 0);
    }
    void TearDown() override {
        // Leaves the test home before the base class tears down; later tests would otherwise start
        // in this test's folder.
        ASSERT_EQ(chdir(saved_cwd_), 0);
        // out_ is a member and ends with the fixture, so the pointer to it must be withdrawn here.
        Platform_Set_Wave_Out(nullptr);
        Platform_Reset_Beeps();
        LoggedIniTest::TearDown();
    }

    void Load(const std::string& lines) {
        Config_Reset_Memory();
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }

    void Write_Waves() {
        for (const char* name : Wave_Names)
            home_.Write_File(std::string("Wav/") + name + ".wav", Wave_Bytes(WaveShape{}));
    }

    // Each event's time from the first one.
    std::vector<uint64_t> Offsets() const {
        std::vector<uint64_t> out;
        const auto events = out_.Events();
        // front() is called only inside the loop, so an empty recording gives an empty list.
        for (const auto& e : events)
            out.push_back(e.at_ms - events.front().at_ms);
        return out;
    }

    // Declared before the player, so it is built first and destroyed last.
    FakeClock clock_;
    RecordingWaveOut out_;
    char saved_cwd_[4096] = {};
};

struct KindCase {
    int kind;
    const char* settings;
    Lines lines;
    std::vector<uint64_t> offsets;  // of the lines, from the first; empty: not checked
};

TEST_F(BeepsTest, KindsWithoutWaveFilesSoundTheirMessageBeeps) {
    // Kind 3 beeps twice, 250 ms apart, and kind 6 adds a third beep 10 ms later. Kind 7 is silent
    // until oor_beep=1, whereas kind 40 sounds until play_wave_sound=0. Kinds 0, 9 and 41 have no
    // sound.
    const KindCase cases[] = {
        {1, "", {"beep 0x40"}, {}},
        {2, "", {"beep 0x30"}, {}},
        {3, "", {"beep 0x20", "beep 0x20"}, {0, 250}},
        {4, "", {"beep 0x40"}, {}},
        {5, "", {"beep 0x20"}, {}},
        {6, "", {"beep 0x20", "beep 0x20", "beep 0x20"}, {0, 250, 260}},
        {7, "", {}, {}},
        {7, "oor_beep=1\r\n", {"beep 0x40"}, {}},
        {8, "", {"beep 0x10"}, {}},
        {40, "", {"beep 0x40"}, {}},
        {40, "play_wave_sound=0\r\n", {}, {}},
        {0, "", {}, {}},
        {9, "", {}, {}},
        {41, "", {}, {}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " " + c.settings);
        // Loaded anew for each row, so that a setting such as oor_beep=1 does not carry over into
        // the next one.
        Load(c.settings);
        out_.Clear();
        Platform_Play_Beep(c.kind);
        EXPECT_EQ(out_.Lines(), c.lines);
        if (!c.offsets.empty()) {
            EXPECT_EQ(Offsets(), c.offsets);
        }
    }
}

TEST_F(BeepsTest, KindsPlayTheirWaveFiles) {
    Write_Waves();
    // With files present kind 6 plays twice and has no third sound. The four lines of one playing
    // share a time because the fake clock does not move while a file plays, so only the pause of
    // 250 ms shows.
    const KindCase cases[] = {
        {1, "", Played(), {}},
        {3, "", Played() + Played(), {0, 0, 0, 0, 250, 250, 250, 250}},
        {5, "", Played(), {}},
        {6, "", Played() + Played(), {0, 0, 0, 0, 250, 250, 250, 250}},
        {7, "oor_beep=1\r\n", Played(), {}},
        {8, "", Played(), {}},
        {4, "", {"beep 0x40"}, {}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Load(c.settings);
        out_.Clear();
        Platform_Play_Beep(c.kind);
        EXPECT_EQ(out_.Lines(), c.lines);
        if (!c.offsets.empty()) {
            EXPECT_EQ(Offsets(), c.offsets);
        }
    }
    // Each kind plays its own file: a short beep with other samples shows which was read.
    WaveShape shape;
    shape.samples = {1, 2, 3};
    home_.Write_File("Wav/shortbeep.wav", Wave_Bytes(shape));
    out_.Clear();
    Platform_Play_Beep(1);
    const auto events = out_.Events();
    // The order is open, get volume, write, close, so index 2 below is the write. The assertion
    // guards that access.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].data, shape.samples);
}

TEST_F(BeepsTest, OnlyTheFirstMissingFileIsLogged) {
    EXPECT_EQ(Play_Wave_File("Wav\\shortbeep.wav"), 1);
    // A different missing file stays out of the log as well, so the note is given once for all
    // files and not once per file.
    Platform_Play_Beep(2);
    EXPECT_EQ(Play_Wave_File("Wav\\shortbeep.wav"), 1);
    const std::string log = Log();
    const std::string line = "Unable to open file: \"Wav\\shortbeep.wav\"";
    // This has to stop the test: with npos, the search below would begin at npos + 1, which is 0,
    // and prove nothing.
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
    EXPECT_FALSE(Logged("longbeep"));
}

TEST_F(BeepsTest, AManagedVolumeIsRaisedForTheSoundAndPutBack) {
    Write_Waves();
    // With this setting a sound is played at full volume; the tests without it see no "set volume"
    // line.
    Load("volume_control=5\r\n");
    // The two halves differ from each other and from full volume, so the value put back can only
    // be the one that was read. Clear then drops the line of this call.
    ASSERT_EQ(out_.Set_Volume(0x11112222), WAVE_OK);
    out_.Clear();
    EXPECT_EQ(Play_Wave_File("Wav\\quickcl.wav"), 0);
    EXPECT_EQ(out_.Lines(), (Lines{"open 1/1/8000/8", "get volume", "set volume 0xFFFFFFFF",
                                   "write 4", "set volume 0x11112222", "close"}));

    // A volume that cannot be read is not put back; the faults are logged.
    out_.Set_Volume_Results(WAVE_ERR_NO_DEVICE, WAVE_ERR_FAILED);
    out_.Set_Close_Result(WAVE_ERR_NOT_OPEN);
    out_.Clear();
    // None of the three faults changes the answer. The volume is still raised, the samples are
    // still written and the result is 0.
    EXPECT_EQ(Play_Wave_File("Wav\\quickcl.wav"), 0);
    EXPECT_EQ(out_.Lines(), (Lines{"open 1/1/8000/8", "get volume", "set volume 0xFFFFFFFF",
                                   "write 4", "close"}));
    EXPECT_TRUE(Logged("volume: failed to get volume. code=0x00000002\r\n"));
    EXPECT_TRUE(Logged("volume: failed to set volume. code=0x00000001\r\n"));
    EXPECT_TRUE(Logged("wave: closing error=5\r\n"));
}

TEST_F(BeepsTest, AFailedOpenIsTriedOncePerDeviceThenTheMessageBeepSounds) {
    Write_Waves();
    out_.Set_Open_Result(WAVE_ERR_NO_DEVICE);
    out_.Set_Device_Count(2);
    // One open and one more for each of the 2 devices make three. Play_Wave_File just returns the
    // error; the message beep is added by Platform_Play_Beep, as the second half shows.
    EXPECT_EQ(Play_Wave_File("Wav\\shortbeep.wav"), WAVE_ERR_NO_DEVICE);
    EXPECT_EQ(out_.Lines(), (Lines{"open 1/1/8000/8", "open 1/1/8000/8", "open 1/1/8000/8"}));
    out_.Clear();
    out_.Set_Device_Count(0);
    Platform_Play_Beep(1);
    EXPECT_EQ(out_.Lines(), (Lines{"open 1/1/8000/8", "beep 0x40"}));
}

TEST_F(BeepsTest, VolumeLevelsAndUnchangedVolumes) {
    // A level n gives (n + 1) * 0x1000 - 1 in both halves, so 3 gives 0x3FFF, while 0 is silence
    // and not 0x0FFF. Levels are held to 0..15, so -4 counts as 0 and 40 as 15. The rows depend on
    // their order: a volume equal to the one left by the row before is not set again.
    const struct {
        int level;
        Lines lines;
    } cases[] = {
        {15, {"get volume"}},  // already at the top
        {3, {"get volume", "set volume 0x3FFF3FFF"}},
        {3, {"get volume"}},
        {0, {"get volume", "set volume 0x00000000"}},
        {-4, {"get volume"}},
        {40, {"get volume", "set volume 0xFFFFFFFF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        out_.Clear();
        Platform_Set_Volume(c.level);
        EXPECT_EQ(out_.Lines(), c.lines);
    }
    out_.Set_Volume_Results(WAVE_ERR_NO_DEVICE, WAVE_ERR_FAILED);
    out_.Clear();
    // When the current volume cannot be read there is nothing to compare with, so the new one is
    // set anyway: level 1 gives 0x1FFF.
    Platform_Set_Volume(1);
    EXPECT_EQ(out_.Lines(), (Lines{"get volume", "set volume 0x1FFF1FFF"}));
    EXPECT_TRUE(Logged("volume: failed to get volume. code=0x00000002\r\n"));
    EXPECT_TRUE(Logged("volume: failed to set volume. code=0x00000001\r\n"));
}

TEST_F(BeepsTest, TheEnginesBeepsSoundWithoutTheWindowSide) {
    Shell_Services().Play_Beep(5);
    Shell_Services().Warning_Beep();
    EXPECT_EQ(out_.Lines(), (Lines{"beep 0x20", "beep 0x30"}));
}

TEST_F(BeepsTest, BeepsFromTwoThreadsNeverOverlap) {
    Write_Waves();
    std::thread other([] { Platform_Play_Beep(3); });
    Platform_Play_Beep(3);
    other.join();
    const Lines one = Played();
    // Each thread plays its file twice, so four whole playings are expected. The lines do not tell
    // the threads apart; a mixed order within one playing would fail the comparison.
    EXPECT_EQ(out_.Lines(), one + one + one + one);
}

TEST(AlsaWaveOutTest, WithoutADeviceNothingOpensAndBeepsStaySilent) {
    AlsaWaveOut out("qv_no_such_device");
    // The fields are format, channels, rate, bytes per second, bytes per frame and bits per
    // sample.
    const WaveFormat pcm{1, 1, 8000, 8000, 1, 8};
    EXPECT_EQ(out.Open(pcm), WAVE_ERR_NO_DEVICE);
    // The device does not exist, yet the answer is a bad format, so the format is checked before
    // the device is opened.
    EXPECT_EQ(out.Open(WaveFormat{1, 1, 8000, 8000, 1, 12}), WAVE_ERR_BAD_FORMAT);
    EXPECT_EQ(out.Open(WaveFormat{2, 1, 8000, 8000, 1, 8}), WAVE_ERR_BAD_FORMAT);  // not PCM
    EXPECT_EQ(out.Open(WaveFormat{1, 0, 8000, 0, 0, 8}), WAVE_ERR_BAD_FORMAT);
    const uint8_t samples[] = {0x80, 0x81};
    EXPECT_EQ(out.Write(samples, sizeof(samples)), WAVE_ERR_NOT_OPEN);
    out.Message_Beep(MB_ICONHAND);
    // Closing a player that is not open is no error, unlike writing to it. The volume is kept in
    // the object and needs no device either.
    EXPECT_EQ(out.Close(), WAVE_OK);
    EXPECT_EQ(out.Set_Volume(0x12345678), WAVE_OK);
    uint32_t volume = 0;
    EXPECT_EQ(out.Get_Volume(&volume), WAVE_OK);
    EXPECT_EQ(volume, 0x12345678u);
}

TEST(AlsaWaveOutTest, ALSAsNullDevicePlaysEveryWidthAtAnyVolume) {
    AlsaWaveOut out("null");  // takes samples and plays them nowhere
    ASSERT_EQ(out.Set_Volume(0x40008000), WAVE_OK);
    for (const uint16_t bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        // Two channels of bits / 8 bytes each: 24 bits give 6 bytes per frame.
        const uint16_t align = static_cast<uint16_t>(2 * bits / 8);
        ASSERT_EQ(out.Open(WaveFormat{1, 2, 8000, 8000u * align, align, bits}), WAVE_OK);
        // A second open is refused while the first holds, and the write below shows that the first
        // is still usable.
        EXPECT_NE(out.Open(WaveFormat{1, 2, 8000, 8000u * align, align, bits}), WAVE_OK);
        const std::vector<uint8_t> samples(align * 64 + 1, 0x7F);  // a byte past the frames
        EXPECT_EQ(out.Write(samples.data(), samples.size()), WAVE_OK);
        EXPECT_EQ(out.Close(), WAVE_OK);
    }
    out.Message_Beep(MB_ICONASTERISK);
}

TEST(WaveOutTest, TheSandboxPlaysIntoTheRecordingPlayer) {
    TempHome home;  // sets QUORVANTEL_SANDBOX=1
    auto* recording = dynamic_cast<RecordingWaveOut*>(&Platform_Wave_Out());
    ASSERT_NE(recording, nullptr);
    // This recorder is shared by the whole process and may hold lines from earlier tests.
    recording->Clear();
    Platform_Message_Beep(8);
    EXPECT_EQ(recording->Lines(), Lines{"beep 0x10"});
}

}  // namespace
