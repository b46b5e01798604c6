/*
 * Offers file access by handle and file operations by path over POSIX calls, with paths first
 * passed through Platform_Resolve_Path. File_Open turns a mode text and a disposition into open
 * flags and returns a heap object that the other File_ functions use and File_Close frees. The
 * path functions keep no state between calls; those that must not expose a half-written file build
 * it under another name and rename it.
 */
#include "platform/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/utf.h"

// Owns the descriptor from File_Open until File_Close. write_through makes the close flush the
// data first.
struct FileObject {
    int fd = -1;
    bool write_through = false;
};

namespace {

struct ModeFlags {
    int flags = 0;
    bool write_through = false;
};

// Mode texts must match exactly, so "rb" is refused. Only "w" looks at the disposition, and an
// unknown one there means create or truncate.
bool Mode_To_Flags(std::string_view mode, int disposition, ModeFlags* out) {
    if (mode == "w") {
        int create = O_CREAT | O_TRUNC;
        switch (disposition) {
            case FILE_CREATE_NEW:
                create = O_CREAT | O_EXCL;
                break;
            case FILE_CREATE_ALWAYS:
                create = O_CREAT | O_TRUNC;
                break;
            case FILE_OPEN_EXISTING:
                // No truncation: writing starts at offset 0 over the old content, and a longer old
                // tail remains.
                create = 0;
                break;
            case FILE_OPEN_ALWAYS:
                create = O_CREAT;
                break;
            case FILE_TRUNCATE_EXISTING:
                create = O_TRUNC;
                break;
            default:
                break;
        }
        *out = {O_WRONLY | create, true};
        return true;
    }
    if (mode == "wb") {
        *out = {O_RDWR | O_CREAT | O_TRUNC, true};
        return true;
    }
    // Keeps the content and starts at offset 0, so a caller that wants to append calls
    // File_Seek_End first.
    if (mode == "ab") {
        *out = {O_RDWR | O_CREAT, true};
        return true;
    }
    if (mode == "r") {
        *out = {O_RDONLY, false};
        return true;
    }
    // Writes into a file that must already exist, without truncating it.
    if (mode == "u") {
        *out = {O_WRONLY, true};
        return true;
    }
    return false;
}

}  // namespace

// Failure has two forms: nullptr for a null argument or unknown mode, INVALID_FILE_HANDLE when the
// system refuses the open.
FileHandle File_Open(const char* path, const char* mode, int disposition) {
    if (path == nullptr || mode == nullptr) return nullptr;
    ModeFlags mf;
    if (!Mode_To_Flags(mode, disposition, &mf)) return nullptr;
    const std::string native = Platform_Resolve_Path(path);
    // O_DSYNC makes every write reach the disk before it returns.
    int flags = mf.flags | O_CLOEXEC | (mf.write_through ? O_DSYNC : 0);
    int fd = ::open(native.c_str(), flags, 0644);
    if (fd < 0) return INVALID_FILE_HANDLE;
    auto* h = new FileObject;
    h->fd = fd;
    h->write_through = mf.write_through;
    return h;
}

FileHandle File_Open_W(const char16_t* path, const char* mode, int disposition) {
    if (path == nullptr) return nullptr;
    std::u16string_view wide(path);
    if (wide.size() > 260) wide = wide.substr(0, 260);
    const std::string narrow = Utf16_To_Utf8(wide);
    return File_Open(narrow.c_str(), mode, disposition);
}

int File_Close(FileHandle h) {
    if (!File_Handle_Valid(h)) return 0;
    if (h->write_through) ::fdatasync(h->fd);
    int rc = ::close(h->fd);
    // Freed even when close reports an error, so the handle is spent whatever the result.
    delete h;
    return rc == 0 ? 1 : 0;
}

uint32_t File_Get_Size(FileHandle h) {
    if (!File_Handle_Valid(h)) return 0;
    struct stat st {};
    if (::fstat(h->fd, &st) != 0) return 0;
    // Keeps the low 32 bits: a file of 4 GiB + 5 bytes reports 5. Platform_File_Size gives the
    // full size.
    return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
}

int File_Write(FileHandle h, const void* bytes, int n, uint32_t* written) {
    if (written != nullptr) *written = 0;
    if (n <= 0 || !File_Handle_Valid(h) || bytes == nullptr) return 0;
    const auto* p = static_cast<const char*>(bytes);
    size_t left = static_cast<size_t>(n);
    size_t done = 0;
    // write may take fewer bytes than asked, so it is repeated for the rest. After an error the
    // result is 0, but *written still tells how many bytes went out.
    while (left > 0) {
        ssize_t w = ::write(h->fd, p + done, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (written != nullptr) *written = static_cast<uint32_t>(done);
            return 0;
        }
        done += static_cast<size_t>(w);
        left -= static_cast<size_t>(w);
    }
    if (written != nullptr) *written = static_cast<uint32_t>(done);
    return 1;
}

