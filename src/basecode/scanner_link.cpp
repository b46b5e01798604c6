/*
 * Serves callers through an atomically stored pointer to the installed link, or a static default
 * object while it is null.
 */
#include "basecode/scanner_link.h"

#include <atomic>

namespace {

ScannerLink g_default_scanner_link;
std::atomic<ScannerLink*> g_scanner_link{nullptr};

}  // namespace

ScannerLink& Scanner_Link() {
    ScannerLink* installed = g_scanner_link.load();
    return installed != nullptr ? *installed : g_default_scanner_link;
}

void Set_Scanner_Link(ScannerLink* link) {
    g_scanner_link.store(link);
}
