#include "platform/instance_slots.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/paths.h"
#include "support/fake_clock.h"
#include "support/test_home.h"

namespace {

// A forked child that runs body and reports through a pipe; it blocks until told to go on or
// is killed. Only the child this object forked is ever signalled.
class Child {
  public:
    explicit Child(const std::function<void(Child&)>& body) {
        if (pipe(to_child_) != 0 || pipe(from_child_) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            in_ = to_child_[0];
            out_ = from_child_[1];
            body(*this);
            _exit(0);  // no destructors: the parent's objects are not ours to release
        }
        in_ = from_child_[0];
        out_ = to_child_[1];
    }
    ~Child() {
        Kill();
        for (int fd : {to_child_[0], to_child_[1], from_child_[0], from_child_[1]})
            close(fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Send(char c) { EXPECT_EQ(write(out_, &c, 1), 1); }
    // The next byte; 0 when the other end is gone.
    char Receive() {
        char c = 0;
        return read(in_, &c, 1) == 1 ? c : 0;
    }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    int to_child_[2] = {-1, -1};
    int from_child_[2] = {-1, -1};
    int in_ = -1;
    int out_ = -1;
    pid_t pid_ = -1;
};

std::string Base_Name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

class InstanceSlotsTest : public QvTest {
  protected:
    ~InstanceSlotsTest() override { shm_unlink(mapping_name_.c_str()); }

    const std::string title_ = "Quorvantel WIN Desktop";
    // Unique per test (the temporary home's own name), so parallel tests share no block.
    const std::string mapping_name_ =
        Shared_Mapping_Name("/qvtest-" + Base_Name(home_.Root()) + "-");
};

TEST_F(InstanceSlotsTest, NamesAndRefusedInput) {
    EXPECT_EQ(Instance_Lock_Name(title_), "Quorvantel WIN Desktop.MUTEX");
    EXPECT_EQ(Session_Lock_Name(title_, 1), "Quorvantel WIN Desktop.MUTEX.01");
    EXPECT_EQ(Session_Lock_Name(title_, 8), "Quorvantel WIN Desktop.MUTEX.08");
    EXPECT_EQ(Session_Lock_Name(title_, 0), "");
    EXPECT_EQ(Session_Lock_Name(title_, 9), "");
    EXPECT_EQ(Instance_Lock_Path("Quorvantel WIN Desktop.MUTEX.01"),
              Platform_Runtime_Dir() + "/Quorvantel_WIN_Desktop.MUTEX.01.lock");
    EXPECT_EQ(Instance_Lock_Path("a*b:c-d_e"), Platform_Runtime_Dir() + "/a_b_c-d_e.lock");
    EXPECT_EQ(Shared_Mapping_Name(), "/quorvantel-" + std::to_string(getuid()) + "-mapping");

    const std::vector<std::string> bad_names = {"",     "a/b",   "..",
                                                "x..y", "../up", std::string("a\0b", 3)};
    for (const std::string& bad : bad_names) {
        InstanceLock lock;
        EXPECT_EQ(Instance_Lock_Path(bad), "") << bad;
        EXPECT_FALSE(lock.Try_Take(bad)) << bad;
        EXPECT_FALSE(Lock_With_Timeout(lock, bad, 20)) << bad;
        EXPECT_FALSE(Instance_Lock_Held(bad)) << bad;
    }
    for (const char* bad : {"", "/", "noslash", "/a/b", "/..", "/x..y"}) {
        SharedMapping mapping(bad);
        bool created = false;
        EXPECT_FALSE(mapping.Open(&created)) << bad;
    }
}

TEST_F(InstanceSlotsTest, SingleLockRefusesSecondTakerHereAndInAnotherProcess) {
    // A missing runtime folder is made, private.
    const std::string runtime = home_.Root() + "/run/user";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    InstanceSlots first(title_);
    ASSERT_TRUE(first.Take_Single());
    EXPECT_TRUE(first.Take_Single());  // already ours
    struct stat st {};
    ASSERT_EQ(stat(runtime.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((runtime + "/Quorvantel_WIN_Desktop.MUTEX.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    InstanceSlots second(title_);
    EXPECT_FALSE(second.Take_Single());
    Child child([&](Child& self) { self.Send(InstanceSlots(title_).Take_Single() ? 'y' : 'n'); });
    EXPECT_EQ(child.Receive(), 'n');
    child.Kill();  // its inherited copy of our fd would keep the lock

    first.Release();
    EXPECT_TRUE(second.Take_Single());
}

TEST_F(InstanceSlotsTest, SlotsFillInOrderAndADeadHoldersSlotIsFreeAgain) {
    Child child([&](Child& self) {
        InstanceSlots slots(title_);
        self.Send(static_cast<char>('0' + slots.Take_Session_Slot()));
        self.Receive();  // holds until killed
    });
    ASSERT_EQ(child.Receive(), '1');

    std::vector<std::unique_ptr<InstanceSlots>> takers;
    for (int want = 2; want <= Session_Slot_Count; ++want) {
        takers.push_back(std::make_unique<InstanceSlots>(title_));
        EXPECT_EQ(takers.back()->Take_Session_Slot(), want);
        EXPECT_EQ(takers.back()->Held_Slot(), want);
    }
    InstanceSlots ninth(title_);
    EXPECT_EQ(ninth.Take_Session_Slot(), 0);
    EXPECT_EQ(ninth.Live_Count(), 8);
    EXPECT_TRUE(ninth.Slot_Held(1));

    child.Kill();
    EXPECT_FALSE(ninth.Slot_Held(1));
    EXPECT_EQ(ninth.Live_Count(), 7);
    EXPECT_EQ(ninth.First_Held_Slot(), 2);
    // The probes above kept no lock.
    EXPECT_EQ(ninth.Take_Session_Slot(), 1);

    takers[3]->Release();  // slot 5
    EXPECT_FALSE(ninth.Slot_Held(5));
    EXPECT_EQ(ninth.Live_Count(), 7);
    EXPECT_EQ(InstanceSlots(title_).Take_Session_Slot(), 5);
}

// Another instance checks which slots are live all the time; its check must neither turn
// away a start taking a free slot at that instant (it would land in a later slot, or none)
// nor see a free slot live because a third looked at it at the same time.
TEST_F(InstanceSlotsTest, LivenessChecksOfAnotherProcessDisturbNoTakerAndNoOtherCheck) {
    const std::string name = Session_Lock_Name(title_, 1);
    Child checker([&](Child& self) {
        self.Send('r');
        for (;;)
            Instance_Lock_Held(name);
    });
    ASSERT_EQ(checker.Receive(), 'r');
    constexpr int Rounds = 3000;
    int later_slots = 0;
    int seen_live = 0;
    for (int round = 0; round < Rounds; ++round) {
        InstanceSlots start(title_);
        if (start.Take_Session_Slot() != 1) ++later_slots;
        start.Release();
        if (Instance_Lock_Held(name)) ++seen_live;
    }
    EXPECT_EQ(later_slots, 0);
    EXPECT_EQ(seen_live, 0);
}

TEST_F(InstanceSlotsTest, WaitGivesUpWhileAnotherProcessHoldsAndSucceedsOnceItLetsGo) {
    const std::string name = Session_Lock_Name(title_, 1);
    Child child([&](Child& self) {
        InstanceLock lock;
        self.Send(lock.Try_Take(name) ? 'y' : 'n');
        self.Receive();
        usleep(20 * 1000);  // let the parent be waiting when the lock goes
        lock.Release();
        self.Receive();
    });
    ASSERT_EQ(child.Receive(), 'y');

    InstanceLock lock;
    EXPECT_FALSE(Lock_With_Timeout(lock, name, 30));
    EXPECT_FALSE(lock.Held());
    child.Send('g');
    EXPECT_TRUE(Lock_With_Timeout(lock, name, Mapping_Lock_Wait_Ms));
    EXPECT_TRUE(lock.Held());
}

TEST_F(InstanceSlotsTest, MappingRoundTripBetweenLiveInstancesUnderTheFirstSlotsGuard) {
    std::array<uint8_t, Shared_Mapping_Size> first{};
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<uint8_t>(i + 1);

    // The child holds slot 1, creates the block and fills it under the slot's guard.
    Child child([&](Child& self) {
        InstanceSlots slots(title_);
        SharedMapping mapping(mapping_name_);
        bool created = false;
        const bool ok = slots.Take_Session_Slot() == 1 && mapping.Open(&created) && created &&
                        slots.Write_Mapping(mapping, first);
        self.Send(ok ? 'y' : 'n');
        self.Receive();
    });
    ASSERT_EQ(child.Receive(), 'y');

    InstanceSlots slots(title_);
    ASSERT_EQ(slots.Take_Session_Slot(), 2);
    SharedMapping mapping(mapping_name_);
    bool created = true;
    ASSERT_TRUE(mapping.Open(&created));
    EXPECT_FALSE(created);

    // Slot 1's holder is alive and keeps its slot: the block is still read under its guard.
    std::array<uint8_t, Shared_Mapping_Size> got{};
    ASSERT_EQ(slots.First_Held_Slot(), 1);
    ASSERT_TRUE(slots.Read_Mapping(mapping, got));
    EXPECT_EQ(got, first);
    {
        // While another holds the guard, the 1000 ms wait gives up and nothing is copied.
        InstanceLock busy;
        ASSERT_TRUE(busy.Try_Take(Mapping_Guard_Name(title_, 1)));
        FakeClock clock;
        got = {};
        EXPECT_FALSE(slots.Read_Mapping(mapping, got));
        EXPECT_GE(clock.Slept_Ms(), Mapping_Lock_Wait_Ms);
        EXPECT_EQ(got, decltype(got){});
    }

    child.Kill();
    // Slot 2 is now the first held one, and ours: its guard is taken like any other.
    ASSERT_EQ(slots.First_Held_Slot(), 2);
    ASSERT_TRUE(slots.Read_Mapping(mapping, got));
    EXPECT_EQ(got, first);

    const std::array<uint8_t, 3> head = {0xAA, 0xBB, 0xCC};
    ASSERT_TRUE(slots.Write_Mapping(mapping, head));
    ASSERT_TRUE(mapping.Read(got));
    EXPECT_EQ(got[0], 0xAA);
    EXPECT_EQ(got[2], 0xCC);
    EXPECT_EQ(got[3], first[3]);

    // Short buffers and long writes are refused, also under the lock.
    std::array<uint8_t, Shared_Mapping_Size + 1> big{};
    EXPECT_FALSE(mapping.Read(std::span<uint8_t>(got).first(Shared_Mapping_Size - 1)));
    EXPECT_FALSE(slots.Read_Mapping(mapping, std::span<uint8_t>(got).first(10)));
    EXPECT_FALSE(mapping.Write(big));
    EXPECT_FALSE(slots.Write_Mapping(mapping, big));
    EXPECT_TRUE(mapping.Read(big));  // a longer buffer takes the block
    EXPECT_EQ(big[0], 0xAA);

    // The block goes with the last live slot only.
    InstanceSlots other(title_);
    ASSERT_EQ(other.Take_Session_Slot(), 1);
    EXPECT_FALSE(slots.Release_And_Remove_If_Last(mapping));
    EXPECT_EQ(slots.Held_Slot(), 0);
    const int fd = shm_open(mapping_name_.c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    EXPECT_TRUE(other.Release_And_Remove_If_Last(mapping));
    EXPECT_LT(shm_open(mapping_name_.c_str(), O_RDONLY, 0), 0);

    // With no slot held there is no lock to copy under.
    EXPECT_FALSE(slots.Read_Mapping(mapping, got));
    SharedMapping closed(mapping_name_);
    EXPECT_FALSE(closed.Read(got));
    EXPECT_FALSE(closed.Write(head));
}

}  // namespace
