#include "basecode/mailbox.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "basecode/mem_copy.h"

namespace {

constexpr uint32_t Lowest_Priority = 5;

// Where a buffer is; a buffer is in exactly one of these places.
enum class BufferPlace : uint8_t {
    Free,     // on the free list (or outside an initialised pool)
    Filling,  // off the free list, being filled by a sender
    Queued,   // linked in one mailbox
    Taken,    // held by a taker until Mbx_Free_Msg
};

}  // namespace

struct MbxMessage {
    // First and aligned, so a taker may read a trivially copyable record in place.
    alignas(MBX_PAYLOAD_ALIGN) uint8_t payload[MBX_MAX_PAYLOAD];
    int32_t length;                   // bytes in use; 0 when free
    MbxMessage* toward_first;         // neighbour nearer the first message of its mailbox
    MbxMessage* toward_last;          // neighbour nearer the last message
    std::atomic<uint32_t> next_free;  // index of the next buffer of the free list
    uint32_t priority;                // 1 (most urgent) to 5
    std::atomic<BufferPlace> place;
    bool input;      // counted in the input share until it is free again
    bool program;    // one of the program's own records, which a flush of the user's keeps
    uint64_t order;  // when it was queued, on one count across every mailbox
};

struct Mailbox {
    std::mutex lock;             // the links, the limit and in_use of this mailbox
    int32_t id;                  // index in the table
    MbxMessage* first;           // taken next; null when empty
    MbxMessage* last;            // arrived last among the least urgent
    Mailbox* next_free;          // next mailbox of the free list (under the pool lock)
    std::atomic<int32_t> limit;  // most messages held at once; set before senders send
    std::atomic<int32_t> count;  // linked messages; written under the lock, read without
    // Linked messages plus sends under way, which the limit is checked against: a send that
    // claimed a place never finds the mailbox full later, so the limit and the pool's end
    // are told apart however senders interleave.
    std::atomic<int32_t> claimed;
    std::atomic<bool>
        in_use;  // handed out by Mbx_Create and not deleted since; written under the lock
    std::atomic<bool> input;  // may take the buffers kept back for input
};

