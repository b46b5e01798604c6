#include "basecode/mailbox.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t Lowest_Priority = 5;

// Where a buffer is; a buffer is in exactly one of these places.
enum class BufferPlace : uint8_t {
    Free,    // on the free list (or outside an initialised pool)
    Queued,  // linked in one mailbox
    Taken,   // held by a taker until Mbx_Free_Msg
};

}  // namespace

struct MbxMessage {
    uint8_t payload[MBX_MAX_PAYLOAD];
    int32_t length;            // bytes in use; 0 when free
    MbxMessage* toward_first;  // neighbour nearer the first message of its mailbox
    MbxMessage* toward_last;   // neighbour nearer the last message
    MbxMessage* next_free;     // next buffer of the free list
    uint32_t priority;         // 1 (most urgent) to 5
    BufferPlace place;
};

struct Mailbox {
    int32_t id;                  // index in the table
    MbxMessage* first;           // taken next; null when empty
    MbxMessage* last;            // arrived last among the least urgent
    Mailbox* next_free;          // next mailbox of the free list
    int32_t limit;               // most messages held at once
    std::atomic<int32_t> count;  // linked messages; written under the lock, read without
    bool in_use;                 // handed out by Mbx_Create and not deleted since
};

namespace {

// One lock for every mailbox and the pool; nothing calls out while holding it.
std::mutex g_lock;
// Buffers; each is on the free list, linked in one mailbox, or taken.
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

// A mailbox handed out and not deleted; the caller holds the lock.
Mailbox* Live_Mailbox(Mailbox* p) {
    Mailbox* mbx = Table_Mailbox(p);
    return mbx != nullptr && mbx->in_use ? mbx : nullptr;
}

// The caller holds the lock.
void Release_Buffer(MbxMessage* buffer) {
    std::memset(buffer->payload, 0, static_cast<size_t>(buffer->length));
    buffer->length = 0;
    buffer->toward_first = nullptr;
    buffer->toward_last = nullptr;
    buffer->place = BufferPlace::Free;
    buffer->next_free = g_free_buffers;
    g_free_buffers = buffer;
}

// The caller holds the lock; the mailbox is not empty.
MbxMessage* Unlink_First(Mailbox* mbx) {
    MbxMessage* buffer = mbx->first;
    mbx->first = buffer->toward_last;
    if (mbx->first != nullptr) {
        mbx->first->toward_first = nullptr;
    } else {
        mbx->last = nullptr;
    }
    buffer->toward_last = nullptr;
    mbx->count.store(mbx->count.load() - 1);
    return buffer;
}

// Behind every message of equal or more urgent priority, ahead of all less urgent ones.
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
    mbx->count.store(mbx->count.load() + 1);
}

// The caller holds the lock.
void Flush_Locked(Mailbox* mbx) {
    while (mbx->first != nullptr)
        Release_Buffer(Unlink_First(mbx));
}

