// A speech grammar definition of outside content: the recognition library reads it, compiles
// its phrases for the decoder and matches heard words against it.
//
// Framing: the input is the whole definition file.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "speechvendor/speech_grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SpeechGrammar grammar;
    std::string error;
    const bool read = Read_Speech_Grammar(text, &grammar, &error);
    if (read != error.empty() || (!read && error.rfind("line ", 0) != 0)) __builtin_trap();
    if (!read) {
        if (!grammar.screens.empty() || !grammar.phrases.empty()) __builtin_trap();
        return 0;
    }
    if (grammar.screens.size() > Grammar_Max_Screens ||
        grammar.phrases.size() > Grammar_Max_Phrases)
        __builtin_trap();
    // What the agent's mirror is asked for lies within it.
    for (const GrammarScreen& screen : grammar.screens) {
        if (screen.text.empty() || screen.col < 0 || screen.row < 0 || screen.row >= Grammar_Rows ||
            screen.col + static_cast<int>(screen.text.size()) > Grammar_Columns)
            __builtin_trap();
        for (const GrammarField& field : screen.fields)
            if (field.col < 0 || field.col >= Grammar_Columns || field.row < 0 ||
                field.row >= Grammar_Rows || field.length < 1 || field.length > Grammar_Columns)
                __builtin_trap();
    }
    // The compiled grammar is lines of the decoder's format only: no word can add a line.
    const std::string graph = Compile_Speech_Grammar(grammar);
    for (size_t at = 0; at < graph.size(); at = graph.find('\n', at) + 1) {
        const std::string_view line(graph.data() + at, graph.find('\n', at) - at);
        if (line.rfind("TRANSITION ", 0) != 0 && line.rfind("FSG_", 0) != 0 &&
            line.rfind("NUM_STATES ", 0) != 0 && line.rfind("START_STATE ", 0) != 0 &&
            line.rfind("FINAL_STATE ", 0) != 0)
            __builtin_trap();
    }
    // Each phrase's own words find a phrase, whose strings stay within the agent's buffers.
    for (const GrammarPhrase& phrase : grammar.phrases) {
        std::string words;
        for (const std::string& word : phrase.words)
            words += (word == "{digits}" ? "nine" : word) + " ";
        for (const int screen : {0, phrase.screen}) {
            const auto match = Match_Speech_Phrase(grammar, words, screen, 1);
            if (match && (match->first.size() > 259 || match->second.size() > 259))
                __builtin_trap();
        }
    }
    return 0;
}
