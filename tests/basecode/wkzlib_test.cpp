/*
 * Checks the string, path, file, beep and program-launch helpers against fixed inputs, edge cases
 * and failure results included. Pure text helpers run as plain tests, mostly from tables of cases.
 * Helpers that touch files, the log, the window side or processes run on a fixture that gives them
 * a home folder, a readable log and a recorder in place of the window services. Those tests call
 * the helper, then compare its return value, the recorded calls and the log text. Services and
 * system actions are set through global setters, so the fixture must clear them after each test.
 */
#include "basecode/wkzlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basecode/mailbox.h"
#include "basecode/neighbours.h"
#include "basecode/screen_state.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "network/net_pump.h"
#include "platform/system_actions.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/logged_test.h"

namespace {

// Records what the engine asks of the window side, in order.
struct Neighbours final : ShellServices, DeviceServices {
    // One list serves both interfaces, so a test can check the order of calls across them, such as
    // a voice call before a beep.
    std::vector<std::string> calls;

    void Play_Beep(int kind) override { calls.push_back("beep " + std::to_string(kind)); }
    void Warning_Beep() override { calls.push_back("warning beep"); }
    int Toggle_Onscreen_Keyboard() override {
        calls.push_back("osk");
        return 0;
    }
    void Bring_Main_Window_To_Front() override { calls.push_back("front"); }
    int Voice_Control(int state) override {
        calls.push_back("voice " + std::to_string(state));
        return state;
    }
};

// The recorder is a fixture member and so outlives TearDown, which takes it out of the global
// setters. System actions are cleared there too, because the tests install objects local to their
// own bodies, and a later test must not reach them.
class WkzlibTest : public LoggedTest {
  protected:
    void SetUp() override {
        Set_Shell_Services(&neighbours_);
        Set_Device_Services(&neighbours_);
        LoggedTest::SetUp();
    }
    void TearDown() override {
        LoggedTest::TearDown();
        Set_Shell_Services(nullptr);
        Set_Device_Services(nullptr);
        Platform_Set_System_Actions(nullptr);
    }

    FakeClock clock_;
    Neighbours neighbours_;
};

// N counts the literal's terminator, so the buffer fits the text exactly and suits only functions
// that never lengthen it. The result is copied from the returned pointer, which may lie inside the
// buffer, as after a left trim, and must not be null.
template <size_t N>
std::string Apply(char* (*fn)(char*), const char (&text)[N]) {
    char buf[N];
    std::memcpy(buf, text, N);
    return fn(buf);
}

}  // namespace

// ---- strings ----

TEST(WkzlibStrings, TrimCutAndQuoteHelpers) {
    EXPECT_EQ(Apply(Str_Trim_Right_Blanks, "   "), "");
    // Only spaces count as blanks here: the two after the tab go, and the tab stops the trim.
    // Str_Trim_Right below also takes tabs and line ends.
    EXPECT_EQ(Apply(Str_Trim_Right_Blanks, "ab \t  "), "ab \t");
    EXPECT_EQ(Apply(Str_Trim_Left_Blanks, "   ab "), "ab ");
    EXPECT_EQ(Apply(Str_Trim_Left_Blanks, "\tab"), "\tab");
    EXPECT_EQ(Apply(Str_Trim_Right, "ab \t\r\n"), "ab");
    // A byte above 0x7F is negative where char is signed; it must not pass for white space.
    EXPECT_EQ(Apply(Str_Trim_Right, "x \x81"), "x \x81");
    EXPECT_EQ(Apply(Str_Trim_Right, " \n "), "");
    // The cut falls at the '#' although a ';' stands before it. With no '#' in the text, a ';'
    // cuts, as in "end;".
    EXPECT_EQ(Apply(Str_Cut_Comment, "a=1 ; x # y"), "a=1 ; x ");
    EXPECT_EQ(Apply(Str_Cut_Comment, "a=1"), "a=1");
    EXPECT_EQ(Apply(Str_Cut_Comment, "end;"), "end");
    EXPECT_EQ(Str_Cut_Comment(nullptr), nullptr);
    EXPECT_EQ(Apply(Str_Strip_Quotes, "\"a\"b\"\""), "ab");
    EXPECT_STREQ(Str_Skip_Blanks(" \t\r\nx y"), "x y");
    EXPECT_STREQ(Str_Skip_Blanks(""), "");
    EXPECT_EQ(Str_Skip_Blanks(static_cast<const char*>(nullptr)), nullptr);

    struct Case {
        const char* text;
        bool lower;
        const char* expected;
    };
    // Each end loses its quote independently of the other, and inner quotes stay. A lone quote is
    // both first and last character and must give an empty string, not be stripped twice.
    for (const Case& c :
         {Case{"\"abc", false, "abc"}, Case{"abc\"", false, "abc"}, Case{"\"AbC\"", true, "abc"},
          Case{"\"", false, ""}, Case{"a\"b", false, "a\"b"}}) {
        char buf[16];
        std::strcpy(buf, c.text);
        EXPECT_STREQ(Str_Unquote(buf, c.lower), c.expected) << c.text;
    }
    // Lower-casing must reach beyond ASCII: U+00C4 becomes U+00E4.
    char16_t wide[] = u"\"\u00c4Bc\"";
    EXPECT_EQ(std::u16string(WStr_Unquote(wide, true)), u"\u00e4bc");
}

