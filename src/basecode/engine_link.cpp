/*
 * Keeps an atomic pointer to the installed link; while it is null, callers get a static default
 * object instead.
 */
#include "basecode/engine_link.h"

#include <atomic>

namespace {

EngineLink g_default_engine_link;
std::atomic<EngineLink*> g_engine_link{nullptr};

}  // namespace

EngineLink& Engine_Link() {
    EngineLink* installed = g_engine_link.load();
    return installed != nullptr ? *installed : g_default_engine_link;
}

void Set_Engine_Link(EngineLink* link) {
    g_engine_link.store(link);
}
