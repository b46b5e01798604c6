/*
 * Reads fixed-offset fields from a request that may end anywhere. Each read is limited to the
 * bytes present, so a field that lies beyond the end comes back as 0 or as empty text and the
 * parsers need no length checks of their own. Two free functions decode position codes, whose
 * reading depends on the server version, and undo escapes in text.
 */
#include "network/service_field_reader.h"

#include <algorithm>
#include <cstring>

#include "basecode/session_identity.h"
#include "basecode/wkzlib.h"

namespace {

// The server version from which positions may be hexadecimal.
constexpr int Version_Hex_Positions = 140;

// The scramble value is the number in the head's bytes 3..6; the service number follows it
// at once, so the read stops at the head's end.
constexpr size_t Scramble_Digits = 4;
constexpr size_t Position_Bytes = 2;
constexpr size_t Check_Value_Digits = 8;
// Hexadecimal position codes from this value on are positions 100 and up.
constexpr int Hex_Position_Base = 154;
constexpr int Hex_Position_Offset = 100;

}  // namespace

bool ServiceFieldReader::Has(size_t offset, size_t bytes) const {
    // Testing the offset first keeps the subtraction from wrapping, and offset + bytes, which
    // could overflow, is never formed. With length 10 and offset 8, 2 bytes fit and 3 do not.
    return offset <= length && bytes <= length - offset;
}

int ServiceFieldReader::Number(size_t offset, size_t digits) const {
    int value = 0;
    Record_Decimal_At(data, length, offset, digits, &value);  // no digit there reads 0
    return value;
}

int ServiceFieldReader::Position(size_t offset) const {
    char two[Position_Bytes] = {};
    // A request ending inside the field leaves the second character as NUL, so the one digit
    // present still counts.
    if (offset < length) std::memcpy(two, data + offset, std::min(Position_Bytes, length - offset));
    return Service_Decode_Pos2(two);
}

uint32_t ServiceFieldReader::Hex(size_t offset) const {
    uint32_t value = 0;
    Record_Hex_At(data, length, offset, Check_Value_Digits, &value);
    return value;
}

int ServiceFieldReader::Byte(size_t offset) const {
    // The cast keeps bytes from 0x80 up positive: 0xE9 gives 233, not -23 where char is signed.
    return Has(offset) ? static_cast<unsigned char>(data[offset]) : 0;
}

int ServiceFieldReader::Scramble() const {
    return Number(REQUEST_SCRAMBLE_OFFSET, Scramble_Digits);
}

int32_t ServiceFieldReader::Copy(size_t offset, int64_t count, char* out, size_t capacity) const {
    size_t n = 0;
    if (count > 0 && offset < length) {
        // One byte is kept for the terminator, so capacity must be at least 1. Length 20, offset
        // 15, count 10 and capacity 4 copy min(10, 5, 3) = 3 bytes.
        n = std::min({static_cast<size_t>(count), length - offset, capacity - 1});
        std::memcpy(out, data + offset, n);
    }
    out[n] = 0;
    return static_cast<int32_t>(n);
}

int32_t ServiceFieldReader::Copy_Tail(size_t offset, char* out, size_t capacity) const {
    // Signed arithmetic makes an offset past the end a negative count, which Copy turns into empty
    // text: length 10 and offset 12 give -2.
    return Copy(offset, static_cast<int64_t>(length) - static_cast<int64_t>(offset), out, capacity);
}

int Service_Decode_Pos2(const char* two) {
    if (two == nullptr) return 0;
    int decimal = 0;
    Record_Decimal_At(two, Position_Bytes, 0, Position_Bytes, &decimal);
    if (Connect_Get_Server_Version() < Version_Hex_Positions) return decimal;
    // The pair is read a second time as hexadecimal. The highest decimal pair, "99", gives 153
    // there, below Hex_Position_Base, so all decimal pairs keep their decimal value.
    int hex = 0;
    for (size_t i = 0; i < Position_Bytes; ++i) {
        const char c = two[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) break;
        hex = hex * 16 + digit;
    }
    return hex < Hex_Position_Base ? decimal : hex - Hex_Position_Offset;
}

int Service_Unescape_Text(char* text) {
    if (text == nullptr) return 0;
    // The present size is enough room, since each replacement puts one character in place of
    // eight.
    const size_t capacity = std::strlen(text) + 1;
    Str_Replace_All(text, capacity, "[hex 7E]", "~");
    Str_Replace_All(text, capacity, "[hex 7C]", "|");
    return static_cast<int>(std::strlen(text));
}
