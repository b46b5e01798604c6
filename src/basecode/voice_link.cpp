/*
 * Gives the installed link or a static default; an installed object must outlive every use of the
 * returned reference.
 */
#include "basecode/voice_link.h"

#include <atomic>

namespace {

VoiceLink g_default_voice_link;
std::atomic<VoiceLink*> g_voice_link{nullptr};

}  // namespace

VoiceLink& Voice_Link() {
    VoiceLink* installed = g_voice_link.load();
    return installed != nullptr ? *installed : g_default_voice_link;
}

void Set_Voice_Link(VoiceLink* link) {
    g_voice_link.store(link);
}
