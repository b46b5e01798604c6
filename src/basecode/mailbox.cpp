#include "basecode/mailbox.h"

#include <atomic>
#include <cstring>
#include <mutex>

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
    uint8_t payload[MBX_MAX_PAYLOAD];
    int32_t length;            // bytes in use; 0 when free
    MbxMessage* toward_first;  // neighbour nearer the first message of its mailbox
    MbxMessage* toward_last;   // neighbour nearer the last message
    MbxMessage* next_free;     // next buffer of the free list
    uint32_t priority;         // 1 (most urgent) to 5
    std::atomic<BufferPlace> place;
};

struct Mailbox {
    std::mutex lock;             // the links, the limit and in_use of this mailbox
    int32_t id;                  // index in the table
    MbxMessage* first;           // taken next; null when empty
    MbxMessage* last;            // arrived last among the least urgent
    Mailbox* next_free;          // next mailbox of the free list (under the pool lock)
    int32_t limit;               // most messages held at once
    std::atomic<int32_t> count;  // linked messages; written under the lock, read without
    std::atomic<bool>
        in_use;  // handed out by Mbx_Create and not deleted since; written under the lock
};

namespace {

// Lock order: a mailbox's lock before the pool lock; nothing calls out while holding either.
// The pool lock guards both free lists and the initialised flag.
std::mutex g_pool_lock;
// Buffers; each is on the free list, being filled, linked in one mailbox, or taken.
MbxMessage g_pool[MBX_POOL_SIZE];
// Mailboxes; a mailbox is on the free list exactly when it is not in use.
Mailbox g_mailboxes[MBX_COUNT];
MbxMessage* g_free_buffers = nullptr;  // most recently freed first
Mailbox* g_free_mailboxes = nullptr;
bool g_initialised = false;

// The pool buffer that p points at, or null for anything else.
MbxMessage* Pool_Buffer(const MbxMessage* p) {
    const auto base = reinterpret_cast<uintptr_t>(g_pool);
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (at < base || at >= base + sizeof(g_pool)) return nullptr;
    if ((at - base) % sizeof(MbxMessage) != 0) return nullptr;
    return &g_pool[(at - base) / sizeof(MbxMessage)];
}

// The table entry that p points at, or null for anything else.
Mailbox* Table_Mailbox(const Mailbox* p) {
    const auto base = reinterpret_cast<uintptr_t>(g_mailboxes);
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (at < base || at >= base + sizeof(g_mailboxes)) return nullptr;
    if ((at - base) % sizeof(Mailbox) != 0) return nullptr;
    return &g_mailboxes[(at - base) / sizeof(Mailbox)];
}

// Clears the used bytes and pushes the buffer on the free list. The caller holds the pool
// lock and owns the buffer.
void Release_Buffer_Locked(MbxMessage* buffer) {
    std::memset(buffer->payload, 0, static_cast<size_t>(buffer->length));
    buffer->length = 0;
    buffer->toward_first = nullptr;
    buffer->toward_last = nullptr;
    buffer->place.store(BufferPlace::Free, std::memory_order_relaxed);
    buffer->next_free = g_free_buffers;
    g_free_buffers = buffer;
}

// Releases a chain linked by toward_last, under one take of the pool lock.
void Release_Chain(MbxMessage* chain) {
    if (chain == nullptr) return;
    std::lock_guard<std::mutex> hold(g_pool_lock);
    while (chain != nullptr) {
        MbxMessage* next = chain->toward_last;
        Release_Buffer_Locked(chain);
        chain = next;
    }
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
    return buffer;
}

// Behind every message of equal or more urgent priority, ahead of all less urgent ones. The
// caller holds the mailbox's lock.
void Link_By_Priority(Mailbox* mbx, MbxMessage* buffer) {
    MbxMessage* behind = mbx->last;
    while (behind != nullptr && buffer->priority < behind->priority) {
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

// Unlinks every message; the caller holds the mailbox's lock and releases the chain.
MbxMessage* Unlink_All(Mailbox* mbx) {
    MbxMessage* chain = mbx->first;
    mbx->first = nullptr;
    mbx->last = nullptr;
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
        buffer.next_free = nullptr;
        buffer.priority = 0;
        buffer.place.store(BufferPlace::Free);
    }
    for (int i = 0; i < MBX_COUNT; ++i) {
        Mailbox& mbx = g_mailboxes[i];
        mbx.id = i;
        mbx.first = nullptr;
        mbx.last = nullptr;
        mbx.next_free = nullptr;
        mbx.limit = MBX_LIMIT;
        mbx.count.store(0);
        mbx.in_use = false;
    }
    g_free_buffers = nullptr;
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
    if (g_initialised) return 0;
    Clear_Pool();
    for (int i = MBX_POOL_SIZE - 1; i >= 0; --i) {
        g_pool[i].next_free = g_free_buffers;
        g_free_buffers = &g_pool[i];
    }
    for (int i = MBX_COUNT - 1; i >= 0; --i) {
        g_mailboxes[i].next_free = g_free_mailboxes;
        g_free_mailboxes = &g_mailboxes[i];
    }
    g_initialised = true;
    return 0;
}

int Mbx_Term() {
    WholePoolLock hold;
    // Buffers still held by takers become free, so a late Mbx_Free_Msg is ignored
    // instead of adding them to the next pool twice.
    Clear_Pool();
    g_initialised = false;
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
    mbx->limit = MBX_LIMIT;
    mbx->count.store(0);
    mbx->in_use = true;
    *out = mbx;
    return 0;
}

int Mbx_Send_Msg(Mailbox* mbx, const void* bytes, int length, unsigned priority) {
    Mailbox* own = Table_Mailbox(mbx);
    if (own == nullptr) return MBX_ERR_SEND_NONE;
    if (length <= 0 || length > MBX_MAX_PAYLOAD || bytes == nullptr) return MBX_ERR_LENGTH;
    if (!own->in_use.load()) return MBX_ERR_SEND_NONE;
    // A mailbox that is full now is refused before a buffer is taken; the test is repeated
    // under its lock, so two senders can never push it past its limit.
    if (own->count.load(std::memory_order_relaxed) >= own->limit) return MBX_ERR_FULL;

    MbxMessage* buffer = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_pool_lock);
        buffer = g_free_buffers;
        if (buffer == nullptr) return MBX_ERR_NO_BUFFER;
        g_free_buffers = buffer->next_free;
        buffer->next_free = nullptr;
        buffer->place.store(BufferPlace::Filling, std::memory_order_relaxed);
    }
    // The one copy of the message, outside every lock.
    std::memcpy(buffer->payload, bytes, static_cast<size_t>(length));
    buffer->length = length;
    buffer->priority = priority == 0 || priority > Lowest_Priority ? Lowest_Priority : priority;

    int rc = 0;
    {
        std::lock_guard<std::mutex> hold(own->lock);
        if (!own->in_use) {
            rc = MBX_ERR_SEND_NONE;
        } else if (own->count.load(std::memory_order_relaxed) >= own->limit) {
            rc = MBX_ERR_FULL;
        } else {
            buffer->place.store(BufferPlace::Queued, std::memory_order_relaxed);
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
    // free one on the list twice would be handed to two senders.
    BufferPlace taken = BufferPlace::Taken;
    if (!own->place.compare_exchange_strong(taken, BufferPlace::Free)) return 0;
    Release_Buffer_Locked(own);
    return 0;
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

const uint8_t* Mbx_Payload(const MbxMessage* buffer) {
    return buffer == nullptr ? nullptr : buffer->payload;
}
