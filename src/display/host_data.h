// The host screen-data interpreter: turns the byte stream of the screen services (text,
// attribute escapes, field marks, double-byte and 16-bit runs, run-length spaces) into writes
// at the cursor. Runs on the client thread inside the service handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "basecode/host_data_options.h"

// Control bytes of host screen data.
constexpr uint8_t HOST_ESCAPE = 0x1B;      // "[7m" reverse, "[0m" normal
constexpr uint8_t HOST_FIELD_MARK = 0xF9;  // next byte: the mark in its low 4 bits
constexpr uint8_t HOST_WIDE_RUN = 0xFA;    // 16-bit characters in pairs, up to HOST_RUN_END
constexpr uint8_t HOST_ATTRIBUTE = 0xFB;   // next byte: attribute 0xFB00 + byte
constexpr uint8_t HOST_RUN_END = 0xFC;     // ends a wide or double-byte run
constexpr uint8_t HOST_DBCS_RUN = 0xFD;    // double-byte characters in pairs
constexpr uint8_t HOST_SPACES = 0xFE;      // next byte: that many spaces

constexpr size_t HOST_RUN_MAX = 4095;  // bytes one run collects before it is written

// Interprets length bytes of data from the cursor on. character_out (at least one byte)
// receives the byte of a one-byte run. Returns the number of single-byte text bytes written.
int Display_Interpret_Host_Data(const uint8_t* data, int length, char* character_out);
