#include "platform/profile_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/paths.h"

namespace {

constexpr const char* Store_Folder_Name = "quorvantel";
// A profile holds a few dozen short entries; anything far larger is not ours.
constexpr off_t Store_Max_Bytes = 1 << 20;
// A flush gives up after this long, so a stuck disk never hangs its caller for good.
constexpr int Store_Flush_Wait_Ms = 10000;
// The writer lets changes gather this long before a rewrite: a window that comes up writes
// a dozen values one by one, which then take one sync instead of a dozen.
constexpr int Gather_Ms = 30;
// Another instance holds the folder's lock for one rewrite; one stopped while holding it must
// not hang this one's writer (and its exit) for good: the rewrite fails and is tried again.
constexpr int Folder_Lock_Wait_Ms = 5000;
constexpr int Folder_Lock_Retry_Ms = 20;

std::string Store_Folder() {
    return Platform_Config_Home() + "/" + Store_Folder_Name;
}

std::string Store_Path(const std::string& folder) {
    return folder + "/" + Profile_Company_Key + ".ini";
}

bool Is_Blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && Is_Blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && Is_Blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Registry names ignore case.
bool Same_Name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool Has_Forbidden_Char(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool Valid_Section(std::string_view section) {
    return !section.empty() && !Has_Forbidden_Char(section) &&
           section.find(']') == std::string_view::npos;
}

bool Valid_Entry(std::string_view entry) {
    return !entry.empty() && !Has_Forbidden_Char(entry) &&
           entry.find('=') == std::string_view::npos && entry.front() != '[' &&
           entry.front() != ';' && entry.front() != '#';
}

enum class ReadStatus { Ok, Missing, Unusable };

// Which version of a file was read: a rewrite puts a new file in place, and an edit in place
// changes the size or the modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};

    static FileStamp Of(const struct stat& st) {
        return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The whole file; Missing when there is none, Unusable when it exists but is not a regular
// file of a sane size or cannot be read. stamp, when given, tells the version read.
ReadStatus Read_Store(const std::string& path, std::string* out, FileStamp* stamp = nullptr) {
    out->clear();
    // O_NONBLOCK: a FIFO planted in place of the file must not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Unusable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > Store_Max_Bytes) {
        ::close(fd);
        return ReadStatus::Unusable;
    }
    if (stamp != nullptr) *stamp = FileStamp::Of(st);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || out->size() + static_cast<size_t>(n) > static_cast<size_t>(Store_Max_Bytes)) {
            ::close(fd);
            out->clear();
            return ReadStatus::Unusable;
        }
        if (n == 0) break;
        out->append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadStatus::Ok;
}

std::vector<std::string> Split_Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

// A line "[name]": true with the name.
bool Parse_Section(std::string_view line, std::string_view* name) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    const size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    *name = Trim(line.substr(1, close - 1));
    return true;
}

// A line "key=value" outside comments: true with the key and the value as written.
bool Parse_Key_Value(std::string_view line, std::string_view* key, std::string_view* value) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' ||
        trimmed.front() == '[')
        return false;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = Trim(line.substr(0, eq));
    *value = line.substr(eq + 1);
    return !key->empty();
}

// Calls visit(index, value) for each entry of that name in every section of that name, until
// visit returns false. Returns where a new entry goes (after the first such section's last
// non-blank line), or npos when the section is missing.
template <typename Visit>
size_t Walk_Section(const std::vector<std::string>& lines, std::string_view section,
                    std::string_view entry, Visit visit) {
    bool inside = false;
    size_t insert_at = std::string::npos;
    bool first_section_open = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (Parse_Section(lines[i], &name)) {
            inside = Same_Name(name, section);
            first_section_open = false;
            if (inside && insert_at == std::string::npos) {
                insert_at = i + 1;
                first_section_open = true;
            }
            continue;
        }
        if (!inside) continue;
        if (first_section_open && !Trim(lines[i]).empty()) insert_at = i + 1;
        std::string_view key;
        std::string_view value;
        if (Parse_Key_Value(lines[i], &key, &value) && Same_Name(key, entry)) {
            if (!visit(i, value)) break;
        }
    }
    return insert_at;
}

std::string Join_Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

