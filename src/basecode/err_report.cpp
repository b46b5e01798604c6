#include "basecode/err_report.h"

#include <cstdio>
#include <string>

#include "basecode/wide_format.h"
#include "network/net_pump.h"
#include "platform/utf.h"

namespace {

// The UTF-16 reporter's line is formatted in this many units and cut to as many bytes.
constexpr size_t Wide_Line_Units = 1024;
constexpr size_t Line_Buffer_Bytes = 4096;

}  // namespace

ErrReporter Err_Report_At(int line, const char* path) {
    return ErrReporter{line, path};
}
ErrReporterW Err_Report_At_W(int line, const char* path) {
    return ErrReporterW{line, path};
}

int ErrReporter::operator()(int code, const char* fmt, ...) const {
    char text[Line_Buffer_Bytes];
    int n = std::snprintf(text, sizeof(text), "%s(%d), e=%d, ", Log_Source_Name(path).c_str(), line,
                          code);
    if (n < 0) return code;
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
    char16_t text[Wide_Line_Units];
    const std::string source = Log_Source_Name(path);
    int n = Wide_Snprintf(text, Wide_Line_Units, u"%S(%d), e=%d, ", source.c_str(), line, code);
    if (n < 0) return code;
    if (static_cast<size_t>(n) < Wide_Line_Units - 1 && fmt != nullptr) {
        va_list args;
        va_start(args, fmt);
        Wide_Vsnprintf(text + n, Wide_Line_Units - static_cast<size_t>(n), fmt, args);
        va_end(args);
    }
    std::string narrow = Utf16_To_Utf8(text);
    if (narrow.size() > Wide_Line_Units - 1) {
        size_t cut = Wide_Line_Units - 1;
        while (cut > 0 && (static_cast<unsigned char>(narrow[cut]) & 0xC0) == 0x80)
            --cut;
        narrow.resize(cut);
    }
    Log_Write_Text('e', narrow.c_str());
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
