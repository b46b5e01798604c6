/*
 * Turns raw device bytes into PRN_ codes and clean text, holding no state between calls. Both
 * status readers return the first fault found in a fixed order. The scale's command and reply pass
 * through one shared cleaner.
 */
#include "printer/printer_replies.h"

#include <algorithm>
#include <cstring>

#include "printer/printer.h"

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

std::string Without_Line_Ends_Trimmed(const char* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length && text[i] != '\0'; ++i)
        if (text[i] != '\r' && text[i] != '\n') out.push_back(text[i]);
    // Line ends are already out, so blanks beside them go too: " 12 \r\n" gives "12".
    size_t begin = 0;
    while (begin < out.size() && Blank(out[begin]))
        ++begin;
    size_t end = out.size();
    // Stopping at begin makes an all-blank text come out empty.
    while (end > begin && Blank(out[end - 1]))
        --end;
    return out.substr(begin, end - begin);
}

}  // namespace

int Printer_Status_Of_Esc_H(uint8_t answer) {
    // Test order decides when several bits are set: 0x06 gives PRN_LATCH, not PRN_PAPER.
    if ((answer & PRINTER_STATUS_LATCH) != 0) return PRN_LATCH;
    if ((answer & PRINTER_STATUS_PAPER) != 0) return PRN_PAPER;
    if ((answer & PRINTER_STATUS_BATTERY) != 0) return PRN_BATTERY;
    if ((answer & PRINTER_STATUS_BUSY) != 0) return PRN_BUSY;
    return PRN_OK;
}

int Printer_Status_Of_Host_Status(const char* answer, size_t length) {
    if (answer == nullptr) return PRN_OK;
    length = std::min(length, PRINTER_HS_REPLY_MAX);
    if (length > 5 && answer[5] == '1') return PRN_PAPER;
    if (length > 7 && answer[7] == '1') return PRN_CHECK;
    return PRN_OK;
}

std::string Printer_Scale_Text(const char* reply, size_t length) {
    if (reply == nullptr) return {};
    return Without_Line_Ends_Trimmed(reply, std::min(length, PRINTER_SCALE_REPLY_MAX));
}

// Printer_Job_Write tests the result's first character for 'Z', so leading blanks must be gone.
std::string Printer_Scale_Command(const char* data, size_t length) {
    if (data == nullptr) return {};
    return Without_Line_Ends_Trimmed(data, length);
}
