/*
 * Opens, feeds and closes the one shared printer for services 38, 39 and 40. The open fills the
 * printer's record or starts a job; data and close then act on what that open left in the printer,
 * with no handle passed between them. The printer's family picks the path: two families spool
 * through the job calls, the others use the port calls. Data and close use one family test, so
 * both follow the same path.
 */
#include "network/service_printer.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/pending_modules.h"
#include "basecode/session_identity.h"
#include "encryption/session_cipher.h"
#include "network/service_dispatch.h"
#include "platform/window_port.h"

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

// The parser only holds the letter between 'E' and 'S', so one without a row, such as 'F', can
// arrive and gets no parity.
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

int Flow_Of(int letter) {
    if (letter == 'H') return PRINTER_FLOW_HARDWARE;
    if (letter == 'X') return PRINTER_FLOW_SOFTWARE;
    return PRINTER_FLOW_NONE;
}

void Fill_Record(PrinterRecord& record, const ServicePrinterOpen& f) {
    PrinterPortSetup setup;
    setup.parity = Parity_Code(f.parity);
    setup.stop_bits = Stop_Bits_Code(f.stop_bits);
    setup.data_bits = static_cast<uint8_t>(f.data_bits);
    record.setup = setup;
    record.buffer_size = std::clamp(f.baud, PRINTER_BUFFER_MIN, PRINTER_BUFFER_MAX);
    // The record is filled anew by each open that uses it; without the wipe a shorter name would
    // keep the tail of a longer one.
    std::memset(record.name, 0, sizeof(record.name));
    std::memcpy(record.name, f.port, strnlen(f.port, PRINTER_NAME_CHARS));
    // The network open sets the flow after this fill, so the order matters.
    record.flow = PRINTER_FLOW_NONE;
    record.job_a = f.field_32;
    record.job_b = f.field_36;
}

// The network printer's job header: the name without its trailing blanks, then ':'.
void Network_Header(const PrinterRecord& record, char (&header)[PRINTER_JOB_HEADER_BYTES]) {
    std::memset(header, 0, sizeof(header));
    // "LPT1" padded with blanks brings n down to 4 and gives "LPT1:"; a name of blanks alone gives
    // ":". The header needs room for the name, the colon and the zero left by the wipe.
    size_t n = strnlen(record.name, PRINTER_NAME_CHARS);
    while (n > 0 && record.name[n - 1] == ' ')
        --n;
    std::memcpy(header, record.name, n);
    header[n] = ':';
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

// Returns 1 when the port or job started, though the printer's own calls report success as 0. A
// missing layout or record, a family with no open and an open that was only posted all give 0.
int Service_Printer_Open(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServicePrinterOpen>(&entry.fields);
    if (f == nullptr) return 0;
    Printer& printer = Pending_Modules().printer;
    const int family = printer.get_family();
    if (family == PRINTER_FAMILY_RF) {
        const char header[PRINTER_JOB_HEADER_BYTES] = {};
        return printer.job_start(header, f->field_32, f->field_36) == 0 ? 1 : 0;
    }
    PrinterRecord* record = printer.record();
    if (record == nullptr) return 0;
    Fill_Record(*record, *f);
    if (family == PRINTER_FAMILY_SERIAL) {
        if (printer.opens_through_frame()) {
            // The record is the printer's own and outlives the message.
            Post_To_Frame(UWM_PRINTER_OPEN, 0, reinterpret_cast<LPARAM>(record));
            return 0;
        }
        return printer.open_comm(record) == 0 ? 1 : 0;
    }
    if (family == PRINTER_FAMILY_NETWORK) {
        record->flow = Flow_Of(f->flow);
        char header[PRINTER_JOB_HEADER_BYTES];
        Network_Header(*record, header);
        return printer.job_start(header, f->field_32, f->field_36) == 0 ? 1 : 0;
    }
    return 0;
}

int Service_Printer_Data(int, ServiceEntry& entry, ServiceResult&) {
    auto* f = std::get_if<ServicePrinterData>(&entry.fields);
    if (f == nullptr) return Write_Failed;
    const int count = std::clamp(f->count, 0, SERVICE_PRINT_DATA_MAX);
    // Version 121 still sends plain bytes, 122 scrambled ones. They are descrambled in place in
    // the entry, so this must run once and before the write.
    if (Connect_Get_Server_Version() > Version_Scrambled_Print_Data && count > 0)
        Crypt_Unscramble_Data(f->data, static_cast<size_t>(count), f->scramble);
    Printer& printer = Pending_Modules().printer;
    int taken = 0;
    const int rc = Spools_Jobs(printer.get_family()) ? printer.job_write(f->data, count, &taken)
                                                     : printer.write(f->data, count, &taken);
    if (rc != 0) return Write_Failed;
    // Can be less than count when the printer took only part; a negative value cannot pass for
    // Write_Failed.
    return std::clamp(taken, 0, count);
}

int Service_Printer_Close(int, ServiceEntry& entry, ServiceResult&) {
    const auto* f = std::get_if<ServiceScramble>(&entry.fields);
    // The request's scramble number is handed to the closing calls as their status. Without the
    // layout it is 0 and the close still runs.
    const int status = f != nullptr ? f->scramble : 0;
    Printer& printer = Pending_Modules().printer;
    const int family = printer.get_family();
    if (!Spools_Jobs(family)) {
        // The port drains while the printer still holds data; a stop ends the wait.
        while (printer.close_comm(status) != 0)
            if (Engine_Stop_Requested()) break;
        const PrinterRecord* record = printer.record();
        if (record != nullptr && record->opened == 0) Post_To_Frame(UWM_PRINTER_SEND_STATUS);
        return 0;
    }
    const int opened = printer.job_open(family);
    int sent = 0;
    if (opened == 0) {
        // Sends at least once, and goes on only while sends succeed, ask_print agrees and no stop
        // is requested.
        do {
            sent = printer.job_send();
        } while (sent == 0 && printer.ask_print() && !Engine_Stop_Requested());
    }
    printer.job_close(status);
    // Here 1 means failure, the reverse of the open's result. The job was closed above even if its
    // open or a send failed.
    return opened != 0 || sent != 0 ? 1 : 0;
}
