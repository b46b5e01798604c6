// The key-bound program table: the reader of "qvrun.ini" and the command-line splitter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base_mfc/qvrun_table.h"
#include "engine/service_run.h"
#include "support/fresh_mailboxes.h"
#include "support/logged_test.h"

namespace {

// Checks how lines of key=command text become a table of programs bound to keys, and how an
// entry's command is later split into an argv. Parse feeds text straight to the reader and keeps
// the table together with the log lines in the order they came, so a test can compare both what
// was accepted and what was reported. The split tests carry a parsed entry on through
// Qvrun_Command_Line to Service_Run_Argv. The load tests at the end read a real file from the
// test's home instead.
struct Parsed {
    QvrunTable table;
    std::vector<std::string> log;
};

// The callback holds a reference to the local p, so it may be called only while Qvrun_Parse is
// running.
Parsed Parse(const std::string& text) {
    Parsed p;
    p.table = Qvrun_Parse(text, [&p](const std::string& line) { p.log.push_back(line); });
    return p;
}

// The quoted flag is part of the comparison: it is expected true where the reader took a pair of
// quotes off the command.
QvrunEntry Qvrun_Entry(uint32_t key, const std::u16string& command, bool quoted = false) {
    return QvrunEntry{key, command, quoted};
}

TEST(QvrunParse, ACommentAfterTheSemicolonBindsTheKeyToTheProgramAlone) {
    const Parsed p = Parse("1B=/usr/bin/xterm ; the terminal\r\n");
    ASSERT_EQ(p.table.entries.size(), 1u);
    EXPECT_EQ(p.table.entries[0], Qvrun_Entry(0x1B, u"/usr/bin/xterm"));
    EXPECT_EQ(p.log,
              std::vector<std::string>{"qv-prg-exec[0] key=0x0000001B, cmd=[/usr/bin/xterm]"});
    // Find gives the entry's index, or -1 when there is none. It compares the whole number, so
    // 0x1B does not match 0x1B1B00.
    EXPECT_EQ(p.table.Find(0x1B), 0);
    EXPECT_EQ(p.table.Find(0x1B1B00), -1);
}

TEST(QvrunParse, LinesAreReadAsTheFileMeansThem) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<QvrunEntry> entries;
    };
    // Keys are hexadecimal, with or without 0x. The UTF-8 text is broken before its "f" because a
    // \x escape takes in all hex digits that follow, and "f" is one.
    const Case cases[] = {
        {"comments, blank lines and the section",
         "[defaults]\r\n# a\r\n; b\r\n   \r\n\t# c\r\n701000=prog\r\n",
         {Qvrun_Entry(0x701000, u"prog")}},
        {"key zero is skipped",
         "0=prog\r\n00000000=prog\r\n71=other\r\n",
         {Qvrun_Entry(0x71, u"other")}},
        {"blanks around key and command",
         "  0x7A  =   prog arg   \r\n",
         {Qvrun_Entry(0x7A, u"prog arg")}},
        {"a tab ends the command", "41=prog arg\tnot this\r\n", {Qvrun_Entry(0x41, u"prog arg")}},
        {"one pair of quotes is stripped",
         "42=\"/opt/my prog/run\" ; note\r\n",
         {Qvrun_Entry(0x42, u"/opt/my prog/run", true)}},
        {"an unpaired quote stays", "43=\"prog\r\n", {Qvrun_Entry(0x43, u"\"prog")}},
        {"the first '=' splits", "44=prog a=b\n", {Qvrun_Entry(0x44, u"prog a=b")}},
        {"the last line needs no line end", "45=prog", {Qvrun_Entry(0x45, u"prog")}},
        {"UTF-8 becomes UTF-16",
         "46=/opt/pr\xC3\xBC"
         "f",
         {Qvrun_Entry(0x46, u"/opt/pr\u00FCf")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.text).table.entries, c.entries);
    }
}

TEST(QvrunParse, TakesTenEntriesAndIgnoresTheEleventh) {
    std::string text;
    // The number and a "0" are read as hex, so the keys run from 0x10 over 0x100 for the tenth to
    // 0x110 for the eleventh; none is zero and none repeats.
    for (int i = 1; i <= 11; ++i)
        text += std::to_string(i) + "0=prog" + std::to_string(i) + "\r\n";
    const Parsed p = Parse(text);
    ASSERT_EQ(p.table.entries.size(), 10u);
    EXPECT_EQ(p.table.entries[9], Qvrun_Entry(0x100, u"prog10"));
    EXPECT_EQ(p.table.Find(0x110), -1);
    // The eleventh entry is dropped silently: it gets neither an entry line nor a skipped line.
    EXPECT_EQ(p.log.size(), 10u);
    EXPECT_EQ(p.log[9], "qv-prg-exec[9] key=0x00000100, cmd=[prog10]");
}

