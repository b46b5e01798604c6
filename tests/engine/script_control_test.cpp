// The script controller and the built-ins, with scripts written from listings: the run step's
// states, sleeps and waits on the tick clock, abort and loop mode, the screen, keys and scans a
// script sends, the load run's next address and the client restart.
#include "engine/script_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basecode/mailbox.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/wkzwinapi.h"
#include "display/screen_output.h"
#include "engine/keyboard_task.h"
#include "engine/script_builtins.h"
#include "engine_unit_fixture.h"
#include "platform/ui_messages.h"
#include "runc/ccx_assembler.h"
#include "runc/process_table.h"
#include "support/recording_neighbours.h"

namespace {

// Runs small assembled scripts through the controller one pass at a time and checks what each
// leaves behind: states, log lines, posted messages, screen text, keys and scans. Start writes the
// listing as a script file, loads it and leaves the controller starting; the tests then call
// Script_Run themselves, and the tick clock moves where a test advances it. SetUp puts the network
// online and the client in its script state, because the run step executes no instruction while
// offline. The controller and program table are shared state, so TearDown clears both, the
// controller first.
class ScriptControlTest : public EngineUnitTest {
  protected:
    void SetUp() override {
        EngineUnitTest::SetUp();
        Script_Reset();
        Net_Set_State(NET_STATE_ONLINE);
        Client_Set_State(CLIENT_SCRIPT);
    }
    void TearDown() override {
        Script_Reset();
        Program_Table_Clear();
        EngineUnitTest::TearDown();
    }
    // Loads and starts the listing as s.ccx.
    void Start(const std::string& listing) {
        const CcxImage image = Ccx_Assemble(listing);
        home_.Write_File("s.ccx", std::string(image.bytes.begin(), image.bytes.end()));
        // A failed ASSERT leaves Start but not the calling test, which then carries on without a
        // started script; the log is printed to show why the load failed.
        ASSERT_EQ(Load_Script("s"), 0) << Log();
        Script_Start();
        ASSERT_EQ(Script_Get_State(), SCRIPT_STARTING);
    }
    // Runs passes until the script is idle (at most limit); the passes run.
    int Run_To_End(int limit = 100) {
        int passes = 0;
        // The limit stops a listing that loops for ever. No tick is advanced here, so a script
        // that sleeps has to be woken with Ticks_Until_Running first.
        while (Script_Is_Running() && passes < limit) {
            Script_Run();
            ++passes;
        }
        return passes;
    }
    // Ticks until the script runs again; how many.
    int Ticks_Until_Running(int limit) {
        int ticks = 0;
        // The tick comes before the pass, so the count includes the tick that reached the
        // deadline. A script that never wakes returns limit, which the callers' upper bounds
        // catch.
        while (Script_Get_State() != SCRIPT_RUNNING && ticks < limit) {
            Timer_Advance_Tick();
            ++ticks;
            Script_Run();
        }
        return ticks;
    }
    std::vector<uint32_t> Frame_Posts() {
        std::vector<uint32_t> posted;
        for (const RecordedMessage& m : port_.Take())
            if (m.msg != UWM_DISPLAY_MSG) posted.push_back(m.msg);
        return posted;
    }
};

TEST_F(ScriptControlTest, AScriptThatReturnsAtOnceLogsItsStartAndItsEnd) {
    Start("func main\n ret\n");
    // Start, execution and end take a pass of their own: the first logs the start line and runs
    // nothing, which is why other tests make one extra Script_Run before they look for effects.
    Script_Run();
    EXPECT_TRUE(Logged("--- script=s ---"));
    EXPECT_EQ(Script_Get_State(), SCRIPT_RUNNING);
    Script_Run();  // ret and halt: no process is left
    EXPECT_EQ(Script_Get_State(), SCRIPT_ENDING);
    Script_Run();
    EXPECT_TRUE(Logged("--- end script ---"));
    EXPECT_FALSE(Script_Is_Running());
    EXPECT_TRUE(Logged("script: loaded=s"));
}

TEST_F(ScriptControlTest, RunsAtMostFiveInstructionsAPassAndOnlyOnline) {
    Start("func main\nagain:\n nop\n jmp again\n");
    Script_Run();
    const Process* p = Process_Current();
    for (int state : {NET_STATE_OUT_OF_RANGE, NET_STATE_OUT_OF_SYNC, NET_STATE_STOPPED}) {
        Net_Set_State(state);
        Script_Run();
        EXPECT_EQ(p->pc, 0) << state;
    }
    Net_Set_State(NET_STATE_ONLINE);
    // pc 0 is the nop and pc 1 the jmp. Five instructions end on a nop and leave pc at 1, while
    // four or six would leave it at 0. The offline passes above must likewise leave it at 0.
    Script_Run();  // nop, jmp, nop, jmp, nop
    EXPECT_EQ(p->pc, 1);
}

TEST_F(ScriptControlTest, LoadFailureIsReportedAndStartOnlyBeeps) {
    EXPECT_NE(Load_Script("absent"), 0);
    EXPECT_TRUE(Logged("script: cannot open absent.ccx!"));
    EXPECT_TRUE(Logged("Load_Script(): err=1"));
    // The shell is put in place after the failed load, so the single beep it records comes from
    // Script_Start.
    RecordingShell shell;
    Script_Start();
    EXPECT_FALSE(Script_Is_Running());
    EXPECT_EQ(shell.Calls(), std::vector<std::string>{"beep 2"});
    EXPECT_EQ(Client_Record().script_retries, Client_Script_Connect_Retries);
}

TEST_F(ScriptControlTest, SleepAndTimedWaitResumeAtTheirDeadline) {
    Start(R"(
const any "READY"
func main
  load_imm 30
  push
  sleep
  load_const any
  push
  load_imm 5
  push
  wait
  halt
)");
    // The first pass moves the script to running; the second executes load_imm, push and sleep and
    // stops there, short of its five instructions.
    Script_Run();
    Script_Run();  // up to the sleep
    EXPECT_EQ(Script_Get_State(), SCRIPT_SLEEPING);
    const int slept = Ticks_Until_Running(100);
    EXPECT_GE(slept, 30);
    EXPECT_LE(slept, 31);
    // The five instructions from load_const to wait fit this one pass exactly. One more
    // instruction before the wait would need another pass here.
    Script_Run();
    EXPECT_EQ(Script_Get_State(), SCRIPT_WAITING);
    EXPECT_EQ(Script_Awaited_Text(), "READY");
    const int waited = Ticks_Until_Running(100);
    // Sleep counts in ticks but wait in tens of ticks: 30 slept for 30 ticks, and 5 waits for 50.
    // Nothing supplies READY, so the wait ends by its timeout.
    EXPECT_GE(waited, 50);
    EXPECT_LE(waited, 51);
    EXPECT_LE(Run_To_End(), 3);
}

TEST_F(ScriptControlTest, AbortKillsUnlessLoopModeHoldsIt) {
    Start("func main\n load_imm 1\n push\n loop_mode\nagain:\n jmp again\n");
    Script_Run();
    Script_Run();
    EXPECT_FALSE(Script_Get_Forced());
    EXPECT_EQ(Script_Get_Loop_Mode(), 1);
    // With loop mode on, an abort with 0 leaves the process alive and posts a single frame
    // message; an abort with 1 kills it in spite of loop mode.
    Script_Abort(0);
    EXPECT_EQ(Frame_Posts(), std::vector<uint32_t>{UWM_SET_MODE_1});
    EXPECT_EQ(Process_Count(), 1);
    Script_Abort(1);
    EXPECT_TRUE(Logged("<- script aborted!"));
    EXPECT_EQ(Process_Count(), 0);
    EXPECT_LE(Run_To_End(), 2);
    EXPECT_TRUE(Logged("--- end script ---"));
}

TEST_F(ScriptControlTest, RunAndKillKeysStartAndAbortTheScript) {
    Load("run_key=0x131203\r\nkill_key=0x2C1A03\r\n");
    Start("func main\nagain:\n jmp again\n");
    // Back to idle with the program still loaded, so that the run key has something to start.
    Script_Set_State(SCRIPT_IDLE);
    EXPECT_FALSE(Script_Take_Key(0x410041));
    EXPECT_TRUE(Script_Take_Key(0x131203));
    EXPECT_EQ(Script_Get_State(), SCRIPT_STARTING);
    EXPECT_TRUE(Script_Take_Key(0x2C1A03));
    EXPECT_EQ(Process_Count(), 0);
}

TEST_F(ScriptControlTest, WritesTextAndNumbersAndClearsTheScreen) {
    Start(R"(
const hi "Hi there"
func main
  load_imm 5
  push
  load_imm 2
  push
  load_const hi
  push
  write_text
  load_imm 0
  push
  load_imm 3
  push
  load_imm -42
  push
  write_number
  halt
)");
    // The operands are pushed as column, row, then value: 5, 2 and the text give five blanks and
    // "Hi there" on row 2, and 0, 3, -42 start at the left edge of row 3.
    Run_To_End();
    EXPECT_EQ(screen_.Row_Text(2).substr(0, 13), "     Hi there");
    EXPECT_EQ(screen_.Row_Text(3).substr(0, 3), "-42");
    Start("func main\n clear_screen\n halt\n");
    Run_To_End();
    EXPECT_EQ(screen_.Text(0), "");
}

TEST_F(ScriptControlTest, SendsKeysScansAndFormattedScans) {
    InputMailboxes boxes;
    ASSERT_EQ(Mbx_Create(&boxes.key), 0);
    ASSERT_EQ(Mbx_Create(&boxes.scanner), 0);
    Win_Set_Input_Mailboxes(boxes);
    Start(R"(
const key "0D0D00"
const shifted "41410100"
const bad "0Dxx00"
const scan "ABC123"
const number "N%05d"
const text "[%s]"
const two "%d%d"
const pointer "%n"
func main
  load_const key
  push
  send_key
  load_const shifted
  push
  send_key
  load_const bad
  push
  send_key
  load_const scan
  push
  send_scan
  load_const number
  push
  load_imm 42
  push
  send_formatted
  load_const text
  push
  load_const scan
  push
  send_formatted
  load_const two
  push
  load_imm 1
  push
  send_formatted
  load_const pointer
  push
  load_imm 1
  push
  send_formatted
  load_const number
  push
  load_imm -1
  push
  send_formatted
  halt
)");
    Run_To_End();
    std::vector<KeyCode> keys;
    for (KeyCode k = 0; Keyb_Get_Key_Code(&k) != 0;)
        keys.push_back(k);
    // Three pairs of hex digits make the code, so 41410100 arrives as 0x414101 and its fourth pair
    // does not show. The text with xx in it queues nothing.
    EXPECT_EQ(keys, (std::vector<KeyCode>{0x0D0D00, 0x414101}));
    EXPECT_TRUE(Logged("script: key text 0Dxx00 refused"));
    std::vector<std::string> scans;
    ScanRecord scan{};
    while (Win_Take_Record(Win_Get_Input_Mailboxes().scanner, &scan)) {
        EXPECT_EQ(scan.symbology, static_cast<uint32_t>(Script_Scan_Kind));
        scans.emplace_back(scan.data, scan.length);
    }
    // The number 42 fills N%05d as N00042, but -1 sends the format text itself. The two refused
    // formats send no scan at all.
    EXPECT_EQ(scans, (std::vector<std::string>{"ABC123", "N00042", "[ABC123]", "N%05d"}));
    EXPECT_TRUE(Logged("script: format %d%d refused"));
    EXPECT_TRUE(Logged("script: format %n refused"));
    // The mailboxes are taken out of use before they are deleted, so no pointer to a deleted one
    // stays registered.
    Win_Set_Input_Mailboxes(InputMailboxes{});
    Mbx_Delete(boxes.key);
    Mbx_Delete(boxes.scanner);
}

TEST(ScriptFormatKind, OnlyOneConversionOfAKnownKind) {
    struct Case {
        const char* format;
        char kind;
    };
    // The d kind covers the conversions that take an int, here d, x, u and c; flags, width and
    // precision are allowed. A doubled percent sign is plain text, so "100%% %u" has one
    // conversion and "%%" has none. A star or an l would make printf read other arguments than the
    // one int given.
    const Case cases[] = {
        {"%d", 'd'},  {"x=%-08.3x!", 'd'}, {"%s", 's'},  {"100%% %u", 'd'}, {"%c", 'd'},
        {"plain", 0}, {"%%", 0},           {"%d %d", 0}, {"%n", 0},         {"%p", 0},
        {"%ld", 0},   {"%*d", 0},          {"%f", 0},    {"%", 0},          {"%5", 0},
        {"%s%s", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Script_Format_Kind(c.format), c.kind) << c.format;
}

TEST_F(ScriptControlTest, NextAddressCountsUpOncePerRun) {
    Config_Set_String(CFG_SCRIPT_MAC_ADDR, "DEADBEEFFFFE");
    // The second next_address must change nothing: counting twice would give 0002.
    Start("func main\n next_address\n next_address\n halt\n");
    Run_To_End();
    char text[32] = {};
    Config_Get_String(CFG_SCRIPT_MAC_ADDR, text, sizeof(text));
    EXPECT_STREQ(text, "DEADBEEF0001");
    EXPECT_EQ(Connect_Get_Script_Mac(), "DEADBEEF0001");
    EXPECT_EQ(Connect_Get_Script_Session_File(), "session.0001.ini");
    EXPECT_EQ(Connect_Get_Script_Log_Name(), "quorvantel.00000.log");
    EXPECT_TRUE(Script_Address_Taken());
    EXPECT_EQ(Client_Record().script_retries, Client_Script_Connect_Retries);
}

TEST(ScriptNextMac, CountsInHexadecimal) {
    EXPECT_EQ(Script_Next_Mac("DEADBEEF0000"), "DEADBEEF0001");
    // The last four digits wrap from FFFE to 0001, so neither FFFF nor 0000 is handed out here.
    // Text that is no address starts the count again at 0001.
    EXPECT_EQ(Script_Next_Mac("DEADBEEFFFFE"), "DEADBEEF0001");
    EXPECT_EQ(Script_Next_Mac("DEADBEEF0009"), "DEADBEEF000A");
    EXPECT_EQ(Script_Next_Mac("DEADBEEF00ff"), "DEADBEEF0100");
    EXPECT_EQ(Script_Next_Mac("not an address"), "DEADBEEF0001");
}

TEST_F(ScriptControlTest, RestartCountsUpToItsLimitThenExits) {
    struct Case {
        int stored;
        int after;
        uint32_t posted;
    };
    // A stored 5 becomes 6 and the client exits to restart. A stored 100 would be restart 101 of
    // 100, so the count returns to 0 and the other exit message is posted.
    for (const Case& c : {Case{5, 6, UWM_EXIT_CLIENT}, Case{100, 0, UWM_EXIT_REQUEST}}) {
        Config_Set_Int(CFG_AUTO_RESTART, c.stored);
        port_.Take();
        Start("func main\n restart\nagain:\n jmp again\n");
        Run_To_End();
        EXPECT_EQ(Config_Get_Int(CFG_AUTO_RESTART, 1), c.after);
        EXPECT_TRUE(Logged("script: restart " + std::to_string(c.stored + 1) + " of 100"));
        EXPECT_EQ(Frame_Posts(), std::vector<uint32_t>{c.posted});
        // The listing loops after restart, so an empty process table shows that restart itself
        // ended the script.
        EXPECT_EQ(Process_Count(), 0);
    }
}

TEST_F(ScriptControlTest, ConnectsAndDisconnects) {
    Start("func main\n load_imm 1\n push\n cursor\n load_imm 4\n push\n connect\n halt\n");
    Script_Run();
    Script_Run();  // five instructions
    Script_Run();  // the connect
    EXPECT_EQ(Client_Get_State(), CLIENT_NET_START);
    EXPECT_EQ(Script_Get_State(), SCRIPT_SLEEPING);
    EXPECT_EQ(Display_Get_Cursor_Visible(), 1);
    EXPECT_LE(Ticks_Until_Running(10), 5);
    EXPECT_LE(Run_To_End(), 3);
    // The connect moved the client out of its script state, so it is put back before the second
    // script.
    Client_Set_State(CLIENT_SCRIPT);
    Start("func main\n disconnect\n config_key\n halt\n");
    Run_To_End();
    EXPECT_EQ(Client_Get_State(), CLIENT_SESSION_END);
    EXPECT_TRUE(Logged("client disconnect, code=140"));
    EXPECT_EQ(Client_Record().script_retries, Client_Script_Connect_Retries);
}

TEST_F(ScriptControlTest, ConnectedAndMnemonics) {
    Start(R"(
const unknown "[nosuch]"
func main
  connected
  store_var 0
  load_const unknown
  push
  mnemonic
  load_imm 0
  push
  mnemonic
  scan_trigger
  halt
var seen 7
)");
    Run_To_End();
    EXPECT_TRUE(Logged("script: [nosuch] Mnemonic Not Supported"));
    // The second mnemonic gets a plain 0 instead of a text, and the script still has to reach
    // scan_trigger and halt.
    EXPECT_TRUE(Frame_Posts().empty());  // not connected: no scan trigger
}

}  // namespace
