/*
 * Carries out the server's printer requests by turning each into calls on the printer module. An
 * open copies the port settings into the module's record and starts a spooled job or opens the
 * serial port; data blocks then go to that job or port; a close drains the port or sends the job.
 * The family is asked afresh in each handler, and nothing is kept here between requests: the
 * record and the job live in the printer module.
 */
#include "engine/service_printer.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/session_identity.h"
#include "encryption/session_cipher.h"
#include "network/service_dispatch.h"
#include "platform/window_port.h"
#include "printer/printer.h"

namespace {

constexpr int Service_Printer_Data_Number = 39;
// Servers above this version scramble the print data.
constexpr int Version_Scrambled_Print_Data = 121;
constexpr int Write_Failed = -1;

struct ParityRow {
    int letter;
    uint8_t code;
};
// The request's parity letter; any other gives no parity.
constexpr ParityRow Parity_Table[5] = {
    {'N', PRINTER_PARITY_NONE}, {'O', PRINTER_PARITY_ODD},   {'E', PRINTER_PARITY_EVEN},
    {'M', PRINTER_PARITY_MARK}, {'S', PRINTER_PARITY_SPACE},
};

struct StopBitsRow {
    int bits;  // as the request gives them; 15 stands for one and a half
    uint8_t code;
};
// Any other count gives one stop bit.
constexpr StopBitsRow Stop_Bits_Table[3] = {
    {1, PRINTER_STOP_BITS_ONE},
    {15, PRINTER_STOP_BITS_ONE_HALF},
    {2, PRINTER_STOP_BITS_TWO},
};

uint8_t Parity_Code(int letter) {
    for (const ParityRow& row : Parity_Table)
        if (row.letter == letter) return row.code;
    return PRINTER_PARITY_NONE;
}

uint8_t Stop_Bits_Code(int bits) {
    for (const StopBitsRow& row : Stop_Bits_Table)
        if (row.bits == bits) return row.code;
    return PRINTER_STOP_BITS_ONE;
}

// The match is exact, so a lower-case 'h' falls through to no flow control just as an unknown
// letter does.
int Flow_Of(int letter) {
    if (letter == 'H') return PRINTER_FLOW_HARDWARE;
    if (letter == 'X') return PRINTER_FLOW_SOFTWARE;
    return PRINTER_FLOW_NONE;
}

// The setup is built in a local and assigned whole, so no setting of an earlier open survives in
// the record.
void Fill_Record(PrinterRecord& record, const ServicePrinterOpen& f) {
    PrinterPortSetup setup;
    setup.parity = Parity_Code(f.parity);
    setup.stop_bits = Stop_Bits_Code(f.stop_bits);
    setup.data_bits = static_cast<uint8_t>(f.data_bits);
    record.setup = setup;
    // A rate outside the printer's range is moved to the nearer limit instead of failing the open.
    record.baud_rate = std::clamp(f.baud, PRINTER_BAUD_MIN, PRINTER_BAUD_MAX);
    std::memset(record.name, 0, sizeof(record.name));
    // The copy stops at the first zero byte or at PRINTER_NAME_CHARS, so a port name that fills
    // its field without a terminator is not read past its end.
    std::memcpy(record.name, f.port, strnlen(f.port, PRINTER_NAME_CHARS));
    record.flow = Flow_Of(f.flow);
    record.job_a = f.field_32;
    record.job_b = f.field_36;
}

// The network printer's job header: the name without its trailing blanks, then ':', and the
// port's set-up at its offsets.
void Network_Header(const PrinterRecord& record, char (&header)[PRINTER_JOB_HEADER_BYTES]) {
    std::memset(header, 0, sizeof(header));
    size_t n = strnlen(record.name, PRINTER_NAME_CHARS);
    // "LPT1" padded with blanks gives n = 4 and the header text "LPT1:"; a name of blanks alone
    // gives n = 0 and just ":".
    while (n > 0 && record.name[n - 1] == ' ')
        --n;
    std::memcpy(header, record.name, n);
    header[n] = ':';
    header[10] = static_cast<char>(record.setup.data_bits);
    header[11] = static_cast<char>(record.setup.parity);
    header[12] = static_cast<char>(record.setup.stop_bits);
    const int32_t flow = record.flow;
    const int32_t baud = record.baud_rate;
    // Flow and baud rate are copied as 4-byte integers in the machine's own byte order, at bytes
    // 16 to 19 and 20 to 23.
    std::memcpy(header + 16, &flow, sizeof(flow));
    std::memcpy(header + 20, &baud, sizeof(baud));
}

bool Spools_Jobs(int family) {
    return family == PRINTER_FAMILY_RF || family == PRINTER_FAMILY_NETWORK;
}

}  // namespace

