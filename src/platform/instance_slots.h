// Named instance locks and the per-user shared block. A lock is a file under the runtime
// folder held with an open-file-description lock (F_OFD_SETLK, whole file) on an fd kept open
// by its holder; the kernel drops it when the holder dies, so an abandoned slot is free again.
// Whether a lock is held is tested without taking it. The shared block is a 96-byte POSIX
// shared memory object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

constexpr int Session_Slot_Count = 8;
constexpr size_t Shared_Mapping_Size = 96;
constexpr uint32_t Mapping_Lock_Wait_Ms = 1000;
constexpr const char* Shared_Mapping_Prefix = "/quorvantel-";

// "<title>.MUTEX": the lock of single-instance mode.
std::string Instance_Lock_Name(std::string_view title);
// "<title>.MUTEX.%02d" for slot 1..8; empty for any other slot.
std::string Session_Lock_Name(std::string_view title, int slot);
// <runtime folder>/<name>.lock, with every character outside [A-Za-z0-9._-] turned into '_'.
// Empty when the name is refused: empty, or holding '/', "..", or NUL.
std::string Instance_Lock_Path(std::string_view name);

// One held lock. Move-only; releasing closes the fd (never an unlock, which would also drop
// the lock for a forked child sharing the open file).
class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the named lock without waiting (the file is created, mode 0600, and the runtime
    // folder, mode 0700, when missing). False when another holder has it or the name is
    // refused. Releases what this object held before.
    bool Try_Take(std::string_view name);
    bool Held() const { return fd_ >= 0; }
    void Release();

  private:
    int fd_ = -1;
};

// Retries Try_Take every few ms through the platform clock until timeout_ms pass.
bool Lock_With_Timeout(InstanceLock& lock, std::string_view name, uint32_t timeout_ms);

// True when a live holder has the named lock. The probe only tests it (F_OFD_GETLK), so a
// start taking the lock at that instant is not turned away; it creates no file.
bool Instance_Lock_Held(std::string_view name);

// prefix + uid + "-mapping": the shared block's name; tests give a prefix of their own.
std::string Shared_Mapping_Name(std::string_view prefix = Shared_Mapping_Prefix);

// The shared block: open-or-create, raw reads and writes of the whole block. Callers copy only
// under a slot lock (InstanceSlots does that).
class SharedMapping {
  public:
    // name: a POSIX shared memory name, "/" then no further '/'.
    explicit SharedMapping(std::string name = Shared_Mapping_Name());
    ~SharedMapping();
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    // Opens the block, creating it (zeroed) when missing; *created says which (the creator
    // fills it). False when the name is refused, the object belongs to another user, or a
    // call fails.
    bool Open(bool* created);
    bool Is_Open() const { return data_ != nullptr; }
    // Copies the whole block; false when not open or out is shorter than the block.
    bool Read(std::span<uint8_t> out) const;
    // Copies in from the start of the block; false when not open or in is longer than it.
    bool Write(std::span<const uint8_t> in);
    // Removes the name (the block lives on for those who have it mapped).
    bool Unlink();
    const std::string& Name() const { return name_; }

  private:
    void Close();

    std::string name_;
    uint8_t* data_ = nullptr;
};

// The instance locks of one program title, as this process holds them.
// The guard of a slot's share of the block: "<title>.MUTEX.%02d.guard"; "" outside 1..8.
std::string Mapping_Guard_Name(const std::string& title, int slot);

class InstanceSlots {
  public:
    explicit InstanceSlots(std::string title) : title_(std::move(title)) {}

    // Single-instance mode: true when this process now holds "<title>.MUTEX".
    bool Take_Single();
    // Multi-session mode: takes the first free slot 1..8 and returns it; 0 when all are held.
    int Take_Session_Slot();
    // The slot this object holds; 0 for none.
    int Held_Slot() const { return slot_; }
    // True when a live process (this one included) holds the slot.
    bool Slot_Held(int slot) const;
    // Slots 1..8 held by live processes.
    int Live_Count() const;
    // The first held slot 1..8; 0 when none is.
    int First_Held_Slot() const;
    // Closes every lock this object holds.
    void Release();

    // Copy the shared block while holding the first held slot's guard ("<slot name>.guard"),
    // taken with a wait of Mapping_Lock_Wait_Ms and released after. The guard is apart from
    // the slot's own lock, which its holder keeps for life to mark the slot live; every
    // instance, the holder too, takes the guard only for the copy. False when no slot is
    // held, the wait gives up, or the copy is refused.
    bool Read_Mapping(const SharedMapping& mapping, std::span<uint8_t> out);
    bool Write_Mapping(SharedMapping& mapping, std::span<const uint8_t> in);
    // Reads the block, lets change edit the copy, and writes it back when change answers true,
    // all under one hold of the guard: no other instance's write lands in between. False when
    // the guard or a copy failed (the block is then unchanged).
    bool Update_Mapping(SharedMapping& mapping,
                        const std::function<bool(std::span<uint8_t> block)>& change);

    // Releases this object's locks, then unlinks the block when no live slot is left. True
    // when it unlinked.
    bool Release_And_Remove_If_Last(SharedMapping& mapping);

  private:
    template <typename Copy>
    bool Under_First_Slot(Copy copy);

    std::string title_;
    InstanceLock single_;
    InstanceLock session_;
    int slot_ = 0;
};
