/*
 * Checks the path from scenario text to the records it stands for: Parse_Scenario turns lines into
 * commands, a Pattern decides whether a record is the expected one, and Build_Request writes a
 * request as a record. The parser resolves escapes and braces early, so a send command already
 * holds plain fields plus the ranges to scramble. Those ranges are offsets into the fields, and
 * the last test shows how they move once the record head is put in front. Errors are collected for
 * the whole text with their line numbers.
 */
#include "scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher.h"
#include "records.h"

namespace qvsim {
namespace {

TEST(QvsimScenarioTest, ParsesEveryCommand) {
    const char* text =
        "# a comment, then a blank line\n"
        "\n"
        "login\n"
        "send 14 00~00~0006~{HE\\{LO}~\r\n"
        "reply ~00~\n"
        "send 62\n"
        "reply-unknown\n"
        "expect AC~0D0000~\\s~   \n"
        "wait 200\n"
        "timeout 750\n"
        "drop-link\n"
        "restore-link\n"
        "mode 2 key 11045 16\n"
        "mode 0\n"
        "rekey secret\\x7E\n"
        "query-answer notfound\n"
        "mute-link\n"
        "unmute-link\n"
        "ims\n"
        "end-session\n";
    Scenario s;
    std::vector<std::string> errors;
    // The message is evaluated only when the check fails, so front() is not called on the empty
    // list of a good parse. A failed parse must therefore leave at least one error.
    ASSERT_TRUE(Parse_Scenario(text, &s, &errors)) << errors.front();
    // The text has 20 lines, and the comment and the blank line give no command.
    ASSERT_EQ(s.commands.size(), 18u);
    const auto& c = s.commands;
    EXPECT_EQ(c[0].op, ScenarioOp::Login);
    EXPECT_EQ(c[0].line, 3);

    EXPECT_EQ(c[1].op, ScenarioOp::Send);
    EXPECT_EQ(c[1].request.number, 14);
    // The outer braces are marks and vanish, the escaped brace stays as a character, and the CR
    // before the line end is cut off.
    EXPECT_EQ(c[1].request.fields, "00~00~0006~HE{LO~");
    ASSERT_EQ(c[1].request.scrambled.size(), 1u);
    // The range is half-open and counted after the marks are removed: "00~00~0006~" takes offsets
    // 0 to 10, and "HE{LO" takes 11 to 15, so the end is 16.
    EXPECT_EQ(c[1].request.scrambled[0], (std::pair<size_t, size_t>{11, 16}));

    EXPECT_EQ(c[2].op, ScenarioOp::Reply);
    EXPECT_TRUE(c[2].pattern.Matches("~00~"));
    EXPECT_EQ(c[3].request.number, 62);
    // A service number alone is a complete send, with empty fields.
    EXPECT_EQ(c[3].request.fields, "");
    EXPECT_EQ(c[4].op, ScenarioOp::Reply_Unknown);
    EXPECT_EQ(c[5].op, ScenarioOp::Expect);
    // Blanks at the end of the line are dropped, while \s gives a space that is kept.
    EXPECT_TRUE(c[5].pattern.Matches("AC~0D0000~ ~"));
    EXPECT_EQ(c[6].ms, 200);
    EXPECT_EQ(c[7].op, ScenarioOp::Timeout);
    EXPECT_EQ(c[7].ms, 750);
    EXPECT_EQ(c[8].op, ScenarioOp::Drop_Link);
    EXPECT_EQ(c[9].op, ScenarioOp::Restore_Link);
    EXPECT_EQ(c[10].mode, 2);
    EXPECT_TRUE(c[10].has_key);
    EXPECT_EQ(c[10].seed, 11045);
    EXPECT_EQ(c[10].key_length, 16);
    // A mode without the key part is valid, and has_key records that no seed or length was given.
    EXPECT_FALSE(c[11].has_key);
    // Escapes work in key text too: \x7E is the tilde.
    EXPECT_EQ(c[12].text, "secret~");
    EXPECT_EQ(c[13].answer, QueryAnswer::NotFound);
    EXPECT_EQ(c[14].op, ScenarioOp::Mute_Link);
    EXPECT_EQ(c[15].op, ScenarioOp::Unmute_Link);
    EXPECT_EQ(c[16].op, ScenarioOp::Ims);
    EXPECT_EQ(c[17].op, ScenarioOp::End_Session);
}

// The bad line follows a good send, so its number must be 2. Exactly one error is expected, which
// means that a faulty line is given up at its first fault, even where more could be said, as in
// "{a{b}}".
TEST(QvsimScenarioTest, EveryBadLineIsReportedWithItsNumber) {
    struct Case {
        const char* line;
        const char* error;
    };
    // "imsx" and "send 1x" show that command words and numbers must match as whole words, not by
    // their beginning.
    const Case cases[] = {
        {"fly", "unknown command \"fly\""},
        {"login now", "login takes no more than its arguments"},
        {"send", "send needs a service number from 0 to 99"},
        {"send 100 x~", "send needs a service number from 0 to 99"},
        {"send 1x", "send needs a service number from 0 to 99"},
        {"send 14 {abc", "{ not closed"},
        {"send 14 a}b", "} without {"},
        {"send 14 {a{b}}", "{ inside {"},
        {"send 14 \\q", "unknown escape \\q"},
        {"send 14 \\x4", "\\x needs two hexadecimal digits"},
        {"send 14 abc\\", "a line cannot end with \\"},
        {"expect", "expect needs a pattern"},
        {"wait", "wait needs milliseconds from 0 to 3600000"},
        {"wait -5", "wait needs milliseconds from 0 to 3600000"},
        {"wait 3600001", "wait needs milliseconds from 0 to 3600000"},
        {"timeout 5 6", "timeout takes no more than its arguments"},
        {"mode 3", "mode needs 0, 1 or 2"},
        {"mode 2 seed 1 16", "mode takes \"key SEED LENGTH\" (seed 0..2147483647, length 1..99)"},
        {"mode 2 key 1", "mode takes \"key SEED LENGTH\" (seed 0..2147483647, length 1..99)"},
        {"mode 2 key 1 0", "mode takes \"key SEED LENGTH\" (seed 0..2147483647, length 1..99)"},
        {"rekey", "rekey needs the key text"},
        {"query-answer maybe", "query-answer needs auto, found, notfound, unknown or none"},
        {"drop-link 5", "drop-link takes no more than its arguments"},
        {"mute-link in", "mute-link takes no more than its arguments"},
        {"unmute-link 1", "unmute-link takes no more than its arguments"},
        {"ims 2", "ims takes no more than its arguments"},
        {"end-session QV001", "end-session takes no more than its arguments"},
        {"imsx", "unknown command \"imsx\""},
    };
    for (const Case& c : cases) {
        Scenario s;
        std::vector<std::string> errors;
        EXPECT_FALSE(Parse_Scenario(std::string("send 10 x~\n") + c.line + "\n", &s, &errors))
            << c.line;
        ASSERT_EQ(errors.size(), 1u) << c.line;
        EXPECT_EQ(errors[0], std::string("line 2: ") + c.error);
    }

    // All bad lines of one text are reported, not just the first.
    Scenario s;
    std::vector<std::string> errors;
    EXPECT_FALSE(Parse_Scenario("reply\nlogin\nfly\nsend 10 x~\nwait x\n", &s, &errors));
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "line 1: a reply before any send", "line 3: unknown command \"fly\"",
                          "line 5: wait needs milliseconds from 0 to 3600000"}));
}

