// The scan path of the engine pass: one scan from the scanner mailbox at a time, offered to
// scan-to-configure first and otherwise sent to the host as an "AD" record ("AL" pieces before
// it when the scan is long), its data scrambled.
//
// Client thread only; the window thread only fills the mailbox.
#pragma once

#include <cstddef>
#include <functional>

// Scan bytes sent at most; longer scans are cut.
constexpr size_t Scan_Send_Max_Bytes = 2048;
// Servers below this version take at most Scan_Short_Max_Bytes of a scan.
constexpr int Scan_Long_Min_Server_Version = 128;
// From this version on (or for Scan_Long_Symbology) a long scan keeps its length, which the
// "AD" record then gives in three digits; below it the symbology 253 is sent as 254.
constexpr int Scan_Wide_Min_Server_Version = 140;
constexpr unsigned Scan_Long_Symbology = 128;
constexpr size_t Scan_Short_Max_Bytes = 99;

// Takes one waiting scan and sends it unless scan-to-configure took it: 0, or the mailbox's
// error. A multi-piece scan that does not fit the transmit window is dropped (the transport
// logs and beeps).
int Scan_Send_To_Host();

// For tests of the engine's other modules: a stand-in for the pass (empty: the module).
struct ScanSendSeams {
    std::function<void()> send;
};
ScanSendSeams& Scan_Send_Seams();