bool Write_All(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Puts text in place of the file, so a crash leaves either the old file or the new one.
bool Replace_Store(const std::string& folder, const std::string& path, const std::string& text) {
    std::string temp = folder + "/.profile.XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 && Write_All(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Holds the folder's exclusive flock for one read-modify-write, so two instances of the
// program never drop each other's entries. Not held when another keeps it past the bound.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(Folder_Lock_Wait_Ms);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= give_up) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(Folder_Lock_Retry_Ms));
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_;
};

// One entry set (a value) or deleted (none), for the file at path.
struct Change {
    std::string path;
    std::string section;
    std::string entry;
    std::optional<std::string> value;
};

// Applies the change to the lines; false when they already say so.
bool Apply_Change(std::vector<std::string>& lines, const Change& c) {
    if (!c.value) {
        std::vector<size_t> doomed;
        Walk_Section(lines, c.section, c.entry, [&](size_t index, std::string_view) {
            doomed.push_back(index);
            return true;
        });
        // Every copy goes, so an older duplicate cannot resurface.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*it));
        return !doomed.empty();
    }
    const std::string& value = *c.value;
    size_t found = std::string::npos;
    const size_t insert_at =
        Walk_Section(lines, c.section, c.entry, [&](size_t index, std::string_view) {
            found = index;
            return false;
        });
    if (found != std::string::npos) {
        // The entry keeps the name as the file spells it.
        const std::string kept = lines[found].substr(0, lines[found].find('=') + 1) + value;
        if (lines[found] == kept) return false;
        lines[found] = kept;
    } else if (insert_at != std::string::npos) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), c.entry + "=" + value);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + c.section + "]");
        lines.push_back(c.entry + "=" + value);
    }
    return true;
}

bool Apply_Changes(std::vector<std::string>& lines, const std::vector<Change>& changes) {
    bool changed = false;
    for (const Change& c : changes)
        changed |= Apply_Change(lines, c);
    return changed;
}

