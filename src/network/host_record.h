// Host records: the text records between client and server inside the payload of one data
// packet. One formatter builds every client record into a caller buffer; readers take
// records apart by position, so a scrambled byte or a scramble slot that happens to be '~'
// never shifts a field.
//
// Client records are "A", a code, "~" and fields each closed by "~". Records that carry
// user data close with "~ ~": the blank is the scramble slot. The formatter always leaves
// it blank; the session cipher's scramble routines fill it when the record is sent
// (Crypt_Scramble_Key_Msg for the 12-byte key records, Crypt_Scramble_Range for scans,
// field texts and other data records, over the range that RecordScramble names).
//
// Every builder writes the record and a terminating zero (not part of the record, so the
// record can be logged), and stores the record's byte count in *length. A record longer
// than HOST_RECORD_MAX or one that does not fit the buffer is refused, never cut: the
// buffer is left empty, *length is 0 and the result is HOST_RECORD_ERR_TOO_LONG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "basecode/key_record.h"
#include "basecode/logger.h"

// Longest record: the packet payload limit.
constexpr size_t HOST_RECORD_MAX = 1024;
// A buffer that holds any record and its terminator.
constexpr size_t HOST_RECORD_BUFFER_BYTES = HOST_RECORD_MAX + 1;

constexpr int HOST_RECORD_ERR_TOO_LONG = 146;   // over HOST_RECORD_MAX or the buffer
constexpr int HOST_RECORD_ERR_FIELD = 147;      // a value that the record cannot carry
constexpr int HOST_RECORD_ERR_MALFORMED = 154;  // reader: truncated, no '~', past the end

// One record as built for sending.
struct HostRecord {
    size_t length = 0;
    char text[HOST_RECORD_BUFFER_BYTES] = {};
};

// The range that Crypt_Scramble_Range covers in a data record, and its slot.
struct RecordScramble {
    size_t start = 0;  // first byte of the data field
    size_t count = 0;  // bytes of data
    size_t slot = 0;   // start + count + 1: the blank after the field's closing '~'
};

// ---- The formatter ----

// Formats one record. Texts from the server are passed as arguments, never as fmt.
int Record_Format(char* buffer, size_t capacity, size_t* length, const char* fmt, ...)
    QV_PRINTF(4, 5);

// ---- Client records ----

// Login "A0": the fields of the connect request.
struct LoginFields {
    const char* session_id = "";      // requested session, blank for a new one
    const char* server_address = "";  // as configured
    const char* device_mac = "";      // 12 upper-case hexadecimal digits
    uint32_t program_crc = 0;
    const char* device_type = "";
    const char* own_address = "";  // the client's IPv4 address as text
    uint32_t companion_crc = 0;    // companion library or speech library CRC
    bool test_suffix = false;      // "t~" follows (exp_emu 7)
};
int Record_Format_Login(char* buffer, size_t capacity, size_t* length, const LoginFields& login);
// "A3": session activation with the active session id.
int Record_Format_Activate(char* buffer, size_t capacity, size_t* length, const char* session_id);
// "A8": session query for the requested session id.
int Record_Format_Session_Query(char* buffer, size_t capacity, size_t* length,
                                const char* session_id);
// "AB": printer status of a job (state 0 done, 1 failed).
int Record_Format_Printer_Status(char* buffer, size_t capacity, size_t* length, int transaction,
                                 int state);

// Key records are always KEY_RECORD_BYTES long; Crypt_Scramble_Key_Msg covers the six key
// characters from byte 3 and fills the slot at byte 10.
constexpr size_t KEY_RECORD_BYTES = 12;
constexpr size_t KEY_RECORD_FIELD_START = 3;
constexpr size_t KEY_RECORD_FIELD_BYTES = 6;
constexpr size_t KEY_RECORD_SLOT = 10;
// "AC": one key as virtual key, character and flags in hexadecimal.
int Record_Format_Key(char* buffer, size_t capacity, size_t* length, KeyCode key);
// "AC": a key given as its six hexadecimal characters (a mnemonic's or a key bar's key).
// Any other text length is refused with HOST_RECORD_ERR_FIELD: the key scramble works on
// fixed positions.
int Record_Format_Key_Text(char* buffer, size_t capacity, size_t* length, const char* key_text);

