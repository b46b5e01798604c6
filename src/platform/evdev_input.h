// An input event device (/dev/input/event*) read for its raw events, held with an exclusive
// grab so that what it types reaches no other program or window. Reads wait with a bound and
// a wake ends a wait at once from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class EvdevInput {
  public:
    EvdevInput();
    ~EvdevInput();
    EvdevInput(const EvdevInput&) = delete;
    EvdevInput& operator=(const EvdevInput&) = delete;

    // Opens the device for reading and grabs it. False with *error (an errno): the device
    // cannot be opened, or the grab was refused (then nothing stays open, since its keys
    // would leak into other windows).
    bool Open(const std::string& path, int* error);
    bool Is_Open() const { return fd_ >= 0; }
    // Lets the grab go and closes; no other thread may be reading.
    void Close();
    // Reads what arrives within timeout_ms, up to capacity bytes: the bytes, 0 when nothing
    // came or woken, -1 on an error or the end of the device.
    long Read(void* data, size_t capacity, int timeout_ms);
    void Wake();
    void Clear_Wake();

  private:
    int fd_ = -1;
    int wake_ = -1;  // eventfd: readable while woken
};

// The grab request (fd, on): 0 or an errno. The default asks the kernel (EVIOCGRAB); tests
// install a recorder, so a pipe can stand in for the device. nullptr puts the default back.
using EvdevGrabHook = std::function<int(int fd, bool on)>;
void Evdev_Set_Grab_Hook(EvdevGrabHook hook);
