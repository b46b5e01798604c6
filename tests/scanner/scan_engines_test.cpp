// The device engines' decoders (serial lines with AIM prefixes, evdev key events), the HID
// engine reading a pipe that stands in for the input device, with the grab asked for, the
// serial engine on a pty that hangs up, and what a failed open tells the user.
#include "scanner/scan_engines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basecode/settings_table.h"
#include "platform/evdev_input.h"
#include "platform/profile_store.h"
#include "platform/ui_messages.h"
#include "scanner_fixture.h"
#include "support/pty_device.h"

namespace {

// An empty chunk is a read that brought nothing.
std::vector<EngineScan> Frame_All(const std::vector<std::string>& chunks) {
    SerialScanFramer framer;
    std::vector<EngineScan> out;
    for (const std::string& c : chunks) {
        if (c.empty()) {
            framer.Quiet();
        } else {
            framer.Feed(c.data(), c.size(), &out);
        }
    }
    return out;
}

TEST(SerialScanFraming, LinesEndAtCrOrLfAndAnAimPrefixNamesTheSymbology) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> data;
        std::vector<uint32_t> symbologies;
    };
    const Case cases[] = {
        {"EAN-13 with CR", {"]E09780201379629\r"}, {"9780201379629"}, {5}},
        {"CR LF is one end", {"]A0ABC\r\n]C1(01)123\r\n"}, {"ABC", "(01)123"}, {8, 7}},
        {"split anywhere", {"]E", "4123", "4567\n"}, {"1234567"}, {4}},
        {"no prefix", {"plain\n\n\r"}, {"plain"}, {159}},
        {"unknown AIM code", {"]Y0data\r"}, {"data"}, {159}},
        {"a short prefix is data", {"]E\r"}, {"]E"}, {159}},
        {"no end yet", {"]E0123"}, {}, {}},
        {"a slow device's line outlasts one quiet read", {"]E0", "", "12\r"}, {"12"}, {5}},
        {"a line the device left unfinished is dropped",
         {"]E012", "", "", "]E0456\r"},
         {"456"},
         {5}},
        {"quiet reads between scans", {"]E01\r", "", "", "", "]E02\r"}, {"1", "2"}, {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<EngineScan> out = Frame_All(c.chunks);
        ASSERT_EQ(out.size(), c.data.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].data, c.data[i]);
            EXPECT_EQ(out[i].symbology, c.symbologies[i]);
        }
    }
}

TEST(SerialScanFraming, NulBytesStayAndALongLineIsCutAtTheRecordSize) {
    std::vector<EngineScan> out = Frame_All({std::string("A\0B\r", 4)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, std::string("A\0B", 3));
    out = Frame_All({std::string(5000, 'x') + "\rnext\r"});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].data.size(), Scan_Record_Max_Bytes);
    EXPECT_EQ(out[1].data, "next");
}

// Key events as an HID scanner sends them: press and release, with a sync after each.
std::string Events(const std::vector<std::pair<uint16_t, int32_t>>& keys) {
    std::string bytes;
    for (const auto& [code, value] : keys) {
        input_event ev{};
        ev.type = EV_KEY;
        ev.code = code;
        ev.value = value;
        bytes.append(reinterpret_cast<const char*>(&ev), sizeof(ev));
        input_event sync{};
        sync.type = EV_SYN;
        bytes.append(reinterpret_cast<const char*>(&sync), sizeof(sync));
    }
    return bytes;
}

std::string Typed(const std::vector<uint16_t>& codes, bool shift_first = false) {
    std::vector<std::pair<uint16_t, int32_t>> keys;
    for (size_t i = 0; i < codes.size(); ++i) {
        const bool shifted = shift_first && i < 2;  // "]" needs no shift, "E" does
        if (shifted && i == 1) keys.push_back({KEY_LEFTSHIFT, 1});
        keys.push_back({codes[i], 1});
        keys.push_back({codes[i], 0});
        if (shifted && i == 1) keys.push_back({KEY_LEFTSHIFT, 0});
    }
    return Events(keys);
}