namespace {

// Lock order: a mailbox's lock before the pool lock; nothing calls out while holding either.
// The pool lock guards the mailboxes' free list and the initialised flag. The buffers' free
// list takes no lock: a sender takes a buffer with one compare-and-swap.
std::mutex g_pool_lock;
// Buffers; each is on the free list, being filled, linked in one mailbox, or taken. Zeroed
// at compile time: a start-up loop would touch every page of the pool before main.
constinit MbxMessage g_pool[MBX_POOL_SIZE]{};
// Mailboxes; a mailbox is on the free list exactly when it is not in use.
constinit Mailbox g_mailboxes[MBX_COUNT]{};
// The buffers' free list, most recently freed first, in one word: the first buffer's index
// in bits 0..15, the number of buffers on the list in bits 16..31, and in the high word a
// count that changes on every change of the list, so a taker holding a stale head can never
// swap it in (the list's ABA case). Count and list change in one swap, so the count is the
// list's length at every moment and a sender that passes the reserve test always gets a
// buffer.
constexpr uint32_t Pool_Buffers = MBX_POOL_SIZE;
constexpr uint32_t No_Buffer = 0xFFFFu;
static_assert(Pool_Buffers < No_Buffer);
std::atomic<uint64_t> g_free_head{No_Buffer};
// Buffers of input mailboxes off the free list; at most MBX_INPUT_SHARE for the user's
// input, MBX_PROGRAM_INPUT_PLACES more for the program's own records.
std::atomic<int32_t> g_input_held{0};
// The last order given to a queued message: messages of different mailboxes compare by it.
std::atomic<uint64_t> g_last_order{0};

// Counts one buffer into the input share; false when the sender's share is used up.
bool Claim_Input_Share(MbxSender sender) {
    const int32_t share =
        MBX_INPUT_SHARE + (sender == MbxSender::Program ? MBX_PROGRAM_INPUT_PLACES : 0);
    int32_t held = g_input_held.load(std::memory_order_relaxed);
    do {
        if (held >= share) return false;
    } while (!g_input_held.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
    return true;
}

constexpr uint64_t Free_Head(uint64_t changes, uint32_t free_count, uint32_t first) {
    return changes << 32 | uint64_t{free_count} << 16 | first;
}
constexpr uint32_t First_Of(uint64_t head) {
    return static_cast<uint32_t>(head & 0xFFFFu);
}
constexpr uint32_t Free_Count_Of(uint64_t head) {
    return static_cast<uint32_t>(head >> 16 & 0xFFFFu);
}
constexpr uint64_t Changes_Of(uint64_t head) {
    return head >> 32;
}
uint32_t Index_Of(const MbxMessage* buffer);

// Takes the first free buffer while more than `keep` are free; null otherwise.
MbxMessage* Pop_Free(uint32_t keep) {
    uint64_t head = g_free_head.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t free_count = Free_Count_Of(head);
        const uint32_t first = First_Of(head);
        if (free_count <= keep || first >= Pool_Buffers) return nullptr;
        const uint32_t next = g_pool[first].next_free.load(std::memory_order_relaxed);
        if (g_free_head.compare_exchange_weak(
                head, Free_Head(Changes_Of(head) + 1, free_count - 1, next),
                std::memory_order_acquire, std::memory_order_acquire)) {
            return &g_pool[first];
        }
    }
}

// Puts a list of `count` buffers (first .. last, linked by next_free) in front of the free
// list.
void Push_Free(uint32_t first, MbxMessage* last, uint32_t count) {
    uint64_t head = g_free_head.load(std::memory_order_relaxed);
    do {
        last->next_free.store(First_Of(head), std::memory_order_relaxed);
    } while (!g_free_head.compare_exchange_weak(
        head, Free_Head(Changes_Of(head) + 1, Free_Count_Of(head) + count, first),
        std::memory_order_release, std::memory_order_relaxed));
}
Mailbox* g_free_mailboxes = nullptr;
bool g_mailboxes_initialised = false;

// The pool buffer that p points at, or null for anything else.
MbxMessage* Pool_Buffer(const MbxMessage* p) {
    const auto base = reinterpret_cast<uintptr_t>(g_pool);
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (at < base || at >= base + sizeof(g_pool)) return nullptr;
    if ((at - base) % sizeof(MbxMessage) != 0) return nullptr;
    return &g_pool[(at - base) / sizeof(MbxMessage)];
}

uint32_t Index_Of(const MbxMessage* buffer) {
    return static_cast<uint32_t>(buffer - g_pool);
}

// The table entry that p points at, or null for anything else.
Mailbox* Table_Mailbox(const Mailbox* p) {
    const auto base = reinterpret_cast<uintptr_t>(g_mailboxes);
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (at < base || at >= base + sizeof(g_mailboxes)) return nullptr;
    if ((at - base) % sizeof(Mailbox) != 0) return nullptr;
    return &g_mailboxes[(at - base) / sizeof(Mailbox)];
}

// Readies a buffer the caller owns for the free list. Its bytes are not cleared: a reader
// only ever sees the length a sender wrote, so clearing would only touch every byte a second
// time.
void Reset_Buffer(MbxMessage* buffer) {
    if (buffer->input) {
        buffer->input = false;
        g_input_held.fetch_sub(1, std::memory_order_relaxed);
    }
    buffer->program = false;
    buffer->length = 0;
    buffer->toward_first = nullptr;
    buffer->toward_last = nullptr;
    buffer->place.store(BufferPlace::Free, std::memory_order_relaxed);
}

// Frees a chain linked by toward_last, whose buffers the caller owns, with one push.
void Release_Chain(MbxMessage* chain) {
    if (chain == nullptr) return;
    std::lock_guard<std::mutex> hold(g_pool_lock);
    const uint32_t first = Index_Of(chain);
    MbxMessage* last = chain;
    uint32_t count = 0;
    while (chain != nullptr) {
        MbxMessage* next = chain->toward_last;
        Reset_Buffer(chain);
        if (next != nullptr) chain->next_free.store(Index_Of(next), std::memory_order_relaxed);
        last = chain;
        chain = next;
        ++count;
    }
    Push_Free(first, last, count);
}

// The caller holds the mailbox's lock; the mailbox is not empty.
MbxMessage* Unlink_First(Mailbox* mbx) {
    MbxMessage* buffer = mbx->first;
    mbx->first = buffer->toward_last;
    if (mbx->first != nullptr) {
        mbx->first->toward_first = nullptr;
    } else {
        mbx->last = nullptr;
    }
    buffer->toward_last = nullptr;
    mbx->count.store(mbx->count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    mbx->claimed.fetch_sub(1, std::memory_order_relaxed);
    return buffer;
}

// Behind every message of more urgent priority and every one of its own queued before it,
// ahead of the rest. The caller holds the mailbox's lock.
void Link_By_Priority(Mailbox* mbx, MbxMessage* buffer) {
    MbxMessage* behind = mbx->last;
    while (behind != nullptr &&
           (buffer->priority < behind->priority ||
            (buffer->priority == behind->priority && buffer->order < behind->order))) {
        behind = behind->toward_first;
    }
    buffer->toward_first = behind;
    if (behind == nullptr) {
        buffer->toward_last = mbx->first;
        mbx->first = buffer;
    } else {
        buffer->toward_last = behind->toward_last;
        behind->toward_last = buffer;
    }
    if (buffer->toward_last != nullptr) {
        buffer->toward_last->toward_first = buffer;
    } else {
        mbx->last = buffer;
    }
    mbx->count.store(mbx->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Unlinks one message from anywhere in the mailbox; the caller holds the mailbox's lock.
void Unlink(Mailbox* mbx, MbxMessage* buffer) {
    if (buffer->toward_first != nullptr) {
        buffer->toward_first->toward_last = buffer->toward_last;
    } else {
        mbx->first = buffer->toward_last;
    }
    if (buffer->toward_last != nullptr) {
        buffer->toward_last->toward_first = buffer->toward_first;
    } else {
        mbx->last = buffer->toward_first;
    }
    buffer->toward_first = nullptr;
    buffer->toward_last = nullptr;
    mbx->count.store(mbx->count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    mbx->claimed.fetch_sub(1, std::memory_order_relaxed);
}

// Unlinks every message; the caller holds the mailbox's lock and releases the chain.
MbxMessage* Unlink_All(Mailbox* mbx) {
    MbxMessage* chain = mbx->first;
    mbx->first = nullptr;
    mbx->last = nullptr;
    mbx->claimed.fetch_sub(mbx->count.load(std::memory_order_relaxed), std::memory_order_relaxed);
    mbx->count.store(0);
    return chain;
}

// Every buffer free and off the list, every mailbox free and off the list. The caller holds
// every mailbox's lock and the pool lock.
void Clear_Pool() {
    for (MbxMessage& buffer : g_pool) {
        std::memset(buffer.payload, 0, sizeof(buffer.payload));
        buffer.length = 0;
        buffer.toward_first = nullptr;
        buffer.toward_last = nullptr;
        buffer.next_free.store(No_Buffer, std::memory_order_relaxed);
        buffer.priority = 0;
        buffer.place.store(BufferPlace::Free);
        buffer.input = false;
        buffer.program = false;
        buffer.order = 0;
    }
    g_input_held.store(0);
    for (int i = 0; i < MBX_COUNT; ++i) {
        Mailbox& mbx = g_mailboxes[i];
        mbx.id = i;
        mbx.first = nullptr;
        mbx.last = nullptr;
        mbx.next_free = nullptr;
        mbx.limit.store(MBX_LIMIT);
        mbx.count.store(0);
        mbx.claimed.store(0);
        mbx.in_use = false;
        mbx.input = false;
    }
    // The change count runs on, so a sender still holding a head from before can never swap.
    g_free_head.store(Free_Head(Changes_Of(g_free_head.load()) + 1, 0, No_Buffer));
    g_free_mailboxes = nullptr;
}

// Holds every mailbox's lock and then the pool lock, in the lock order.
class WholePoolLock {
  public:
    WholePoolLock() {
        for (Mailbox& mbx : g_mailboxes)
            mbx.lock.lock();
        g_pool_lock.lock();
    }
    ~WholePoolLock() {
        g_pool_lock.unlock();
        for (int i = MBX_COUNT - 1; i >= 0; --i)
            g_mailboxes[i].lock.unlock();
    }
    WholePoolLock(const WholePoolLock&) = delete;
    WholePoolLock& operator=(const WholePoolLock&) = delete;
};

}  // namespace

int Mbx_Init() {
    WholePoolLock hold;
    if (g_mailboxes_initialised) return 0;
    Clear_Pool();
    for (uint32_t i = 0; i + 1 < MBX_POOL_SIZE; ++i)
        g_pool[i].next_free.store(i + 1, std::memory_order_relaxed);
    g_free_head.store(Free_Head(Changes_Of(g_free_head.load()) + 1, Pool_Buffers, 0));
    for (int i = MBX_COUNT - 1; i >= 0; --i) {
        g_mailboxes[i].next_free = g_free_mailboxes;
        g_free_mailboxes = &g_mailboxes[i];
    }
    g_mailboxes_initialised = true;
    return 0;
}

int Mbx_Term() {
    WholePoolLock hold;
    // Buffers still held by takers become free, so a late Mbx_Free_Msg is ignored
    // instead of adding them to the next pool twice.
    Clear_Pool();
    g_mailboxes_initialised = false;
    return 0;
}

int Mbx_Create(Mailbox** out) {
    if (out == nullptr) return MBX_ERR_NO_MAILBOX_FREE;
    Mailbox* mbx = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_pool_lock);
        mbx = g_free_mailboxes;
        if (mbx != nullptr) {
            g_free_mailboxes = mbx->next_free;
            mbx->next_free = nullptr;
        }
    }
    if (mbx == nullptr) {
        *out = nullptr;
        return MBX_ERR_NO_MAILBOX_FREE;
    }
    // Off the free list and not yet in use, so no one else reaches it meanwhile.
    std::lock_guard<std::mutex> hold(mbx->lock);
    mbx->first = nullptr;
    mbx->last = nullptr;
    mbx->limit.store(MBX_LIMIT);
    mbx->count.store(0);
    mbx->claimed.store(0);
    mbx->input = false;
    mbx->in_use = true;
    *out = mbx;
    return 0;
}

int Mbx_Set_Input(Mailbox* mbx) {
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr) return MBX_ERR_SEND_NONE;
    std::lock_guard<std::mutex> hold(own->lock);
    if (!own->in_use) return MBX_ERR_SEND_NONE;
    own->input = true;
    return 0;
}

int Mbx_Set_Limit(Mailbox* mbx, int limit) {
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr) return MBX_ERR_SEND_NONE;
    std::lock_guard<std::mutex> hold(own->lock);
    if (!own->in_use) return MBX_ERR_SEND_NONE;
    own->limit.store(limit < 1 ? 1 : limit > MBX_LIMIT ? MBX_LIMIT : limit);
    return 0;
}

