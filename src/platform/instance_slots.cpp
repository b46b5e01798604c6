/*
 * Marks running instances with locked files under the runtime folder and copies a small shared
 * memory block between them. A title and slot number become a lock name, the name becomes a path,
 * and Try_Take opens that path and write-locks the file. InstanceSlots keeps its slot lock until
 * Release, while a mapping copy looks up the lowest held slot and takes that slot's separate guard
 * just for the copy. Processes that see the same lowest slot therefore exclude each other.
 * Try_Take hands the reason of a failure to Lock_With_Timeout through errno, so nothing may
 * disturb it in between.
 */
#include "platform/instance_slots.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t Lock_Retry_Ms = 5;

// A '/' or ".." could lead out of the folder, and a NUL would cut the path short at c_str().
// SharedMapping::Open applies the same test to its name after the leading '/'.
bool Name_Refused(std::string_view name) {
    return name.empty() || name.find('/') != std::string_view::npos ||
           name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos;
}

// Reads the errno of the call that just failed, so it must come before any other system call.
// POSIX lets a conflicting lock report either value.
bool Lock_Busy() {
    return errno == EAGAIN || errno == EACCES;
}

// The whole file, exclusively.
struct flock Whole_File_Lock() {
    // Zeroed l_start and l_len mean from the first byte to the end however the file grows, and
    // open-file-description locks require l_pid to be 0.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return whole;
}

}  // namespace

std::string Instance_Lock_Name(std::string_view title) {
    return std::string(title) + ".MUTEX";
}

std::string Session_Lock_Name(std::string_view title, int slot) {
    // The empty name is refused further down, so a bad slot number can never lock a file.
    if (slot < 1 || slot > Session_Slot_Count) return {};
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".MUTEX.%02d", slot);
    return std::string(title) + suffix;
}

std::string Instance_Lock_Path(std::string_view name) {
    if (Name_Refused(name)) return {};
    std::string file(name);
    for (char& c : file) {
        // Works byte by byte: "My App.MUTEX" gives "My_App.MUTEX.lock", and a two-byte UTF-8
        // letter gives two underscores.
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!keep) c = '_';
    }
    return Platform_Runtime_Dir() + "/" + file + ".lock";
}

InstanceLock::~InstanceLock() {
    Release();
}

// The source is left with -1, so its destructor does not close the lock that moved here.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    // Without this test a self-move would release the lock and keep nothing.
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool InstanceLock::Try_Take(std::string_view name) {
    // Comes first because a second open of the same file would conflict with our own lock. The old
    // lock is gone even when the new take fails.
    Release();
    const std::string path = Instance_Lock_Path(name);
    if (path.empty()) {
        // Replaces a stale EAGAIN, which would make Lock_With_Timeout wait for a name that can
        // never be taken.
        errno = EINVAL;
        return false;
    }
    if (!Platform_Make_Folders(Platform_Runtime_Dir())) return false;
    // O_CLOEXEC: a launched program must not keep our slot alive after we die.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct flock whole = Whole_File_Lock();
    // The lock belongs to this open file description, so closing another fd on the same file, as
    // Instance_Lock_Held does, leaves it in place.
    if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        const int saved = errno;  // Lock_With_Timeout tells busy from broken by it
        close(fd);
        errno = saved;
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// Tries before it looks at the clock, so a timeout of 0 still gives one attempt. The last sleep
// may overrun the deadline by a retry step.
bool Lock_With_Timeout(InstanceLock& lock, std::string_view name, uint32_t timeout_ms) {
    const uint64_t deadline = Platform_Now_Ms() + timeout_ms;
    for (;;) {
        if (lock.Try_Take(name)) return true;
        // Only a busy lock is worth waiting for; a refused name or a failed open is not.
        if (!Lock_Busy() || Platform_Now_Ms() >= deadline) return false;
        Platform_Sleep(Lock_Retry_Ms);
    }
}

bool Instance_Lock_Held(std::string_view name) {
    const std::string path = Instance_Lock_Path(name);
    if (path.empty()) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // A test, not a take: a taker or another probe at the same instant is not turned away.
    struct flock probe = Whole_File_Lock();
    // F_OFD_GETLK sets l_type to F_UNLCK when the lock could be had, else describes the one in the
    // way. A lock this process holds through another fd counts as held too.
    const bool held = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    close(fd);
    return held;
}

SharedMapping::SharedMapping(std::string name) : name_(std::move(name)) {}

SharedMapping::~SharedMapping() {
    Close();
}

std::string Shared_Mapping_Name(std::string_view prefix) {
    return std::string(prefix) + std::to_string(static_cast<unsigned>(getuid())) + "-mapping";
}

bool SharedMapping::Open(bool* created) {
    Close();
    // The length test keeps substr(1) from yielding an empty name, and the required '/' is cut off
    // because Name_Refused would reject it.
    if (name_.size() < 2 || name_[0] != '/' || Name_Refused(std::string_view(name_).substr(1)))
        return false;
    bool made = true;
    // O_EXCL lets just one of several racing processes see itself as the creator.
    int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        // No O_CREAT here: if the name was unlinked since the first call, Open fails instead of
        // reporting a new block as an old one.
        fd = shm_open(name_.c_str(), O_RDWR, 0600);
    }
    if (fd < 0) return false;
    struct stat st {};
    // Another user could have planted the name to feed us its block.
    bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid();
    // An opener racing the creator may find it not yet sized; growing zero-fills.
    if (ok && st.st_size < static_cast<off_t>(Shared_Mapping_Size))
        ok = ftruncate(fd, Shared_Mapping_Size) == 0;
    void* p = ok ? mmap(nullptr, Shared_Mapping_Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                 : MAP_FAILED;
    // The mapping outlives the descriptor.
    close(fd);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<uint8_t*>(p);
    if (created != nullptr) *created = made;
    return true;
}

bool SharedMapping::Read(std::span<uint8_t> out) const {
    if (data_ == nullptr || out.size() < Shared_Mapping_Size) return false;
    std::memcpy(out.data(), data_, Shared_Mapping_Size);
    return true;
}

bool SharedMapping::Write(std::span<const uint8_t> in) {
    // A shorter input leaves the rest of the block as it was: 10 bytes in, the last 86 untouched.
    if (data_ == nullptr || in.size() > Shared_Mapping_Size) return false;
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!in.empty()) std::memcpy(data_, in.data(), in.size());
    return true;
}

