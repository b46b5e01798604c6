#include "basecode/printer_link.h"

#include <atomic>

namespace {

PrinterLink g_default;
std::atomic<PrinterLink*> g_installed{nullptr};

}  // namespace

PrinterLink& Printer_Link() {
    PrinterLink* installed = g_installed.load();
    return installed != nullptr ? *installed : g_default;
}

void Set_Printer_Link(PrinterLink* link) {
    g_installed.store(link);
}