TEST(EvdevScanDecoding, KeyPressesMakeTheTextAndEnterEndsTheScan) {
    const std::string bytes =
        Typed({KEY_RIGHTBRACE, KEY_E, KEY_0, KEY_4, KEY_0, KEY_0, KEY_ENTER}, true);
    EvdevScanDecoder decoder;
    std::vector<EngineScan> out;
    // Fed a few bytes at a time, so events arrive in pieces.
    for (size_t at = 0; at < bytes.size(); at += 7)
        decoder.Feed(bytes.data() + at, std::min<size_t>(7, bytes.size() - at), &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, "400");
    EXPECT_EQ(out[0].symbology, 5u);

    // Caps Lock turns letters only; keys without a character are skipped.
    out.clear();
    const std::string caps = Events({{KEY_CAPSLOCK, 1},
                                     {KEY_CAPSLOCK, 0},
                                     {KEY_A, 1},
                                     {KEY_1, 1},
                                     {KEY_F5, 1},
                                     {KEY_KPENTER, 1}});
    decoder.Feed(caps.data(), caps.size(), &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, "A1");
}

// A scan whose Enter never came is dropped after quiet reads, as the serial framer does; one
// quiet read keeps it.
TEST(EvdevScanDecoding, AScanLeftWithoutItsEnterIsDroppedAfterQuietReads) {
    const std::string part = Typed({KEY_1, KEY_2});
    const std::string rest = Typed({KEY_3, KEY_ENTER});
    EvdevScanDecoder decoder;
    std::vector<EngineScan> out;
    decoder.Feed(part.data(), part.size(), &out);
    decoder.Quiet();
    decoder.Feed(rest.data(), rest.size(), &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, "123");

    out.clear();
    decoder.Feed(part.data(), part.size(), &out);
    decoder.Quiet();
    decoder.Quiet();
    decoder.Feed(rest.data(), rest.size(), &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, "3");
}

// ---- The HID engine on a pipe ----

// Device engines run a reader thread: their tests wait for it in real time, with a bound
// reached only on a fault.
class DeviceScannerTest : public ScannerTest {
  protected:
    template <typename Cond>
    static bool Eventually(Cond cond) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Until the engine has posted a scan.
    bool Scan_Posted() {
        return Eventually([this] { return port_.Count(UWM_SCAN_DATA) > 0; });
    }
    // The frame's handler of the scan the engine posted; its data as queued for the host.
    std::string Frame_Takes_Scan() {
        port_.Take();
        Scan_Command(0, UWM_SCAN_DATA, 0, 0);
        ScanRecord r{};
        return Take_Scan(&r) ? std::string(r.data, r.length) : "<none>";
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const std::string& call : shell_.Calls())
            if (call.rfind("box ", 0) == 0) boxes.push_back(call);
        return boxes;
    }
};

class HidScannerTest : public DeviceScannerTest {
  protected:
    void SetUp() override {
        DeviceScannerTest::SetUp();
        fifo_ = home_.Path("event0");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        Evdev_Set_Grab_Hook([this](int, bool on) {
            grabs_.push_back(on);
            return grab_answer_;
        });
    }
    void TearDown() override {
        Scanner_Reset();
        if (writer_ >= 0) close(writer_);
        Evdev_Set_Grab_Hook(nullptr);
        DeviceScannerTest::TearDown();
    }

    std::string fifo_;
    int writer_ = -1;
    std::vector<bool> grabs_;
    int grab_answer_ = 0;
};

