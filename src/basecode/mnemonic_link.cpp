#include "basecode/mnemonic_link.h"

#include <atomic>

namespace {

MnemonicLink g_default;
std::atomic<MnemonicLink*> g_installed{nullptr};

}  // namespace

MnemonicLink& Mnemonic_Link() {
    MnemonicLink* installed = g_installed.load();
    return installed != nullptr ? *installed : g_default;
}

void Set_Mnemonic_Link(MnemonicLink* link) {
    g_installed.store(link);
}
