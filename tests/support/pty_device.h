// A serial device on the far side of a pseudo-terminal: the pty's terminal side is mapped to a
// COM name in the profile store, so the client opens it as that port, and this side sends what
// the device sends. Hang_Up closes this side, as a pulled USB-serial adapter does.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/profile_store.h"
#include "platform/serial_port.h"

class PtyDevice {
  public:
    explicit PtyDevice(const std::string& com_name) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (name == nullptr) return;
        device_ = name;
        Profile_Write_String(Serial_Ports_Section, com_name, device_);
    }
    ~PtyDevice() { Hang_Up(); }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    bool Ready() const { return master_ >= 0 && !device_.empty(); }
    const std::string& Device() const { return device_; }
    // True when every byte went out.
    bool Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    void Hang_Up() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string device_;
};
