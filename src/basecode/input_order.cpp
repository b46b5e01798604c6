#include "basecode/input_order.h"

#include <array>
#include <atomic>
#include <limits>

#include "basecode/mailbox.h"
#include "basecode/wkzwinapi.h"

namespace {

constexpr size_t Box_Count = 4;

// The pass in which each mailbox's task last held its records for a reason of its own. All
// atomic, as a dialog's configuration scan asks from the window thread.
std::array<std::atomic<uint64_t>, Box_Count> g_passed{};
std::atomic<uint64_t> g_pass{1};
std::atomic<bool> g_retry{false};
std::atomic<uint64_t> g_cause{0};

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
    if (g_passed[i].load() == g_pass.load()) return 0;
    return Mbx_First_Order(Mailbox_Of(static_cast<InputBox>(i)));
}

// Whether a mailbox other than `self` holds a record for its turn queued before `order`.
bool Older_Waits(uint64_t order, size_t self) {
    for (size_t i = 0; i < Box_Count; ++i) {
        if (i == self) continue;
        const uint64_t other = Waiting(i);
        if (other != 0 && other < order) return true;
    }
    return false;
}

}  // namespace

bool Input_Order_Turn(InputBox box) {
    g_passed[Index(box)] = 0;
    const uint64_t first = Mbx_First_Order(Mailbox_Of(box));
    if (first == 0 || !Older_Waits(first, Index(box))) return true;
    g_retry = true;
    return false;
}

void Input_Order_Passes(InputBox box) {
    g_passed[Index(box)] = g_pass.load();
}

void Input_Order_Next_Pass() {
    ++g_pass;
    g_retry = false;
}

bool Input_Order_Take_Retry() {
    return g_retry.exchange(false);
}

void Input_Order_Set_Cause(uint64_t order) {
    g_cause = order;
}

uint64_t Input_Order_Cause() {
    return g_cause.load();
}

bool Input_Order_May_Go_At_Once() {
    const uint64_t cause = g_cause.load();
    return !Older_Waits(cause != 0 ? cause : std::numeric_limits<uint64_t>::max(), Box_Count);
}