std::string Folder_Of(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

// One read-modify-write of the file with every change in it. True when the file says what
// the changes say.
bool Rewrite_Store(const std::string& path, const std::vector<Change>& changes) {
    std::string text;
    const ReadStatus first = Read_Store(path, &text);
    if (first == ReadStatus::Unusable) return false;
    if (first == ReadStatus::Missing) {
        // Deleting from no file creates neither the file nor its folder.
        std::vector<std::string> none;
        if (!Apply_Changes(none, changes)) return true;
    }
    const std::string folder = Folder_Of(path);
    if (!Platform_Make_Folders(folder)) return false;
    FolderLock lock(folder);
    if (!lock.Held()) return false;
    if (Read_Store(path, &text) == ReadStatus::Unusable) return false;
    std::vector<std::string> lines = Split_Lines(text);
    if (!Apply_Changes(lines, changes)) return true;
    return Replace_Store(folder, path, Join_Lines(lines));
}

// A file's lines as seen: read by any number of callers, never changed once handed out.
using SharedLines = std::shared_ptr<const std::vector<std::string>>;

// Writes the store off the callers' threads: a change is queued, every read of this process
// sees it at once, and the writer puts the changes queued together in the file with one
// rewrite, whose sync no caller waits for.
class StoreWriter {
  public:
    // Queues the changes, all in the same rewrite.
    void Push(std::vector<Change> changes) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (Change& c : changes)
                pending_.push_back(std::move(c));
            ++generation_;
            failed_ = false;
            if (!running_) {
                // An ended writer let go of the lock as it left: the join does not wait on it.
                if (thread_.joinable()) thread_.join();
                static std::once_flag at_exit;
                std::call_once(at_exit, [] { std::atexit(Stop_At_Exit); });
                stop_ = false;
                running_ = true;
                thread_ = std::thread([this] { Run(); });
            }
        }
        wake_.notify_one();
    }

    // The file at path as this process sees it: its lines with the queued changes applied,
    // shared, not copied, while they stay as seen.
    ReadStatus Read_Lines(const std::string& path, SharedLines* shared) {
        // Held across the read: the writer drops a change only once it is in the file.
        std::lock_guard<std::mutex> hold(lock_);
        // A window that comes up reads dozens of values between its changes: the lines as
        // seen stay while neither the queue nor the file changed.
        const std::optional<FileStamp> now = Stamp_Now(path);
        if (view_ready_ && view_path_ == path && view_generation_ == generation_ &&
            view_file_ == now) {
            *shared = view_lines_;
            return view_status_;
        }
        view_ready_ = false;
        auto lines = std::make_shared<std::vector<std::string>>();
        ReadStatus status = Read_File_Lines(path, lines.get());
        *shared = lines;
        if (status == ReadStatus::Unusable) return status;
        for (const Change& c : pending_) {
            if (c.path != path) continue;
            Apply_Change(*lines, c);
            status = ReadStatus::Ok;
        }
        // Only a file read in that same version, or one missing before and after, is kept.
        if ((status == ReadStatus::Ok && cached_ && now && *now == cached_stamp_) ||
            (!now && !cached_)) {
            view_ready_ = true;
            view_path_ = path;
            view_generation_ = generation_;
            view_file_ = now;
            view_lines_ = *shared;
            view_status_ = status;
        }
        return status;
    }

    bool Flush() {
        std::unique_lock<std::mutex> hold(lock_);
        ++flushing_;
        wake_.notify_one();
        done_.wait_for(hold, std::chrono::milliseconds(Store_Flush_Wait_Ms),
                       [this] { return pending_.empty() || failed_; });
        --flushing_;
        return pending_.empty();
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!thread_.joinable()) return;
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

  private:
    static void Stop_At_Exit();

    // The version of the regular file at path; none when there is no such file.
    static std::optional<FileStamp> Stamp_Now(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return FileStamp::Of(st);
    }

    // The file's lines, read again only when the file is another than the one read last:
    // the window reads dozens of values one by one as it comes up. Under lock_.
    ReadStatus Read_File_Lines(const std::string& path, std::vector<std::string>* lines) {
        struct stat st {};
        if (cached_ && cached_path_ == path && ::lstat(path.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && FileStamp::Of(st) == cached_stamp_) {
            *lines = cached_lines_;
            return ReadStatus::Ok;
        }
        cached_ = false;
        std::string text;
        FileStamp stamp;
        const ReadStatus status = Read_Store(path, &text, &stamp);
        lines->clear();
        if (status != ReadStatus::Ok) return status;
        *lines = Split_Lines(text);
        cached_ = true;
        cached_path_ = path;
        cached_stamp_ = stamp;
        cached_lines_ = *lines;
        return status;
    }

    // Ends once nothing is left to write, or the last rewrite failed: the next change starts
    // a writer again, so a program with nothing to store runs no thread for it.
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!pending_.empty() && !failed_) {
            wake_.wait_for(hold, std::chrono::milliseconds(Gather_Ms),
                           [this] { return stop_ || flushing_ > 0; });
            // Everything queued for the first change's file goes in one rewrite.
            const std::string path = pending_.front().path;
            std::vector<Change> batch;
            for (const Change& c : pending_)
                if (c.path == path) batch.push_back(c);
            hold.unlock();
            const bool ok = Rewrite_Store(path, batch);
            hold.lock();
            if (ok) {
                // Changes queued meanwhile came after these, so these are the first of path.
                size_t left = batch.size();
                ++generation_;
                for (auto it = pending_.begin(); left > 0 && it != pending_.end();) {
                    if (it->path == path) {
                        it = pending_.erase(it);
                        --left;
                    } else {
                        ++it;
                    }
                }
            } else {
                // Kept for the reads; tried again with the next change.
                failed_ = true;
            }
            done_.notify_all();
        }
        running_ = false;
        done_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable wake_;  // ends the writer's gathering early: a flush or a stop
    std::condition_variable done_;  // flushes wait here for the queue to empty
    // Changes in call order; each leaves only once its file holds it.
    std::deque<Change> pending_;
    bool failed_ = false;  // the last rewrite failed: the writer waits for the next change
    bool stop_ = false;
    bool running_ = false;  // a writer thread works on the queue
    int flushing_ = 0;      // callers waiting in Flush: the writer gathers no longer
    std::thread thread_;
    // The lines of the file read last, and which version of it they are.
    bool cached_ = false;
    std::string cached_path_;
    FileStamp cached_stamp_;
    std::vector<std::string> cached_lines_;
    // Counts the queue's changes: a change queued or written makes the lines seen stale.
    uint64_t generation_ = 0;
    // The lines as this process saw them last, with the queue and file version they show.
    bool view_ready_ = false;
    std::string view_path_;
    uint64_t view_generation_ = 0;
    std::optional<FileStamp> view_file_;
    SharedLines view_lines_;
    ReadStatus view_status_ = ReadStatus::Missing;
};

// Never destroyed, so a thread that writes during exit still finds it.
StoreWriter& Writer() {
    static StoreWriter* writer = new StoreWriter;
    return *writer;
}