bool SharedMapping::Unlink() {
    return shm_unlink(name_.c_str()) == 0;
}

void SharedMapping::Close() {
    if (data_ != nullptr) munmap(data_, Shared_Mapping_Size);
    data_ = nullptr;
}

bool InstanceSlots::Take_Single() {
    // Held() is asked first because Try_Take releases before it takes, which would let another
    // process slip in.
    return single_.Held() || single_.Try_Take(Instance_Lock_Name(title_));
}

int InstanceSlots::Take_Session_Slot() {
    if (slot_ != 0) return slot_;
    for (int slot = 1; slot <= Session_Slot_Count; ++slot) {
        if (session_.Try_Take(Session_Lock_Name(title_, slot))) {
            slot_ = slot;
            return slot;
        }
    }
    return 0;
}

bool InstanceSlots::Slot_Held(int slot) const {
    // slot_ is 0 while nothing is held, so slot 0 must not match it.
    if (slot != 0 && slot == slot_) return true;
    const std::string name = Session_Lock_Name(title_, slot);
    return !name.empty() && Instance_Lock_Held(name);
}

int InstanceSlots::Live_Count() const {
    int count = 0;
    for (int slot = 1; slot <= Session_Slot_Count; ++slot) {
        if (Slot_Held(slot)) ++count;
    }
    return count;
}

int InstanceSlots::First_Held_Slot() const {
    for (int slot = 1; slot <= Session_Slot_Count; ++slot) {
        if (Slot_Held(slot)) return slot;
    }
    return 0;
}

void InstanceSlots::Release() {
    single_.Release();
    session_.Release();
    slot_ = 0;
}

std::string Mapping_Guard_Name(const std::string& title, int slot) {
    const std::string name = Session_Lock_Name(title, slot);
    // Appending to an empty name would give ".guard", which is a valid lock name.
    return name.empty() ? name : name + ".guard";
}

template <typename Copy>
bool InstanceSlots::Under_First_Slot(Copy copy) {
    const int slot = First_Held_Slot();
    if (slot == 0) return false;
    // Being local, the guard is released only after copy has returned.
    InstanceLock guard;
    if (!Lock_With_Timeout(guard, Mapping_Guard_Name(title_, slot), Mapping_Lock_Wait_Ms))
        return false;
    return copy();
}

bool InstanceSlots::Read_Mapping(const SharedMapping& mapping, std::span<uint8_t> out) {
    return Under_First_Slot([&] { return mapping.Read(out); });
}

bool InstanceSlots::Write_Mapping(SharedMapping& mapping, std::span<const uint8_t> in) {
    return Under_First_Slot([&] { return mapping.Write(in); });
}

bool InstanceSlots::Update_Mapping(SharedMapping& mapping,
                                   const std::function<bool(std::span<uint8_t>)>& change) {
    return Under_First_Slot([&] {
        // change edits this private copy, so the block sees nothing until the write.
        std::array<uint8_t, Shared_Mapping_Size> copy{};
        if (!mapping.Read(copy)) return false;
        // When change answers false nothing is written, and that still counts as success.
        return !change(copy) || mapping.Write(copy);
    });
}

bool InstanceSlots::Release_And_Remove_If_Last(SharedMapping& mapping) {
    // Must precede the count, or our own slot would keep Live_Count above 0.
    Release();
    return Live_Count() == 0 && mapping.Unlink();
}
