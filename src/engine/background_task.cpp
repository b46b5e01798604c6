#include "engine/background_task.h"

#include <algorithm>
#include <cstring>

#include "basecode/wkzwinapi.h"
#include "engine/device.h"
#include "engine/service_run.h"
#include "network/service_records.h"

namespace {

constexpr int Run_Program_Service = 29;

}  // namespace

BackgroundTaskSeams& Background_Task_Seams() {
    static BackgroundTaskSeams seams;
    return seams;
}

void Background_Task() {
    if (Background_Task_Seams().step) {
        Background_Task_Seams().step();
        return;
    }
    BackgroundRecord record{};
    if (!Win_Take_Record(Device_Background_Mailbox(), &record)) return;
    if (record.type != BACKGROUND_EXECUTE) return;

    // The command runs as the host's own run-program request of that length would: not waited
    // for, and minimised only when it asks for it.
    ServiceEntry entry;
    entry.number = Run_Program_Service;
    ServiceRunProgram& run = entry.fields.emplace<ServiceRunProgram>();
    const size_t length = std::min<size_t>(
        {record.length, strnlen(record.text, sizeof(record.text)), sizeof(run.command) - 1});
    std::memcpy(run.command, record.text, length);
    run.command[length] = '\0';
    run.length = static_cast<int32_t>(length);
    run.minimise = std::strstr(run.command, SERVICE_MINIMISE_SWITCH) != nullptr ? 1 : 0;
    ServiceResult result{};
    Service_Run_Program(Run_Program_Service, entry, result);
}
