/*
 * Holds one atomic pointer to the installed mnemonic executor and hands out the refusing default
 * object while that pointer is null.
 */
#include "basecode/mnemonic_link.h"

#include <atomic>

namespace {

MnemonicLink g_default_mnemonic_link;
std::atomic<MnemonicLink*> g_mnemonic_link{nullptr};

}  // namespace

MnemonicLink& Mnemonic_Link() {
    MnemonicLink* installed = g_mnemonic_link.load();
    return installed != nullptr ? *installed : g_default_mnemonic_link;
}

void Set_Mnemonic_Link(MnemonicLink* link) {
    g_mnemonic_link.store(link);
}
