#include "basecode/voice_link.h"

#include <atomic>

namespace {

VoiceLink g_default;
std::atomic<VoiceLink*> g_installed{nullptr};

}  // namespace

VoiceLink& Voice_Link() {
    VoiceLink* installed = g_installed.load();
    return installed != nullptr ? *installed : g_default;
}

void Set_Voice_Link(VoiceLink* link) {
    g_installed.store(link);
}