void Service_Printer_Init() {
    Service_Register_Handler(HOST_SERVICE_PRINTER_OPEN, Service_Printer_Open);
    Service_Register_Handler(Service_Printer_Data_Number, Service_Printer_Data);
    Service_Register_Handler(HOST_SERVICE_PRINTER_CLOSE, Service_Printer_Close);
}

int Service_Printer_Open(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServicePrinterOpen>(&entry.fields);
    if (f == nullptr) return 0;
    const int family = Printer_Get_Family();
    if (family == PRINTER_FAMILY_RF) {
        // An RF job starts with an all-zero header and leaves the printer's record untouched; only
        // the two job fields of the request are passed on.
        const char header[PRINTER_JOB_HEADER_BYTES] = {};
        return Printer_Job_Start(header, f->field_32, f->field_36) == 0 ? 1 : 0;
    }
    PrinterRecord* record = Printer_Record();
    if (record == nullptr) return 0;
    Fill_Record(*record, *f);
    if (family == PRINTER_FAMILY_SERIAL) {
        if (Printer_Opens_Through_Frame()) {
            // The record is the printer's own and outlives the message.
            Post_To_Frame(UWM_PRINTER_OPEN, 0, reinterpret_cast<LPARAM>(record));
            // The frame opens the port when it handles the posted message, so this 0 is given
            // before the outcome is known.
            return 0;
        }
        return Printer_Open_Comm(record) == 0 ? 1 : 0;
    }
    char header[PRINTER_JOB_HEADER_BYTES];
    Network_Header(*record, header);
    return Printer_Job_Start(header, f->field_32, f->field_36) == 0 ? 1 : 0;
}

int Service_Printer_Data(int, ServiceEntry& entry, ServiceResult&) {
    auto* f = std::get_if<ServicePrinterData>(&entry.fields);
    if (f == nullptr) return Write_Failed;
    // The count comes from the request, so it is held between 0 and the buffer's size before it
    // bounds the unscrambling and the write.
    const int count = std::clamp(f->count, 0, SERVICE_PRINT_DATA_MAX);
    // The bytes are restored in place before the write, which is why the entry's fields are taken
    // as non-const. A server of version 121 sends plain data, one of 122 scrambled data.
    if (Connect_Get_Server_Version() > Version_Scrambled_Print_Data && count > 0)
        Crypt_Unscramble_Data(f->data, static_cast<size_t>(count), f->scramble);
    int taken = 0;
    const int rc = Spools_Jobs(Printer_Get_Family()) ? Printer_Job_Write(f->data, count, &taken)
                                                     : Printer_Write(f->data, count, &taken);
    if (rc != 0) return Write_Failed;
    // The server gets the number of bytes taken, which may be less than count; holding it at 0 or
    // above keeps it apart from the -1 of a failed write.
    return std::clamp(taken, 0, count);
}

int Service_Printer_Close(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceScramble>(&entry.fields);
    // The request's scramble field serves here as the status handed to the printer's close; a
    // request of another kind closes with 0.
    const int status = f != nullptr ? f->scramble : 0;
    const int family = Printer_Get_Family();
    if (!Spools_Jobs(family)) {
        // The port drains while the printer still holds data; a stop ends the wait.
        while (Printer_Close_Comm(status) != 0)
            if (Engine_Stop_Requested()) break;
        const PrinterRecord* record = Printer_Record();
        // The frame is asked to send the printer's status only when the record shows the port is
        // no longer open.
        if (record != nullptr && record->opened == 0) Post_To_Frame(UWM_PRINTER_SEND_STATUS);
        return 0;
    }
    const int opened = Printer_Job_Open(family);
    int sent = 0;
    if (opened == 0) {
        // The job is sent at least once and again for as long as the user asks for another print.
        // A failed send ends the loop before the question is put.
        do {
            sent = Printer_Job_Send();
        } while (sent == 0 && Printer_Ask_Print() && !Engine_Stop_Requested());
    }
    // The job is closed even when it could not be opened or sent, so every path ends it with the
    // server's status.
    Printer_Job_Close(status);
    return opened != 0 || sent != 0 ? 1 : 0;
}