// The text has 302 characters with quotes at 0, 270 and 301. Only the first lies within the limit,
// so 301 characters remain and the quote from 270 is found at 269.
TEST(WkzlibStrings, StripQuotesLooksAtTheFirst260Characters) {
    std::string text = "\"" + std::string(300, 'a') + "\"";
    text[270] = '"';
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    Str_Strip_Quotes(buf.data());
    const std::string out = buf.data();
    EXPECT_EQ(out.size(), text.size() - 1);
    EXPECT_EQ(out.find('"'), 269u);
}

TEST(WkzlibStrings, ReplaceAllNeverOverrunsOrLoops) {
    struct Case {
        const char* text;
        size_t capacity;
        const char* find;
        const char* with;
        int result;
        const char* after;
    };
    // The result is the new length, or -1 with the text untouched. In "aabb" the first pass gives
    // "abb" and the second, from the front again, "bb". A replacement that contains the search
    // text, or an empty search text, would match for ever and is refused. Capacity includes the
    // terminator: "axyz" needs 5.
    const Case cases[] = {
        {"[hex 7E]a[hex 7E]", 32, "[hex 7E]", "~", 3, "~a~"},
        {"a|b", 32, "|", "[hex 7C]", 10, "a[hex 7C]b"},
        {"aabb", 32, "ab", "b", 2, "bb"},  // each search starts again at the front
        {"abc", 32, "x", "y", 3, "abc"},
        {"a", 32, "abc", "x", 1, "a"},
        {"ab", 4, "b", "xyz", -1, "ab"},  // would need 5 bytes
        {"ab", 5, "b", "xyz", 4, "axyz"},
        {"ab", 32, "a", "aa", -1, "ab"},  // would never end
        {"ab", 32, "", "x", -1, "ab"},
    };
    for (const Case& c : cases) {
        char buf[32] = {};
        std::strcpy(buf, c.text);
        EXPECT_EQ(Str_Replace_All(buf, c.capacity, c.find, c.with), c.result) << c.text;
        EXPECT_STREQ(buf, c.after) << c.text;
    }
}

