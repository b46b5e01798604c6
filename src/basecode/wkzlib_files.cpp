/*
 * Finds and deletes files by name and reads text files line by line. Names are first cut to 260
 * bytes or UTF-16 units and brought to one narrow string for the platform calls. Line reading
 * keeps no state but the file position: Read_Line reads ahead, then sets the position just behind
 * what it returned, and Read_Token_From_File repeats that until the token or the end of the file.
 */
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basecode/wkzlib.h"
#include "platform/utf.h"

namespace {

// Bytes Read_Line reads ahead in one go.
constexpr int Read_Ahead_Bytes = 1024;
// Longest line Read_Token_From_File looks at (longer lines continue as the next one).
constexpr int Token_Line_Bytes = 1024;

std::string Narrow_Name(const char* name, int n) {
    if (name == nullptr || n <= 0) return std::string();
    const size_t limit = std::min(static_cast<size_t>(n), QV_MAX_PATH);
    // strnlen stops at the limit, so a name that fills all n bytes needs no terminator.
    return std::string(name, strnlen(name, limit));
}

int Find_Native(const std::string& name, uint32_t* size_out) {
    if (name.empty()) return 0;
    int64_t size = 0;
    if (!Platform_Find_First_File(name, nullptr, &size)) return 0;
    if (size_out != nullptr) *size_out = static_cast<uint32_t>(static_cast<uint64_t>(size));
    return 1;
}

}  // namespace

int Find_File(const char* name, int n, uint32_t* size_out) {
    return Find_Native(Narrow_Name(name, n), size_out);
}

int Find_File_W(const char16_t* name, uint32_t* size_out) {
    if (name == nullptr) return 0;
    std::u16string_view wide(name);
    if (wide.size() > QV_MAX_PATH) wide = wide.substr(0, QV_MAX_PATH);
    return Find_Native(Utf16_To_Utf8(wide), size_out);
}

int File_Delete(const char* name, int n) {
    const std::string native = Narrow_Name(name, n);
    return native.empty() ? 0 : Platform_File_Delete(native);
}

// The look-ahead is a buffer of each call, so any thread may read lines.
int Read_Line(char* buffer, int n, FileHandle handle, int* eof) {
    if (eof != nullptr) *eof = 0;
    if (buffer == nullptr || n < 0) return 0;
    buffer[0] = '\0';
    const int64_t start = File_Tell(handle);
    char ahead[Read_Ahead_Bytes];
    uint32_t got = 0;
    if (File_Read(handle, ahead, sizeof(ahead), &got) == 0 || got == 0) {
        // A failed read ends the file too, so a caller's read loop always ends.
        if (eof != nullptr) *eof = 1;
        return 0;
    }
    int copied = 0;
    bool line_end = false;
    for (uint32_t i = 0; i < got && copied < n; ++i) {
        buffer[copied++] = ahead[i];
        if (ahead[i] == '\n') {
            line_end = true;
            break;
        }
    }
    buffer[copied] = '\0';
    // Gives back what was read beyond the line: from position 100, "ab\n" copies 3 bytes, so the
    // next call starts at 103 and this one returns 2. The '\n' itself stays in the buffer.
    if (start >= 0) File_Seek_To(handle, start + copied);
    return line_end ? copied - 1 : copied;
}

int Read_Token_From_File(const char* path, const char* token) {
    if (path == nullptr) {
        LOG_ERROR("Read_Token_From_File - invalid filename\n");
        return -1;
    }
    if (token == nullptr) {
        LOG_ERROR("Read_Token_From_File - invalid token\n");
        return -1;
    }
    FileHandle h = File_Open(path, "r", 0);
    if (!File_Handle_Valid(h)) {
        LOG_ERROR("Read_Token_From_File could not open.\n");
        return -1;
    }
    if (File_Get_Size(h) == 0) {
        LOG_ERROR("Read_Token_From_File could not process.\n");
        File_Close(h);
        return -1;
    }
    int result = -1;
    char line[Token_Line_Bytes + 1];
    int eof = 0;
    while (true) {
        Read_Line(line, Token_Line_Bytes, h, &eof);
        // The end shows only in eof; a count of 0 is also what an empty line returns.
        if (eof != 0) break;
        const char* text = Str_Skip_Blanks(line);
        if (*text == '#') continue;
        // Searching from line instead of the const text gives a writable pointer, which
        // Str_Trim_Right needs. The token may stand anywhere in the line.
        char* at = std::strstr(line + (text - line), token);
        if (at == nullptr) continue;
        char* value = at + std::strlen(token);
        Str_Trim_Right(value);
        // strtol skips leading white space and stops at the first other character: with token
        // "PORT=", the line "PORT= 80" gives 80. The clamp keeps a number too big for int from
        // wrapping in the cast where long is wider.
        const long number = std::clamp<long>(std::strtol(value, nullptr, 10), INT_MIN, INT_MAX);
        result = number != 0 ? static_cast<int>(number) : -1;
        // The first line holding the token decides, even when its value is 0 or no number and the
        // result is -1.
        break;
    }
    File_Close(h);
    return result;
}
