// The engine's files: documents in and out through the text-file layer, the empty
// keyboard-definition file, and plain wide or 8-bit text files.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/paths.h"
#include "platform/utf.h"
#include "xmlengine/xml_engine.h"

namespace {

// 8-bit text for an attribute value: all five entities.
std::string Escape_Attribute_Bytes(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 10 + 7);
    // One pass over the input means the '&' of an entity just written is never escaped again: a<b
    // becomes a&lt;b, not a&amp;lt;b.
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Appends to *bytes. On false the buffer may already hold the part read before the failure, so
// callers drop it.
bool Read_File(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(Platform_Resolve_Path(path).c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t chunk[4096];
    size_t n = 0;
    bool ok = true;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        // Tested before the insert, so the buffer never grows past the limit, which counts bytes
        // here.
        if (bytes->size() + n > Xml_Max_Document_Units) {
            ok = false;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    if (std::ferror(file)) ok = false;
    std::fclose(file);
    return ok;
}

}  // namespace

bool CXMLEngine::Write_Keyboard_File(const std::string& path, const Xml_Keyboard_Record& keyboard) {
    // The keyboard line has fixed room: texts that would not fit are refused, not cut.
    if (keyboard.name.size() > Xml_Keyboard_Name_Bytes ||
        keyboard.rawdevice.size() > Xml_Keyboard_Rawdevice_Bytes)
        return false;
    const std::string line = "\t<keyboard name=\"" + Escape_Attribute_Bytes(keyboard.name) +
                             "\" rawdevice=\"" + Escape_Attribute_Bytes(keyboard.rawdevice) +
                             "\" host=\"" + Escape_Attribute_Bytes(keyboard.host) + "\">\n";
    // The limits above measure the raw texts, this one the escaped line. The fixed parts take 41
    // bytes, which leaves 218 for the three escaped values together. A name of 64 '&' passes the
    // first check but grows to 320 bytes and is refused here. The host has no limit of its own.
    if (line.size() >= Xml_Keyboard_Line_Bytes) return false;
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- kbdefs_v1_0 DTD -->\n"
        "<keyboards>\n" +
        line +
        "\t\t<keys>\n"
        "\t\t</keys>\n"
        "\t</keyboard>\n"
        "</keyboards>\n";

    const std::string native = Platform_Resolve_Path(path);
    FILE* file = std::fopen(native.c_str(), "w+b");
    if (file == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The call stands before "&& ok" so that it runs even after a failed write; the close below
    // must release the stream in every case.
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::remove(native.c_str());
    return ok;
}

// A file that can't be read leaves the old document in place and changes only status and flags.
// Once read, the new text stays even when parsing finds no root and returns false. The flags keep
// the encoding found, so a later save writes the same one.
bool CXMLEngine::Load_Document_File(const std::string& path) {
    std::u16string text;
    if (!Xml_File_To_Text(path, text, status_, flags_)) return false;
    document_ = std::move(text);
    return Parse_Document();
}

bool CXMLEngine::Save_Document_File(const std::string& path) {
    return Xml_Text_To_File(path, document_, status_, flags_);
}

// Returns the size of the whole file, mark included, though the text ends at the first null. FF FE
// 41 00 00 00 42 00 gives "A" and returns 8. An empty file also returns 0 but clears the text; a
// failed read leaves it alone.
int64_t CXMLEngine::Load_Wide_Or_Ansi_File(const std::string& path, std::u16string& text) {
    std::vector<uint8_t> bytes;
    if (!Read_File(path, &bytes)) return 0;
    text.clear();
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // Stops before a lone last byte, which can't form a unit.
        for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
            const auto unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
            if (unit == 0) break;
            text.push_back(unit);
        }
    } else {
        size_t end = 0;
        while (end < bytes.size() && bytes[end] != 0)
            ++end;
        text = Utf8_To_Utf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), end));
    }
    return static_cast<int64_t>(bytes.size());
}

int64_t CXMLEngine::Store_Wide_File(const std::string& path, std::u16string_view text) {
    // "r+b" neither creates the file nor empties it, so the old length must be cut after writing.
    FILE* file = std::fopen(Platform_Resolve_Path(path).c_str(), "r+b");
    if (file == nullptr) return 0;
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    // The flush has to come before the cut, or bytes still buffered would land after it. Five
    // units over a 20-byte file write 10 bytes, cut the file to 10 and return 5.
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // What an older, longer text left behind would otherwise follow the new one.
    bool ok = std::fflush(file) == 0 && ftruncate(fileno(file), static_cast<off_t>(written)) == 0;
    ok = std::fclose(file) == 0 && ok;
    return ok ? static_cast<int64_t>(written / 2) : 0;
}
