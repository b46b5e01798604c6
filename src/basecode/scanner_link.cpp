#include "basecode/scanner_link.h"

#include <atomic>

namespace {

ScannerLink g_default;
std::atomic<ScannerLink*> g_installed{nullptr};

}  // namespace

ScannerLink& Scanner_Link() {
    ScannerLink* installed = g_installed.load();
    return installed != nullptr ? *installed : g_default;
}

void Set_Scanner_Link(ScannerLink* link) {
    g_installed.store(link);
}
