// Every test runs in a fresh temporary home: the program folder, the XDG folders and the
// sandbox switch point into it, so nothing is written outside it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/icmp.h"
#include "support/fresh_engine_state.h"
#include "support/screen_state_snapshot.h"

class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Root() const { return root_; }
    // <root>/program: QUORVANTEL_HOME.
    const std::string& Program() const { return program_; }
    // Absolute path of a file under the program folder.
    std::string Path(const std::string& relative) const { return program_ + "/" + relative; }

    // Small file helpers for tests.
    void Write_File(const std::string& relative, const std::string& content) const;
    std::string Read_File(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

  private:
    std::string root_;
    std::string program_;
    std::map<std::string, std::optional<std::string>> saved_env_;
};

// Echoes leave the process only for the loopback network; any other address fails as
// unreachable. Wherever the process may open an ICMP socket, the engine's pinger would
// otherwise echo the machine's own gateway. Installed for the life of the object.
class LoopbackOnlyIcmp final : public IcmpEcho {
  public:
    LoopbackOnlyIcmp();
    ~LoopbackOnlyIcmp() override;
    bool Available(int* error) override;
    IcmpEchoResult Send_Echo(uint32_t address, uint32_t wait_ms, size_t payload_bytes) override;

  private:
    LoopbackOnlyIcmpEcho echo_;
};

// Base fixture: a fresh temporary home for each test. The test leaves the engine's settings in
// memory, its shared words and its screen state as it found them, so the next test of the same
// process starts as it would in a process of its own.
class QvTest : public ::testing::Test {
  protected:
    ~QvTest() override;

    // Goes last, after everything a test started has stopped.
    LoopbackOnlyIcmp icmp_guard_;
    FreshEngineState engine_state_;
    ScreenStateSnapshot screen_state_;
    TempHome home_;
};