TEST_F(HidScannerTest, TheDeviceIsGrabbedAndItsScanReachesTheFrame) {
    Load("scanner_as_wedge=0\r\n");
    Scan_Set_Wedge(false);
    Client_Set_State(CLIENT_SESSION);
    Scanner_Set_Engine(std::make_unique<HidScannerEngine>(fifo_));
    Scan_Command(1, UWM_SCAN_OPEN, 0, 0);
    ASSERT_EQ(grabs_, std::vector<bool>{true});
    writer_ = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer_, 0);
    const std::string bytes =
        Typed({KEY_RIGHTBRACE, KEY_E, KEY_0, KEY_1, KEY_2, KEY_3, KEY_ENTER}, true);
    ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(Scan_Posted());
    // The frame's handler of UWM_SCAN_DATA.
    Scan_Command(0, UWM_SCAN_DATA, 0, 0);
    ScanRecord r{};
    ASSERT_TRUE(Take_Scan(&r));
    EXPECT_EQ(std::string(r.data, r.length), "123");
    EXPECT_EQ(r.symbology, 5u);

    // The device goes away (the pipe's writer ends): reading stops, and the next open takes
    // the device afresh.
    close(writer_);
    writer_ = -1;
    ASSERT_TRUE(Eventually([this] { return Logged("scanner: device read failed"); }));
    Scan_Command(1, UWM_SCAN_OPEN, 0, 0);
    Scan_Command(2, UWM_SCAN_SHUTDOWN, 0, 0);
    EXPECT_EQ(grabs_, (std::vector<bool>{true, false, true, false}));
}

// A device that is not there, or is there and refuses (a refused grab, a file that is no
// terminal): the box names the device and what failed, and the registry's scanner state is
// logged after the error.
TEST_F(HidScannerTest, AFailedOpenNamesTheDeviceAndWhatFailed) {
    Load("");
    home_.Write_File("not_a_tty", "x");
    const std::string missing = home_.Path("ttyUSB7");
    ASSERT_TRUE(Profile_Write_String(Serial_Ports_Section, "COM4", missing));
    ASSERT_TRUE(Profile_Write_String(Serial_Ports_Section, "COM5", home_.Path("not_a_tty")));
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ScannerEngine>()> engine;
        int grab_answer;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {"serial, no device", [] { return std::make_unique<SerialScannerEngine>("COM4", 9600); }, 0,
         0x0102, "COM4 (" + missing + ") not found"},
        {"serial, no terminal", [] { return std::make_unique<SerialScannerEngine>("COM5", 9600); },
         0, 0x0101, "COM5 (" + home_.Path("not_a_tty") + ") could not be opened"},
        {"HID, no device", [&] { return std::make_unique<HidScannerEngine>(home_.Path("event9")); },
         0, 0x0102, home_.Path("event9") + " not found"},
        {"HID, grab refused", [this] { return std::make_unique<HidScannerEngine>(fifo_); }, EBUSY,
         0x0101, fifo_ + " could not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config_Set_Int(CFG_SCANNER_ERR_LOGGED, 0);  // the box shows once per setting
        const size_t log_at = Log().size();
        const size_t boxes_at = Boxes().size();
        grab_answer_ = c.grab_answer;
        Scanner_Set_Engine(c.engine());
        Scan_Command(1, UWM_SCAN_OPEN, 0, 0);
        const std::vector<std::string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), boxes_at + 1);
        EXPECT_EQ(boxes.back(),
                  "box 65552 Scanner Initialization: Error loading scanner: " + c.text);
        char error[40];
        std::snprintf(error, sizeof(error), "err: scanner init failed=0x%08X",
                      static_cast<unsigned>(c.code));
        const std::string log = Log().substr(log_at);
        const size_t at = log.find(error);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find("------- scanner -------", at), std::string::npos);
    }
}

TEST_F(HidScannerTest, TheConfigurationNamesTheEngine) {
    EXPECT_EQ(dynamic_cast<HidScannerEngine*>(Scanner_Engine_From_Config().get()), nullptr);
    Profile_Write_String("Scanner", "engine", "hid");
    Profile_Write_String("Scanner", "device", fifo_);
    EXPECT_NE(dynamic_cast<HidScannerEngine*>(Scanner_Engine_From_Config().get()), nullptr);
    Profile_Write_String("Scanner", "engine", "serial");
    EXPECT_NE(dynamic_cast<SerialScannerEngine*>(Scanner_Engine_From_Config().get()), nullptr);
}

// ---- The serial engine on a pty ----

// CPU time of the process's threads but the calling one (seconds).
double Other_Threads_Cpu() {
    const auto seconds = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    rusage all{};
    rusage self{};
    getrusage(RUSAGE_SELF, &all);
    getrusage(RUSAGE_THREAD, &self);
    return seconds(all) - seconds(self);
}

