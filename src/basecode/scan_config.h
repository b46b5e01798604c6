// Configuration by scanning: a scan framed by the intercept character (the first character of
// intercept_delimiter) holds records separated by '~' that set settings ('C' by name, 'D' by
// external number, each "name=value") or carry out mnemonic commands ('M' with the bracketed
// name). Such a scan is taken here and never reaches the host; any other scan goes on as
// usual. Whoever can scan may configure the device: there is no password, by design.
//
// Runs on the client thread (the scan path) or the window thread (the scan test).
#pragma once

#include <cstddef>

// Longest configuration scan, both intercept characters included.
constexpr size_t Scan_Config_Max_Chars = 2048;
// A record's payload is 1 to this many characters; a value at most Scan_Config_Value_Max.
constexpr size_t Scan_Config_Payload_Max = 99;
constexpr size_t Scan_Config_Value_Max = 100;
// The kind the settings-files hook gets after a scan saved settings.
constexpr int Scan_Config_Persist_Kind = 1;

// True when the scan is a configuration scan: framed by the intercept character.
bool Scan_Is_Config(const char* scan, size_t length);
// 0 when the scan is not a configuration scan (the caller sends it on); 1 when it was taken
// here, also when it was refused (demo mode) or some of its records were.
int Scan_To_Config(const char* scan, size_t length);
// One setting record, code 'C' or 'D', payload "name=value" or "number=value": 0 saved to
// quorvant.ini (the working configuration takes a few values at once), 1 not saved.
int Scan_Config_Setting(char code, const char* payload, size_t length);
// One mnemonic command "[name]": the mnemonic's result, or 1 when nothing was done.
int Scan_Mnemonic(const char* text, size_t length);