TEST(WkzlibStrings, PrependHexAndWideHelpers) {
    char buf[16] = "world";
    EXPECT_STREQ(Str_Prepend(buf, sizeof(buf), "hello "), "hello world");
    char small[8] = "world";
    // When room runs out the old text loses its end, not the prefix: 7 characters and the
    // terminator fill the 8 bytes.
    EXPECT_STREQ(Str_Prepend(small, sizeof(small), "hello "), "hello w");
    std::vector<char> big(400, '\0');
    std::strcpy(big.data(), "tail");
    Str_Prepend(big.data(), big.size(), std::string(300, 'p').c_str());
    // The 304 characters would fit in the 400 bytes, yet the result stops at 259, so the helper
    // has a limit of its own besides the capacity.
    EXPECT_EQ(std::strlen(big.data()), 259u);

    // The second argument is the number of digits to read. A bad digit, too short a text or null
    // gives 0, which a caller can't tell from a real zero.
    EXPECT_EQ(Hex_To_Int("1A2b", 4), 0x1A2Bu);
    EXPECT_EQ(Hex_To_Int("FFFF", 2), 0xFFu);
    EXPECT_EQ(Hex_To_Int("12G4", 4), 0u);
    EXPECT_EQ(Hex_To_Int("12", 4), 0u);
    EXPECT_EQ(Hex_To_Int(nullptr, 2), 0u);

    char16_t wide[16];
    // The length counts input bytes and the result counts wide characters: the 10 bytes end after
    // the dot, and the two-byte é becomes one character, so 9.
    EXPECT_EQ(Str_To_Wide_Path(wide, 16, "dir/caf\xc3\xa9.txt", 10), 9);
    EXPECT_EQ(std::u16string(wide), u"dir/caf\u00e9.");
    EXPECT_EQ(Str_To_Wide_Path(wide, 4, "abcdef", 6), 3);
    EXPECT_EQ(std::u16string(wide), u"abc");
}

TEST(WkzlibStrings, ParseIPv4) {
    struct Case {
        const char* text;
        int result;
    };
    for (const Case& c : {Case{"10.0.0.254", 0}, Case{"255.255.255.254", 0}, Case{"10.0.0.255", 3},
                          Case{"256.0.0.1", 3}, Case{"10.0.0", 1}, Case{"10.0.0.1x", 1},
                          Case{"10.a.0.1", 1}, Case{"10.0.0.1 ", 1}, Case{" 10.0.0.1", 2},
                          Case{"-1.0.0.1", 2}, Case{"", 1}, Case{"host.example", 1}}) {
        EXPECT_EQ(Parse_IPv4(c.text), c.result) << c.text;
    }
    EXPECT_EQ(Parse_IPv4(nullptr), 1);
}

// ---- paths ----

TEST(WkzlibPaths, SplitAcceptsBothSeparatorsAndProducesSlashes) {
    struct Case {
        const char* input;
        int flags;
        const char* drive;
        const char* dir;
        const char* file;
        const char* ext;
    };
    // The flags add up: 1 extension, 2 name, 4 directory, 8 drive, and 48 more in the case with
    // wildcards in both directory and name. So "dir/sub\file" gives 4 + 2 = 6. A final "." or ".."
    // counts as a directory, and ".profile" sets only the extension bit although the file name is
    // filled too.
    const Case cases[] = {
        {"C:\\dir\\sub\\file.txt", 15, "C:", "/dir/sub/", "file.txt", ".txt"},
        {"dir/sub\\file", 6, "", "dir/sub/", "file", ""},
        {"file.tar.gz", 3, "", "", "file.tar.gz", ".gz"},
        {"..", 4, "", "../", "", ""},
        {"C:\\a\\.", 12, "C:", "/a/./", "", ""},
        {"C:\\x*\\f?.c", 63, "C:", "/x*/", "f?.c", ".c"},
        {".profile", 1, "", "", ".profile", ".profile"},
        {"", 0, "", "", "", ""},
    };
    for (const Case& c : cases) {
        PathRecord r;
        r.input = c.input;
        EXPECT_EQ(Path_Split(&r), c.flags) << c.input;
        EXPECT_EQ(r.drive, c.drive) << c.input;
        EXPECT_EQ(r.directory, c.dir) << c.input;
        EXPECT_EQ(r.file_name, c.file) << c.input;
        EXPECT_EQ(r.extension, c.ext) << c.input;
        EXPECT_EQ(r.path, std::string(c.drive) + c.dir) << c.input;
    }
    EXPECT_EQ(Path_Has_Wildcards("a?b"), 1);
    EXPECT_EQ(Path_Has_Wildcards("ab"), 0);
    EXPECT_EQ(Path_Has_Directory("\\x.ini"), 1);
    EXPECT_EQ(Path_Has_Directory("x.ini"), 0);
    char name[6];
    // The name is cut to fit: five characters and the terminator.
    EXPECT_STREQ(Path_File_Name(name, sizeof(name), "/src/basecode/Logger.cpp"), "Logge");
}

