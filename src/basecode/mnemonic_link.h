// What the foundation needs of the engine's mnemonics: a configuration scan carries out the
// mnemonic commands it holds. The engine installs its own when the client thread starts;
// until then the default refuses every code, as a client without an engine would.
#pragma once

class MnemonicLink {
  public:
    virtual ~MnemonicLink() = default;
    // Carries out a mnemonic code (key_text only for "[key=xxxxxx]", may be null): 0 done,
    // 1 refused or not handled.
    virtual int Execute(int /*code*/, const char* /*key_text*/) { return 1; }
};

MnemonicLink& Mnemonic_Link();
// The caller keeps ownership; nullptr puts the default back.
void Set_Mnemonic_Link(MnemonicLink* link);