// The descriptors this process holds on path.
int Open_Descriptors_On(const std::string& path) {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char link[PATH_MAX] = {};
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(proc.c_str(), link, sizeof(link) - 1);
        if (n > 0 && path == std::string(link, static_cast<size_t>(n))) ++count;
    }
    return count;
}

TEST_F(DeviceScannerTest, ASerialScannerThatHangsUpIsLetGoAndReadAgainWhenPluggedBackIn) {
    Load("scanner_as_wedge=0\r\n");
    Scan_Set_Wedge(false);
    Client_Set_State(CLIENT_SESSION);
    auto device = std::make_unique<PtyDevice>("COM3");
    ASSERT_TRUE(device->Ready());
    Scanner_Set_Engine(std::make_unique<SerialScannerEngine>("COM3", 9600));
    Scan_Command(1, UWM_SCAN_OPEN, 0, 0);
    ASSERT_TRUE(Logged("scanner engine: initialized."));
    ASSERT_TRUE(device->Send("]E0123\r"));
    ASSERT_TRUE(Scan_Posted());
    EXPECT_EQ(Frame_Takes_Scan(), "123");

    const std::string old_path = device->Device();
    device->Hang_Up();
    // The reader neither spins on the dead line nor stays: over a short while the other
    // threads take a small part of one CPU (a spinning reader takes all of it).
    const double cpu_before = Other_Threads_Cpu();
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpu = Other_Threads_Cpu() - cpu_before;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_before;
    EXPECT_LT(cpu, wall.count() / 4);
    EXPECT_TRUE(Eventually([this] { return port_.Count(UWM_SCAN_CLOSED) == 1; }));
    EXPECT_TRUE(Logged("scanner: device read failed; reading stops until the device is back"));
    // The dead line is let go, so the device can come back under its own name.
    EXPECT_EQ(Open_Descriptors_On(old_path), 0);

    // Plugged back in: the engine finds it without being opened again.
    device = std::make_unique<PtyDevice>("COM3");
    ASSERT_TRUE(device->Ready());
    ASSERT_TRUE(Eventually([this] { return Logged("reading goes on"); }));
    ASSERT_TRUE(device->Send("]E0456\r"));
    ASSERT_TRUE(Scan_Posted());
    EXPECT_EQ(Frame_Takes_Scan(), "456");
}

// Scans the frame has not taken wait, however many come: none is dropped, and they come in
// the order they were scanned.
TEST_F(DeviceScannerTest, ScansTheFrameHasNotTakenWaitAndNoneIsDropped) {
    Load("scanner_as_wedge=0\r\n");
    Scan_Set_Wedge(false);
    Client_Set_State(CLIENT_SESSION);
    PtyDevice device("COM3");
    ASSERT_TRUE(device.Ready());
    Scanner_Set_Engine(std::make_unique<SerialScannerEngine>("COM3", 9600));
    Scan_Command(1, UWM_SCAN_OPEN, 0, 0);
    ASSERT_TRUE(Logged("scanner engine: initialized."));
    constexpr int Scans = static_cast<int>(Scan_Queue_Max) + 4;
    std::vector<std::string> sent;
    for (int n = 0; n < Scans; ++n) {
        sent.push_back(std::to_string(1000 + n));
        ASSERT_TRUE(device.Send("]E0" + sent.back() + "\r"));
    }
    // The queue fills; the rest waits on the line.
    ASSERT_TRUE(Eventually([this] {
        return port_.Count(UWM_SCAN_DATA) >= Scan_Queue_Max;
    }));
    // The frame's handler takes one scan for each announcement.
    std::vector<std::string> taken;
    size_t handled = 0;
    ASSERT_TRUE(Eventually([&] {
        for (; handled < port_.Count(UWM_SCAN_DATA); ++handled) {
            Scan_Command(0, UWM_SCAN_DATA, 0, 0);
            ScanRecord r{};
            if (Take_Scan(&r)) taken.emplace_back(r.data, r.length);
        }
        return taken.size() >= sent.size();
    }));
    EXPECT_EQ(taken, sent);
}

}  // namespace
