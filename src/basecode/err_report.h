// Error reporters: one log line with the source file and line, returning the code given.
// Bind and call in one expression, so the location travels with the call:
//   return Err_Report_At(__LINE__, __FILE__)(rc, "Mbx_Get_Msg()\n");
#pragma once

#include "basecode/logger.h"

struct ErrReporter {
    int line;
    const char* path;
    // Writes "%s(%d), e=%d, " (file, line, code) and the message at error level, also once
    // shutdown has begun; returns code.
    int operator()(int code, const char* fmt, ...) const QV_PRINTF(3, 4);
};
struct ErrReporterW {
    int line;
    const char* path;
    // The UTF-16 form; writes nothing once shutdown has begun.
    int operator()(int code, const char16_t* fmt, ...) const;
};
ErrReporter Err_Report_At(int line, const char* path);
ErrReporterW Err_Report_At_W(int line, const char* path);

#define ERR_REPORT Err_Report_At(__LINE__, __FILE__)
#define ERR_REPORT_W Err_Report_At_W(__LINE__, __FILE__)

// The message alone at error level, also once shutdown has begun; 0.
int Lib_Log_Error(const char* fmt, ...) QV_PRINTF(1, 2);
int Lib_Log_Error_W(const char16_t* fmt, ...);