// Every buffer free and off the list, every mailbox free and off the list. The caller
// holds the lock.
void Clear_Pool() {
    for (MbxMessage& buffer : g_pool) {
        std::memset(buffer.payload, 0, sizeof(buffer.payload));
        buffer.length = 0;
        buffer.toward_first = nullptr;
        buffer.toward_last = nullptr;
        buffer.next_free = nullptr;
        buffer.priority = 0;
        buffer.place = BufferPlace::Free;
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

}  // namespace

int Mbx_Init() {
    std::lock_guard<std::mutex> hold(g_lock);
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
    std::lock_guard<std::mutex> hold(g_lock);
    // Buffers still held by takers become free, so a late Mbx_Free_Msg is ignored
    // instead of adding them to the next pool twice.
    Clear_Pool();
    g_initialised = false;
    return 0;
}

int Mbx_Create(Mailbox** out) {
    if (out == nullptr) return MBX_ERR_NO_MAILBOX_FREE;
    std::lock_guard<std::mutex> hold(g_lock);
    Mailbox* mbx = g_free_mailboxes;
    if (mbx == nullptr) {
        *out = nullptr;
        return MBX_ERR_NO_MAILBOX_FREE;
    }
    g_free_mailboxes = mbx->next_free;
    mbx->next_free = nullptr;
    mbx->first = nullptr;
    mbx->last = nullptr;
    mbx->limit = MBX_LIMIT;
    mbx->count.store(0);
    mbx->in_use = true;
    *out = mbx;
    return 0;
}

int Mbx_Send_Msg(Mailbox* mbx, const void* bytes, int length, unsigned priority) {
    if (mbx == nullptr) return MBX_ERR_SEND_NONE;
    if (length <= 0 || length > MBX_MAX_PAYLOAD || bytes == nullptr) return MBX_ERR_LENGTH;
    std::lock_guard<std::mutex> hold(g_lock);
    Mailbox* live = Live_Mailbox(mbx);
    if (live == nullptr) return MBX_ERR_SEND_NONE;
    // Tested under the lock, so two senders can never push a mailbox past its limit.
    if (live->count.load() >= live->limit) return MBX_ERR_FULL;
    MbxMessage* buffer = g_free_buffers;
    if (buffer == nullptr) return MBX_ERR_NO_BUFFER;
    g_free_buffers = buffer->next_free;
    buffer->next_free = nullptr;
    std::memcpy(buffer->payload, bytes, static_cast<size_t>(length));
    buffer->length = length;
    buffer->priority = priority == 0 || priority > Lowest_Priority ? Lowest_Priority : priority;
    buffer->place = BufferPlace::Queued;
    Link_By_Priority(live, buffer);
    return 0;
}

int Mbx_Get_Msg(int mode, Mailbox* mbx, MbxMessage** buffer, int* length) {
    if (mbx == nullptr || buffer == nullptr || length == nullptr) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    Mailbox* live = Live_Mailbox(mbx);
    if (live == nullptr) return 0;
    *buffer = nullptr;
    *length = 0;
    if (live->first == nullptr) return 0;
    MbxMessage* found = nullptr;
    if (mode == MBX_GET_TAKE) {
        found = Unlink_First(live);
        found->place = BufferPlace::Taken;
    } else if (mode == MBX_GET_PEEK) {
        found = live->first;
    } else {
        return 0;
    }
    *buffer = found;
    *length = found->length;
    return 0;
}

int Mbx_Free_Msg(MbxMessage* buffer) {
    std::lock_guard<std::mutex> hold(g_lock);
    MbxMessage* own = Pool_Buffer(buffer);
    // Only a taken buffer goes back: a peeked one still belongs to its mailbox, and a
    // free one on the list twice would be handed to two senders.
    if (own == nullptr || own->place != BufferPlace::Taken) return 0;
    Release_Buffer(own);
    return 0;
}

int Mbx_Get_Count(const Mailbox* mbx) {
    const Mailbox* own = Table_Mailbox(mbx);
    return own == nullptr ? 0 : own->count.load();
}

int Mbx_Flush_Mail_Box(Mailbox* mbx) {
    std::lock_guard<std::mutex> hold(g_lock);
    Mailbox* live = Live_Mailbox(mbx);
    if (live != nullptr) Flush_Locked(live);
    return 0;
}

int Mbx_Delete(Mailbox* mbx) {
    std::lock_guard<std::mutex> hold(g_lock);
    Mailbox* live = Live_Mailbox(mbx);
    // A second delete would put the mailbox on the free list twice.
    if (live == nullptr) return MBX_ERR_DELETE_NONE;
    Flush_Locked(live);
    live->in_use = false;
    live->next_free = g_free_mailboxes;
    g_free_mailboxes = live;
    return 0;
}

const uint8_t* Mbx_Payload(const MbxMessage* buffer) {
    return buffer == nullptr ? nullptr : buffer->payload;
}