// Stops the writer at exit, after it has written what is queued.
void StoreWriter::Stop_At_Exit() {
    Writer().Stop();
}

// The file as this process sees it; false when it exists but cannot be used.
bool Current_Lines(const std::string& path, SharedLines* lines) {
    return Writer().Read_Lines(path, lines) != ReadStatus::Unusable;
}

bool Storable(std::string_view section, std::string_view entry, std::string_view value) {
    return Valid_Section(section) && Valid_Entry(entry) && !Has_Forbidden_Char(value);
}

}  // namespace

std::string Profile_Store_Path() {
    return Store_Path(Store_Folder());
}

std::string Profile_Get_String(const std::string& section, const std::string& entry,
                               const std::string& default_value) {
    const std::string_view s = Trim(section);
    const std::string_view e = Trim(entry);
    if (!Valid_Section(s) || !Valid_Entry(e)) return default_value;
    SharedLines lines;
    if (!Current_Lines(Profile_Store_Path(), &lines)) return default_value;
    std::string result = default_value;
    Walk_Section(*lines, s, e, [&](size_t, std::string_view value) {
        // A value holding NUL is damage, not data.
        if (value.find('\0') == std::string_view::npos) result.assign(value);
        return false;
    });
    return result;
}

int Profile_Get_Int(const std::string& section, const std::string& entry, int default_value) {
    const std::string text = Profile_Get_String(section, entry, std::string());
    const std::string_view digits = Trim(text);
    if (digits.empty()) return default_value;
    const std::string copy(digits);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(copy.c_str(), &end, 10);
    if (errno != 0 || end == copy.c_str() || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return default_value;
    return static_cast<int>(value);
}

bool Profile_Write_Entries(const std::string& section, const std::vector<ProfileEntry>& entries) {
    const std::string_view s = Trim(section);
    const std::string path = Profile_Store_Path();
    SharedLines lines;
    // A file that cannot be read whole is never replaced by what little was read of it.
    if (!Valid_Section(s) || !Current_Lines(path, &lines)) return false;
    std::vector<Change> changes;
    bool all = true;
    for (const ProfileEntry& p : entries) {
        const std::string_view e = Trim(p.entry);
        if (!Storable(s, e, p.value)) {
            all = false;
            continue;
        }
        changes.push_back(Change{path, std::string(s), std::string(e), p.value});
    }
    if (!changes.empty()) Writer().Push(std::move(changes));
    return all;
}

bool Profile_Write_String(const std::string& section, const std::string& entry,
                          const std::string& value) {
    return Profile_Write_Entries(section, {ProfileEntry{entry, value}});
}

bool Profile_Write_Int(const std::string& section, const std::string& entry, int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return Profile_Write_String(section, entry, text);
}

bool Profile_Delete_Entry(const std::string& section, const std::string& entry) {
    const std::string_view s = Trim(section);
    const std::string_view e = Trim(entry);
    if (!Valid_Section(s) || !Valid_Entry(e)) return false;
    const std::string path = Profile_Store_Path();
    SharedLines shared;
    if (!Current_Lines(path, &shared)) return false;
    std::vector<std::string> lines = *shared;
    Change change{path, std::string(s), std::string(e), std::nullopt};
    // Nothing to delete: nothing is queued, and no folder or file is created for it.
    if (!Apply_Change(lines, change)) return true;
    Writer().Push({std::move(change)});
    return true;
}

bool Profile_Flush() {
    return Writer().Flush();
}

std::optional<std::vector<uint8_t>> Profile_Decode_Binary(std::string_view text) {
    text = Trim(text);
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::string Profile_Encode_Binary(const std::vector<uint8_t>& bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        text += Digits[b >> 4];
        text += Digits[b & 0x0F];
    }
    return text;
}

std::optional<std::vector<uint8_t>> Profile_Get_Binary(const std::string& section,
                                                       const std::string& entry,
                                                       std::optional<size_t> length) {
    std::optional<std::vector<uint8_t>> bytes =
        Profile_Decode_Binary(Profile_Get_String(section, entry, std::string()));
    if (!bytes || bytes->empty() || (length && bytes->size() != *length)) return std::nullopt;
    return bytes;
}

bool Profile_Write_Binary(const std::string& section, const std::string& entry,
                          const std::vector<uint8_t>& bytes) {
    return Profile_Write_String(section, entry, Profile_Encode_Binary(bytes));
}
