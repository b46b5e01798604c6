/*
 * Checks how grammar XML becomes a SpeechGrammar, how that compiles to the decoder's state graph,
 * and how recognised words turn into an op with two strings. Read_Speech_Grammar comes first in
 * the grammar tests, because compiling and matching both work on the structure it fills. Refused
 * input is held to an exact message and an empty result. The last test covers a separate parser,
 * the one for the vendor settings text. The tests share only a constant XML text and build their
 * own grammar objects.
 */
#include <gtest/gtest.h>

#include <string>

#include "speechvendor/speech_grammar.h"
#include "speechvendor/vendor_settings.h"

namespace {

// Two tests read this text, and one of them picks screens, fields and phrases by index, so adding
// or reordering elements shifts its expectations. Phrases stand both inside screen 7 and directly
// under the root to cover both scopes.
constexpr const char* Receiving_Grammar = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- receiving screens -->
<grammar version="1">
  <screen id="7" col="2" row="0" text="RECEIVING &amp; PUT-AWAY">
    <field id="1" col="10" row="5" length="8"/>
    <field id="2" col="10" row="7" length="4"/>
    <phrase words="quantity" op="6" field="2"/>
    <phrase words="{digits}" op="4"/>
    <phrase words="item {digits} please" op="4" field="1"/>
  </screen>
  <screen id="8" col="0" row="0" text="MENU"/>
  <phrase words="Enter" op="10" key="13"/>
  <phrase words="top" op="13" col="0" row="1"/>
  <phrase words="say it" op="9" text="hello"/>
</grammar>
)";

TEST(SpeechGrammar, ReadsScreensFieldsAndPhrases) {
    SpeechGrammar grammar;
    std::string error;
    ASSERT_TRUE(Read_Speech_Grammar(Receiving_Grammar, &grammar, &error)) << error;
    ASSERT_EQ(grammar.screens.size(), 2u);
    EXPECT_EQ(grammar.screens[0].id, 7);
    EXPECT_EQ(grammar.screens[0].text, u"RECEIVING & PUT-AWAY");
    ASSERT_EQ(grammar.screens[0].fields.size(), 2u);
    EXPECT_EQ(grammar.screens[0].fields[1].row, 7);
    // Phrases of screens and of the root land in one list in document order: three from screen 7,
    // then three from the root. Index 3 is therefore the first root phrase, whose screen is 0, and
    // its "Enter" is stored in lower case.
    ASSERT_EQ(grammar.phrases.size(), 6u);
    EXPECT_EQ(grammar.phrases[0].screen, 7);
    EXPECT_EQ(grammar.phrases[3].screen, 0);
    EXPECT_EQ(grammar.phrases[3].words, std::vector<std::string>{"enter"});
}

TEST(SpeechGrammar, CompilesToTheDecodersStateGraph) {
    SpeechGrammar grammar;
    ASSERT_TRUE(Read_Speech_Grammar(
        "<grammar><screen id=\"1\" col=\"0\" row=\"0\" text=\"A\"><phrase words=\"enter\" "
        "op=\"10\" key=\"13\"/></screen><phrase words=\"go now\" op=\"10\" key=\"9\"/>"
        "<screen id=\"2\" col=\"0\" row=\"0\" text=\"B\"><phrase words=\"enter\" op=\"10\" "
        "key=\"13\"/></screen></grammar>",
        &grammar, nullptr));
    // The same words on two screens are one way through.
    EXPECT_EQ(Compile_Speech_Grammar(grammar),
              "FSG_BEGIN quorvantel\nNUM_STATES 5\nSTART_STATE 0\nFINAL_STATE 1\n"
              "TRANSITION 0 2 0.500000 enter\nTRANSITION 2 1 1.000000\n"
              "TRANSITION 0 3 0.500000 go\nTRANSITION 3 4 1.000000 now\nTRANSITION 4 1 1.000000\n"
              "FSG_END\n");

    // A number: one digit or more, each way out of a state equally likely.
    ASSERT_TRUE(Read_Speech_Grammar("<grammar><phrase words=\"{digits}\" op=\"4\"/></grammar>",
                                    &grammar, nullptr));
    // Eleven words can leave state 0, so each weighs 1/11 = 0.090909. State 2 loops on the same
    // eleven and also has the wordless way to the end, so each of its twelve ways weighs 1/12 =
    // 0.083333.
    const std::string graph = Compile_Speech_Grammar(grammar);
    EXPECT_NE(graph.find("NUM_STATES 3\n"), std::string::npos);
    EXPECT_NE(graph.find("TRANSITION 0 2 0.090909 oh\n"), std::string::npos);
    EXPECT_NE(graph.find("TRANSITION 2 2 0.083333 nine\n"), std::string::npos);
    EXPECT_NE(graph.find("TRANSITION 2 1 0.083333\n"), std::string::npos);
}

