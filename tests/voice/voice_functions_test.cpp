/*
 * Checks what the voice functions answer when no speech engine runs, and which events beep. The
 * fixture installs the link by which lower layers reach these functions and clears it afterwards,
 * so calls through the link can be set against direct ones. Beeps are read from the call list of a
 * RecordingShell, compared before and after an event.
 */
#include "voice/voice_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/neighbours.h"
#include "basecode/voice_link.h"
#include "support/logged_test.h"
#include "support/recording_neighbours.h"

namespace {

class VoiceFunctionsTest : public LoggedIniTest {
  protected:
    void SetUp() override {
        LoggedIniTest::SetUp();
        Voice_Install_Link();
    }
    void TearDown() override {
        // The link is not part of the fixture object, so a later test could still find it if it
        // stayed set.
        Set_Voice_Link(nullptr);
        LoggedIniTest::TearDown();
    }
    void Load(const std::string& lines) {
        // Drops what an earlier load left, as one test loads twice with different settings.
        Config_Reset_Memory();
        home_.Write_File("quorvant.ini", "[defaults]\r\n" + lines);
        ASSERT_EQ(Config_Load_All(0), 0);
    }
};

TEST_F(VoiceFunctionsTest, WithoutAnEngineEveryFunctionAnswersAsNoneRuns) {
    for (int state = VOICE_SPEECH_ON; state <= VOICE_LISTENING_QUERY; ++state) {
        EXPECT_EQ(Voice_Control(state), 0) << state;
        EXPECT_EQ(Device_Services().Voice_Control(state), 0) << state;
    }
    EXPECT_EQ(Voice_Send_TTS("hello", 5, false), 1);
    EXPECT_EQ(Voice_Set_ASR_Rules("<rules/>", 8, true), 1);
    EXPECT_EQ(Voice_Link().Set_Asr_Rules("<rules/>", 8, true), 1);
    EXPECT_EQ(Voice_Reset_Levels(), 1);
    for (int mode : {VOICE_TERMINATE_TTS, VOICE_TERMINATE_ASR, VOICE_TERMINATE_ALL})
        EXPECT_EQ(Voice_Terminate(mode), 0);
}

TEST_F(VoiceFunctionsTest, OnlyRangeAndSyncEventsBeepAndOnlyWithTheFlag) {
    RecordingShell shell;
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        // The assertion in Load returns from Load alone; this wrapper ends the test as well.
        ASSERT_NO_FATAL_FAILURE(Load(flag ? "voice_enabled=1\r\n" : ""));
        for (int event = Voice_Event_First; event <= Voice_Event_Last; ++event) {
            // The call list keeps growing, so the entries past this count are the ones this event
            // added.
            const size_t before = shell.Calls().size();
            EXPECT_EQ(Voice_Announce_Event(event), 1);
            const bool beeps =
                flag && (event == Voice_Event_Out_Of_Range || event == Voice_Event_Out_Of_Sync);
            const std::vector<std::string> calls = shell.Calls();
            const std::vector<std::string> added(calls.begin() + static_cast<long>(before),
                                                 calls.end());
            EXPECT_EQ(added,
                      beeps ? std::vector<std::string>{"beep 1"} : std::vector<std::string>{})
                << event;
        }
    }
    // The lower layers' announce reaches the same function.
    const size_t before = shell.Calls().size();
    // The loop ended with the flag set, so this event must beep.
    Voice_Link().Announce_Event(Voice_Event_Out_Of_Sync);
    EXPECT_EQ(shell.Calls().size(), before + 1);
}

}  // namespace
