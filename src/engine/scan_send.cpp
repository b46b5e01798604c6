#include "engine/scan_send.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "basecode/config_load.h"
#include "basecode/err_report.h"
#include "basecode/input_order.h"
#include "basecode/mailbox.h"
#include "basecode/scan_config.h"
#include "basecode/session_identity.h"
#include "basecode/wkzwinapi.h"
#include "encryption/session_cipher.h"
#include "engine/device.h"
#include "network/host_record.h"
#include "network/packet_transport.h"
#include "scanner/scan_symbology.h"
#include "scanner/scanner.h"

namespace {

constexpr unsigned Symbology_Old_Third_Start = SCAN_CODE_WEDGE_THIRD;
constexpr unsigned Symbology_Old_Replacement = SCAN_CODE_WEDGE_SECOND;
constexpr uint32_t Symbology_Code39 = 40;

// The scan as this server takes it: length cut, length field width, symbology.
HostScan For_Server(const ScanRecord& scan, const char* data, size_t length) {
    const int version = Connect_Get_Server_Version();
    HostScan host;
    host.symbology = scan.symbology & 0xFF;
    if (host.symbology == Symbology_Old_Third_Start && version < Scan_Wide_Min_Server_Version)
        host.symbology = Symbology_Old_Replacement;
    host.type = scan.type;
    host.data = data;
    host.length = length;
    if (length > Scan_Short_Max_Bytes) {
        if (version >= Scan_Long_Min_Server_Version &&
            (host.symbology == Scan_Long_Symbology || version >= Scan_Wide_Min_Server_Version)) {
            host.wide_length = true;
        } else {
            host.length = Scan_Short_Max_Bytes;
        }
    }
    return host;
}

// The bytes a scan sends: at most Scan_Send_Max_Bytes, and Code 39 without its start and stop
// characters gets them back for hosts that want them.
std::string Scan_Text(const ScanRecord& scan, bool code39_asterisks) {
    const size_t bytes = std::min<size_t>(scan.length, Scan_Send_Max_Bytes);
    std::string text;
    text.reserve(bytes + 2);
    const bool framed = code39_asterisks && scan.symbology == Symbology_Code39;
    if (framed) text.push_back('*');
    text.append(scan.data, bytes);
    if (framed) text.push_back('*');
    return text;
}

// Whether the scan's records fit the window, judged as Send judges them.
NetTxFit Fit(const HostScan& host) {
    const size_t pieces = Record_Scan_Piece_Count(host.length);
    return Net_Tx_Fit(pieces > 1 ? static_cast<int>(pieces) : 0);
}

void Send(const HostScan& host) {
    const size_t pieces = Record_Scan_Piece_Count(host.length);
    HostRecord r;
    RecordScramble scramble;
    if (pieces > 1) {
        if (Record_Format_Scan_Piece(r.text, sizeof(r.text), &r.length, &scramble, host, 0) != 0)
            return;
        if (Net_Tx_Full(r.text, static_cast<int>(pieces)) != 0) return;
    }
    for (size_t i = 0; i < pieces; ++i) {
        if (Record_Format_Scan_Piece(r.text, sizeof(r.text), &r.length, &scramble, host, i) != 0)
            return;
        Crypt_Scramble_Range(r.text, sizeof(r.text), static_cast<int>(scramble.count),
                             static_cast<int>(scramble.start));
        Net_Send_Data(r.text, static_cast<int>(r.length));
    }
}

}  // namespace

ScanSendSeams& Scan_Send_Seams() {
    static ScanSendSeams seams;
    return seams;
}

int Scan_Send_To_Host() {
    if (Scan_Send_Seams().send) {
        Scan_Send_Seams().send();
        return 0;
    }
    Mailbox* const mailbox = Win_Get_Input_Mailboxes().scanner;
    MbxMessage* buffer = nullptr;
    int length = 0;
    if (const int rc = Mbx_Get_Msg(MBX_GET_PEEK, mailbox, &buffer, &length); rc != 0)
        return ERR_REPORT(rc, "Mbx_Get_Msg()\n");
    if (buffer == nullptr) return 0;
    ScanRecord scan{};
    const bool whole = length == static_cast<int>(sizeof(scan));
    if (whole) std::memcpy(&scan, Mbx_Payload(buffer), sizeof(scan));
    const auto cfg = Config_Working();
    std::string text;
    if (whole) {
        if (cfg->scanner_as_wedge == 0) Scan_Map_Symbology(&scan.symbology, &scan.type);
        text = Scan_Text(scan, cfg->code39_asterisks != 0);
        // A scan is taken only when all of it can go out, so none is lost while the link
        // stalls; one longer than the window can ever hold is taken and refused.
        // A configuration scan is the device's own: it is taken at once, stall or not.
        if (!Scan_Is_Config(text.data(), text.size())) {
            if (Fit(For_Server(scan, text.data(), text.size())) == NetTxFit::Later) {
                Net_Tx_Wait_Room();
                return 0;
            }
            if (!Input_Order_Turn(InputBox::Scanner)) return 0;
        }
    }
    MbxMessage* taken = nullptr;
    if (const int rc = Mbx_Get_Msg(MBX_GET_TAKE, mailbox, &taken, &length); rc != 0)
        return ERR_REPORT(rc, "Mbx_Get_Msg()\n");
    const uint64_t order = Mbx_Order(taken);
    Mbx_Free_Msg(taken);
    if (!whole) return 0;

    Device_Activity_Hook();
    // A configuration scan's keys and mnemonics keep the scan's place.
    Input_Order_Set_Cause(order);
    const int config = Scan_To_Config(text.data(), text.size());
    Input_Order_Set_Cause(0);
    if (config == 0) Send(For_Server(scan, text.data(), text.size()));
    Scan_Clear_Trigger();
    return 0;
}
