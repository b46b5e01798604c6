#include "basecode/engine_link.h"

#include <atomic>

namespace {

EngineLink g_default;
std::atomic<EngineLink*> g_installed{nullptr};

}  // namespace

EngineLink& Engine_Link() {
    EngineLink* installed = g_installed.load();
    return installed != nullptr ? *installed : g_default;
}

void Set_Engine_Link(EngineLink* link) {
    g_installed.store(link);
}
