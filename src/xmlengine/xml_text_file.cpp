/*
 * Carries whole documents between files on disk and UTF-16 text in memory. Both directions work on
 * an Xml_File_Record, which holds the stream, the flags, the unit width and the status text while
 * the call runs. Reading takes the encoding from a byte order mark at the start of the file, and
 * the flags it hands back let a later write choose the same encoding. Status and flags go back to
 * the caller on success and on failure alike, while the caller's text is replaced only when
 * reading succeeds.
 */
#include "xmlengine/xml_text_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "platform/paths.h"
#include "platform/utf.h"

namespace {

constexpr size_t System_Message_Chars = 100;

// Output past 127 characters is cut by vsnprintf, so this suits short status pieces only. The
// attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 2, 3))) void Append_Format(std::u16string& out, const char* format,
                                                         ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    for (const char* p = line; *p != '\0'; ++p)
        out.push_back(static_cast<unsigned char>(*p));
}

// Each byte becomes one unit, which is right for ASCII only. The cast keeps a byte above 7F from
// being sign-extended where char is signed: E9 would become FFE9.
void Append_Ascii(std::u16string& out, std::string_view text) {
    for (char c : text)
        out.push_back(static_cast<unsigned char>(c));
}

bool Is_Big_Endian(uint32_t flags) {
    return (flags & XML_DOC_UTF16BE) != 0;
}

// Any of the three flags means 16-bit units. Only XML_DOC_UTF16BE puts the high byte first; the
// other two mean low byte first.
bool Is_Wide(uint32_t flags) {
    return (flags & (XML_DOC_UTF16LE | XML_DOC_UTF16 | XML_DOC_UTF16BE)) != 0;
}

// Closes the record's stream; false when the close itself failed (a write not flushed).
bool Close_Record(Xml_File_Record& record) {
    record.flags &= ~Xml_Doc_Open_Flags;
    // Nothing to close after a failed open, or when the record was closed before; this lets Fail
    // be called in either state.
    if (record.stream == nullptr) return true;
    const bool closed = std::fclose(record.stream) == 0;
    record.stream = nullptr;
    return closed;
}

// Replaces any status built so far with the error's message. The error number comes in by value,
// so a close that changes errno can't alter the message. Returns false so that callers can assign
// it straight to their result.
bool Fail(Xml_File_Record& record, int error) {
    record.status = Xml_System_Message(error);
    Close_Record(record);
    return false;
}

