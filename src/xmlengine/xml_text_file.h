// The text-file layer of the XML engine: a whole file to document text and back, with the
// encoding found from the file's byte order mark and a status text that says what was done.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Document flags.
enum XmlDocFlags : uint32_t {
    XML_DOC_UTF16LE = 0x01,
    XML_DOC_UTF8_BOM = 0x04,
    XML_DOC_UTF16 = 0x08,  // set by the FF FE mark; its units are little-endian
    XML_DOC_READING = 0x10,
    XML_DOC_WRITING = 0x20,
    XML_DOC_APPENDING = 0x40,
    XML_DOC_UTF16BE = 0x80,
};
// What a byte order mark says about a file; the next mark found replaces all of it.
constexpr uint32_t Xml_Doc_Encoding_Flags =
    XML_DOC_UTF16LE | XML_DOC_UTF8_BOM | XML_DOC_UTF16 | XML_DOC_UTF16BE;
constexpr uint32_t Xml_Doc_Open_Flags = XML_DOC_READING | XML_DOC_WRITING | XML_DOC_APPENDING;

// Positions are 32-bit: no document grows past this many units, no file past this many bytes.
constexpr size_t Xml_Max_Document_Units = 0x3FFFFFFF;

// Bytes read to look for a byte order mark.
constexpr size_t Xml_Mark_Probe_Bytes = 1024;

struct Xml_Byte_Order_Mark {
    const char* bytes;
    size_t length;
    const char* encoding;
    uint32_t flags;
    int code;
};
// Tried in this order; the first whose whole mark matches wins, so FF FE is always "UTF-16".
inline constexpr Xml_Byte_Order_Mark Xml_Byte_Order_Marks[] = {
    {"\xEF\xBB\xBF", 3, "UTF-8", XML_DOC_UTF8_BOM, 1},
    {"\xFF\xFE", 2, "UTF-16", XML_DOC_UTF16, 2},
    {"\xFF\xFE", 2, "UTF-16LE", XML_DOC_UTF16LE, 3},
    {"\xFE\xFF", 2, "UTF-16BE", XML_DOC_UTF16BE, 4},
    {"\xFF\xFE", 2, "UTF-32", XML_DOC_UTF16, 5},
};

// One file on its way in or out.
struct Xml_File_Record {
    FILE* stream = nullptr;
    uint32_t flags = 0;      // the document flags, in and out
    int64_t byte_count = 0;  // the file's length less its byte order mark
    int width = 1;           // bytes per character: 1 or 2
    int64_t char_count = 0;  // characters read
    std::u16string status;
    std::string encoding;  // empty when neither a mark nor a leading '<' names one
};

// Reads the whole file into text. The status names the encoding and what was read
// ("UTF-8 BOM + length 12 to 12 wide chars "). 8-bit text is decoded as UTF-8, 16-bit text
// by the byte order of its mark; zero characters are dropped. flags come back with the
// encoding of this file. On failure the status is the system's message and text is untouched.
bool Xml_File_To_Text(const std::string& path, std::u16string& text, std::u16string& status,
                      uint32_t& flags);

// Writes text as the whole file (an existing one is cut to the new length): 16-bit with its
// byte order mark when flags name a 16-bit file, otherwise UTF-8 without a mark.
bool Xml_Text_To_File(const std::string& path, std::u16string_view text, std::u16string& status,
                      uint32_t& flags);

// The system's message for errno: at most 100 characters, cut at the first CR or LF.
std::u16string Xml_System_Message(int error);