// Makes one successful read at most, which may be short. The end of the file is a success with
// *read_out at 0, so callers must look at the count.
int File_Read(FileHandle h, void* buffer, int n, uint32_t* read_out) {
    if (read_out != nullptr) *read_out = 0;
    if (n <= 0 || !File_Handle_Valid(h) || buffer == nullptr) return 0;
    ssize_t r;
    do {
        r = ::read(h->fd, buffer, static_cast<size_t>(n));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return 0;
    if (read_out != nullptr) *read_out = static_cast<uint32_t>(r);
    return 1;
}

int File_Seek(FileHandle h, int how) {
    if (!File_Handle_Valid(h)) return 0;
    if (how == 1) return ::lseek(h->fd, 0, SEEK_SET) >= 0 ? 1 : 0;
    // Leaves the position where it is and only tells whether the file can seek.
    if (how == 2) return ::lseek(h->fd, 0, SEEK_CUR) >= 0 ? 1 : 0;
    return 0;
}

int File_Seek_End(FileHandle h) {
    if (!File_Handle_Valid(h)) return 0;
    return ::lseek(h->fd, 0, SEEK_END) >= 0 ? 1 : 0;
}

int64_t File_Tell(FileHandle h) {
    if (!File_Handle_Valid(h)) return -1;
    return static_cast<int64_t>(::lseek(h->fd, 0, SEEK_CUR));
}

int File_Seek_To(FileHandle h, int64_t position) {
    if (!File_Handle_Valid(h) || position < 0) return 0;
    return ::lseek(h->fd, static_cast<off_t>(position), SEEK_SET) >= 0 ? 1 : 0;
}

bool Platform_File_Exists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts and a directory does not.
    return ::stat(Platform_Resolve_Path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int Platform_File_Delete(const std::string& path) {
    return ::unlink(Platform_Resolve_Path(path).c_str()) == 0 ? 1 : 0;
}

// A hard link cannot cross file systems, so a move to another one returns false with the source
// still in place.
bool Platform_File_Move(const std::string& from, const std::string& to) {
    const std::string src = Platform_Resolve_Path(from);
    const std::string dst = Platform_Resolve_Path(to);
    // link + unlink refuses an existing target atomically, as a move that never replaces.
    if (::link(src.c_str(), dst.c_str()) != 0) return false;
    ::unlink(src.c_str());
    return true;
}

bool Platform_File_Replace(const std::string& from, const std::string& to) {
    return ::rename(Platform_Resolve_Path(from).c_str(), Platform_Resolve_Path(to).c_str()) == 0;
}

// A hard link makes both names share one file, so the backup keeps the old content only if path is
// later replaced by a rename, not rewritten in place. Where linking fails for another reason than
// an existing backup, the content is copied.
bool Platform_File_Keep_Backup(const std::string& path, const std::string& backup) {
    const std::string src = Platform_Resolve_Path(path);
    const std::string dst = Platform_Resolve_Path(backup);
    if (::link(src.c_str(), dst.c_str()) == 0) return true;
    struct stat st {};
    // lstat also sees a dangling symbolic link at the target. errno is set to EEXIST so the caller
    // can tell an existing backup, left untouched, from a failed copy.
    if (errno == EEXIST || ::lstat(dst.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (Platform_File_Copy(path, backup)) return true;
    // The unlink of the partial copy may change errno, so the copy's error is saved around it.
    const int error = errno;
    ::unlink(dst.c_str());
    errno = error;
    return false;
}

bool Platform_Publish_File(const std::string& path, const std::string& text) {
    const std::string native = Platform_Resolve_Path(path);
    // The temporary file sits beside the target, so the rename stays on one file system and
    // readers see the old text or the new one whole. The process id keeps two processes apart;
    // calls for one path within a process must not overlap.
    const std::string tmp = native + "." + std::to_string(static_cast<long>(::getpid())) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, which keeps the loop from spinning. An empty text
        // skips the loop and publishes an empty file.
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(tmp.c_str(), native.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

int64_t Platform_File_Size(const std::string& path) {
    struct stat st {};
    if (::stat(Platform_Resolve_Path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool Platform_File_Make_Writable(const std::string& path) {
    const std::string native = Platform_Resolve_Path(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) return false;
    // Only the owner's write bit is added; the mask 07777 drops the file type bits that chmod does
    // not take.
    return (st.st_mode & S_IWUSR) != 0 ||
           ::chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool Platform_File_Make_Executable(const std::string& path) {
    const std::string native = Platform_Resolve_Path(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) return false;
    // Whoever may read it may run it.
    const mode_t readers = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    // Shifting by 2 turns each read bit into the execute bit of the same class: 0644 gives 0444 >>
    // 2 = 0111 and so 0755, while 0600 becomes 0700.
    return ::chmod(native.c_str(), (st.st_mode & 07777) | (readers >> 2)) == 0;
}

bool Platform_File_Copy(const std::string& from, const std::string& to) {
    const int in = ::open(Platform_Resolve_Path(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out =
        ::open(Platform_Resolve_Path(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // 0 is the end of the input and a success; a negative result is a read error.
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok) break;
    }
    ::close(in);
    // True therefore also means that fsync accepted the data. After a failure the target may be
    // left incomplete, and the caller has to remove it.
    if (::fsync(out) != 0) ok = false;
    if (::close(out) != 0) ok = false;
    return ok;
}

// Wildcards work in the last path component only. The first match is the first in directory order,
// which is not sorted.
bool Platform_Find_First_File(const std::string& pattern, std::string* match, int64_t* size) {
    const std::string native = Platform_Resolve_Path(pattern);
    const size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name.empty()) return false;
    if (name.find_first_of("*?") == std::string::npos) {
        struct stat st {};
        if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        if (match != nullptr) *match = native;
        if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
        return true;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        // Letter case is ignored and a leading dot must be matched explicitly: "*.TXT" finds
        // "a.txt" but not ".a.txt".
        if (::fnmatch(name.c_str(), e->d_name, FNM_PERIOD | FNM_CASEFOLD) != 0) continue;
        const std::string full = folder + e->d_name;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (match != nullptr) *match = full;
        if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
        found = true;
        break;
    }
    ::closedir(dir);
    return found;
}
