/*
 * Formats printf-style messages into one line of at most 511 characters, cutting off longer text,
 * and passes it to the owner's sink or, when there is none, to stderr.
 */
#include "sim_log.h"

#include <cstdarg>
#include <cstdio>

namespace qvsim {

void SimLog::Info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
}

void SimLog::Debug(const char* format, ...) {
    if (!verbose_) return;
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
}

void SimLog::Write(const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    if (sink_) {
        sink_(line);
    } else {
        std::fprintf(stderr, "qvsim: %s\n", line);
    }
}

}  // namespace qvsim