int Mbx_Get_Limit(const Mailbox* mbx) {
    const Mailbox* own = Table_Mailbox(mbx);
    return own != nullptr ? own->limit.load(std::memory_order_relaxed) : 0;
}

int Mbx_Free_Buffers() {
    return static_cast<int>(Free_Count_Of(g_free_head.load(std::memory_order_acquire)));
}

int Mbx_Room(const Mailbox* mbx) {
    const Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr || !own->in_use.load()) return 0;
    const bool input = own->input.load(std::memory_order_relaxed);
    int room =
        own->limit.load(std::memory_order_relaxed) - own->claimed.load(std::memory_order_relaxed);
    room = std::min(room, Mbx_Free_Buffers() - (input ? 0 : MBX_INPUT_RESERVE));
    if (input)
        room = std::min(room, MBX_INPUT_SHARE - g_input_held.load(std::memory_order_relaxed));
    return std::max(room, 0);
}

int Mbx_Send_Msg(Mailbox* mbx, const void* bytes, int length, unsigned priority, MbxSender sender,
                 uint64_t order) {
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr) return MBX_ERR_SEND_NONE;
    if (length <= 0 || length > MBX_MAX_PAYLOAD || bytes == nullptr) return MBX_ERR_LENGTH;
    if (!own->in_use.load()) return MBX_ERR_SEND_NONE;
    // A place is claimed before a buffer is taken, so senders can never push the mailbox
    // past its limit and a full mailbox is refused as full, not as a lack of buffers.
    int32_t claimed = own->claimed.load(std::memory_order_relaxed);
    do {
        if (claimed >= own->limit.load(std::memory_order_relaxed)) return MBX_ERR_FULL;
    } while (!own->claimed.compare_exchange_weak(claimed, claimed + 1, std::memory_order_relaxed));

    // Input beyond its share is refused like a full mailbox: the rest of the pool stays for
    // the datagrams and screen writes that the waiting input itself depends on.
    const bool input = own->input.load(std::memory_order_relaxed);
    if (input && !Claim_Input_Share(sender)) {
        own->claimed.fetch_sub(1, std::memory_order_relaxed);
        return MBX_ERR_FULL;
    }
    MbxMessage* buffer = Pop_Free(input ? 0 : MBX_INPUT_RESERVE);
    if (buffer == nullptr) {
        if (input) g_input_held.fetch_sub(1, std::memory_order_relaxed);
        own->claimed.fetch_sub(1, std::memory_order_relaxed);
        return MBX_ERR_NO_BUFFER;
    }
    buffer->input = input;
    buffer->program = sender == MbxSender::Program;
    buffer->place.store(BufferPlace::Filling, std::memory_order_relaxed);
    // The one copy of the message, outside every lock.
    Mem_Copy(buffer->payload, bytes, static_cast<size_t>(length));
    buffer->length = length;
    buffer->priority = priority == 0 || priority > Lowest_Priority ? Lowest_Priority : priority;

    int rc = 0;
    {
        std::lock_guard<std::mutex> hold(own->lock);
        if (!own->in_use) {
            rc = MBX_ERR_SEND_NONE;  // deleted meanwhile: its claims were dropped with it
        } else if (own->count.load(std::memory_order_relaxed) >=
                   own->limit.load(std::memory_order_relaxed)) {
            own->claimed.fetch_sub(1, std::memory_order_relaxed);
            rc = MBX_ERR_FULL;
        } else {
            buffer->place.store(BufferPlace::Queued, std::memory_order_relaxed);
            const uint64_t next = g_last_order.fetch_add(1, std::memory_order_relaxed) + 1;
            buffer->order = order != 0 && order < next ? order : next;
            Link_By_Priority(own, buffer);
        }
    }
    if (rc != 0) Release_Chain(buffer);
    return rc;
}