// Only the .xml ending is replaced; another name, even one with a dot such as "a.b", keeps its
// whole text and gets .vbin added.
TEST(SpeechGrammar, NamesTheCompiledGrammarAsTheAgentLooksForIt) {
    EXPECT_EQ(Compiled_Grammar_Path("/p/qvtegrammar.xml"), "/p/qvtegrammar.vbin");
    EXPECT_EQ(Compiled_Grammar_Path("/p/voice"), "/p/voice.vbin");
    EXPECT_EQ(Compiled_Grammar_Path("a.b"), "a.b.vbin");
}

// Messages are compared whole, including the line, so rewording one means changing its row here.
// Some UTF-8 literals are split before a "d" because a hex escape would otherwise take that letter
// as another digit. Where several characters do not fit a host byte, the first one is named, as
// U+0141 is here.
TEST(SpeechGrammar, RefusesWhatItCannotUse) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "line 1: no <grammar> element"},
        {"<grammar>", "line 1: <grammar> is not closed"},
        {"<grammar></screen>", "line 1: </screen> closes nothing"},
        {"<grammar/><grammar/>", "line 1: <grammar> must be the one root"},
        {"<!DOCTYPE x [<!ENTITY a 'b'>]><grammar/>", "line 1: DOCTYPE and CDATA are not read"},
        {"<grammar>text</grammar>", "line 1: text outside a tag"},
        {"<grammar>\n<screen id=\"1\" col=\"0\" row=\"0\" text=\"A\"><field id=\"1\" col=\"0\" "
         "row=\"0\" length=\"1\"><phrase words=\"a\" op=\"1\"/></field></screen></grammar>",
         "line 2: elements nest too deep"},
        {"<grammar><screen id=\"1\" col=\"0\" row=\"0\" text=\"A\" id=\"2\"/></grammar>",
         "line 1: attribute id given twice"},
        {"<grammar><screen id=\"1\" col=\"130\" row=\"0\" text=\"ABC\"/></grammar>",
         "line 1: screen text runs past the row's end"},
        {"<grammar><screen id=\"1\" col=\"0\" row=\"28\" text=\"A\"/></grammar>",
         "line 1: bad row \"28\""},
        {"<grammar><phrase words=\"a\" op=\"10\"/></grammar>", "line 1: no key"},
        {"<grammar><phrase words=\"go now\" op=\"13\" col=\"1\"/></grammar>", "line 1: no row"},
        {"<grammar><phrase words=\"x;y\" op=\"1\"/></grammar>", "line 1: bad word \"x;y\""},
        {"<grammar><phrase words=\"{digits} {digits}\" op=\"4\"/></grammar>",
         "line 1: more than one {digits} in a phrase"},
        {"<grammar><phrase words=\"a\" op=\"1\"/><phrase words=\"A\" op=\"2\"/></grammar>",
         "line 1: the same words twice in one screen"},
        {"<grammar><phrase words=\"a &bogus; b\" op=\"1\"/></grammar>",
         "line 1: unknown entity &bogus;"},
        {"<grammar><phrase words=\"a\" op=\"1\" key=\"-1\"/></grammar>", "line 1: bad key \"-1\""},
        {"<grammar><screen id=\"1\" col=\"0\" row=\"0\" text=\"A\"><phrase words=\"a\" op=\"4\" "
         "field=\"3\"/></screen></grammar>",
         "line 1: a phrase names field 3 that the screen does not have"},
        {"<grammar><!-- open", "line 1: unterminated comment"},
        {"<grammar><phrase words=\"a\" op=\"1\" extra=\"1\"/></grammar>",
         "line 1: unknown attribute extra"},
        {"<grammar>\n<phrase words=\"a\" op=\"9\" text=\"\xC5\x81\xC3\xB3"
         "d\xC5\xBA\"/></grammar>",
         "line 2: phrase text has U+0141, which no host byte holds"},
        {"<grammar><phrase words=\"a\" op=\"9\" text=\"&#x20AC;5\"/></grammar>",
         "line 1: phrase text has U+20AC, which no host byte holds"},
        {"<grammar><phrase words=\"a\" op=\"9\" text=\"\xFF\"/></grammar>",
         "line 1: phrase text has U+FFFD, which no host byte holds"},
        {"<grammar><screen id=\"1\" col=\"0\" row=\"0\" text=\"\xC5\x81\xC3\xB3"
         "d\xC5\xBA\">"
         "</screen></grammar>",
         "line 1: screen text has U+0141, which no host byte holds"},
    };
    for (const auto& c : cases) {
        // A new grammar and error for each row keep an earlier row's result from satisfying a
        // later check.
        SpeechGrammar grammar;
        std::string error;
        EXPECT_FALSE(Read_Speech_Grammar(c.text, &grammar, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // A refused text leaves nothing half read behind, even when the fault comes after a valid
        // screen or phrase.
        EXPECT_TRUE(grammar.screens.empty() && grammar.phrases.empty());
    }
}

// What the two strings carry depends on the op: for 4 the field and the text to type, for 13 the
// column and row, for 10 the key. A phrase's own field wins over the current one, so "item seven
// seven please" gives field 1 although field 2 is current. Root phrases match on any of the
// screens tried, 0 included.
TEST(SpeechGrammar, MatchesWordsToTheAgentsStrings) {
    SpeechGrammar grammar;
    ASSERT_TRUE(Read_Speech_Grammar(Receiving_Grammar, &grammar, nullptr));
    const struct {
        const char* words;
        int screen;
        int field;
        int op;  // 0: no match
        const char* first;
        const char* second;
    } cases[] = {
        {"four two", 7, 1, 4, "1", "42"},
        {"oh nine", 7, 2, 4, "2", "09"},
        {"four two", 7, 0, 0, "", ""},  // no current field: nowhere to type
        {"four two", 8, 1, 0, "", ""},  // phrase of another screen
        {"item seven seven please", 7, 2, 4, "1", "77"},
        {"item please", 7, 2, 0, "", ""},
        {"quantity", 7, 0, 6, "2", ""},
        {"enter", 0, 0, 10, "13", ""},
        {"top", 8, 0, 13, "0", "1"},
        {"say it", 7, 1, 9, "0", "hello"},
        {"", 7, 1, 0, "", ""},
    };
    for (const auto& c : cases) {
        const auto match = Match_Speech_Phrase(grammar, c.words, c.screen, c.field);
        // An op of 0 in the table means no match is expected. This has to be an assertion, since
        // the checks below read the match.
        ASSERT_EQ(match.has_value(), c.op != 0) << c.words;
        if (!match) continue;
        EXPECT_EQ(match->op, c.op) << c.words;
        EXPECT_EQ(match->first, c.first) << c.words;
        EXPECT_EQ(match->second, c.second) << c.words;
    }
}

TEST(SpeechGrammar, APhrasesTextReachesTheHostOneByteACharacter) {
    // The agent's screen mirror holds host bytes one a unit, and so does the text it types.
    SpeechGrammar grammar;
    std::string error;
    ASSERT_TRUE(Read_Speech_Grammar(
        "<grammar><screen id=\"1\" col=\"0\" row=\"0\" text=\"S\xC3\xBC"
        "D\">"
        "<field id=\"1\" col=\"0\" row=\"1\" length=\"9\"/>"
        "<phrase words=\"south\" op=\"4\" text=\"S\xC3\xBC"
        "d\"/>"
        "<phrase words=\"north\" op=\"4\" text=\"N&#xF6;rd &#223;\"/></screen></grammar>",
        &grammar, &error))
        << error;
    // The two UTF-8 bytes C3 BC become the single unit 00FC; in a phrase's text they become the
    // single byte FC.
    EXPECT_EQ(grammar.screens[0].text, u"S\u00FCD");
    const auto south = Match_Speech_Phrase(grammar, "south", 1, 1);
    ASSERT_TRUE(south.has_value());
    EXPECT_EQ(south->second,
              "S\xFC"
              "d");
    // Numeric character references, hexadecimal or decimal, end up as one host byte too: &#xF6;
    // gives F6 and &#223; gives DF.
    EXPECT_EQ(Match_Speech_Phrase(grammar, "north", 1, 1)->second, "N\xF6rd \xDF");

    // The length limit counts the bytes the host gets: 259 u-umlauts fit, 260 do not.
    std::string umlauts;
    for (int i = 0; i < 260; ++i)
        umlauts += "\xC3\xBC";
    for (const size_t count : {259u, 260u}) {
        // Each u-umlaut takes two bytes in UTF-8, so cutting at twice the count never splits one.
        // The 259 that fit are 518 bytes in the XML.
        const std::string text = umlauts.substr(0, 2 * count);
        const bool read = Read_Speech_Grammar(
            "<grammar><phrase words=\"a\" op=\"9\" text=\"" + text + "\"/></grammar>", &grammar,
            &error);
        EXPECT_EQ(read, count == Grammar_Max_Text_Bytes) << count;
    }
    // The error is that of the last pass, so 260 must stay the final count in the loop.
    EXPECT_EQ(error, "line 1: phrase text is too long");
}

// The Rate of 90 stands under another section and must not count. Blanks around the key and value,
// and mixed line ends, do no harm, and the line starting with a semicolon leaves input_wave empty.
TEST(SpeechVendorSettings, ReadsTheSpeechSection) {
    const VendorSettings settings = Parse_Vendor_Settings(
        "[Other]\nRate=90\n[speech]\r\n Rate = 200 \nVolume=999\nOutputWave=out.wav\n"
        "PaceInput=0\n; InputWave=x\n");
    EXPECT_EQ(settings.rate, 200);
    EXPECT_EQ(settings.volume, 100);  // out of range keeps the default
    EXPECT_EQ(settings.output_wave, "out.wav");
    EXPECT_FALSE(settings.pace_input);
    EXPECT_TRUE(settings.input_wave.empty());
}

}  // namespace
