// The stored window placement as the frame reads it back from the profile: the hex text of
// the value, its bytes, and the 44-byte placement they must make.
//
// Framing: the whole input is the stored value's text.
#include <string_view>

#include "base_mfc/window_placement.h"
#include "fuzz/fuzz_support.h"
#include "platform/profile_store.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = Profile_Decode_Binary(text);
    if (bytes) {
        // The text form reads back as the same bytes.
        if (Profile_Decode_Binary(Profile_Encode_Binary(*bytes)) != bytes) __builtin_trap();
        const auto placement = Window_Placement_Decode(*bytes);
        // Exactly 44 bytes make a placement, and it is written back byte for byte.
        if (placement.has_value() != (bytes->size() == Window_Placement_Bytes)) __builtin_trap();
        if (placement && Window_Placement_Encode(*placement) != *bytes) __builtin_trap();
    }
    Fuzz_Check_Guards();
    return 0;
}