TEST(WkzlibPaths, NormaliseReplacesTheExtension) {
    struct Case {
        const char* path;
        const char* required;
        const char* new_ext;
        bool ok;
        const char* after;
    };
    // A dot in a directory name doesn't start an extension. A required extension that doesn't
    // match gives null and leaves the path alone. The new extension may come with or without its
    // dot and is cut to three characters, so "tmpfile" becomes ".tmp".
    const Case cases[] = {
        {"C:/a.b/file", "", "bak", true, "C:/a.b/file.bak"},
        {"C:\\a.b\\file", "", "bak", true, "C:/a.b/file.bak"},
        {"x.txt", "", "bak", true, "x.bak"},
        {"x.txt", "log", "bak", false, "x.txt"},
        {"x.log", "log", ".bak", true, "x.bak"},
        {"dir\\x.longext", "", "tmpfile", true, "dir/x.tmp"},
    };
    for (const Case& c : cases) {
        PathExtRecord r{c.path, c.required, c.new_ext};
        EXPECT_EQ(Path_Normalise(&r) != nullptr, c.ok) << c.path;
        EXPECT_EQ(r.path, c.after) << c.path;
    }
}

TEST_F(WkzlibTest, ExecPathIsTheProgramFolderWithSlash) {
    char16_t buf[512];
    ASSERT_EQ(Get_QV_Exec_Path(buf, sizeof(buf)), 0);
    std::u16string expected;
    // Widening byte by byte matches the real path only while the program folder's name is plain
    // ASCII.
    for (char c : home_.Program() + "/")
        expected.push_back(static_cast<char16_t>(c));
    EXPECT_EQ(std::u16string(buf), expected);
    char16_t tiny[4] = {u'x', u'x', u'x', u'x'};
    // sizeof passes bytes, 8 for these four characters. A failed call must still leave an empty
    // string, hence the filler that shows the first character was overwritten.
    EXPECT_EQ(Get_QV_Exec_Path(tiny, sizeof(tiny)), -1);
    EXPECT_EQ(tiny[0], u'\0');
    EXPECT_EQ(Get_QV_Exec_Path(nullptr, 10), -1);
    EXPECT_NE(Log().find("), Get_QV_Exec_Path - invalid target buffer\r\n"), std::string::npos);
}

// ---- files and lines ----

TEST_F(WkzlibTest, ReadLineCutsLongLinesAndContinuesBehindThem) {
    home_.Write_File("lines.txt", "short\r\nthis line is longer than ten\nlast");
    FileHandle h = File_Open("lines.txt", "r", 0);
    ASSERT_TRUE(File_Handle_Valid(h));
    char buf[11];
    int eof = -1;
    std::vector<std::string> got;
    std::vector<int> counts;
    while (true) {
        const int n = Read_Line(buf, 10, h, &eof);
        // The last line has no line end and still comes back with eof at 0; only the call after it
        // sets eof, so nothing is lost by leaving here first.
        if (eof != 0) break;
        got.push_back(buf);
        counts.push_back(n);
    }
    File_Close(h);
    const std::vector<std::string> expected = {"short\r\n", "this line ", "is longer ",
                                               "than ten\n", "last"};
    EXPECT_EQ(got, expected);
    // The newline is stored but not counted, while the carriage return is: "short\r\n" gives 6. A
    // piece cut at the limit counts in full, 10.
    EXPECT_EQ(counts, (std::vector<int>{6, 10, 10, 8, 4}));
}

TEST_F(WkzlibTest, ReadLineContinuesPastTheReadAhead) {
    const std::string longline(1500, 'q');
    home_.Write_File("long.txt", longline + "\nnext\n");
    FileHandle h = File_Open("long.txt", "r", 0);
    std::vector<char> buf(2001);
    int eof = 0;
    // One call returns at most 1024 characters even when the buffer has room, and the next goes on
    // with the other 476 of the 1500.
    EXPECT_EQ(Read_Line(buf.data(), 2000, h, &eof), 1024);
    EXPECT_EQ(Read_Line(buf.data(), 2000, h, &eof), 476);
    EXPECT_EQ(Read_Line(buf.data(), 2000, h, &eof), 4);
    EXPECT_STREQ(buf.data(), "next\n");
    EXPECT_EQ(Read_Line(buf.data(), 2000, h, &eof), 0);
    EXPECT_EQ(eof, 1);
    File_Close(h);
}

