/*
 * Formats the agent's trace and error lines and hands them to the sink in the shared agent state,
 * dropping them when there is none.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qvvocastrand/agent_state.h"

namespace {

constexpr size_t Log_Line_Chars = 1024;

void Send_Line(int route, const char* fmt, va_list args) QVVV_PRINTF(2, 0);
void Send_Line(int route, const char* fmt, va_list args) {
    const QvvvLogSink sink = Agent().log_sink.load();
    if (sink == nullptr) return;
    // Room for a newline the line may lack.
    char line[Log_Line_Chars + 2];
    // At most 1024 characters are kept, so an added newline lands at index 1024 at the latest and
    // its terminator at 1025, the buffer's last.
    const int n = std::vsnprintf(line, Log_Line_Chars + 1, fmt, args);
    if (n < 0) return;
    size_t length = std::strlen(line);
    if (length == 0 || line[length - 1] != '\n') {
        line[length] = '\n';
        line[length + 1] = 0;
    }
    sink(route, line);
}

}  // namespace

AgentGlobals& Agent() {
    static AgentGlobals globals;
    return globals;
}

void Agent_Trace(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Send_Line(QVVV_LOG_TRACE, fmt, args);
    va_end(args);
}

void Agent_Error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The first Send_Line uses up args, so the second needs its own copy.
    va_list copy;
    va_copy(copy, args);
    // The trace carries them too, so they are found under the speech mask.
    Send_Line(QVVV_LOG_TRACE, fmt, args);
    if (Agent().error_reports) Send_Line(QVVV_LOG_ERROR, fmt, copy);
    va_end(copy);
    va_end(args);
}