// True only when all count bytes arrived; an early end and a read error both give false, and the
// caller asks ferror which it was.
bool Read_All(FILE* stream, uint8_t* into, size_t count) {
    size_t done = 0;
    while (done < count) {
        const size_t n = std::fread(into + done, 1, count - done, stream);
        if (n == 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

std::u16string Xml_System_Message(int error) {
    std::string message = std::strerror(error);
    // The message becomes part of a one-line status, so it ends at the first line break.
    const size_t cut = message.find_first_of("\r\n");
    if (cut != std::string::npos) message.resize(cut);
    std::u16string out = Utf8_To_Utf16(message);
    if (out.size() > System_Message_Chars) out.resize(System_Message_Chars);
    return out;
}

bool Xml_File_To_Text(const std::string& path, std::u16string& text, std::u16string& status,
                      uint32_t& flags) {
    Xml_File_Record record;
    record.flags = flags | XML_DOC_READING;
    record.stream = std::fopen(Platform_Resolve_Path(path).c_str(), "rb");
    if (record.stream == nullptr) {
        const bool ok = Fail(record, errno);
        status = record.status;
        flags = record.flags;
        return ok;
    }
    bool ok = true;
    // Stays -1 when the seek fails, so one test below covers both a failed seek and a failed
    // ftell.
    int64_t length = -1;
    if (std::fseek(record.stream, 0, SEEK_END) == 0) length = std::ftell(record.stream);
    std::rewind(record.stream);
    if (length < 0) {
        ok = Fail(record, errno);
    } else if (static_cast<uint64_t>(length) > Xml_Max_Document_Units) {
        // No system call failed here, so the error number is supplied. The check comes before the
        // buffer for the whole file is allocated.
        ok = Fail(record, EFBIG);
    }

    size_t mark_length = 0;
    if (ok) {
        uint8_t head[Xml_Mark_Probe_Bytes];
        const size_t probed =
            std::fread(head, 1, std::min<size_t>(sizeof(head), length), record.stream);
        record.byte_count = length;
        // The first mark that matches wins, so the order of the table counts where one mark begins
        // with another.
        for (const Xml_Byte_Order_Mark& mark : Xml_Byte_Order_Marks) {
            if (probed >= mark.length && std::memcmp(head, mark.bytes, mark.length) == 0) {
                record.flags = (record.flags & ~Xml_Doc_Encoding_Flags) | mark.flags;
                record.byte_count -= static_cast<int64_t>(mark.length);
                // A two-byte mark means 16-bit units, any other 8-bit text. A 6-byte file with a
                // two-byte mark has 4 bytes of text, so 2 characters.
                record.width = mark.length == 2 ? 2 : 1;
                record.encoding = mark.encoding;
                mark_length = mark.length;
                break;
            }
        }
        if (mark_length == 0) {
            // No mark: 8-bit text, whatever earlier file the flags came from.
            record.flags &= ~Xml_Doc_Encoding_Flags;
            // Changes only the wording of the status: 8-bit text with or without a leading '<' is
            // decoded the same way.
            if (probed > 0 && head[0] == '<') record.encoding = "UTF-8";
        }
        // The probe has read past the mark, or into the text when there is none; go back to the
        // first byte of text.
        if (std::fseek(record.stream, static_cast<long>(mark_length), SEEK_SET) != 0)
            ok = Fail(record, errno);
    }

    std::u16string decoded;
    if (ok) {
        if (record.encoding.empty()) {
            // The status is built up piece by piece, each ending in a space. The unmarked file
            // <a/> gives "UTF-8 length 4 to 4 wide chars ".
            record.status = u"ANSI ";
        } else {
            Append_Ascii(record.status, record.encoding);
            if (mark_length > 0) record.status += u" BOM +";
            record.status += u" ";
        }
        if (record.byte_count == 0) {
            record.status += u"0 length ";
        } else {
            std::vector<uint8_t> bytes(static_cast<size_t>(record.byte_count));
            if (!Read_All(record.stream, bytes.data(), bytes.size())) {
                // A file that ends early sets no stream error, and errno would then say nothing
                // useful; EIO stands in.
                ok = Fail(record, std::ferror(record.stream) ? errno : EIO);
            } else {
                // The division drops an odd last byte: 5 bytes of 16-bit text give 2 characters.
                // Nulls removed below still count in this length.
                record.char_count = record.byte_count / record.width;
                int64_t nulls = 0;
                if (record.width == 1) {
                    std::string narrow;
                    narrow.reserve(bytes.size());
                    for (uint8_t b : bytes) {
                        if (b == 0) {
                            ++nulls;
                        } else {
                            narrow.push_back(static_cast<char>(b));
                        }
                    }
                    decoded = Utf8_To_Utf16(narrow);
                    Append_Format(record.status, "length %lld ",
                                  static_cast<long long>(record.char_count));
                    if (nulls > 0)
                        Append_Format(record.status, "(%lld nulls removed) ",
                                      static_cast<long long>(nulls));
                    Append_Format(record.status, "to %lld wide chars ",
                                  static_cast<long long>(narrow.size()));
                } else {
                    const bool big = Is_Big_Endian(record.flags);
                    decoded.reserve(static_cast<size_t>(record.char_count));
                    for (int64_t i = 0; i < record.char_count; ++i) {
                        const uint8_t a = bytes[2 * i];
                        const uint8_t b = bytes[2 * i + 1];
                        // The bytes 00 41 give 0041 when the high byte comes first, 4100
                        // otherwise.
                        const auto unit = static_cast<char16_t>(big ? (a << 8) | b : (b << 8) | a);
                        if (unit == 0) {
                            ++nulls;
                        } else {
                            decoded.push_back(unit);
                        }
                    }
                    Append_Format(record.status, "length %lld ",
                                  static_cast<long long>(record.char_count));
                    if (nulls > 0)
                        Append_Format(record.status, "(%lld nulls removed) ",
                                      static_cast<long long>(nulls));
                }
            }
        }
    }
    if (ok) {
        // On the failed paths Fail has already closed the stream.
        Close_Record(record);
        text = std::move(decoded);
    }
    status = record.status;
    flags = record.flags;
    return ok;
}

bool Xml_Text_To_File(const std::string& path, std::u16string_view text, std::u16string& status,
                      uint32_t& flags) {
    Xml_File_Record record;
    record.flags = flags | XML_DOC_WRITING;
    // The flags alone choose the encoding; with none of the 16-bit flags set the text goes out as
    // UTF-8 without a mark.
    if (Is_Wide(record.flags)) {
        record.width = 2;
        record.encoding = Is_Big_Endian(record.flags) ? "UTF-16BE" : "UTF-16LE";
    }
    // An existing file is emptied at this point, before anything is encoded or written.
    record.stream = std::fopen(Platform_Resolve_Path(path).c_str(), "wb");
    bool ok = record.stream != nullptr;
    if (!ok) {
        Fail(record, errno);
    } else {
        if (record.encoding.empty() && !text.empty() && text[0] == u'<') record.status = u"UTF-8 ";
        std::string bytes;
        // No bytes are produced for an empty text, so not even a mark is written.
        if (text.empty()) {
            record.status += u"0 length ";
        } else if (record.width == 2) {
            // A 16-bit file keeps its mark, or it would read back as 8-bit text.
            const bool big = Is_Big_Endian(record.flags);
            bytes.reserve(2 + 2 * text.size());
            bytes += big ? "\xFE\xFF" : "\xFF\xFE";
            // High byte first, "A" is written as FE FF 00 41.
            for (char16_t unit : text) {
                const auto high = static_cast<char>(unit >> 8);
                const auto low = static_cast<char>(unit & 0xFF);
                bytes.push_back(big ? high : low);
                bytes.push_back(big ? low : high);
            }
            // Counts units without the mark, while the 8-bit branch counts encoded bytes: a single
            // é is length 1 here and 2 there.
            Append_Format(record.status, "length %zu ", text.size());
        } else {
            bytes = Utf16_To_Utf8(text);
            Append_Format(record.status, "length %zu ", bytes.size());
        }
        if (!bytes.empty() &&
            std::fwrite(bytes.data(), 1, bytes.size(), record.stream) != bytes.size()) {
            // Fail also closes the stream, so the close below is tried only after a full write.
            ok = Fail(record, errno);
        } else if (!Close_Record(record)) {
            // Buffered bytes may reach the file only at the close, so a full disk can first show
            // up here; the length status then gives way to the error.
            ok = false;
            record.status = Xml_System_Message(errno);
        }
    }
    status = record.status;
    flags = record.flags;
    return ok;
}