TEST_F(WkzlibTest, ReadTokenFromFile) {
    home_.Write_File("Orvexa.cfg", "# PORT 1\r\n  HOST x\r\n  PORT 8484  \r\nPORT 9\r\nZERO 0\r\n");
    // The commented line is passed over, blanks before the token are ignored, and the first match
    // wins, so 8484 and not 9.
    EXPECT_EQ(Read_Token_From_File("Orvexa.cfg", "PORT "), 8484);
    // A value of 0 is reported as -1, the same as a missing token.
    EXPECT_EQ(Read_Token_From_File("Orvexa.cfg", "ZERO "), -1);
    EXPECT_EQ(Read_Token_From_File("Orvexa.cfg", "MISSING"), -1);
    home_.Write_File("empty.cfg", "");
    EXPECT_EQ(Read_Token_From_File("empty.cfg", "PORT "), -1);
    EXPECT_EQ(Read_Token_From_File("nofile.cfg", "PORT "), -1);
    EXPECT_EQ(Read_Token_From_File(nullptr, "PORT "), -1);
    EXPECT_EQ(Read_Token_From_File("Orvexa.cfg", nullptr), -1);
    const std::string log = Log();
    for (const char* message :
         {"Read_Token_From_File could not process.", "Read_Token_From_File could not open.",
          "Read_Token_From_File - invalid filename", "Read_Token_From_File - invalid token"}) {
        EXPECT_NE(log.find(std::string("), ") + message + "\r\n"), std::string::npos) << message;
    }
}

TEST_F(WkzlibTest, FindAndDeleteFiles) {
    home_.Write_File("abc.dat", "12345");
    uint32_t size = 0;
    EXPECT_EQ(Find_File("*.dat", 5, &size), 1);
    EXPECT_EQ(size, 5u);
    // The length bounds the name: 7 takes just "abc.dat" out of the longer text, while 10 takes it
    // all and finds nothing.
    EXPECT_EQ(Find_File("abc.datXYZ", 7, nullptr), 1);
    EXPECT_EQ(Find_File("abc.datXYZ", 10, nullptr), 0);
    EXPECT_EQ(Find_File_W(u"ABC.DAT", &size), 0);  // names are case-sensitive here
    EXPECT_EQ(Find_File_W(u"abc.*", &size), 1);
    EXPECT_EQ(File_Delete("abc.dat", 7), 1);
    EXPECT_EQ(Find_File("abc.dat", 7, nullptr), 0);
    EXPECT_EQ(File_Delete("abc.dat", 7), 0);
}

// ---- beeps and waits ----

TEST_F(WkzlibTest, PlayBeepPausesTheRecogniserAndRefusesUnknownKinds) {
    EXPECT_EQ(Play_Beep(BEEP_DOUBLE), 0);
    EXPECT_EQ(Play_Beep(40), 0);
    // Each beep is framed by voice state 5 before and 4 after it.
    EXPECT_EQ(neighbours_.calls, (std::vector<std::string>{"voice 5", "beep 3", "voice 4",
                                                           "voice 5", "beep 40", "voice 4"}));
    neighbours_.calls.clear();
    EXPECT_EQ(Play_Beep(41), -1);
    EXPECT_EQ(Play_Beep(0), -1);
    // The kind is checked before the recogniser is paused, so a refused beep leaves no voice calls
    // behind.
    EXPECT_TRUE(neighbours_.calls.empty());
    EXPECT_NE(Log().find("), err: unsupported beep. mode=41\r\n"), std::string::npos);
    // The setter returns the previous setting. While muted, even the unknown kind 41 gives 0. The
    // last call unmutes again, so that later tests aren't silenced.
    EXPECT_FALSE(Beep_Set_Muted(true));
    EXPECT_EQ(Play_Beep(41), 0);
    EXPECT_EQ(Play_Beep(1), 0);
    EXPECT_TRUE(neighbours_.calls.empty());
    EXPECT_TRUE(Beep_Set_Muted(false));
}

// ---- program launch ----