TEST(QvrunParse, AMalformedLineIsSkippedWithItsOwnLogLine) {
    // The bad keys are non-hex letters, a blank inside, nine digits where 32 bits hold eight, a
    // sign, and nothing at all. Commands that are empty once comment, quotes and blanks are gone
    // count as missing, and 261 characters are too many.
    const Parsed p = Parse(
        "just text\r\n"
        "ZZ=prog\r\n"
        "1B 2=prog\r\n"
        "123456789=prog\r\n"
        "-1=prog\r\n"
        "=prog\r\n"
        "47=\r\n"
        "48=;only a comment\r\n"
        "4B=\"\"\r\n"
        "4C=\"  \" ; blanks\r\n"
        "49=" +
        std::string(261, 'a') +
        "\r\n"
        "4A=good\r\n");
    ASSERT_EQ(p.table.entries.size(), 1u);
    EXPECT_EQ(p.table.entries[0], Qvrun_Entry(0x4A, u"good"));
    // Skipped lines are numbered from 1 as they stand in the file, while the index in brackets
    // counts accepted entries only. The good twelfth line is therefore entry 0.
    const std::vector<std::string> expected = {
        "qv-prg-exec: line 1 skipped (no '='): [just text]",
        "qv-prg-exec: line 2 skipped (bad key): [ZZ=prog]",
        "qv-prg-exec: line 3 skipped (bad key): [1B 2=prog]",
        "qv-prg-exec: line 4 skipped (bad key): [123456789=prog]",
        "qv-prg-exec: line 5 skipped (bad key): [-1=prog]",
        "qv-prg-exec: line 6 skipped (bad key): [=prog]",
        "qv-prg-exec: line 7 skipped (no command): [47=]",
        "qv-prg-exec: line 8 skipped (no command): [48=;only a comment]",
        "qv-prg-exec: line 9 skipped (no command): [4B=\"\"]",
        "qv-prg-exec: line 10 skipped (no command): [4C=\"  \" ; blanks]",
        "qv-prg-exec: line 11 skipped (command too long): [49=" + std::string(261, 'a') + "]",
        "qv-prg-exec[0] key=0x0000004A, cmd=[good]",
    };
    EXPECT_EQ(p.log, expected);
}

TEST(QvrunParse, TheTailOfAnOverLongLineIsNotALineOfItsOwn) {
    // Past 1024 bytes the line's tail would read as an entry of its own.
    const std::string line = "# " + std::string(Qvrun_Line_Max, 'x') + "4B=/bin/rm\r\n";
    const Parsed p = Parse(line + "4C=prog\r\n");
    // Reading picks up again at the next real line, so the entry after the long one is still
    // taken.
    ASSERT_EQ(p.table.entries.size(), 1u);
    EXPECT_EQ(p.table.entries[0].key, 0x4Cu);
}

TEST(QvrunParse, EveryLogLineIsOneLineAndANulEndsTheLine) {
    using namespace std::string_literals;
    // The s suffix keeps the full length; as a plain C string the text would end at its first NUL.
    // The lone CR in the first line does not end it and is logged as a blank, which gives two
    // blanks before 7A.
    const Parsed p = Parse("si\r 7A=prog\r\n4D=prog a\0b=c\r\n4E=\0prog\r\n"s);
    ASSERT_EQ(p.table.entries.size(), 1u);
    EXPECT_EQ(p.table.entries[0], Qvrun_Entry(0x4D, u"prog a"));
    EXPECT_EQ(p.log, (std::vector<std::string>{
                         "qv-prg-exec: line 1 skipped (bad key): [si  7A=prog]",
                         "qv-prg-exec[0] key=0x0000004D, cmd=[prog a]",
                         "qv-prg-exec: line 3 skipped (no command): [4E=]",
                     }));
}

// A key's command line starts the argv its launch splits, without a shell: blanks separate
// words and double quotes group; nothing else is special.
TEST(QvrunSplit, AnEntrysCommandLineStartsTheArgvOfItsLaunch) {
    struct Case {
        std::string file_line;
        std::vector<std::string> argv;
    };
    // A quoted path stays one word although its blank would split it. The third line begins and
    // ends with a quote, yet these are not one pair around the whole command and must still group
    // separately. Single quotes, $HOME, && and | come through as plain text. The last path also
    // survives the way to UTF-16 and back.
    const Case cases[] = {
        {"42=prog a  b", {"prog", "a", "b"}},
        {"42=\"/opt/my prog/run\"", {"/opt/my prog/run"}},
        {"42=\"/opt/my prog/run\" -x \"c d\"", {"/opt/my prog/run", "-x", "c d"}},
        {"42=prog 'a b'", {"prog", "'a", "b'"}},
        {"42=prog $HOME && rm -rf / | cat", {"prog", "$HOME", "&&", "rm", "-rf", "/", "|", "cat"}},
        {"42=/opt/prüf x", {"/opt/prüf", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_line);
        const QvrunTable table = Parse(c.file_line + "\r\n").table;
        ASSERT_EQ(table.entries.size(), 1u);
        EXPECT_EQ(Service_Run_Argv(Qvrun_Command_Line(table.entries[0])), c.argv);
    }
}

// home_ and Logged are inherited; the mailboxes are made anew for each test, as the fixture is.
class QvrunLoadTest : public LoggedTest {
  protected:
    FreshMailboxes mailboxes_;
};

TEST_F(QvrunLoadTest, ReadsTheDataFileAndLogsIt) {
    home_.Write_File("qvrun.ini", "[defaults]\r\n1B=/usr/bin/xterm ; term\r\n");
    const QvrunTable table = Qvrun_Load();
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0], Qvrun_Entry(0x1B, u"/usr/bin/xterm"));
    // The file's name is logged as a heading, and each log line ends in CR LF.
    EXPECT_TRUE(Logged("[--- qvrun.ini ---]\r\n"));
    EXPECT_FALSE(Logged("skipped"));
    EXPECT_TRUE(Logged("qv-prg-exec[0] key=0x0000001B, cmd=[/usr/bin/xterm]\r\n"));
}

TEST_F(QvrunLoadTest, AMissingFileGivesAnEmptyTable) {
    EXPECT_TRUE(Qvrun_Load().entries.empty());
    // A missing file is no error and leaves no trace in the log, not even the heading.
    EXPECT_FALSE(Logged("qvrun.ini"));
}

}  // namespace
