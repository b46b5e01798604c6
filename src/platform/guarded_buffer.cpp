/*
 * Hands out zero-filled buffers whose descriptor sits between two guard words, and reads the login
 * name through one of them. Both public allocators go through one helper and differ just in
 * element size. Freeing resets the descriptor to its empty state, so a second free of it does
 * nothing.
 */
#include "platform/guarded_buffer.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/utf.h"

namespace {

constexpr uint32_t User_Name_Units = 260;

int Alloc(GuardedBuffer* buffer, uint32_t count, size_t element_bytes) {
    // The descriptor is reset before the allocation, so data it still points to is not freed here;
    // on failure it stays empty with good guard words.
    if (buffer == nullptr) return GUARDED_NO_MEMORY;
    *buffer = GuardedBuffer{};
    if (count == 0) return GUARDED_EMPTY;
    void* data = std::calloc(count, element_bytes);
    if (data == nullptr) return GUARDED_NO_MEMORY;
    buffer->count = count;
    buffer->length = count;
    buffer->data = data;
    return GUARDED_OK;
}

std::string Login_Name() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, hence the fallback size.
    std::vector<char> scratch(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0')
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

}  // namespace

int Alloc_Guarded_Buffer(GuardedBuffer* buffer, uint32_t count) {
    return Alloc(buffer, count, 1);
}

int Alloc_Guarded_Wide_Buffer(GuardedBuffer* buffer, uint32_t count) {
    return Alloc(buffer, count, sizeof(char16_t));
}

void Free_Guarded_Buffer(GuardedBuffer* buffer) {
    if (buffer == nullptr) return;
    std::free(buffer->data);
    *buffer = GuardedBuffer{};
}

bool Guarded_Buffer_Intact(const GuardedBuffer& buffer) {
    // Covers the descriptor's own words; a write past the end of data does not show here.
    return buffer.head_guard == Guard_Head && buffer.tail_guard == Guard_Tail;
}

std::string Platform_Read_User_Name() {
    GuardedBuffer buffer;
    if (Alloc_Guarded_Wide_Buffer(&buffer, User_Name_Units) != GUARDED_OK) return std::string();
    // Cut to the buffer, terminator included, as a system call filling it would.
    std::u16string name = Utf8_To_Utf16(Login_Name());
    // A name of 300 units keeps 259, and the last unit stays zero from calloc.
    if (name.size() >= User_Name_Units) name.resize(User_Name_Units - 1);
    std::memcpy(buffer.data, name.data(), name.size() * sizeof(char16_t));
    buffer.length = static_cast<uint32_t>(name.size());
    const std::string result = Utf16_To_Utf8(
        std::u16string_view(static_cast<const char16_t*>(buffer.data), buffer.length));
    Free_Guarded_Buffer(&buffer);
    return result;
}
