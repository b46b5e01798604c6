/*
 * Serves callers through an atomically stored pointer to the installed link, or a static default
 * object while it is null.
 */
#include "basecode/printer_link.h"

#include <atomic>

namespace {

PrinterLink g_default_printer_link;
std::atomic<PrinterLink*> g_printer_link{nullptr};

}  // namespace

PrinterLink& Printer_Link() {
    PrinterLink* installed = g_printer_link.load();
    return installed != nullptr ? *installed : g_default_printer_link;
}

void Set_Printer_Link(PrinterLink* link) {
    g_printer_link.store(link);
}
