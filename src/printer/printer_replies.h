// What a printer or a scale sends back, read into status codes and scan text. The replies come
// from a device outside the client: every reader takes a length and never reads past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The most bytes kept of a scale reply.
constexpr size_t PRINTER_SCALE_REPLY_MAX = 2048;
// The most bytes read of a "~HS" host-status answer.
constexpr size_t PRINTER_HS_REPLY_MAX = 128;

// The serial printer's answer to ESC "h": its low five bits; 0x10 alone means ready.
constexpr uint8_t PRINTER_STATUS_MASK = 0x1F;
constexpr uint8_t PRINTER_STATUS_READY = 0x10;
constexpr uint8_t PRINTER_STATUS_BUSY = 0x01;
constexpr uint8_t PRINTER_STATUS_PAPER = 0x02;
constexpr uint8_t PRINTER_STATUS_LATCH = 0x04;
constexpr uint8_t PRINTER_STATUS_BATTERY = 0x08;

// The spooled job's status (PrinterStatus) of an ESC "h" answer byte: latch 17, paper 18,
// battery 16, busy 19, else 0.
int Printer_Status_Of_Esc_H(uint8_t answer);
// The status of a "~HS" answer: byte 5 "1" out of paper (18), byte 7 "1" check printer (21),
// else 0. A short answer counts only for the bytes it has.
int Printer_Status_Of_Host_Status(const char* answer, size_t length);
// A scale reply without its carriage returns and line feeds and trimmed of blanks, at most
// PRINTER_SCALE_REPLY_MAX bytes and cut at a NUL.
std::string Printer_Scale_Text(const char* reply, size_t length);
// The scale job's data as it is sent: no carriage returns or line feeds, trimmed.
std::string Printer_Scale_Command(const char* data, size_t length);
