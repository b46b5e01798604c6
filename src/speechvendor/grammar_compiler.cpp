// qvspeechgrammar: compiles a speech grammar definition ("name.xml") into the grammar the
// recogniser loads ("name.vbin", beside it). The recognition library refuses a compiled
// grammar that is not the one its definition gives, so this runs after every edit.
// Usage: qvspeechgrammar definition.xml
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "speechvendor/speech_grammar.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvspeechgrammar definition.xml\n");
        return 2;
    }
    const std::string definition = argv[1];
    std::ifstream in(definition, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) {
        std::fprintf(stderr, "qvspeechgrammar: cannot read %s\n", definition.c_str());
        return 1;
    }
    SpeechGrammar grammar;
    std::string error;
    if (!Read_Speech_Grammar(text.str(), &grammar, &error)) {
        std::fprintf(stderr, "%s: %s\n", definition.c_str(), error.c_str());
        return 1;
    }
    const std::string compiled = Compiled_Grammar_Path(definition);
    std::ofstream out(compiled, std::ios::binary | std::ios::trunc);
    out << Compile_Speech_Grammar(grammar);
    out.close();
    if (!out) {
        std::fprintf(stderr, "qvspeechgrammar: cannot write %s\n", compiled.c_str());
        return 1;
    }
    std::printf("%s: %zu screens, %zu phrases\n", compiled.c_str(), grammar.screens.size(),
                grammar.phrases.size());
    return 0;
}
