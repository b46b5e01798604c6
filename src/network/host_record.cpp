/*
 * Formats the records the client sends and reads fields out of received ones. A record is a
 * two-character code followed by fields that end in "~". The formatters go through RecordWriter,
 * which either delivers a whole terminated record or empties the buffer and reports an error.
 * Formatters for scrambled data also tell where the data and its slot byte lie. Reading comes in
 * two styles: functions that take an explicit offset, and a RecordReader whose position moves past
 * a field only when that field was accepted. Fields are returned as views into the caller's bytes,
 * so those bytes must outlive them.
 */
#include "network/host_record.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "basecode/err_report.h"

namespace {

// Constant fields of the login record.
constexpr int Login_Version_Major = 15;
// The login prints these numbers at fixed widths, padded with zeros: 15, 00, 0136 and 6007.
constexpr int Login_Version_Minor = 0;
constexpr int Login_Build = 136;
constexpr int Login_Tag = 6007;

// Status kind of the printer status record.
constexpr int Printer_Status_Kind = 40;

constexpr size_t Max_Decimal_Digits = 9;  // always fits an int
// Eight hex digits fill exactly 32 bits, so Parse_Hex loses nothing when it shifts them into a
// uint32_t.
constexpr size_t Max_Hex_Digits = 8;

// Passing a null pointer to %s is undefined, so a missing text becomes an empty field instead.
const char* Text_Or_Empty(const char* text) {
    return text != nullptr ? text : "";
}

// A refused record leaves the buffer empty and its length 0.
void Clear_Output(char* buffer, size_t capacity, size_t* length) {
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    if (length != nullptr) *length = 0;
}

// Builds one record into a caller buffer. The record is held to HOST_RECORD_MAX and to the
// buffer less its terminator; once a piece does not fit the writer only counts, and
// Finish refuses the whole record.
class RecordWriter {
  public:
    // A null buffer counts as capacity 0, which makes the writer start in counting mode and Finish
    // refuse the record. Otherwise one byte is held back for the terminator: a 16-byte buffer
    // takes at most 15 bytes of record.
    RecordWriter(char* buffer, size_t capacity)
        : buffer_(buffer),
          capacity_(buffer != nullptr ? capacity : 0),
          limit_(capacity_ > 0 ? std::min(capacity_ - 1, HOST_RECORD_MAX) : 0) {}

    void Append(const char* fmt, ...) QV_PRINTF(2, 3) {
        va_list args;
        va_start(args, fmt);
        Append_V(fmt, args);
        va_end(args);
    }

    void Append_V(const char* fmt, va_list args) QV_PRINTF(2, 0) {
        // Kept for the error line, which shows the first two characters of the first format as the
        // record's code.
        if (first_fmt_ == nullptr) first_fmt_ = fmt;
        // vsnprintf returns the full length even when it had to cut the text, so Grow learns the
        // true size. With a null buffer and size 0 it only measures. While the record fits, used_
        // stays below capacity_, so the size passed is at least 1.
        const int n = fits_ ? std::vsnprintf(buffer_ + used_, capacity_ - used_, fmt, args)
                            : std::vsnprintf(nullptr, 0, fmt, args);
        // A formatting error refuses the whole record, since its length is unknown.
        if (n < 0) {
            fits_ = false;
            return;
        }
        Grow(static_cast<size_t>(n));
    }

    // Copies raw bytes, so data may hold "~" or zero bytes. The copy comes before Grow because
    // Grow moves used_. A count of 0 skips memcpy, which must not be given a null pointer.
    void Append_Bytes(const char* bytes, size_t count) {
        if (fits_ && count <= limit_ - used_ && count > 0)
            std::memcpy(buffer_ + used_, bytes, count);
        Grow(count);
    }

    // Bytes written so far (the offset of the next piece).
    size_t Used() const { return used_; }

    // Ends the writing: the terminator goes in at used_, which is within the buffer because limit_
    // leaves room for it. The length does not count the terminator.
    int Finish(size_t* length) {
        if (fits_) {
            buffer_[used_] = '\0';
            if (length != nullptr) *length = used_;
            return 0;
        }
        Clear_Output(buffer_, capacity_, length);
        // Our formats begin with the record code.
        return ERR_REPORT(HOST_RECORD_ERR_TOO_LONG, "record %.2s too long: %zu > %zu\n",
                          first_fmt_ != nullptr ? first_fmt_ : "??", needed_, limit_);
    }

