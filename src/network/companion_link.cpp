/*
 * Keeps the installed companion link in an atomic pointer; g_absent stands in when none is set.
 */
#include "network/companion_link.h"

#include <atomic>

namespace {

CompanionLink g_absent;
std::atomic<CompanionLink*> g_link{&g_absent};

}  // namespace

CompanionLink& Companion_Link() {
    return *g_link.load();
}

void Set_Companion_Link(CompanionLink* link) {
    g_link.store(link != nullptr ? link : &g_absent);
}
