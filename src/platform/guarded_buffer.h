// A buffer handed between modules by value: its descriptor carries guard words at both ends,
// so a descriptor that was overwritten is seen before its pointer is trusted. The holder frees
// the data (Free_Guarded_Buffer).
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t Guard_Head = 0xDEADBEEF;
constexpr uint32_t Guard_Tail = 0xBEEFDEAD;

struct GuardedBuffer {
    uint32_t head_guard = Guard_Head;
    uint32_t count = 0;   // elements (bytes, or UTF-16 units for a wide buffer)
    uint32_t length = 0;  // in and out: how much a call may fill, then how much it filled
    void* data = nullptr;
    uint32_t tail_guard = Guard_Tail;
};

// Results of the allocators.
enum : int {
    GUARDED_OK = 0,
    GUARDED_EMPTY = 1,       // count 0: nothing allocated
    GUARDED_NO_MEMORY = 14,  // the allocation failed
};

// Fills the descriptor with zeroed room for count bytes / UTF-16 units.
int Alloc_Guarded_Buffer(GuardedBuffer* buffer, uint32_t count);
int Alloc_Guarded_Wide_Buffer(GuardedBuffer* buffer, uint32_t count);
// Frees the data and empties the descriptor.
void Free_Guarded_Buffer(GuardedBuffer* buffer);
// Both guard words are intact.
bool Guarded_Buffer_Intact(const GuardedBuffer& buffer);

// The user the program runs as (its login name, or $USER when the account has none), read
// into a guarded buffer of 260 units that is released again; empty when neither is known.
std::string Platform_Read_User_Name();