TEST(QvsimScenarioTest, PatternsMatchWholeRecords) {
    struct Case {
        const char* pattern;
        const char* record;
        bool match;
    };
    // A star takes any run, even an empty one, and a question mark takes exactly one character:
    // five of them fail on "0D0000", which has six. "*ab*ab" on "xxabyyab" works with the stars
    // taking "xx" and "yy", but the "z" at the end of the last record is left over, so that one
    // fails.
    const Case cases[] = {
        {"AC~0D0000~ ~", "AC~0D0000~ ~", true},
        {"AC~0D0000~", "AC~0D0000~ ~", false},  // the whole record
        {"AC~*", "AC~0D0000~ ~", true},
        {"*~ ~", "AC~0D0000~ ~", true},
        {"AC~??????~ ~", "AC~0D0000~ ~", true},
        {"AC~?????~ ~", "AC~0D0000~ ~", false},
        {"A*0*~", "AC~0D0000~ ~", true},
        {"*", "", true},
        {"**x", "abx", true},
        {"a\\*b", "a*b", true},
        {"a\\*b", "axb", false},
        {"\\x7E\\s", "~ ", true},
        {"*ab*ab", "xxabyyab", true},
        {"*ab*ab", "xxabyyabz", false},
    };
    for (const Case& c : cases) {
        Pattern p;
        std::string error;
        ASSERT_TRUE(Pattern::Parse(c.pattern, &p, &error)) << c.pattern;
        EXPECT_EQ(p.Matches(c.record), c.match) << c.pattern << " / " << c.record;
    }
}

TEST(QvsimRecordsTest, RequestHeadRepliesAndFieldScramble) {
    ServiceRequest r;
    r.number = 14;
    r.fields = "00~00~0006~HELLO~";
    r.scrambled = {{11, 16}};

    CipherState plain;
    // The record starts with the given letter and "A", then the value 300 padded to five digits,
    // the service number 14 and a tilde. The fields follow unchanged.
    const std::string record = Build_Request(r, 'c', 300, plain);
    EXPECT_EQ(record, "cA0030014~00~00~0006~HELLO~");
    // A reply keeps the request's letter, value and number and changes "A" to "B". The echo for an
    // unknown service uses "U" and ends with a tilde.
    EXPECT_EQ(Reply_Head(record), "cB0030014");
    EXPECT_EQ(Unknown_Echo(record), "cU0030014~");

    // Mode 1: the marked range, and only it, is scrambled from the request's value on.
    CipherState mode1;
    mode1.mode = 1;
    Generator g;
    Expand_Key(g, 11045, 4, &mode1.key);
    const std::string scrambled = Build_Request(r, 'c', 300, mode1);
    // The head "cA0030014~" is 10 characters long, so the range 11 to 16 in the fields becomes 21
    // to 26 in the record.
    EXPECT_EQ(scrambled.substr(0, 21), record.substr(0, 21));
    EXPECT_EQ(scrambled.substr(26), "~");
    // These bytes belong to this key seed, key length and request value taken together.
    EXPECT_EQ(scrambled.substr(21, 5), "\xCE\xDB\xFF\x87\xD5");
}

}  // namespace
}  // namespace qvsim
