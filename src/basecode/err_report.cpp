/*
 * Builds an error line in a fixed stack buffer, first the source location and code, then the
 * caller's message, and logs it at level 'e'. The reporters return the code they were given, even
 * when formatting fails, so a caller can log and return in one expression; the Lib_Log_Error pair
 * passes its arguments straight to the logger.
 */
#include "basecode/err_report.h"

#include <cstdio>
#include <string>

#include "basecode/wide_format.h"
#include "basecode/engine_state.h"

namespace {

constexpr size_t Report_Line_Bytes = 4096;

}  // namespace

ErrReporter Err_Report_At(int line, const char* path) {
    return ErrReporter{line, path};
}
ErrReporterW Err_Report_At_W(int line, const char* path) {
    return ErrReporterW{line, path};
}

int ErrReporter::operator()(int code, const char* fmt, ...) const {
    char text[Report_Line_Bytes];
    int n = std::snprintf(text, sizeof(text), "%s(%d), e=%d, ", Log_Source_Name(path).c_str(), line,
                          code);
    if (n < 0) return code;
    // snprintf returns the length it wanted, not what it stored. A prefix of 4095 or more has
    // filled the buffer, and text + n would leave no room or point past its end.
    if (static_cast<size_t>(n) < sizeof(text) - 1 && fmt != nullptr) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text + n, sizeof(text) - static_cast<size_t>(n), fmt, args);
        va_end(args);
    }
    Log_Write_Text('e', text);
    return code;
}

int ErrReporterW::operator()(int code, const char16_t* fmt, ...) const {
    if (System_Shutdown_Requested() != 0) return code;
    char16_t text[LOG_WIDE_LINE_UNITS];
    const std::string source = Log_Source_Name(path);
    int n = Wide_Snprintf(text, LOG_WIDE_LINE_UNITS, u"%S(%d), e=%d, ", source.c_str(), line, code);
    if (n < 0) return code;
    if (static_cast<size_t>(n) < LOG_WIDE_LINE_UNITS - 1 && fmt != nullptr) {
        va_list args;
        va_start(args, fmt);
        Wide_Vsnprintf(text + n, LOG_WIDE_LINE_UNITS - static_cast<size_t>(n), fmt, args);
        va_end(args);
    }
    Log_Write_Text('e', Log_Narrow_Wide_Line(text).c_str());
    return code;
}

int Lib_Log_Error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Log_Write_Line('e', fmt, args);
    va_end(args);
    return 0;
}

int Lib_Log_Error_W(const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Log_Write_Line_W('e', fmt, args);
    va_end(args);
    return 0;
}