// Scan data is cut into pieces of this many bytes: "AL" records, then a last "AD".
constexpr size_t SCAN_PIECE_BYTES = 446;

// One scan as the scanner hands it to the host.
struct HostScan {
    unsigned symbology = 0;    // host symbology id
    unsigned type = 0;         // one digit
    bool wide_length = false;  // the "AD" length field has three digits instead of two
    const char* data = nullptr;
    size_t length = 0;  // bytes of data; they may hold any value, '~' and zero included
};
// "AD": one scan record (symbology, type, length, data); the scramble range is its data.
int Record_Format_Scan(char* buffer, size_t capacity, size_t* length, RecordScramble* scramble,
                       unsigned symbology, unsigned type, bool wide_length, const char* data,
                       size_t count);
// "AL": one piece of a long scan (length and data); the scramble range is its data.
int Record_Format_Long_Scan(char* buffer, size_t capacity, size_t* length, RecordScramble* scramble,
                            const char* data, size_t count);
// Records a scan of this length goes out in: 1 up to SCAN_PIECE_BYTES, else one per piece.
size_t Record_Scan_Piece_Count(size_t scan_length);
// Record index (0-based) of a scan: every piece but the last as "AL" with SCAN_PIECE_BYTES
// bytes, the last as "AD" with the rest. An index past the last is HOST_RECORD_ERR_FIELD.
int Record_Format_Scan_Piece(char* buffer, size_t capacity, size_t* length,
                             RecordScramble* scramble, const HostScan& scan, size_t index);

// "AE": network-state notice sent flushed when the device powers down.
int Record_Format_Net_Down_Notice(char* buffer, size_t capacity, size_t* length);
// "AF": network-state notice sent queued when the device powers up.
int Record_Format_Net_Up_Notice(char* buffer, size_t capacity, size_t* length);
// "AG": a mouse click on the 1-based row and column.
int Record_Format_Mouse_Click(char* buffer, size_t capacity, size_t* length, unsigned row,
                              unsigned column);
// "AG": the mouse text of a GUI element.
int Record_Format_Mouse_Text(char* buffer, size_t capacity, size_t* length, const char* text);
// "AH": a mnemonic name (brackets included) with its length.
int Record_Format_Mnemonic(char* buffer, size_t capacity, size_t* length, const char* name);
// "AI": a field text with its length; the scramble range is the text.
int Record_Format_Field_Text(char* buffer, size_t capacity, size_t* length,
                             RecordScramble* scramble, const char* text, size_t count);
// "AJ": navigate to the 1-based column and row.
int Record_Format_Navigate(char* buffer, size_t capacity, size_t* length, unsigned column,
                           unsigned row);
// "AK": the speech notice.
int Record_Format_Speech_Notice(char* buffer, size_t capacity, size_t* length);
// "AT": echo-test record with its sequence number and sending tick, then pad_bytes 'Z'.
int Record_Format_Echo_Test(char* buffer, size_t capacity, size_t* length, int sequence,
                            uint32_t tick, size_t pad_bytes);

// ---- Server records ----

// Answers to the login, the registration and the session query.
constexpr std::string_view RECORD_LOGIN_ANSWER = "A1";
constexpr std::string_view RECORD_LOGIN_SKIP = "AZ";  // the login wait goes on
constexpr std::string_view RECORD_REGISTRATION_ANSWER = "A4";
constexpr std::string_view RECORD_QUERY_ANSWER = "A9";

