/*
 * Holds the bound flag and the CRC as two separate atomics, so threads need no lock but get no
 * joint snapshot.
 */
#include "basecode/speech_link.h"

#include <atomic>

namespace {

std::atomic<bool> agent_bound{false};
std::atomic<uint32_t> agent_crc{0};

}  // namespace

void Speech_Link_Set_Agent_Bound(bool bound) {
    agent_bound.store(bound);
}

bool Speech_Link_Agent_Bound() {
    return agent_bound.load();
}

void Speech_Link_Set_Crc(uint32_t crc) {
    agent_crc.store(crc);
}

uint32_t Speech_Link_Crc() {
    return agent_crc.load();
}