int Mbx_Get_Msg(int mode, Mailbox* mbx, MbxMessage** buffer, int* length) {
    if (mbx == nullptr || buffer == nullptr || length == nullptr) return 0;
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr) return 0;
    std::lock_guard<std::mutex> hold(own->lock);
    if (!own->in_use) return 0;
    *buffer = nullptr;
    *length = 0;
    if (own->first == nullptr) return 0;
    MbxMessage* found = nullptr;
    if (mode == MBX_GET_TAKE) {
        found = Unlink_First(own);
        found->place.store(BufferPlace::Taken, std::memory_order_relaxed);
    } else if (mode == MBX_GET_PEEK) {
        found = own->first;
    } else {
        return 0;
    }
    *buffer = found;
    *length = found->length;
    return 0;
}

int Mbx_Free_Msg(MbxMessage* buffer) {
    MbxMessage* own = Pool_Buffer(buffer);
    if (own == nullptr) return 0;
    std::lock_guard<std::mutex> hold(g_pool_lock);
    // Only a taken buffer goes back: a peeked one still belongs to its mailbox, and a
    // free one on the list twice would be handed to two senders. Frees are ordered by the
    // pool lock, so a plain check cannot let two of them pass.
    if (own->place.load(std::memory_order_relaxed) != BufferPlace::Taken) return 0;
    Reset_Buffer(own);
    Push_Free(Index_Of(own), own, 1);
    return 0;
}

