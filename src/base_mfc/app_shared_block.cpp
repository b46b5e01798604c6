/*
 * Builds the shared block's name and reads and writes its entries in a byte image owned by the
 * caller. Nothing here maps or locks memory. The entry index is checked before an offset is made
 * from it, so the word helpers do no check of their own.
 */
#include "base_mfc/app_shared_block.h"

#include <cstdio>
#include <cstring>

#include "basecode/connections.h"
#include "platform/paths.h"

namespace {

constexpr size_t Entry_Bytes = 8;

bool Entry_Valid(int entry) {
    return entry >= 0 && entry < Shared_Block_Entries;
}

uint32_t Word_At(const SharedBlockImage& image, size_t offset) {
    uint32_t word = 0;
    // Copied byte by byte because the image is a byte array and need not be aligned for a 32-bit
    // read.
    std::memcpy(&word, image.data() + offset, sizeof(word));
    return word;
}

void Put_Word(SharedBlockImage& image, size_t offset, uint32_t word) {
    std::memcpy(image.data() + offset, &word, sizeof(word));
}

// FNV-1a: a short, stable tag for a folder name.
uint64_t Name_Tag(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

std::string Shared_Block_Name() {
    char prefix[48];
    // Padded to 16 hex digits, so the prefix has one length for every folder.
    std::snprintf(prefix, sizeof(prefix), "%s%016llx-", Shared_Mapping_Prefix,
                  static_cast<unsigned long long>(Name_Tag(Platform_Runtime_Dir())));
    return Shared_Mapping_Name(prefix);
}

SharedBlockImage Shared_Block_Image(const std::function<uint32_t(int record)>& state_of) {
    SharedBlockImage image{};
    for (int i = 0; i < Shared_Block_Entries; ++i) {
        const auto record = Connections_Get_Record(i);
        if (record != nullptr && record->name[0] != '\0')
            Shared_Block_Set(image, i, 0, state_of(i));
    }
    return image;
}

uint32_t Shared_Block_Session(const SharedBlockImage& image, int entry) {
    return Entry_Valid(entry) ? Word_At(image, entry * Entry_Bytes) : 0;
}

uint32_t Shared_Block_State(const SharedBlockImage& image, int entry) {
    return Entry_Valid(entry) ? Word_At(image, entry * Entry_Bytes + 4) : 0;
}

void Shared_Block_Set(SharedBlockImage& image, int entry, uint32_t session, uint32_t state) {
    // An index out of range writes nothing and reads as 0, like a free entry. Entry 3 has its
    // session at byte 24 and its state at byte 28.
    if (!Entry_Valid(entry)) return;
    Put_Word(image, entry * Entry_Bytes, session);
    Put_Word(image, entry * Entry_Bytes + 4, state);
}
