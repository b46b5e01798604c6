#include "basecode/input_order.h"

#include <array>
#include <cstdint>

#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"

namespace {

constexpr size_t Box_Count = 4;

// The pass that last marked each mailbox waiting; 0: none.
std::array<uint64_t, Box_Count> g_marked{};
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

// The queue order of the first record of a waiting mailbox; 0 when it is not waiting.
uint64_t Waiting(size_t i) {
    uint64_t& marked = g_marked[i];
    if (marked == 0) return 0;
    // Marked in this pass or the last: a task that held its records marks them every pass.
    if (marked + 1 < g_pass) {
        marked = 0;
        return 0;
    }
    const uint64_t first = Mbx_First_Order(Mailbox_Of(static_cast<InputBox>(i)));
    if (first == 0) marked = 0;
    return first;
}

}  // namespace

void Input_Order_Waits(InputBox box) {
    g_marked[Index(box)] = g_pass;
}

void Input_Order_Passes(InputBox box) {
    g_marked[Index(box)] = 0;
}

bool Input_Order_Turn(InputBox box) {
    const uint64_t first = Mbx_First_Order(Mailbox_Of(box));
    if (first == 0) return true;
    for (size_t i = 0; i < Box_Count; ++i) {
        if (i == Index(box)) continue;
        const uint64_t other = Waiting(i);
        if (other != 0 && other < first) {
            Input_Order_Waits(box);
            g_retry = true;
            return false;
        }
    }
    return true;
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