TEST(WkzlibLaunch, OptionsAndArgumentWords) {
    struct Case {
        const char16_t* args;
        bool place;
        bool close;
        uint32_t wait_ms;
        const char16_t* rest;
    };
    // Options count only at the front and as whole words. /MIN sets a wait of 500 ms, which a
    // /CLOSE time replaces in either order. /MINIMIZE is removed but sets nothing.
    const Case cases[] = {
        {u"/MIN a b", true, false, 500, u"a b"},
        {u"/MINIMIZE x", false, false, 0, u"x"},
        {u"/CLOSE:1500 /MIN doc.txt", true, true, 1500, u"doc.txt"},
        {u"/MIN /CLOSE:20 y", true, true, 20, u"y"},
        {u"  plain /MIN", false, false, 0, u"plain /MIN"},
        {u"/MINX", false, false, 0, u"/MINX"},
    };
    for (const Case& c : cases) {
        const LaunchOptions o = Launch_Parse_Options(c.args);
        EXPECT_EQ(o.place, c.place);
        EXPECT_EQ(o.close, c.close);
        EXPECT_EQ(o.wait_ms, c.wait_ms);
        EXPECT_EQ(o.arguments, c.rest);
    }
    // Only double quotes group words, even inside one, and an empty pair gives an empty argument.
    // Backslashes, single quotes and '$' pass through as ordinary characters.
    EXPECT_EQ(
        Launch_Split_Arguments(u"a  \"b c\" d\"e f\"g \"\" C:\\x\\y\\ 'q r' $HOME;"),
        (std::vector<std::string>{"a", "b c", "de fg", "", "C:\\x\\y\\", "'q", "r'", "$HOME;"}));
    EXPECT_TRUE(Launch_Split_Arguments(u"   ").empty());
}

TEST_F(WkzlibTest, LaunchRunsByArgvAndReopensTheLogAfterWaiting) {
    RecordingSystemActions recording;
    Platform_Set_System_Actions(&recording);
    EXPECT_EQ(Launch_Program(u"/bin/echo", u"/MIN \"two words\" $(x)", false), 0);
    // A path that starts with a backslash is taken from the program folder, with its separators
    // turned into slashes.
    EXPECT_EQ(Launch_Program(u"\"\\Apps\\tool.exe\"", u"", false), 0);
    // Closed beforehand so that the check below shows the launch itself opened the log again.
    Log_Close();
    EXPECT_EQ(Launch_Program(u"notepad", u"/CLOSE:250 file.txt", true), 0);
    EXPECT_TRUE(Log_Is_Open());
    // Quoted words stay one argument and $(x) is not expanded, as no shell is involved. The last
    // launch first waits its 250 ms from /CLOSE, then without limit (-1) because its wait argument
    // is true.
    const std::vector<std::string> expected = {
        "launch: /bin/echo two words $(x)",
        "wait child 0 500",
        "launch: " + home_.Program() + "/Apps/tool.exe",
        "launch: notepad file.txt",
        "wait child 0 250",
        "wait child 0 -1",
    };
    EXPECT_EQ(recording.Actions(), expected);
    EXPECT_EQ(Launch_Program(u"osk", u"", false), 0);
    EXPECT_EQ(neighbours_.calls, std::vector<std::string>{"osk"});
}

TEST_F(WkzlibTest, CloseOptionEndsTheProgramItStartedBeforeTheWaitForIt) {
    RealSystemActions real;
    Platform_Set_System_Actions(&real);
    Log_Close();
    // Left running, the program would hold the wait for ten minutes.
    EXPECT_EQ(Launch_Program(u"/bin/sleep", u"/CLOSE:50 600", true), 0);
    EXPECT_TRUE(Log_Is_Open());
}

TEST_F(WkzlibTest, LaunchFailureIsLoggedAndReported) {
    RealSystemActions real;
    Platform_Set_System_Actions(&real);
    int error = 0;
    EXPECT_EQ(Launch_Program(u"/nonexistent/program", u"x", true, &error), 1);
    // 2 is the system's ENOENT, no such file; the log shows the same number as eight hex digits.
    EXPECT_EQ(error, 2);
    EXPECT_NE(Log().find("), create process failed err=0x00000002\r\n"), std::string::npos);
    EXPECT_EQ(Launch_Program(u"", u"", false, &error), 1);
}
