#include "engine/background_task.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "basecode/wkzwinapi.h"
#include "engine/device.h"
#include "engine/service_run.h"
#include "network/service_records.h"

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

    // The command runs as the host's own run-program request would: not waited for, and
    // minimised only when it asks for it. Its text is the client's own, UTF-8, whole.
    const std::string command(
        record.text, std::min<size_t>(record.length, strnlen(record.text, sizeof(record.text))));
    Service_Run_Own_Command(command, command.find(SERVICE_MINIMISE_SWITCH) != std::string::npos);
}