MbxMessage* Mbx_Take_All(Mailbox* mbx) {
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(own->lock);
    if (!own->in_use || own->first == nullptr) return nullptr;
    MbxMessage* chain = Unlink_All(own);
    for (MbxMessage* m = chain; m != nullptr; m = m->toward_last)
        m->place.store(BufferPlace::Taken, std::memory_order_relaxed);
    return chain;
}

MbxMessage* Mbx_Take_First_Match(Mailbox* mbx,
                                 bool (*match)(const MbxMessage* message, void* context),
                                 void* context) {
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr || match == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(own->lock);
    if (!own->in_use) return nullptr;
    MbxMessage* found = own->first;
    while (found != nullptr && !match(found, context))
        found = found->toward_last;
    if (found == nullptr) return nullptr;
    Unlink(own, found);
    found->place.store(BufferPlace::Taken, std::memory_order_relaxed);
    return found;
}

MbxMessage* Mbx_Next_Taken(const MbxMessage* buffer) {
    const MbxMessage* own = Pool_Buffer(buffer);
    return own == nullptr ? nullptr : own->toward_last;
}

int Mbx_Free_Chain(MbxMessage* chain) {
    // Held against a teardown of the pool, as every free is; the list itself takes one push.
    std::lock_guard<std::mutex> hold(g_pool_lock);
    // A buffer that is no longer taken (the pool was torn down meanwhile) has lost its links
    // too, so the walk ends there.
    MbxMessage* first = nullptr;
    MbxMessage* last = nullptr;
    uint32_t count = 0;
    for (MbxMessage* own = Pool_Buffer(chain); own != nullptr;) {
        MbxMessage* next = Pool_Buffer(own->toward_last);
        if (own->place.load(std::memory_order_relaxed) != BufferPlace::Taken) break;
        Reset_Buffer(own);
        if (last != nullptr) {
            last->next_free.store(Index_Of(own), std::memory_order_relaxed);
        } else {
            first = own;
        }
        last = own;
        own = next;
        ++count;
    }
    if (first != nullptr) Push_Free(Index_Of(first), last, count);
    return 0;
}

