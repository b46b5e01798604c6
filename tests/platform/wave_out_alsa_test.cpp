#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "platform/alsa_pcm_calls.h"
#include "platform/wave_out.h"

namespace {

// Far beyond any play's own bound (its length and a second), so only a wait without a bound
// fails it.
constexpr auto Generous = std::chrono::seconds(20);

// A device no test machine has: one another program holds, one that never takes samples, one
// whose samples never finish playing. Whatever it would wait for forever ends on Release.
struct FakeDevice {
    bool busy = false;       // held elsewhere: a blocking open waits until it is let go
    bool stalled = false;    // every write answers "try again"
    bool xrun_once = false;  // the first write underruns
    bool stuck = false;      // what was written never plays out

    int opens = 0, writes = 0, waits = 0, starts = 0, recovers = 0, drops = 0, prepares = 0,
        closes = 0;
    snd_pcm_uframes_t taken = 0;  // frames written
    snd_pcm_sframes_t queued = 0;
    bool running = false;

    std::mutex mutex;
    std::condition_variable let_go;
    std::atomic<bool> released{false};

    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        let_go.notify_all();
    }
    void Wait_Release() {
        std::unique_lock<std::mutex> lock(mutex);
        let_go.wait(lock, [this] { return released.load(); });
    }
};

FakeDevice* g_device = nullptr;

FakeDevice& Dev() {
    return *g_device;
}

const AlsaPcmCalls Fake_Calls = {
    [](snd_pcm_t** pcm, const char*, snd_pcm_stream_t, int mode) {
        ++Dev().opens;
        if (Dev().busy) {
            if ((mode & SND_PCM_NONBLOCK) == 0) Dev().Wait_Release();
            return -EBUSY;
        }
        *pcm = reinterpret_cast<snd_pcm_t*>(g_device);
        return 0;
    },
    [](snd_pcm_t*, snd_pcm_format_t, snd_pcm_access_t, unsigned, unsigned, int, unsigned) {
        return 0;
    },
    [](snd_pcm_t*, const void*, snd_pcm_uframes_t frames) -> snd_pcm_sframes_t {
        FakeDevice& d = Dev();
        ++d.writes;
        if (d.stalled && !d.released) return -EAGAIN;
        if (d.xrun_once && d.recovers == 0) return -EPIPE;
        const snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(frames, 100);  // a part at a time
        d.taken += n;
        d.queued += static_cast<snd_pcm_sframes_t>(n);
        return static_cast<snd_pcm_sframes_t>(n);
    },
    [](snd_pcm_t*, void*, snd_pcm_uframes_t) -> snd_pcm_sframes_t { return -EBADFD; },
    [](snd_pcm_t*, int) {
        ++Dev().waits;
        return 0;
    },
    [](snd_pcm_t*, snd_pcm_sframes_t* frames) {
        FakeDevice& d = Dev();
        *frames = d.queued;
        if (d.running && (!d.stuck || d.released)) d.queued /= 2;
        return 0;
    },
    [](snd_pcm_t*) { return Dev().running ? SND_PCM_STATE_RUNNING : SND_PCM_STATE_PREPARED; },
    [](snd_pcm_t*) {
        ++Dev().starts;
        Dev().running = true;
        return 0;
    },
    [](snd_pcm_t*, int, int) {
        ++Dev().recovers;
        return 0;
    },
    [](snd_pcm_t*) {
        ++Dev().drops;
        Dev().queued = 0;
        Dev().running = false;
        return 0;
    },
    [](snd_pcm_t*) {
        ++Dev().prepares;
        return 0;
    },
    [](snd_pcm_t*) {
        ++Dev().closes;
        return 0;
    },
};

// Runs f on a thread and gives what it answered, or -1 when it did not end within Generous; the
// device is let go either way so no thread is left stuck.
template <typename F>
int Bounded(FakeDevice& device, F f) {
    auto done = std::async(std::launch::async, f);
    const bool ended = done.wait_for(Generous) == std::future_status::ready;
    device.Release();
    const int rc = done.get();
    return ended ? rc : -1;
}

class AlsaDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { Alsa_Set_Pcm_Calls(&Fake_Calls); }
    void TearDown() override {
        Alsa_Set_Pcm_Calls(nullptr);
        g_device = nullptr;
    }
};

const WaveFormat Mono16{1, 1, 8000, 16000, 2, 16};

TEST_F(AlsaDeviceTest, ABusyDeviceFailsAtOnceAndItsBeepStaysSilent) {
    FakeDevice device;
    g_device = &device;
    device.busy = true;
    AlsaWaveOut out;
    EXPECT_EQ(Bounded(device, [&] { return out.Open(Mono16); }), WAVE_ERR_NO_DEVICE);
    EXPECT_EQ(Bounded(device,
                      [&] {
                          out.Message_Beep(MB_ICONHAND);
                          return 0;
                      }),
              0);
    EXPECT_EQ(device.opens, 2);
    EXPECT_EQ(device.writes, 0);
    EXPECT_EQ(out.Close(), WAVE_OK);
    EXPECT_EQ(device.closes, 0);
}

TEST_F(AlsaDeviceTest, PlaysEndWithinTheirBoundAndLeaveTheDeviceClean) {
    const struct {
        const char* name;
        bool stalled, xrun_once, stuck;
        int result;
    } cases[] = {
        // A short clip the device has not started on its own is started and played out.
        {"plays", false, false, false, WAVE_OK},
        {"an underrun is recovered", false, true, false, WAVE_OK},
        // Neither spins nor waits for good: the play is given up at its deadline.
        {"the device never takes samples", true, false, false, WAVE_ERR_FAILED},
        {"the samples never play out", false, false, true, WAVE_ERR_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice device;
        g_device = &device;
        device.stalled = c.stalled;
        device.xrun_once = c.xrun_once;
        device.stuck = c.stuck;
        AlsaWaveOut out;
        ASSERT_EQ(out.Open(Mono16), WAVE_OK);
        const std::vector<uint8_t> samples(2 * 250, 0x11);  // 250 frames, 31 ms
        EXPECT_EQ(Bounded(device, [&] { return out.Write(samples.data(), samples.size()); }),
                  c.result);
        EXPECT_EQ(device.taken, c.stalled ? 0u : 250u);
        EXPECT_LT(device.writes, 100);  // a wait of about a second, in steps
        EXPECT_LT(device.waits, 100);
        EXPECT_EQ(device.starts, c.stalled ? 0 : 1);
        EXPECT_EQ(device.recovers, c.xrun_once ? 1 : 0);
        EXPECT_EQ(device.drops, 1);  // whatever is left does not play into the next sound
        EXPECT_EQ(device.prepares, 1);
        EXPECT_EQ(out.Close(), WAVE_OK);
        EXPECT_EQ(device.closes, 1);
    }
}

TEST_F(AlsaDeviceTest, AMessageBeepOnAStuckDeviceEndsAndClosesIt) {
    FakeDevice device;
    g_device = &device;
    device.stuck = true;
    AlsaWaveOut out;
    EXPECT_EQ(Bounded(device,
                      [&] {
                          out.Message_Beep(MB_ICONASTERISK);
                          return 0;
                      }),
              0);
    EXPECT_EQ(device.taken, 22050u * 120 / 1000);
    EXPECT_EQ(device.drops, 1);
    EXPECT_EQ(device.closes, 1);
}

}  // namespace
