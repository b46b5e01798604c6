// The block the instances of a multi-session start share: 12 entries of 8 bytes, entry i for
// connection i + 1 of connections.ini: the session number holding it (u32, 0 none) and its
// connection state (u32, 1 connected).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/instance_slots.h"

constexpr int Shared_Block_Entries = 12;
using SharedBlockImage = std::array<uint8_t, Shared_Mapping_Size>;

// The block's name. The instance locks live in the runtime folder, so the block is named for
// that folder too: instances that cannot see each other's locks never share a block.
std::string Shared_Block_Name();

// A new block: every entry 0 except the state word of each connection in use, which takes
// state_of(record index).
SharedBlockImage Shared_Block_Image(const std::function<uint32_t(int record)>& state_of);

// One entry's words.
uint32_t Shared_Block_Session(const SharedBlockImage& image, int entry);
uint32_t Shared_Block_State(const SharedBlockImage& image, int entry);
void Shared_Block_Set(SharedBlockImage& image, int entry, uint32_t session, uint32_t state);
