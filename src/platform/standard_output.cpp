#include "platform/standard_output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>

namespace {

// Long enough for a reader that is only slow, short enough for the engine thread that writes.
constexpr auto Write_Bound = std::chrono::milliseconds(100);

}  // namespace

void Platform_Ignore_Broken_Pipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

bool Platform_Write_Standard_Output(const char* text, size_t length) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + Write_Bound;
    size_t done = 0;
    while (done < length) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        const int ready = ::poll(&out, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (out.revents & POLLOUT) == 0) return false;
        // A writable pipe has room for PIPE_BUF bytes, so a write of at most that never waits.
        const size_t piece = std::min<size_t>(length - done, PIPE_BUF);
        const ssize_t n = ::write(STDOUT_FILENO, text + done, piece);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
