// What a printer or a scale sends back: the status byte of ESC "h", the "~HS" host-status
// answer and the scale's reply. Each reader must stay inside the bytes it is given and give a
// status code of the table, and a scale text never longer than its bound, with no line ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "printer/printer.h"
#include "printer/printer_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Copies of exactly the input's length, so a read past the end is caught.
    std::vector<char> bytes(data, data + size);
    const char* text = bytes.empty() ? nullptr : bytes.data();

    if (size > 0) {
        const int status = Printer_Status_Of_Esc_H(data[0]);
        if (status != PRN_OK && (status < PRN_BATTERY || status > PRN_BUSY)) __builtin_trap();
        if (std::strcmp(Printer_Status_Name(status), "Unknown") == 0) __builtin_trap();
    }
    const int host = Printer_Status_Of_Host_Status(text, size);
    if (host != PRN_OK && host != PRN_PAPER && host != PRN_CHECK) __builtin_trap();

    for (const std::string& out :
         {Printer_Scale_Text(text, size), Printer_Scale_Command(text, size)}) {
        if (out.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        if (!out.empty() && (out.front() == ' ' || out.back() == ' ')) __builtin_trap();
        if (out.find('\0') != std::string::npos) __builtin_trap();
    }
    if (Printer_Scale_Text(text, size).size() > PRINTER_SCALE_REPLY_MAX) __builtin_trap();
    return 0;
}
