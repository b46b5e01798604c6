#include "platform/wave_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace {

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads until count bytes or the end of the file; the count read, or -1 on an error.
ssize_t Read_Full(int fd, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

CWaveFile::~CWaveFile() {
    Close();
}

bool CWaveFile::Open(const std::string& path) {
    Close();
    if (path.empty()) return false;
    // Non-blocking, so a FIFO put in a wave file's place cannot stall the open.
    const int fd = ::open(Platform_Slashes(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    uint8_t header[Wave_Header_Bytes];
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    st.st_size >= static_cast<off_t>(Wave_Header_Bytes) &&
                    st.st_size - static_cast<off_t>(Wave_Header_Bytes) <= UINT32_MAX &&
                    ::fcntl(fd, F_SETFL, 0) == 0 &&
                    Read_Full(fd, header, sizeof(header)) == static_cast<ssize_t>(sizeof(header));
    if (!ok) {
        ::close(fd);
        return false;
    }
    format_.format_tag = Le16(header + 20);
    format_.channels = Le16(header + 22);
    format_.samples_per_sec = Le32(header + 24);
    format_.avg_bytes_per_sec = Le32(header + 28);
    format_.block_align = Le16(header + 32);
    format_.bits_per_sample = Le16(header + 34);
    data_size_ = static_cast<uint32_t>(st.st_size - static_cast<off_t>(Wave_Header_Bytes));
    fd_ = fd;
    return true;
}

uint32_t CWaveFile::Read_Data(void* buffer, uint32_t count) {
    if (fd_ < 0 || buffer == nullptr || count == 0) return 0;
    const ssize_t n = Read_Full(fd_, static_cast<uint8_t*>(buffer), count);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

void CWaveFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    data_size_ = 0;
    format_ = WaveFormat{};
}
