#include "basecode/pending_modules.h"

namespace {

PendingModules& Storage() {
    static PendingModules modules;
    return modules;
}

}  // namespace

PendingModules& Pending_Modules() {
    return Storage();
}

void Reset_Pending_Modules() {
    Storage() = PendingModules{};
}
