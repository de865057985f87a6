/*
 * Drives CHandleMgr directly with objects that count their own lifetimes. The tests cover slot
 * allocation from 1 upward with the lowest free slot reused first, a full table, lookups that
 * check the kind, and deferred deletion when Destroy meets a lookup that has not been released.
 * Lookup takes a reference that Release gives back, and Destroy drops the reference the
 * registration created. An object is deleted when the last of these references goes, or when the
 * table itself is destroyed. A final test runs registering threads and observer threads against a
 * private table and checks that every object is deleted exactly once.
 */
#include "api/HandleMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace Quolex {
namespace StreamParser {
namespace {

// Counts live objects so that tests see exactly when the table deletes one.
class FakeObject : public IGetError {
public:
    // The live counter rises in the constructor and falls in the destructor, so its value always
    // equals the objects not yet deleted, whoever deleted them.
    explicit FakeObject(uint32_t code = 0) : m_code(code) { ++live; }
    ~FakeObject() override { --live; }
    uint32_t GetErrorCode() override { return m_code; }
    // Writes to the object, so a use after deletion touches freed memory and shows up under a
    // memory checker.
    void Touch() { touched.fetch_add(1, std::memory_order_relaxed); }
    static std::atomic<int> live;
    std::atomic<int> touched{0};

private:
    uint32_t m_code;
};
std::atomic<int> FakeObject::live{0};

constexpr uint32_t kStream = CHandleMgr::KIND_STREAM;
constexpr uint32_t kFile = CHandleMgr::KIND_FILE;

class HandleMgrTest : public ::testing::Test {
protected:
    // live is static and shared by all tests, so each test starts counting from zero.
    void SetUp() override { FakeObject::live = 0; }
    // Held by pointer so that a test can destroy the table midway with reset and watch what its
    // destructor deletes.
    std::unique_ptr<CHandleMgr> table = std::make_unique<CHandleMgr>();
};

TEST_F(HandleMgrTest, SlotsAreHandedOutLowestFreeFirstFromOne) {
    EXPECT_EQ(table->Register(new FakeObject, kStream), 1u);
    EXPECT_EQ(table->Register(new FakeObject, kFile), 2u);
    EXPECT_EQ(table->Register(new FakeObject, kStream), 3u);
    EXPECT_TRUE(table->Destroy(2));
    EXPECT_TRUE(table->Destroy(1));
    // Slots 1 and 2 are free again and are reused lowest first. The next registration skips 3,
    // which is still in use, and gets 4.
    EXPECT_EQ(table->Register(new FakeObject, kStream), 1u);
    EXPECT_EQ(table->Register(new FakeObject, kStream), 2u);
    EXPECT_EQ(table->Register(new FakeObject, kStream), 4u);
    // A null object gets no slot.
    EXPECT_EQ(table->Register(nullptr, kStream), CHandleMgr::kNoSlot);
}

TEST_F(HandleMgrTest, FullTableRefusesUntilASlotIsFreed) {
    // Slot 0 is never handed out, so kSlotCount - 1 registrations fill the table, getting 1, 2 and
    // so on in order.
    for (uint32_t i = 1; i < CHandleMgr::kSlotCount; ++i) ASSERT_EQ(table->Register(new FakeObject, kStream), i);
    FakeObject extra;
    // The refused object lives on the stack, so a refused registration must leave it to the
    // caller; deleting it would break the test.
    EXPECT_EQ(table->Register(&extra, kStream), CHandleMgr::kNoSlot);
    EXPECT_TRUE(table->Destroy(1234));
    // Freeing 1234 makes it the only free slot, so the next registration lands there.
    EXPECT_EQ(table->Register(new FakeObject, kStream), 1234u);
    EXPECT_EQ(FakeObject::live, 4096);  // 4095 in the table, plus `extra`, which stayed ours
}

TEST_F(HandleMgrTest, LookupResolvesOnlyLiveHandlesOfItsKind) {
    const uint32_t stream = table->Register(new FakeObject(5), kStream);
    const uint32_t file = table->Register(new FakeObject(6), kFile);
    const uint32_t freed = table->Register(new FakeObject, kStream);
    ASSERT_TRUE(table->Destroy(freed));

    struct Case {
        const char* intent;
        SP_HANDLE handle;
        uint32_t kind;
        bool found;
    };
    const Case kCases[] = {
        {"stream handle as stream", stream, kStream, true},
        {"file handle as file", file, kFile, true},
        {"stream handle as file", stream, kFile, false},
        {"file handle as stream", file, kStream, false},
        {"handle 0", 0, kStream, false},
        {"past the table", CHandleMgr::kSlotCount, kStream, false},
        {"huge", ~SP_HANDLE{0}, kStream, false},
        {"freed slot", freed, kStream, false},
    };
    for (const Case& c : kCases) {
        // A successful lookup holds a reference, which is released just below so that no slot
        // stays pinned.
        IGetError* object = table->Lookup(c.handle, c.kind);
        EXPECT_EQ(object != nullptr, c.found) << c.intent;
        if (object) {
            EXPECT_TRUE(table->Release(c.handle)) << c.intent;
        }
    }
    uint32_t code = 0;
    EXPECT_TRUE(table->GetErrorCode(stream, code));
    EXPECT_EQ(code, 5u);
    // GetErrorCode takes no kind, so it answers for stream and file objects alike.
    EXPECT_TRUE(table->GetErrorCode(file, code));  // either kind
    EXPECT_EQ(code, 6u);
    EXPECT_FALSE(table->GetErrorCode(freed, code));
    EXPECT_FALSE(table->Release(freed));
    EXPECT_FALSE(table->Release(0));
}

TEST_F(HandleMgrTest, DestroyDuringACallDefersDeletionToItsEnd) {
    const uint32_t handle = table->Register(new FakeObject, kStream);
    IGetError* object = table->Lookup(handle, kStream);  // a call in progress
    ASSERT_NE(object, nullptr);
    // Destroy succeeds and drops the registration's reference, but the lookup's reference keeps
    // the object alive.
    EXPECT_TRUE(table->Destroy(handle));
    EXPECT_EQ(FakeObject::live, 1);
    EXPECT_FALSE(table->Destroy(handle)) << "the creator's reference is dropped once";
    EXPECT_EQ(FakeObject::live, 1);
    // The object is still usable between Destroy and Release.
    static_cast<FakeObject*>(object)->Touch();
    EXPECT_TRUE(table->Release(handle));
    // Releasing the last reference deletes the object and frees the slot.
    EXPECT_EQ(FakeObject::live, 0);
    EXPECT_EQ(table->Lookup(handle, kStream), nullptr);
    EXPECT_FALSE(table->Destroy(handle));
}

TEST_F(HandleMgrTest, TeardownDeletesEveryRemainingObject) {
    table->Register(new FakeObject, kStream);
    table->Register(new FakeObject, kFile);
    const uint32_t inCall = table->Register(new FakeObject, kStream);
    // This lookup is never released, yet teardown must still delete the object.
    ASSERT_NE(table->Lookup(inCall, kStream), nullptr);
    table.reset();
    EXPECT_EQ(FakeObject::live, 0);
}

// Many threads register, look up, use, release and destroy objects of a private table, part
// of them destroyed by other threads while calls are in progress. Every object must be deleted
// exactly once and never used after its deletion.
TEST(HandleMgrConcurrency, ParallelRegisterLookupReleaseAndDestroy) {
    // This is not a fixture test, so the counter is reset here.
    FakeObject::live = 0;
    auto table = std::make_unique<CHandleMgr>();
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<bool> stop{false};
    // One mailbox per thread: a thread parks its odd-round handles in its own slot, empties the
    // slot of thread t+1, and destroys what it finds there.
    std::vector<std::atomic<SP_HANDLE>> handoff(kThreads);
    for (auto& h : handoff) h = 0;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const uint32_t handle = table->Register(new FakeObject(round), (round & 1) ? kFile : kStream);
                ASSERT_NE(handle, CHandleMgr::kNoSlot);
                if (IGetError* object = table->Lookup(handle, (round & 1) ? kFile : kStream)) {
                    static_cast<FakeObject*>(object)->Touch();
                    table->Release(handle);
                }
                // Every other object is destroyed by the next thread instead of its creator.
                if (round % 2 == 0) {
                    ASSERT_TRUE(table->Destroy(handle));
                } else if (const SP_HANDLE unclaimed = handoff[t].exchange(handle)) {
                    ASSERT_TRUE(table->Destroy(unclaimed));
                }
                const SP_HANDLE other = handoff[(t + 1) % kThreads].exchange(0);
                if (other != 0) {
                    ASSERT_TRUE(table->Destroy(other));
                }
            }
        });
    }
    // Observers: calls on arbitrary handles, live or not, of either kind.
    std::vector<std::thread> observers;
    for (int o = 0; o < 2; ++o) {
        observers.emplace_back([&, o] {
            std::mt19937 random(o);
            uint32_t code = 0;
            while (!stop.load()) {
                // Slots are reused lowest first, so live and just-freed handles sit at small
                // numbers that 1 to 64 hits often.
                const SP_HANDLE handle = 1 + random() % 64;
                table->GetErrorCode(handle, code);
                const uint32_t kind = (random() & 1) ? kFile : kStream;
                if (IGetError* object = table->Lookup(handle, kind)) {
                    static_cast<FakeObject*>(object)->Touch();
                    table->Release(handle);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Observers stop only after every worker has finished, so they overlap the whole run.
    stop = true;
    for (auto& thread : observers) thread.join();
    // Handles still parked when the workers stopped were never claimed, so they are destroyed
    // here.
    for (auto& h : handoff)
        if (SP_HANDLE left = h.exchange(0)) {
            EXPECT_TRUE(table->Destroy(left));
        }
    // Checked before the table is destroyed, because its destructor would delete any leftovers and
    // hide a missed Destroy.
    EXPECT_EQ(FakeObject::live, 0);
    table.reset();
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex
