// The recogniser's grammar pair. The definition (".xml") names the host screens (an
// identifying text at a place), their fields (id, place, length) and the phrases a user may
// say, each with the op it gives the agent. The compiled grammar (".vbin") is the decoder's
// finite-state grammar of those phrases (pocketsphinx's FSG text); it must be exactly what
// Compile_Speech_Grammar makes of the definition beside it.
//
//   <grammar>
//     <screen id="1" col="0" row="0" text="RECEIVING">
//       <field id="2" col="10" row="7" length="4"/>
//       <phrase words="quantity" op="6" field="2"/>
//       <phrase words="{digits}" op="4"/>
//     </screen>
//     <phrase words="enter" op="10" key="13"/>
//   </grammar>
//
// Places are 0-based columns and rows of the host screen, as the agent's screen mirror has
// them. The definition is a small XML subset: UTF-8, elements and attributes only, comments and a
// declaration, the five named entities and numeric ones; no DOCTYPE. Phrases in a screen hold
// only while it is current; phrases outside every screen hold always. A phrase's words are
// lowercase letters and apostrophes; "{digits}" stands for one or more spoken digits, which
// reach the agent as a number ("four two" -> "42"). A phrase's text reaches the host one byte a
// character, as the mirror holds screen text: characters above U+00FF are refused, in
// screen texts as in phrase texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Ops whose first string is a field id (the phrase's field, else the current field).
bool Speech_Op_Takes_Field(int op);

struct GrammarField {
    int id = 0;
    int col = 0;
    int row = 0;
    int length = 0;
};

struct GrammarScreen {
    int id = 0;
    int col = 0;
    int row = 0;
    std::u16string text;  // stands at (col, row) when the screen is up
    std::vector<GrammarField> fields;
};

struct GrammarPhrase {
    std::vector<std::string> words;  // "{digits}" is the number slot
    int op = 0;
    int screen = 0;  // the screen's id; 0 holds on every screen
    int field = 0;   // 0: the current field
    int key = -1;    // DEPRESS key code
    int col = -1;    // NAVIGATE place
    int row = -1;
    std::string text;  // the op's text when the phrase has no number slot, in host bytes
};

struct SpeechGrammar {
    std::vector<GrammarScreen> screens;
    std::vector<GrammarPhrase> phrases;
};

// Limits of a definition: anything beyond them is refused.
constexpr size_t Grammar_Max_Bytes = 1 << 20;
constexpr size_t Grammar_Max_Screens = 256;
constexpr size_t Grammar_Max_Fields = 256;  // per screen
constexpr size_t Grammar_Max_Phrases = 4096;
constexpr size_t Grammar_Max_Words = 16;  // per phrase
constexpr size_t Grammar_Max_Word_Bytes = 32;
constexpr size_t Grammar_Max_Text_Bytes = 259;  // what the agent types into a field
constexpr int Grammar_Columns = 132;
constexpr int Grammar_Rows = 28;

// Reads a definition. False with "line N: what" in *error when it does not read.
bool Read_Speech_Grammar(std::string_view text, SpeechGrammar* grammar, std::string* error);

// The compiled grammar's name beside a definition, as the speech agent looks for it: the
// three-letter extension becomes "vbin", or ".vbin" is added.
std::string Compiled_Grammar_Path(const std::string& definition);

// The finite-state grammar of the definition's phrases, as text.
std::string Compile_Speech_Grammar(const SpeechGrammar& grammar);

// A recognised phrase: the op and the agent's two strings.
struct PhraseMatch {
    size_t phrase = 0;  // index into grammar.phrases
    int op = 0;
    std::string first;
    std::string second;
};

// Finds the phrase the decoder's words are, among those that hold on the current screen
// (0: none identified) with the current field (0: none). Phrases of the screen win over those
// of every screen. Nothing when no phrase fits, or a field op has no field.
std::optional<PhraseMatch> Match_Speech_Phrase(const SpeechGrammar& grammar,
                                               std::string_view hypothesis, int screen,
                                               int current_field);
