// The program loader against good and broken files, the program table's references, the
// process ring, and the text wrap.
#include "runc/ccx_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runc/runc_fixture.h"

namespace {

// One function, one constant, a number variable and a text variable give each table an entry to
// check or damage. The valid indexes are function 0, constant 0 and variables 0 and 1.
const char* const Halts = R"(
const greeting "hello"
var count 5
var title "title text"
func main
  halt
)";

using ProgramTest = RuncTest;

TEST_F(ProgramTest, LoadsTablesTextsAndInitialValues) {
    Write("demo.ccx", Halts);
    ASSERT_EQ(Program_Start("demo"), 0) << Log();
    ASSERT_EQ(Program_Count(), 1);
    const Program* p = Program_At(0);
    EXPECT_EQ(p->name, "demo.ccx");
    EXPECT_EQ(p->references, 1);
    ASSERT_EQ(p->constants.size(), 1u);
    ASSERT_EQ(p->variables.size(), 2u);
    // A number variable holds its value and a text variable already holds a handle, while a
    // constant's entry has to go through Program_Text_Handle first.
    EXPECT_EQ(p->variables[0], 5);
    EXPECT_STREQ(Program_Text(*p, p->variables[1]), "title text");
    EXPECT_STREQ(Program_Text(*p, Program_Text_Handle(p->constants[0])), "hello");
    // Small numbers, and handles whose text would run off the body, name no text.
    EXPECT_EQ(Program_Text(*p, 0), nullptr);
    EXPECT_EQ(Program_Text(*p, 5), nullptr);
    // The handle is the base plus an offset into the body, so the body's size gives the first
    // offset past its end.
    EXPECT_EQ(Program_Text(*p, Text_Handle_Base + static_cast<int32_t>(p->body.size())), nullptr);
    // Each process has its own copy of the variables.
    EXPECT_EQ(Process_Current()->variables, p->variables);
}

TEST_F(ProgramTest, NameWithoutDotGetsTheExtension) {
    Write("demo.ccx", Halts);
    Write("demo.bin", Halts);
    EXPECT_GE(Process_Spawn("demo"), 0);
    // A name with a dot is taken as it stands. The two files hold the same bytes but count as two
    // programs, since the table goes by name.
    EXPECT_GE(Process_Spawn("demo.bin"), 0);
    EXPECT_EQ(Program_Count(), 2);
    EXPECT_EQ(Program_At(1)->name, "demo.bin");
    EXPECT_LT(Process_Spawn("missing"), 0);
    EXPECT_TRUE(Logged("script: cannot open missing.ccx!"));
}

TEST_F(ProgramTest, NamesOutsideTheProgramFolderAreRefused) {
    // This file exists, so its refusal comes from the folder in the name and not from a missing
    // file.
    home_.Write_File("sub/demo.ccx", "");
    for (const char* name : {"sub/demo.ccx", "../demo.ccx", "/tmp/demo.ccx", "a\\b.ccx"}) {
        EXPECT_LT(Process_Spawn(name), 0) << name;
        EXPECT_TRUE(Logged(std::string("script: cannot open ") + name + "!")) << name;
    }
    EXPECT_EQ(Program_Count(), 0);
}

// Each broken file is refused with its line, and no process starts.
TEST_F(ProgramTest, BrokenFilesAreRefused) {
    const CcxImage good = Ccx_Assemble(Halts);
    struct Case {
        const char* what;
        void (*damage)(CcxImage&);
        const char* line;
    };
    // The header fields damaged here are, by file offset: 0 magic, 8 body size, 14 entry function,
    // 16 function count, 18 variable count, 28 constant table and 36 name table. With one function
    // only entry 0 is valid, so 1 is already past the end.
    const Case cases[] = {
        {"truncated header", [](CcxImage& i) { i.bytes.resize(20); },
         "script: error reading bad.ccx!"},
        {"truncated body", [](CcxImage& i) { i.bytes.resize(i.bytes.size() - 1); },
         "script: error reading bad.ccx!"},
        {"magic", [](CcxImage& i) { i.Put16(0, 0x0BB1); },
         "script: bad.ccx is not a KvQ program file!"},
        {"too large", [](CcxImage& i) { i.Put32(8, 0x10000); },
         "script: bad.ccx is too large (65536 bytes)!"},
        {"function count past the body", [](CcxImage& i) { i.Put16(16, 300); },
         "script: bad.ccx is damaged (function table of 300)!"},
        {"entry past the functions", [](CcxImage& i) { i.Put16(14, 1); },
         "script: bad.ccx is damaged (entry function 1)!"},
        {"code offset past the body",
         [](CcxImage& i) { i.Put32_Body(i.function_table, i.body_size); },
         "script: bad.ccx is damaged (function 0)!"},
        {"constant table past the body", [](CcxImage& i) { i.Put32(28, 0xFFFFFFF0u); },
         "script: bad.ccx is damaged (constant table of 1)!"},
        {"variable count past the body", [](CcxImage& i) { i.Put16(18, 0xFFFF); },
         "script: bad.ccx is damaged (variable table of 65535)!"},
        {"name runs past the body", [](CcxImage& i) { i.Put32(36, i.body_size - 10); },
         "script: bad.ccx is damaged (name table of 3)!"},
        // A text must end inside the body: point the constant at the last byte, made non-zero.
        {"text without its end",
         [](CcxImage& i) {
             i.bytes.back() = 'x';
             i.Put32_Body(i.constant_table, i.body_size - 1);
         },
         "script: bad.ccx is damaged (constant text 0)!"},
        {"variable text without its end",
         [](CcxImage& i) {
             i.bytes.back() = 'x';
             // The write reaches the text offset of variable 1, the title; variable 0 is a number
             // and has no text to check.
             i.Put32_Body(i.variable_table + 272, i.body_size - 1);
         },
         "script: bad.ccx is damaged (variable text 1)!"},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so the loader meets one fault at a time.
        CcxImage image = good;
        c.damage(image);
        Write_Bytes("bad.ccx", image);
        EXPECT_EQ(Program_Start("bad"), 1) << c.what;
        EXPECT_TRUE(Logged(c.line)) << c.what << "\n" << Log();
        EXPECT_EQ(Process_Count(), 0) << c.what;
        EXPECT_EQ(Program_Count(), 0) << c.what;
    }
}

