/*
 * Resolves a grammar name to the path of its xml file and keeps that path in
 * Agent().active_grammar, which is left empty when a lookup by name fails. A named grammar must
 * lie in the program folder and have both a vbin and an xml file on the same stem.
 * Agent_Select_Grammar tries the name first, then falls back to the default xml in the host
 * directory, for which no vbin is tested.
 */
#include <sys/stat.h>

#include <cstring>

#include "platform/paths.h"
#include "platform/utf.h"
#include "qvvocastrand/agent_state.h"

namespace {

constexpr const char* Default_Grammar = "qvtegrammar.xml";
constexpr size_t Grammar_Path_Chars = 261;

bool Is_File(const std::u16string& path) {
    struct stat st {};
    return stat(Utf16_To_Utf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void Set_Active(std::u16string path) {
    if (path.size() > Grammar_Path_Chars) path.clear();
    Agent().active_grammar = std::move(path);
}

}  // namespace

bool Agent_Find_Grammar(const std::string& name, bool silent) {
    std::string native;
    // A grammar name may come from the server: it stays inside the program folder.
    if (!Platform_Path_In_Program_Folder(name, &native)) {
        if (!silent) Agent_Error("vvoice: failed to find grammar file=[%s]\n", name.c_str());
        Agent().active_grammar.clear();
        return false;
    }
    std::u16string path = Utf8_To_Utf16(native);
    // A three-letter extension is replaced; a name without one gets ".vbin" added.
    if (path.size() >= 4 && path[path.size() - 4] == u'.') {
        path.resize(path.size() - 3);
        path += u"vbin";
    } else {
        path += u".vbin";
    }
    Agent_Trace("vvoice: VBIN len=%d, grammar=[%s]\n", static_cast<int>(path.size()),
                Utf16_To_Utf8(path).c_str());
    bool found = false;
    if (Is_File(path)) {
        // Back to the stem with its dot: "menu.xml" became "menu.vbin" (9 units), dropping 4
        // leaves "menu.", and the result is "menu.xml".
        path.resize(path.size() - 4);
        path += u"xml";
        Agent_Trace("vvoice: XML len=%d, grammar=[%s]\n", static_cast<int>(path.size()),
                    Utf16_To_Utf8(path).c_str());
        found = Is_File(path) && path.size() <= Grammar_Path_Chars;
    }
    if (!found) {
        if (!silent)
            Agent_Error("vvoice: failed to find grammar file=[%s]\n", Utf16_To_Utf8(path).c_str());
        Agent().active_grammar.clear();
        return false;
    }
    Set_Active(std::move(path));
    return true;
}

bool Agent_Find_Default_Grammar(const std::string& host_directory) {
    // Joined as it stands, so the directory must end with its separator.
    const std::u16string path = Utf8_To_Utf16(host_directory + Default_Grammar);
    if (!Is_File(path) || path.size() > Grammar_Path_Chars) return false;
    Set_Active(path);
    return true;
}

int Agent_Select_Grammar(const char* name, int length, const std::string& host_directory) {
    // No name is not a failure: the active grammar stays as it was.
    if (name == nullptr || length <= 0) return 0;
    // The name may lack a terminator; length bounds the read.
    const std::string given(name, strnlen(name, static_cast<size_t>(length)));
    if (!Agent_Find_Grammar(given, true) && !Agent_Find_Default_Grammar(host_directory)) {
        Agent().active_grammar.clear();
        return QVVV_NO_GRAMMAR_FILE;
    }
    Agent_Trace("vvoice: active grammar=[%s]\n", Utf16_To_Utf8(Agent().active_grammar).c_str());
    return 0;
}