// "A1" layout: offsets and widths of its fields.
constexpr size_t LOGIN_ANSWER_SESSION_OFFSET = 3;
constexpr size_t LOGIN_ANSWER_SESSION_BYTES = 5;
constexpr size_t LOGIN_ANSWER_ADDRESS_OFFSET = 9;
constexpr size_t LOGIN_ANSWER_ADDRESS_BYTES = 15;  // trailing blanks are not part of it
constexpr size_t LOGIN_ANSWER_PORT_OFFSET = 25;
constexpr size_t LOGIN_ANSWER_PORT_BYTES = 5;
// The version fields are present only when the answer is exactly this long.
constexpr size_t LOGIN_ANSWER_VERSION_LENGTH = 42;
constexpr size_t LOGIN_ANSWER_MAJOR_OFFSET = 31;
constexpr size_t LOGIN_ANSWER_MAJOR_BYTES = 2;
constexpr size_t LOGIN_ANSWER_MINOR_OFFSET = 34;
constexpr size_t LOGIN_ANSWER_MINOR_BYTES = 2;
constexpr size_t LOGIN_ANSWER_BUILD_OFFSET = 37;
constexpr size_t LOGIN_ANSWER_BUILD_BYTES = 4;

// "A9": the found flag, 'Y' found or 'N' not found.
constexpr size_t QUERY_ANSWER_FLAG_OFFSET = 12;

// Service requests: an opaque byte, the request letter, a five-byte head holding the
// scramble value from offset 3, the two-digit service number and '~'; fields follow.
constexpr char REQUEST_LETTER = 'A';
constexpr char REPLY_LETTER = 'B';          // replies repeat the head with this in byte 1
constexpr char UNKNOWN_REPLY_LETTER = 'U';  // the echo of an unknown service number
constexpr size_t REQUEST_LETTER_OFFSET = 1;
constexpr size_t REQUEST_SCRAMBLE_OFFSET = 3;
constexpr size_t REQUEST_SERVICE_OFFSET = 7;
constexpr size_t REQUEST_SERVICE_DIGITS = 2;
constexpr size_t REQUEST_HEAD_BYTES = 9;           // repeated by every reply
constexpr size_t REQUEST_UNKNOWN_ECHO_BYTES = 10;  // repeated by the unknown-number echo
constexpr size_t REQUEST_FIELDS_OFFSET = 10;

// ---- Readers by position ----
// Every reader checks the record's length first: a field beyond it, a missing '~' or a
// number without digits gives HOST_RECORD_ERR_MALFORMED and an empty field (or 0). Views
// point into the record and never reach past its length.

// True when the record begins with the code.
bool Record_Has_Code(const char* data, size_t length, std::string_view code);
// count bytes at offset, whatever they hold.
int Record_Bytes_At(const char* data, size_t length, size_t offset, size_t count,
                    std::string_view* field);
// The bytes from offset up to the next '~' (not included).
int Record_Field_At(const char* data, size_t length, size_t offset, std::string_view* field);
// The bytes from offset to the end (empty when offset is the length).
int Record_Tail_At(const char* data, size_t length, size_t offset, std::string_view* field);
// A decimal number of 1 to max_digits (at most 9) digits from offset, up to the first
// byte that is not a digit.
int Record_Decimal_At(const char* data, size_t length, size_t offset, size_t max_digits,
                      int* value);
// Exactly digits (1 to 8) hexadecimal digits at offset.
int Record_Hex_At(const char* data, size_t length, size_t offset, size_t digits, uint32_t* value);

// A cursor over one record, field by field. A read that fails leaves the position as it was.
struct RecordReader {
    const char* data = nullptr;
    size_t length = 0;
    size_t position = 0;  // the next byte to read; never past length
};
RecordReader Record_Reader(const char* data, size_t length);
// count bytes by position (they may hold '~'), then the closing '~'.
int Record_Read_Bytes(RecordReader* reader, size_t count, std::string_view* field);
// Bytes up to the next '~', which is consumed. Only for fields that cannot hold '~'.
int Record_Read_Field(RecordReader* reader, std::string_view* field);
// A decimal field: digits closed by '~'; exactly digits of them, or 1 to 9 when digits is 0.
int Record_Read_Decimal(RecordReader* reader, size_t digits, int* value);
// A hexadecimal field of exactly digits (1 to 8) digits closed by '~'.
int Record_Read_Hex(RecordReader* reader, size_t digits, uint32_t* value);
// The scramble slot: one byte of any value and the final '~', which must end the record.
int Record_Read_Slot(RecordReader* reader, uint8_t* slot);
// 0 when the whole record has been read.
int Record_Read_End(const RecordReader* reader);