TEST_F(ProgramTest, ProcessesShareTheirProgramUntilTheLastEnds) {
    Write("demo.ccx", Halts);
    const int a = Process_Spawn("demo");
    // Names match without regard to case: this spawn finds the loaded demo.ccx and adds a
    // reference instead of loading a second program.
    const int b = Process_Spawn("DEMO.CCX");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(Program_Count(), 1);
    EXPECT_EQ(Program_At(0)->references, 2);
    EXPECT_EQ(Process_End(a), 0);
    EXPECT_EQ(Program_At(0)->references, 1);
    EXPECT_EQ(Process_End(a), -1);  // already gone
    EXPECT_EQ(Process_End(b), 0);
    // A program leaves the table with its last process. Tests that rewrite a file under the same
    // name and run it again depend on this.
    EXPECT_EQ(Program_Count(), 0);
    EXPECT_EQ(Process_Current(), nullptr);
}

TEST_F(ProgramTest, SpawnsJoinTheRingBeforeTheCurrentProcess) {
    Write("demo.ccx", Halts);
    const int a = Process_Spawn("demo");
    const int b = Process_Spawn("demo");
    const int c = Process_Spawn("demo");
    // The first process becomes current, and later spawns leave it so.
    ASSERT_EQ(Process_Current()->id, a);
    // a -> b -> c -> a: each spawn went in just before a.
    EXPECT_EQ(Process_Slot(a)->next, b);
    EXPECT_EQ(Process_Slot(b)->next, c);
    EXPECT_EQ(Process_Slot(c)->next, a);
    EXPECT_EQ(Process_Slot(a)->previous, c);
    std::vector<int> order;
    // From a, three moves come round to a again; the fourth shows the wrap and leaves b current
    // for the ending below.
    for (int i = 0; i < 4; ++i) {
        Pcode_Next_Process();
        order.push_back(Process_Current()->id);
    }
    EXPECT_EQ(order, (std::vector<int>{b, c, a, b}));
    // Ending the current one moves on to its next and closes the ring.
    ASSERT_EQ(Process_End(b), 0);
    EXPECT_EQ(Process_Current()->id, c);
    EXPECT_EQ(Process_Slot(a)->next, c);
    EXPECT_EQ(Process_Slot(c)->previous, a);
    Process_Kill_All();
    EXPECT_EQ(Process_Count(), 0);
    EXPECT_EQ(Program_Count(), 0);
}

TEST_F(ProgramTest, SlotsRunOut) {
    Write("demo.ccx", Halts);
    // Ids are slot numbers, handed out from 0 upwards in an empty table.
    for (int i = 0; i < Max_Processes; ++i)
        ASSERT_EQ(Process_Spawn("demo"), i);
    EXPECT_EQ(Process_Spawn("demo"), -1);
    Write("other.ccx", Halts);
    // A program loaded for a spawn that found no slot is not kept.
    EXPECT_EQ(Process_Spawn("other"), -1);
    EXPECT_EQ(Program_Count(), 1);
}

TEST(ScriptWrapText, BreaksBeforeTheWordThatWouldReachTheWidth) {
    struct Case {
        const char* text;
        int width;
        const char* wrapped;
    };
    // A line must stay shorter than the width: "aaa bbb" has 7 characters, so it breaks at width 7
    // and fits at 8. A line end before the first word becomes a blank and counts: 3 blanks, "aaa"
    // and " bbb" make 10, which reaches width 10. A line end after a word stays and starts the
    // count afresh.
    const Case cases[] = {
        {"aaa bbb ccc", 7, "aaa\nbbb\nccc"},
        {"aaa bbb ccc", 8, "aaa bbb\nccc"},
        {"a\tb", 10, "a b"},
        {" \n aaa bbb", 10, "   aaa\nbbb"},
        {"aaa\nbbb ccc", 8, "aaa\nbbb ccc"},
        // A word too long for a line keeps a line of its own.
        {"a longwordhere b", 5, "a\nlongwordhere\nb"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // The wrap works in place and swaps blanks for line ends one for one, so the string keeps
        // its length.
        Script_Wrap_Text(text.data(), c.width);
        EXPECT_EQ(text, c.wrapped) << c.text << " / " << c.width;
    }
}

}  // namespace
