// Reads the fields of one service request by position, within its length: a field the request
// ends before reads as what it holds, a number its digits there (0 without), a text its bytes
// there, and nothing past the length is read. Also the field codes that several services
// share: two-character positions and escaped texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network/service_records.h"

struct ServiceFieldReader {
    static constexpr size_t Number_Digits = 9;

    char* data;
    size_t length;

    bool Has(size_t offset, size_t bytes = 1) const;
    // Up to digits decimal digits from offset, up to the first byte that is not one.
    int Number(size_t offset, size_t digits = Number_Digits) const;
    // A position code; one cut after its first byte reads as that byte alone.
    int Position(size_t offset) const;
    // Eight hexadecimal digits, read whole or not at all: a cut value reads 0, as none sent.
    uint32_t Hex(size_t offset) const;
    int Byte(size_t offset) const;
    // The scramble value of the head.
    int Scramble() const;
    // Up to count bytes from offset: what the request holds and out can take with its zero.
    // The bytes copied.
    int32_t Copy(size_t offset, int64_t count, char* out, size_t capacity) const;
    int32_t Copy_Tail(size_t offset, char* out, size_t capacity) const;
};

// One row's step of the parse table: fills the entry from the request. 0, or
// SERVICE_ERR_MALFORMED for a request that cannot be read at all.
using ServiceParseStep = int (*)(int number, ServiceFieldReader& r, ServiceEntry& e);

// A two-character position: from a server of version 140 on, "00".."99" are decimal and
// "C8".."FF" are 100..155; before that both characters are decimal ("C8" reads 0).
int Service_Decode_Pos2(const char* two);
// In place: "[hex 7E]" becomes '~', then "[hex 7C]" becomes '|'. The new length.
int Service_Unescape_Text(char* text);
