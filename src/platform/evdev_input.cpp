/*
 * Holds an event device under an exclusive grab and polls it together with an eventfd, so that
 * Wake from another thread ends a waiting Read. The wake stays set, and Read on an open device
 * keeps returning 0, until Clear_Wake drains it. Grabs go to the installed hook, or else to the
 * kernel.
 */
#include "platform/evdev_input.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <mutex>
#include <utility>

namespace {

std::mutex g_hook_lock;  // guards g_grab_hook
EvdevGrabHook g_grab_hook;

int Grab(int fd, bool on) {
    EvdevGrabHook hook;
    {
        // The hook is copied under the lock and called outside it, so a hook may itself call
        // Evdev_Set_Grab_Hook without deadlock.
        std::lock_guard<std::mutex> hold(g_hook_lock);
        hook = g_grab_hook;
    }
    if (hook) return hook(fd, on);
    return ioctl(fd, EVIOCGRAB, on ? 1 : 0) == 0 ? 0 : errno;
}

}  // namespace

void Evdev_Set_Grab_Hook(EvdevGrabHook hook) {
    std::lock_guard<std::mutex> hold(g_hook_lock);
    g_grab_hook = std::move(hook);
}

EvdevInput::EvdevInput() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EvdevInput::~EvdevInput() {
    Close();
    if (wake_ >= 0) close(wake_);
}

bool EvdevInput::Open(const std::string& path, int* error) {
    Close();
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        return false;
    }
    if (const int rc = Grab(fd, true); rc != 0) {
        close(fd);
        if (error != nullptr) *error = rc;
        return false;
    }
    fd_ = fd;
    return true;
}

void EvdevInput::Close() {
    if (fd_ < 0) return;
    Grab(fd_, false);
    close(fd_);
    fd_ = -1;
}

long EvdevInput::Read(void* data, size_t capacity, int timeout_ms) {
    if (fd_ < 0) return -1;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int n = poll(fds, wake_ >= 0 ? 2 : 1, timeout_ms);
    if (n < 0) return errno == EINTR ? 0 : -1;
    // A wake wins over waiting input; the events stay queued for a later Read.
    if (n == 0 || (wake_ >= 0 && (fds[1].revents & POLLIN) != 0)) return 0;
    const ssize_t got = read(fd_, data, capacity);
    if (got > 0) return got;
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;  // the end of the device (unplugged, or the writer of a pipe gone)
}

void EvdevInput::Wake() {
    const uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof(one));
}

void EvdevInput::Clear_Wake() {
    uint64_t count = 0;
    // One read resets the counter however many wakes came, and returns at once when there were
    // none.
    if (wake_ >= 0) (void)!read(wake_, &count, sizeof(count));
}
