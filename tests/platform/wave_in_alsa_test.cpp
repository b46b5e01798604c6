#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <vector>

#include "platform/alsa_pcm_calls.h"
#include "platform/wave_in.h"
#include "platform/wave_out.h"

namespace {

// A capture device no test machine has: one that is suspended, overruns or goes away.
struct FakeCapture {
    std::deque<int> wait_answers;  // what the waits answer first; then "ready"
    int failing_opens = 0;         // opens that fail (the device is not there) before one works
    bool resumes = false;          // the driver resumes a suspended stream where it stopped

    snd_pcm_state_t state = SND_PCM_STATE_OPEN;
    int opens = 0, open_handles = 0, waits = 0, reads = 0, recovers = 0, starts = 0;
};

FakeCapture* g_capture = nullptr;

FakeCapture& Cap() {
    return *g_capture;
}

constexpr snd_pcm_sframes_t Frames_Ready = 160;
constexpr int16_t Heard = 1234;

const AlsaPcmCalls Fake_Capture_Calls = {
    [](snd_pcm_t** pcm, const char*, snd_pcm_stream_t, int) {
        FakeCapture& c = Cap();
        ++c.opens;
        if (c.failing_opens > 0) {
            --c.failing_opens;
            return -ENODEV;
        }
        ++c.open_handles;
        c.state = SND_PCM_STATE_PREPARED;
        *pcm = reinterpret_cast<snd_pcm_t*>(g_capture);
        return 0;
    },
    [](snd_pcm_t*, snd_pcm_format_t, snd_pcm_access_t, unsigned, unsigned, int, unsigned) {
        return 0;
    },
    [](snd_pcm_t*, const void*, snd_pcm_uframes_t) -> snd_pcm_sframes_t { return -EBADFD; },
    [](snd_pcm_t*, void* buffer, snd_pcm_uframes_t frames) -> snd_pcm_sframes_t {
        FakeCapture& c = Cap();
        ++c.reads;
        if (c.state != SND_PCM_STATE_RUNNING) return -EBADFD;
        const auto n =
            std::min<snd_pcm_sframes_t>(static_cast<snd_pcm_sframes_t>(frames), Frames_Ready);
        std::fill_n(static_cast<int16_t*>(buffer), n, Heard);
        return n;
    },
    [](snd_pcm_t*, int) {
        FakeCapture& c = Cap();
        ++c.waits;
        if (c.wait_answers.empty()) return 1;
        const int answer = c.wait_answers.front();
        c.wait_answers.pop_front();
        return answer;
    },
    [](snd_pcm_t*, snd_pcm_sframes_t* frames) {
        *frames = 0;
        return 0;
    },
    [](snd_pcm_t*) { return Cap().state; },
    // Only a prepared stream starts, as ALSA's does.
    [](snd_pcm_t*) {
        FakeCapture& c = Cap();
        ++c.starts;
        if (c.state != SND_PCM_STATE_PREPARED) return -EBADFD;
        c.state = SND_PCM_STATE_RUNNING;
        return 0;
    },
    // An overrun is prepared again; a suspend is resumed where the driver can, else prepared;
    // anything else (the device unplugged, its sound server gone) does not recover.
    [](snd_pcm_t*, int err, int) {
        FakeCapture& c = Cap();
        ++c.recovers;
        if (err == -EPIPE || (err == -ESTRPIPE && !c.resumes)) {
            c.state = SND_PCM_STATE_PREPARED;
            return 0;
        }
        if (err == -ESTRPIPE) {
            c.state = SND_PCM_STATE_RUNNING;
            return 0;
        }
        return err;
    },
    [](snd_pcm_t*) {
        Cap().state = SND_PCM_STATE_SETUP;
        return 0;
    },
    [](snd_pcm_t*) {
        Cap().state = SND_PCM_STATE_PREPARED;
        return 0;
    },
    [](snd_pcm_t*) {
        --Cap().open_handles;
        return 0;
    },
};

class AlsaCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_capture = &capture_;
        Alsa_Set_Capture_Calls(&Fake_Capture_Calls);
    }
    void TearDown() override {
        Alsa_Set_Capture_Calls(nullptr);
        g_capture = nullptr;
    }

    // Reads one block; the samples read, or what Read answered when it read none.
    long Read_Block(IWaveIn& in) {
        std::vector<int16_t> block(1600, 0);
        const long got = in.Read(block.data(), block.size(), 100);
        for (long i = 0; i < got; ++i)
            if (block[static_cast<size_t>(i)] != Heard) return -100;  // not the device's samples
        return got;
    }

    FakeCapture capture_;
};

TEST_F(AlsaCaptureTest, ASuspendOrOverrunIsRecoveredAndAGoneDeviceIsReported) {
    const struct {
        const char* name;
        int error;  // what the wait answers once
        bool resumes;
        long first;  // what the read that meets the error answers
        int starts;  // in all, the open's one included
    } cases[] = {
        // The resumed stream runs again: starting it would be refused and taken for a loss.
        {"a resume that leaves the stream running", -ESTRPIPE, true, 0, 1},
        {"a suspend the driver cannot resume", -ESTRPIPE, false, 0, 2},
        {"an overrun", -EPIPE, false, 0, 2},
        {"the device unplugged", -ENODEV, false, -1, 1},
        {"its sound server restarted", -EIO, false, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_ = FakeCapture{};
        capture_.wait_answers = {c.error};
        capture_.resumes = c.resumes;
        std::unique_ptr<IWaveIn> in = Platform_Make_Capture("usb-headset");
        ASSERT_EQ(in->Open(16000), WAVE_OK);
        EXPECT_EQ(Read_Block(*in), c.first);
        EXPECT_EQ(capture_.recovers, 1);
        if (c.first == 0) {
            EXPECT_EQ(Read_Block(*in), Frames_Ready);
        }
        EXPECT_EQ(capture_.starts, c.starts);
        EXPECT_EQ(capture_.open_handles, c.first < 0 ? 0 : 1);  // a gone device is let go
        in.reset();
        EXPECT_EQ(capture_.open_handles, 0);
    }
}

// What the recogniser does with a lost capture: it lets it go and opens a new one, which fails
// while the device is away and reads again once it is back.
TEST_F(AlsaCaptureTest, ACaptureOpenedAgainAfterTheDeviceCameBackReads) {
    capture_.wait_answers = {-ENODEV};
    std::unique_ptr<IWaveIn> in = Platform_Make_Capture("usb-headset");
    ASSERT_EQ(in->Open(16000), WAVE_OK);
    EXPECT_EQ(Read_Block(*in), -1);
    EXPECT_EQ(Read_Block(*in), -1);  // stays failed; no samples from a gone device
    in.reset();
    EXPECT_EQ(capture_.open_handles, 0);

    capture_.failing_opens = 2;
    for (int i = 0; i < 2; ++i) {
        in = Platform_Make_Capture("usb-headset");
        EXPECT_EQ(in->Open(16000), WAVE_ERR_NO_DEVICE);
        EXPECT_EQ(Read_Block(*in), -1);
    }
    in = Platform_Make_Capture("usb-headset");
    ASSERT_EQ(in->Open(16000), WAVE_OK);
    EXPECT_EQ(Read_Block(*in), Frames_Ready);
    EXPECT_EQ(capture_.opens, 4);
    in.reset();
    EXPECT_EQ(capture_.open_handles, 0);
}

}  // namespace