int Mbx_Length(const MbxMessage* buffer) {
    return buffer == nullptr ? 0 : buffer->length;
}

uint64_t Mbx_Order(const MbxMessage* buffer) {
    return buffer == nullptr ? 0 : buffer->order;
}

uint64_t Mbx_First_Order(Mailbox* mbx) {
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr) return 0;
    std::lock_guard<std::mutex> hold(own->lock);
    return own->in_use && own->first != nullptr ? own->first->order : 0;
}

int Mbx_Get_Count(const Mailbox* mbx) {
    const Mailbox* own = Table_Mailbox(mbx);
    return own == nullptr ? 0 : own->count.load(std::memory_order_relaxed);
}

int Mbx_Flush_Mail_Box(Mailbox* mbx) {
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr) return 0;
    std::lock_guard<std::mutex> hold(own->lock);
    if (own->in_use) Release_Chain(Unlink_All(own));
    return 0;
}

int Mbx_Flush_User_Msgs(Mailbox* mbx) {
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr) return 0;
    std::lock_guard<std::mutex> hold(own->lock);
    if (!own->in_use) return 0;
    MbxMessage* chain = nullptr;
    MbxMessage* chain_end = nullptr;
    for (MbxMessage* at = own->first; at != nullptr;) {
        MbxMessage* const next = at->toward_last;
        if (!at->program) {
            Unlink(own, at);
            if (chain_end == nullptr) {
                chain = at;
            } else {
                chain_end->toward_last = at;
            }
            chain_end = at;
        }
        at = next;
    }
    Release_Chain(chain);
    return 0;
}

int Mbx_Delete(Mailbox* mbx) {
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr) return MBX_ERR_DELETE_NONE;
    std::lock_guard<std::mutex> hold(own->lock);
    // A second delete would put the mailbox on the free list twice.
    if (!own->in_use) return MBX_ERR_DELETE_NONE;
    Release_Chain(Unlink_All(own));
    own->in_use = false;
    std::lock_guard<std::mutex> pool(g_pool_lock);
    own->next_free = g_free_mailboxes;
    g_free_mailboxes = own;
    return 0;
}

bool Mbx_From_Program(const MbxMessage* buffer) {
    return buffer != nullptr && buffer->program;
}

const uint8_t* Mbx_Payload(const MbxMessage* buffer) {
    return buffer == nullptr ? nullptr : buffer->payload;
}
