#include "basecode/input_order.h"

#include <array>
#include <cstdint>

#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"

namespace {

constexpr size_t Box_Count = 4;

// The pass in which each mailbox's task last held its records for a reason of its own; 0:
// none.
std::array<uint64_t, Box_Count> g_passed{};
uint64_t g_pass = 1;
bool g_retry = false;

size_t Index(InputBox box) {
    return static_cast<size_t>(box);
}

Mailbox* Mailbox_Of(InputBox box) {
    const InputMailboxes boxes = Win_Get_Input_Mailboxes();
    switch (box) {
        case InputBox::Key:
            return boxes.key;
        case InputBox::Scanner:
            return boxes.scanner;
        case InputBox::Mouse:
            return boxes.mouse;
        case InputBox::Mnemonic:
            return boxes.mnemonic;
    }
    return nullptr;
}

// The queue order of the first record a mailbox holds for its turn; 0 when it holds none.
uint64_t Waiting(size_t i) {
    // A task passes its records again in every pass it holds them: its word from the last pass
    // stands until its turn in this one.
    if (g_passed[i] != 0 && g_passed[i] + 1 >= g_pass) return 0;
    return Mbx_First_Order(Mailbox_Of(static_cast<InputBox>(i)));
}

}  // namespace

bool Input_Order_Turn(InputBox box) {
    g_passed[Index(box)] = 0;
    const uint64_t first = Mbx_First_Order(Mailbox_Of(box));
    if (first == 0) return true;
    for (size_t i = 0; i < Box_Count; ++i) {
        if (i == Index(box)) continue;
        const uint64_t other = Waiting(i);
        if (other != 0 && other < first) {
            g_retry = true;
            return false;
        }
    }
    return true;
}

void Input_Order_Passes(InputBox box) {
    g_passed[Index(box)] = g_pass;
}

void Input_Order_Next_Pass() {
    ++g_pass;
    g_retry = false;
}

bool Input_Order_Take_Retry() {
    const bool retry = g_retry;
    g_retry = false;
    return retry;
}