  private:
    // With a limit of 15 and 10 used, 5 more bytes fit and 6 do not. Once a piece has failed,
    // later ones only add to needed_, even if they would fit, so no record goes out with a gap.
    void Grow(size_t count) {
        needed_ += count;
        if (!fits_) return;
        // used_ never passes limit_, so the subtraction cannot wrap; used_ + count could, for a
        // huge count.
        if (count > limit_ - used_) {
            fits_ = false;
            return;
        }
        used_ += count;
    }

    // Members are initialised in declared order, and limit_ and fits_ are computed from capacity_,
    // so capacity_ must stay ahead of both.
    char* buffer_;
    size_t capacity_;
    size_t limit_;  // longest record this buffer takes
    size_t used_ = 0;
    size_t needed_ = 0;  // the record's full length, counted on after it stopped fitting
    bool fits_ = capacity_ > 0;
    const char* first_fmt_ = nullptr;
};

// A data record: head, the data bytes as given, and the closing "~ ~" with its slot.
int Format_Data_Record(RecordWriter& writer, size_t* length, RecordScramble* scramble,
                       const char* data, size_t count) {
    // Taken before the data is appended, while Used still points just past the head. For "AL~005~"
    // and five data bytes, start is 7, the data ends at 11, the closing "~" is at 12 and the slot,
    // the space, at 13.
    const size_t start = writer.Used();
    writer.Append_Bytes(data, count);
    writer.Append_Bytes("~ ~", 3);
    const int rc = writer.Finish(length);
    if (scramble != nullptr) {
        *scramble = rc == 0 ? RecordScramble{start, count, start + count + 1} : RecordScramble{};
    }
    return rc;
}

// Refuses data that cannot be a field: a null pointer with bytes, or more bytes than any
// record holds (checked before the count is printed).
int Check_Data(char* buffer, size_t capacity, size_t* length, RecordScramble* scramble,
               const char* data, size_t count) {
    // Cleared before the checks, so refused data leaves no stale positions behind.
    if (scramble != nullptr) *scramble = RecordScramble{};
    // A null pointer with a count of 0 passes and yields an empty data field.
    if (data == nullptr && count > 0) {
        Clear_Output(buffer, capacity, length);
        return ERR_REPORT(HOST_RECORD_ERR_FIELD, "record data missing, len=%zu\n", count);
    }
    if (count > HOST_RECORD_MAX) {
        Clear_Output(buffer, capacity, length);
        return ERR_REPORT(HOST_RECORD_ERR_TOO_LONG, "record data too long: %zu > %zu\n", count,
                          HOST_RECORD_MAX);
    }
    return 0;
}

// Takes both letter cases; -1 marks any other character, which lets the caller refuse signs,
// spaces and "~".
int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of a field that must be all decimal digits.
bool Parse_Decimal(std::string_view text, int* value) {
    // The length limit comes first, so the sum below cannot overflow: nine digits give at most
    // 999999999, under the 2147483647 an int holds. *value is written only when the whole text is
    // digits; "015" gives 15, while "+5" and an empty text are refused.
    if (text.empty() || text.size() > Max_Decimal_Digits) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// A reader whose position lies within its record.
bool Reader_Usable(const RecordReader* reader) {
    // A position equal to the length is allowed and means the record is used up. The check keeps
    // length - position in the readers from wrapping.
    return reader->data != nullptr && reader->position <= reader->length;
}

bool Parse_Hex(std::string_view text, uint32_t* value) {
    if (text.empty() || text.size() > Max_Hex_Digits) return false;
    uint32_t v = 0;
    for (char c : text) {
        const int d = Hex_Digit(c);
        if (d < 0) return false;
        // Each digit moves the earlier ones up four bits: "1F" goes from 1 to 0x1F, which is 31.
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

}  // namespace

// ---- The formatter ----

int Record_Format(char* buffer, size_t capacity, size_t* length, const char* fmt, ...) {
    RecordWriter writer(buffer, capacity);
    va_list args;
    va_start(args, fmt);
    writer.Append_V(fmt, args);
    va_end(args);
    return writer.Finish(length);
}

// ---- Client records ----

int Record_Format_Login(char* buffer, size_t capacity, size_t* length, const LoginFields& login) {
    // The %-Ns fields are padded on the right with blanks, so a session id "S12" is sent as "S12"
    // and two blanks. The width is a minimum: longer text is not cut and moves the fields after
    // it. The device_mac field is not padded.
    RecordWriter writer(buffer, capacity);
    writer.Append("A0~%-5s~%-15s~%s~%08lX~%-10s~%02d~%02d~%04d~%04d~%-15s~%08lX~",
                  Text_Or_Empty(login.session_id), Text_Or_Empty(login.server_address),
                  Text_Or_Empty(login.device_mac), static_cast<unsigned long>(login.program_crc),
                  Text_Or_Empty(login.device_type), Login_Version_Major, Login_Version_Minor,
                  Login_Build, Login_Tag, Text_Or_Empty(login.own_address),
                  static_cast<unsigned long>(login.companion_crc));
    // The suffix is a further field at the end, so the positions of the fields before it do not
    // change.
    if (login.test_suffix) writer.Append_Bytes("t~", 2);
    return writer.Finish(length);
}

// The id is padded to five characters, as in the login.
int Record_Format_Activate(char* buffer, size_t capacity, size_t* length, const char* session_id) {
    return Record_Format(buffer, capacity, length, "A3~%-5s~", Text_Or_Empty(session_id));
}

int Record_Format_Session_Query(char* buffer, size_t capacity, size_t* length,
                                const char* session_id) {
    // Here the id goes in unpadded, unlike in "A0" and "A3".
    return Record_Format(buffer, capacity, length, "A8~05~%s~", Text_Or_Empty(session_id));
}

// Transaction 7 with state 3 gives "AB~007~40~03~".
int Record_Format_Printer_Status(char* buffer, size_t capacity, size_t* length, int transaction,
                                 int state) {
    return Record_Format(buffer, capacity, length, "AB~%03d~%02d~%02d~", transaction,
                         Printer_Status_Kind, state);
}

// Three values of two hex digits each run together as one field: 0D, 0D and 00 give "AC~0D0D00~
// ~".
int Record_Format_Key(char* buffer, size_t capacity, size_t* length, KeyCode key) {
    return Record_Format(
        buffer, capacity, length, "AC~%02X%02X%02X~ ~", static_cast<unsigned>(Key_Code_Vkey(key)),
        static_cast<unsigned>(Key_Code_Char(key)), static_cast<unsigned>(Key_Code_Flags(key)));
}

int Record_Format_Key_Text(char* buffer, size_t capacity, size_t* length, const char* key_text) {
    const char* text = Text_Or_Empty(key_text);
    // Looks one character past the wanted length, enough to tell a text that is too long without
    // reading it to its end. A null text counts as length 0.
    const size_t n = strnlen(text, KEY_RECORD_FIELD_BYTES + 1);
    if (n != KEY_RECORD_FIELD_BYTES) {
        Clear_Output(buffer, capacity, length);
        return ERR_REPORT(HOST_RECORD_ERR_FIELD, "key text of %zu characters\n", n);
    }
    return Record_Format(buffer, capacity, length, "AC~%s~ ~", text);
}

// Writes the symbology as two hex digits, then the type and the byte count. A count of 5 is
// written "05", or "005" with wide_length.
int Record_Format_Scan(char* buffer, size_t capacity, size_t* length, RecordScramble* scramble,
                       unsigned symbology, unsigned type, bool wide_length, const char* data,
                       size_t count) {
    // Checked before the count is narrowed to unsigned for printing.
    if (int rc = Check_Data(buffer, capacity, length, scramble, data, count); rc != 0) return rc;
    RecordWriter writer(buffer, capacity);
    const unsigned n = static_cast<unsigned>(count);
    if (wide_length) {
        writer.Append("AD~%02X~%1u~%03u~", symbology, type, n);
    } else {
        writer.Append("AD~%02X~%1u~%02u~", symbology, type, n);
    }
    return Format_Data_Record(writer, length, scramble, data, count);
}

// Carries only a count and the data; the symbology and type of a split scan travel in its last
// piece.
int Record_Format_Long_Scan(char* buffer, size_t capacity, size_t* length, RecordScramble* scramble,
                            const char* data, size_t count) {
    if (int rc = Check_Data(buffer, capacity, length, scramble, data, count); rc != 0) return rc;
    RecordWriter writer(buffer, capacity);
    writer.Append("AL~%03u~", static_cast<unsigned>(count));
    return Format_Data_Record(writer, length, scramble, data, count);
}

// Rounds up, and an empty scan still makes one piece. With P for SCAN_PIECE_BYTES, a length of P
// gives 1, P + 1 gives 2P / P = 2, and 2P gives (3P - 1) / P = 2.
size_t Record_Scan_Piece_Count(size_t scan_length) {
    if (scan_length <= SCAN_PIECE_BYTES) return 1;
    return (scan_length + SCAN_PIECE_BYTES - 1) / SCAN_PIECE_BYTES;
}

// Every piece but the last is a full "AL" record, and the last is an "AD" with the rest. A scan
// one byte longer than a piece gives a full "AL" at index 0 and an "AD" of one byte at index 1.
int Record_Format_Scan_Piece(char* buffer, size_t capacity, size_t* length,
                             RecordScramble* scramble, const HostScan& scan, size_t index) {
    const size_t pieces = Record_Scan_Piece_Count(scan.length);
    if (index >= pieces || (scan.data == nullptr && scan.length > 0)) {
        if (scramble != nullptr) *scramble = RecordScramble{};
        Clear_Output(buffer, capacity, length);
        return ERR_REPORT(HOST_RECORD_ERR_FIELD, "scan piece %zu of %zu\n", index, pieces);
    }
    const size_t offset = index * SCAN_PIECE_BYTES;
    // Null data gets this far only with length 0, as the single piece of an empty scan; the test
    // avoids adding an offset to a null pointer.
    const char* piece = scan.data != nullptr ? scan.data + offset : nullptr;
    if (index + 1 < pieces) {
        return Record_Format_Long_Scan(buffer, capacity, length, scramble, piece, SCAN_PIECE_BYTES);
    }
    return Record_Format_Scan(buffer, capacity, length, scramble, scan.symbology, scan.type,
                              scan.wide_length, piece, scan.length - offset);
}

int Record_Format_Net_Down_Notice(char* buffer, size_t capacity, size_t* length) {
    return Record_Format(buffer, capacity, length, "AE~0~");
}

int Record_Format_Net_Up_Notice(char* buffer, size_t capacity, size_t* length) {
    return Record_Format(buffer, capacity, length, "AF~0~");
}

// Row first, then column: row 10, column 31 gives "AG~0A~1F~".
int Record_Format_Mouse_Click(char* buffer, size_t capacity, size_t* length, unsigned row,
                              unsigned column) {
    return Record_Format(buffer, capacity, length, "AG~%02X~%02X~", row, column);
}

// Shares the code "AG" with the click, but sends the caller's text as the field.
int Record_Format_Mouse_Text(char* buffer, size_t capacity, size_t* length, const char* text) {
    return Record_Format(buffer, capacity, length, "AG~%s~", Text_Or_Empty(text));
}

int Record_Format_Mnemonic(char* buffer, size_t capacity, size_t* length, const char* name) {
    const char* text = Text_Or_Empty(name);
    // Counted only as far as a record reaches, so the length always prints as an int.
    const size_t n = strnlen(text, HOST_RECORD_MAX + 1);
    // The name's length goes ahead of it: "ENTER" gives "AH~05~ENTER~".
    return Record_Format(buffer, capacity, length, "AH~%02d~%s~", static_cast<int>(n), text);
}

// The count gives the text's length, so the text needs no terminator.
int Record_Format_Field_Text(char* buffer, size_t capacity, size_t* length,
                             RecordScramble* scramble, const char* text, size_t count) {
    if (int rc = Check_Data(buffer, capacity, length, scramble, text, count); rc != 0) return rc;
    RecordWriter writer(buffer, capacity);
    writer.Append("AI~%03u~", static_cast<unsigned>(count));
    return Format_Data_Record(writer, length, scramble, text, count);
}

// Column first, then row, the reverse of the mouse click: column 31, row 10 gives "AJ~1F~0A~ ~".
int Record_Format_Navigate(char* buffer, size_t capacity, size_t* length, unsigned column,
                           unsigned row) {
    return Record_Format(buffer, capacity, length, "AJ~%02X~%02X~ ~", column, row);
}

int Record_Format_Speech_Notice(char* buffer, size_t capacity, size_t* length) {
    return Record_Format(buffer, capacity, length, "AK~");
}

// Sequence 7 at tick 255 gives "AT~0007~000000FF~", then the pad, which has no closing "~".
int Record_Format_Echo_Test(char* buffer, size_t capacity, size_t* length, int sequence,
                            uint32_t tick, size_t pad_bytes) {
    RecordWriter writer(buffer, capacity);
    writer.Append("AT~%04d~%08lX~", sequence, static_cast<unsigned long>(tick));
    // The pad is counted before it is written: a pad larger than any record is refused.
    static constexpr char Pad[] = "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ";
    constexpr size_t Pad_Chunk = sizeof(Pad) - 1;
    // One byte more than a record may hold is enough to have it refused, so the cap bounds the
    // loop for a huge pad_bytes.
    size_t left = std::min(pad_bytes, HOST_RECORD_MAX + 1);
    while (left > 0) {
        const size_t n = std::min(left, Pad_Chunk);
        writer.Append_Bytes(Pad, n);
        left -= n;
    }
    return writer.Finish(length);
}

// ---- Readers by position ----

bool Record_Has_Code(const char* data, size_t length, std::string_view code) {
    // Compares only the leading bytes and does not ask for a "~" after the code.
    if (data == nullptr || length < code.size()) return false;
    return std::string_view(data, code.size()) == code;
}

int Record_Bytes_At(const char* data, size_t length, size_t offset, size_t count,
                    std::string_view* field) {
    *field = {};
    // The offset is checked first so that length - offset cannot wrap. An offset at the very end
    // is valid with a count of 0.
    if (data == nullptr || offset > length || count > length - offset)
        return HOST_RECORD_ERR_MALFORMED;
    *field = std::string_view(data + offset, count);
    return 0;
}

// The field runs up to the next "~", which is not part of it: offset 3 of "A8~05~" gives "05". Two
// tildes in a row give an empty field and success, but a field without a closing "~" is malformed.
int Record_Field_At(const char* data, size_t length, size_t offset, std::string_view* field) {
    *field = {};
    if (data == nullptr || offset >= length) return HOST_RECORD_ERR_MALFORMED;
    const void* tilde = std::memchr(data + offset, '~', length - offset);
    if (tilde == nullptr) return HOST_RECORD_ERR_MALFORMED;
    *field = std::string_view(data + offset, static_cast<const char*>(tilde) - (data + offset));
    return 0;
}

// Takes everything up to the end, any "~" included; at the very end it gives an empty field.
int Record_Tail_At(const char* data, size_t length, size_t offset, std::string_view* field) {
    *field = {};
    if (data == nullptr || offset > length) return HOST_RECORD_ERR_MALFORMED;
    *field = std::string_view(data + offset, length - offset);
    return 0;
}

// Stops at the first character that is no digit and needs no "~" after the number. With max_digits
// 3, "12~" gives 12 and "1234" gives 123.
int Record_Decimal_At(const char* data, size_t length, size_t offset, size_t max_digits,
                      int* value) {
    *value = 0;
    if (data == nullptr || offset >= length || max_digits == 0) return HOST_RECORD_ERR_MALFORMED;
    const size_t limit = std::min({max_digits, Max_Decimal_Digits, length - offset});
    size_t n = 0;
    while (n < limit && data[offset + n] >= '0' && data[offset + n] <= '9')
        ++n;
    if (n == 0) return HOST_RECORD_ERR_MALFORMED;
    // The result needs no check: the loop above has left between one and nine digits, which
    // Parse_Decimal accepts.
    Parse_Decimal(std::string_view(data + offset, n), value);
    return 0;
}

// Wants exactly the given number of digits: "1F" with 2 gives 31, and a record that ends sooner is
// malformed.
int Record_Hex_At(const char* data, size_t length, size_t offset, size_t digits, uint32_t* value) {
    *value = 0;
    std::string_view text;
    if (digits == 0 || digits > Max_Hex_Digits) return HOST_RECORD_ERR_MALFORMED;
    if (Record_Bytes_At(data, length, offset, digits, &text) != 0) return HOST_RECORD_ERR_MALFORMED;
    return Parse_Hex(text, value) ? 0 : HOST_RECORD_ERR_MALFORMED;
}

RecordReader Record_Reader(const char* data, size_t length) {
    RecordReader reader;
    reader.data = data;
    // A null pointer gets length 0, whatever length was passed.
    reader.length = data != nullptr ? length : 0;
    return reader;
}

// Takes a field by its known size, so the field may contain "~" itself: 4 bytes of "ab~c~" give
// "ab~c" and move the position to 5. A failure leaves the position where it was.
int Record_Read_Bytes(RecordReader* reader, size_t count, std::string_view* field) {
    *field = {};
    if (!Reader_Usable(reader)) return HOST_RECORD_ERR_MALFORMED;
    const size_t left = reader->length - reader->position;
    // count >= left also refuses a field with no room for its closing "~", and keeps the index
    // within the record.
    if (count >= left || reader->data[reader->position + count] != '~')
        return HOST_RECORD_ERR_MALFORMED;
    *field = std::string_view(reader->data + reader->position, count);
    reader->position += count + 1;
    return 0;
}

int Record_Read_Field(RecordReader* reader, std::string_view* field) {
    *field = {};
    if (!Reader_Usable(reader)) return HOST_RECORD_ERR_MALFORMED;
    const int rc = Record_Field_At(reader->data, reader->length, reader->position, field);
    if (rc != 0) return rc;
    // Steps over the field and its "~".
    reader->position += field->size() + 1;
    return 0;
}

// With digits 0 a number of one to nine digits is accepted, otherwise the field must have exactly
// that size. "007~" gives 7 and moves the reader by 4.
int Record_Read_Decimal(RecordReader* reader, size_t digits, int* value) {
    *value = 0;
    std::string_view text;
    // Works on a copy that is written back only on success, so a caller can try another reading at
    // the same position.
    RecordReader probe = *reader;
    if (Record_Read_Field(&probe, &text) != 0) return HOST_RECORD_ERR_MALFORMED;
    if (digits != 0 && text.size() != digits) return HOST_RECORD_ERR_MALFORMED;
    if (!Parse_Decimal(text, value)) return HOST_RECORD_ERR_MALFORMED;
    *reader = probe;
    return 0;
}

int Record_Read_Hex(RecordReader* reader, size_t digits, uint32_t* value) {
    *value = 0;
    std::string_view text;
    // Here 0 is refused rather than meaning any length, because the width is what finds the end of
    // the field.
    if (digits == 0 || digits > Max_Hex_Digits) return HOST_RECORD_ERR_MALFORMED;
    RecordReader probe = *reader;
    if (Record_Read_Bytes(&probe, digits, &text) != 0) return HOST_RECORD_ERR_MALFORMED;
    if (!Parse_Hex(text, value)) return HOST_RECORD_ERR_MALFORMED;
    *reader = probe;
    return 0;
}

// Reads the slot byte of a closing "~ ~", once the "~" before it has been consumed: exactly the
// slot and the last "~" must be left. The slot may have any value, even that of "~"; a blank gives
// 32.
int Record_Read_Slot(RecordReader* reader, uint8_t* slot) {
    *slot = 0;
    if (!Reader_Usable(reader) || reader->length - reader->position != 2 ||
        reader->data[reader->position + 1] != '~')
        return HOST_RECORD_ERR_MALFORMED;
    *slot = static_cast<uint8_t>(reader->data[reader->position]);
    // The record is now used up, so Record_Read_End succeeds after this.
    reader->position = reader->length;
    return 0;
}

// Bytes left over after the last field make the record malformed.
int Record_Read_End(const RecordReader* reader) {
    return reader->position == reader->length ? 0 : HOST_RECORD_ERR_MALFORMED;
}
