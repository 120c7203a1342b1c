/*
 * Checks the time, locking, queue and thread layer through its classes and its handle functions.
 * The calendar and clock cases compare results with the system's date command or the raw counter,
 * while the WallClock cases read stamps from a TestClock whose counter and UTC time are moved by
 * hand, so they need no real waiting. The queue, lock and thread cases use real threads and short
 * timeouts. The handle cases follow a handle from creation through use to release, then probe the
 * null handle that is left.
 */
#include "foundation/base/text.h"
#include "foundation/os/os.h"
#include "foundation/os/platform.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

// Gives the same layout as the date format '%F %w %T', so the two texts compare directly; the
// weekday counts from 0 for Sunday.
std::string Spelt(const TOSDateTime& date)
{
    return Format("%04u-%02u-%02u %u %02u:%02u:%02u", date.year, date.month, date.day, date.weekday, date.hour,
                  date.minute, date.second);
}

TEST(Calendar, AgreesWithDate)
{
    // The fixed times are the start of the range, the seconds on both sides of the start of 29
    // February 2000, the first second of 1 March 2000 and the last second of 2035.
    std::vector<uint32_t> times = {0, 951782399, 951782400, 951868800, 2082758399};
    // Each step is five days and 4007 seconds, so the samples drift through hours, weekdays and
    // months. The last sum stays far below 2^32 and cannot wrap.
    for (uint32_t seconds = 1; seconds < 2082758399; seconds += 5 * 86400 + 4007)
        times.push_back(seconds);
    std::string questions;
    for (const uint32_t seconds : times)
        questions += Format("@%u\n", seconds);
    // With one question a line, a single date process answers them all in the same order, and
    // TakeLine moves on by one answer in each pass below.
    WriteText("times", questions);

    const std::string answers = Output("date -u -f times '+%F %w %T'");
    std::string_view rest = answers;
    for (const uint32_t seconds : times) {
        TOSDateTime date;
        OSTime_SecondsToDate(seconds, &date);
        ASSERT_EQ(Spelt(date), TakeLine(rest));
        ASSERT_EQ(OSTime_DateToSeconds(&date), seconds);
    }
}

TEST(Calendar, ClampsWhatLiesOutside)
{
    TOSDateTime date;
    OSTime_SecondsToDate(UINT32_MAX, &date);
    EXPECT_EQ(Spelt(date), "2035-12-31 1 23:59:59");

    // The conversion also writes the clamped date back through its pointer, which is why the year
    // reads 1970 afterwards.
    date = {.year = 1969, .month = 0, .day = 0};
    EXPECT_EQ(OSTime_DateToSeconds(&date), 0u);
    EXPECT_EQ(date.year, 1970);
    date = {.year = 2040, .month = 999, .day = 999, .hour = 23, .minute = 59, .second = 59};
    EXPECT_EQ(OSTime_DateToSeconds(&date), 2082758399u);
}

TEST(Clock, TheWallClockKeepsItsMilliseconds)
{
    const HostZone zone = OSTime_GetHostZone();
    // The date command counts from UTC but OSTime_GetLocalTime gives local time, so this offset is
    // taken off again below. The products are made in 64 bits, as present-day seconds times 1000
    // do not fit in 32.
    const int64_t offsetMs = (zone.standardOffset + (zone.daylightSaving ? 3600 : 0)) * int64_t{1000};
    const int64_t before = std::stoll(Output("date +%s%3N"));
    uint32_t seconds = 0;
    uint32_t milliseconds = 0;
    OSTime_GetLocalTime(&seconds, &milliseconds);
    const int64_t after = std::stoll(Output("date +%s%3N"));
    const int64_t ours = seconds * int64_t{1000} + milliseconds - offsetMs;
    EXPECT_GE(ours, before - 20);
    EXPECT_LE(ours, after + 20);
}

TEST(Clock, TheMillisecondClockFollowsTheCounter)
{
    const uint64_t frequency = platform::CounterFrequency();
    ASSERT_GE(frequency, 1000u);
    const uint64_t counter = platform::Counter();
    // Splitting the counter into whole seconds and a remainder keeps counter * 1000 from
    // overflowing. At a frequency of 10000000, a counter of 25000000 gives 2 * 1000 + 500 = 2500
    // ms.
    const uint64_t counterMs = counter / frequency * 1000 + counter % frequency * 1000 / frequency;
    // Must be read after the counter: only then can the tick not lie below counterMs.
    const uint64_t tickMs = OSTime_GetTickMs64();
    EXPECT_GE(tickMs, counterMs);
    EXPECT_LE(tickMs, counterMs + 50);
}

// A system whose counter, clock and zone the test moves. Its zone is an hour east of UTC, two in summer.
class TestClock final : public ClockSource {
public:
    static constexpr uint64_t kSummerFrom = 1774746000;  // 2026-03-29 01:00 UTC
    static constexpr uint64_t kSummerUntil = 1792890000; // 2026-10-25 01:00 UTC

    explicit TestClock(uint64_t utcSeconds, uint32_t stepMs = 0) : utc{utcSeconds * 1000}, step{stepMs} {}

    uint64_t MonotonicMs() override { return monotonic; }
    uint64_t UtcMs() override
    {
        // The exchange makes a hold-up count once. Both clocks move on before utc is returned, so
        // a counter value read before this call is older than the UTC time by the hold-up.
        Pass(std::exchange(holdUpMs, 0)); // the reader waits between its readings of the two clocks
        return utc;
    }
    uint32_t UtcStepMs() override { return step; }
    int32_t UtcOffsetAt(uint64_t utcSeconds) override
    {
        return utcSeconds >= kSummerFrom && utcSeconds < kSummerUntil ? 7200 : 3600;
    }
    // Keeps the two clocks in step. A test that wants them to disagree, because the clock was set
    // or the counter drifts, writes the fields directly.
    void Pass(uint64_t ms)
    {
        monotonic += ms;
        utc += ms;
    }

    uint64_t monotonic = 123456789;
    uint64_t utc;
    uint32_t step;
    uint64_t holdUpMs = 0;
};

std::string Stamp(WallClock& clock)
{
    const uint64_t ms = clock.LocalMs();
    TOSDateTime date;
    OSTime_SecondsToDate(static_cast<uint32_t>(ms / 1000), &date);
    return Spelt(date) + Format(".%03u", static_cast<unsigned>(ms % 1000));
}

TEST(WallClock, EachStampTakesTheZoneRuleInForceAtItsTime)
{
    // 00:59:59 UTC is shown with one hour added. At 01:00:00 UTC the offset becomes two hours, so
    // the local stamps go from 01:59:59.999 straight to 03:00:00.
    TestClock system{TestClock::kSummerFrom - 1};
    WallClock clock{system};
    EXPECT_EQ(Stamp(clock), "2026-03-29 0 01:59:59.000");
    system.Pass(999);
    EXPECT_EQ(Stamp(clock), "2026-03-29 0 01:59:59.999");
    system.Pass(1);
    EXPECT_EQ(Stamp(clock), "2026-03-29 0 03:00:00.000");

    // In autumn the stamps do run back by an hour: 00:59:59.500 UTC has two hours added, and half
    // a second later only one is.
    system.utc = (TestClock::kSummerUntil - 1) * 1000 + 500;
    EXPECT_EQ(Stamp(clock), "2026-10-25 0 02:59:59.500");
    system.Pass(500);
    EXPECT_EQ(Stamp(clock), "2026-10-25 0 02:00:00.000");
}

TEST(WallClock, FollowsTheSystemClockWhenItIsSetOrDrifts)
{
    TestClock system{1780000000}; // 2026-05-28 20:26:40 UTC
    WallClock clock{system};
    EXPECT_EQ(Stamp(clock), "2026-05-28 4 22:26:40.000");

    // Set forward by an hour, and back again: the counter does not move.
    system.utc += 3600 * 1000;
    EXPECT_EQ(Stamp(clock), "2026-05-28 4 23:26:40.000");
    system.Pass(250);
    EXPECT_EQ(Stamp(clock), "2026-05-28 4 23:26:40.250");
    system.utc -= 3600 * 1000;
    EXPECT_EQ(Stamp(clock), "2026-05-28 4 22:26:40.250");

    // A counter that loses a millisecond a minute beside a system clock that keeps time: after a week, which would
    // add up to ten seconds, every stamp is still within a few milliseconds of the system's.
    for (int minute = 1; minute <= 7 * 24 * 60; ++minute) {
        system.utc += 60000;
        system.monotonic += 59999;
        // The whole week lies in summer time, hence 7200 seconds. Both terms are made signed first
        // because the stamp may lie on either side of the system's time.
        const auto apart = static_cast<int64_t>(clock.LocalMs() - 7200 * 1000) - static_cast<int64_t>(system.utc);
        ASSERT_LE(std::abs(apart), 4) << minute;
    }
}

// Between the steps of a coarse system clock the milliseconds come from the counter, and never run back.
TEST(WallClock, CountsOnBetweenTheStepsOfACoarseSystemClock)
{
    TestClock system{1780000000, 16};
    WallClock clock{system};
    uint64_t last = clock.LocalMs();
    for (int ms = 1; ms <= 200; ++ms) {
        ++system.monotonic;
        // The system clock stands still for 15 ms and then makes up all 16 at once. At ms 15 the
        // stamp must already be 15 ahead of the start, and at 16 the step must add just one more.
        if (ms % 16 == 0)
            system.utc += 16;
        const uint64_t now = clock.LocalMs();
        ASSERT_EQ(now, last + 1) << ms;
        last = now;
    }
}

// Nor does a counter that runs fast beside the coarse clock, or a reader held up between its two readings, make a stamp
// run back; yet the stamps stay with the system's time.
TEST(WallClock, StampsOfACoarseSystemClockNeverRunBack)
{
    for (const bool heldUp : {false, true}) {
        SCOPED_TRACE(heldUp ? "reader held up" : "fast counter");
        TestClock system{1780000000, 16};
        WallClock clock{system};
        uint64_t last = clock.LocalMs();
        for (int ms = 1; ms <= 5000; ++ms) {
            // The fast counter gains 1 ms in every 50, which is 100 ms over the loop; stamps that
            // followed the counter alone would break the limit of 40 below.
            system.monotonic += heldUp || ms % 50 ? 1 : 2;
            if (ms % 16 == 0)
                system.utc += 16;
            if (heldUp && ms % 97 == 0)
                system.holdUpMs = 9;
            const uint64_t now = clock.LocalMs();
            ASSERT_GE(now, last) << ms;
            // The unsigned difference wraps when the stamp is behind the system, and the cast
            // turns it back into a small negative number.
            ASSERT_LE(std::abs(static_cast<int64_t>(now - 7200 * 1000 - system.utc)), 40) << ms;
            last = now;
        }
    }
}

TEST(Queue, KeepsOrderLetsUrgentMessagesPassAndRefusesWhenFull)
{
    MessageQueue<TOSMsg> queue{2};
    const TOSMsg plain{{1}};
    const TOSMsg urgent{{2}};
    EXPECT_FALSE(queue.Peek());
    EXPECT_TRUE(queue.Send(plain));
    // An urgent message goes to the front, so 2 is received before 1, but it gets no extra room:
    // the full queue refuses both kinds.
    EXPECT_TRUE(queue.SendUrgent(urgent));
    EXPECT_FALSE(queue.Send(plain));
    EXPECT_FALSE(queue.SendUrgent(urgent));
    EXPECT_TRUE(queue.Peek());
    EXPECT_EQ(queue.Count(), 2u);
    for (const uintptr_t expected : {2, 1}) {
        const std::optional<TOSMsg> received = queue.Receive(0);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->words[0], expected);
    }
    // An empty queue holds the receiver for the whole timeout. The unsigned subtraction stays
    // right even if the 32-bit tick wraps meanwhile.
    const uint32_t start = OSTime_GetTickMs();
    EXPECT_FALSE(queue.Receive(30));
    EXPECT_GE(OSTime_GetTickMs() - start, 30u);
}

TEST(Queue, LosesNothingBetweenManyThreads)
{
    constexpr int kPairs = 3;
    constexpr int kMessages = 2000;
    constexpr int kCapacity = 4;
    MessageQueue<int> queue{kCapacity};
    // Holds one permit for each free place. A sender takes a permit before it sends and a receiver
    // gives it back after it has received, so the queue never holds more than four messages and no
    // send may be refused.
    Semaphore room{kCapacity, kCapacity};
    std::atomic<int> sum = 0;
    {
        // The threads refer to queue, room and sum, which are declared outside this scope and so
        // outlive them. The sum is checked only once the Thread objects are gone.
        Thread senders[kPairs];
        Thread receivers[kPairs];
        for (int i = 0; i < kPairs; ++i) {
            senders[i].Start([&] {
                for (int n = 1; n <= kMessages; ++n)
                    EXPECT_TRUE(room.Wait() && (n % 3 ? queue.Send(n) : queue.SendUrgent(n)));
            });
            receivers[i].Start([&] {
                for (int n = 0; n < kMessages; ++n) {
                    sum += queue.Receive().value();
                    room.Post();
                }
            });
        }
    }
    // Urgent messages upset the order, so the total is checked instead: 3 * 2000 * 2001 / 2 =
    // 6003000. With every permit back, one more Post would exceed the maximum.
    EXPECT_EQ(sum, kPairs * kMessages * (kMessages + 1) / 2);
    EXPECT_FALSE(room.Post());
}

TEST(Event, OnlyTheAutomaticKindForgetsItsSignal)
{
    Event automatic{Event::Mode::AutoReset, true};
    Event manual{Event::Mode::ManualReset, true};
    // Both start signalled. This wait uses up the automatic event's signal but leaves the manual
    // one set.
    EXPECT_TRUE(automatic.Wait(0) && manual.Wait(0));
    EXPECT_FALSE(automatic.Wait(1));
    EXPECT_TRUE(manual.Wait(1));
}

TEST(Sync, LocksAreReenteredAndSemaphoresKeepTheirMaximum)
{
    CritSec lock;
    lock.lock();
    EXPECT_TRUE(lock.try_lock()) << "its holder may enter again";
    // The lock was entered twice, so one unlock still leaves it held and the other thread must
    // fail to take it.
    lock.unlock();
    Thread other;
    // Starts as true so that the false seen after the join can only come from the thread.
    bool taken = true;
    ASSERT_TRUE(other.Start([&] { taken = lock.try_lock(); }));
    EXPECT_TRUE(other.Join());
    EXPECT_FALSE(taken);
    lock.unlock();

    Semaphore semaphore{1, 2};
    EXPECT_TRUE(semaphore.Post());
    EXPECT_FALSE(semaphore.Post()) << "beyond its maximum";
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(10));

    Event event;
    EXPECT_FALSE(event.Wait(0));
    Thread setter;
    // The result does not depend on who comes first: a signal set before the wait is kept until a
    // waiter takes it.
    ASSERT_TRUE(setter.Start([&event] {
        OSThread_Sleep(20);
        event.Set();
    }));
    EXPECT_TRUE(event.Wait(kWaitForever));
    EXPECT_FALSE(event.Wait(0)) << "an event resets itself";
    EXPECT_TRUE(setter.Join());
}

// What the handle forms add to the classes: their codes for a missing handle and for arguments that they refuse.
TEST(Sync, TheHandleFormsGiveTheirCodes)
{
    HOSCritSec lock = nullptr;
    ASSERT_EQ(OSCritSec_Initial(&lock), kOk);
    EXPECT_EQ(OSCritSec_Enter(lock), kOk);
    EXPECT_EQ(OSCritSec_Leave(lock), kOk);
    EXPECT_EQ(OSCritSec_Release(&lock), kOk);
    EXPECT_EQ(lock, nullptr);
    EXPECT_EQ(OSCritSec_Enter(lock), kOsErrNullArgument);
    EXPECT_EQ(OSCritSec_Release(&lock), kOsErrNullArgument);
    EXPECT_EQ(OSCritSec_Release(nullptr), kOsErrNullArgument);

    HOSSemaphore semaphore = nullptr;
    // A start count above the maximum and a maximum of 0 are both refused.
    EXPECT_EQ(OSSemaphore_Initial(&semaphore, 2, 1), kFailed);
    EXPECT_EQ(OSSemaphore_Initial(&semaphore, 0, 0), kFailed);
    ASSERT_EQ(OSSemaphore_Initial(&semaphore, 0, 1), kOk);
    EXPECT_EQ(OSSemaphore_Post(semaphore), kOk);
    EXPECT_EQ(OSSemaphore_Post(semaphore), kFailed);
    // OSEvent_Wait takes a semaphore handle too and uses up one count, so the second wait fails.
    EXPECT_EQ(OSEvent_Wait(semaphore, 0), kOk);
    EXPECT_EQ(OSEvent_Wait(semaphore, 0), kFailed);
    EXPECT_EQ(OSSemaphore_Release(&semaphore), kOk);
    EXPECT_EQ(semaphore, nullptr);
    // A null semaphore or event gives kFailed here, whereas a null lock or queue gives
    // kOsErrNullArgument.
    EXPECT_EQ(OSSemaphore_Post(semaphore), kFailed);

    HOSEvent event = nullptr;
    ASSERT_EQ(OSEvent_Initial(&event, true), kOk);
    EXPECT_EQ(OSEvent_Wait(event, 0), kOk);
    EXPECT_EQ(OSEvent_Set(event), kOk);
    EXPECT_EQ(OSEvent_Release(&event), kOk);
    EXPECT_EQ(OSEvent_Set(event), kFailed);
    EXPECT_EQ(OSEvent_Wait(event, 0), kFailed);

    HOSMsgQueue queue = nullptr;
    ASSERT_EQ(OSMsgQueue_Initial(&queue, 1), kOk);
    const TOSMsg message{{7}};
    TOSMsg received;
    EXPECT_EQ(OSMsgQueue_Peek(queue, &received), kFailed);
    EXPECT_EQ(OSMsgQueue_Send(queue, &message), kOk);
    EXPECT_EQ(OSMsgQueue_SendUrgent(queue, &message), kFailed);
    EXPECT_EQ(OSMsgQueue_GetCount(queue), 1u);
    EXPECT_EQ(OSMsgQueue_Receive(queue, &received, 0), kOk);
    EXPECT_EQ(received.words[0], 7u);
    EXPECT_EQ(OSMsgQueue_Send(queue, nullptr), kOsErrNullArgument);
    EXPECT_EQ(OSMsgQueue_Release(&queue), kOk);
    EXPECT_EQ(queue, nullptr);
    EXPECT_EQ(OSMsgQueue_Receive(queue, &received, 0), kOsErrNullArgument);
    EXPECT_EQ(OSMsgQueue_GetCount(queue), 0u);
}

TEST(Thread, PrioritiesTakeTheNearestWindowsLevel)
{
    // The pairs stand on both sides of each change of level, such as 51 and 52 or 187 and 188. A
    // priority beyond 255 still gets the highest level.
    const std::pair<uint32_t, int> cases[] = {{0, -15},  {51, -15}, {52, -2},  {100, -2}, {107, -2}, {108, -1},
                                              {115, -1}, {116, 0},  {120, 0},  {123, 0},  {124, 1},  {131, 1},
                                              {132, 2},  {187, 2},  {188, 15}, {247, 15}, {255, 15}, {300, 15}};
    for (const auto& [priority, relative] : cases)
        EXPECT_EQ(RelativePriority(priority), relative) << priority;

    Event finish{Event::Mode::ManualReset};
    Thread thread;
    EXPECT_FALSE(thread.SetPriority(200)) << "no thread yet";
    // The body blocks on the event so that the thread still exists when its priority is changed.
    ASSERT_TRUE(thread.Start([&finish] { finish.Wait(); }, {.priority = 200}));
    EXPECT_TRUE(thread.SetPriority(100));
    finish.Set();
    EXPECT_TRUE(thread.Join());
    EXPECT_FALSE(thread.SetPriority(100));
}

TEST(Thread, AJoinThatTimesOutLeavesTheThreadRunning)
{
    Event finish;
    Thread thread;
    EXPECT_TRUE(thread.Join(0)) << "no thread yet";
    ASSERT_TRUE(thread.Start([&finish] { finish.Wait(); }));
    EXPECT_FALSE(thread.Join(50));
    EXPECT_TRUE(thread.IsRunning() && thread.Exists());
    EXPECT_FALSE(thread.Start([] {})) << "while the body runs";
    finish.Set();
    // Wait only waits for the body to end. The thread goes on existing until a Join succeeds, and
    // that Join then needs no time.
    EXPECT_TRUE(thread.Wait(kWaitForever));
    EXPECT_TRUE(thread.Exists()) << "waited for, not yet joined";
    EXPECT_TRUE(thread.Join(0));
    EXPECT_FALSE(thread.Exists());
}

// What the handle form adds to the class: its codes, and the body's exit code.
TEST(Thread, TheHandleFormKeepsTheExitCode)
{
    Event finish;
    const TOSThreadParam param{.argument = &finish, .priority = 300, .body = [](void* event) -> uint32_t {
                                   static_cast<Event*>(event)->Wait();
                                   return 42;
                               }};
    OSThread_SystemInitial();
    HOSThread thread = nullptr;
    EXPECT_EQ(OSThread_Initial(&thread, nullptr), kOsErrNullArgument);
    ASSERT_EQ(OSThread_Initial(&thread, &param), kOk);
    EXPECT_EQ(OSThread_Wait(thread, kWaitForever), kOk);
    EXPECT_EQ(OSThread_Stop(thread), kFailed) << "no thread yet";

    ASSERT_EQ(OSThread_Start(thread), kOk);
    EXPECT_EQ(OSThread_Start(thread), kFailed);
    finish.Set();
    uint32_t exitCode = 0;
    EXPECT_EQ(OSThread_Wait(thread, kWaitForever, &exitCode), kOk);
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(OSThread_Stop(thread), kOk);

    // A stopped handle can be started again. The event resets itself, so this second run needs a
    // Set of its own.
    EXPECT_EQ(OSThread_Start(thread), kOk);
    EXPECT_EQ(OSThread_SetPriority(thread, 100), kOk);
    finish.Set();
    EXPECT_EQ(OSThread_Release(&thread), kOk);
    EXPECT_EQ(thread, nullptr);
    // Releasing a null thread handle counts as success, unlike releasing a null lock.
    EXPECT_EQ(OSThread_Release(&thread), kOk);
    OSThread_SystemRelease();
}

TEST(Thread, SurvivesJoiningItselfAndThrowing)
{
    Thread thread;
    ASSERT_TRUE(thread.Start([&] {
        // A join from inside the body must return false, as waiting for itself would never end.
        // The exception then leaves the body without ending the process, and the outer join still
        // succeeds.
        EXPECT_FALSE(thread.Join());
        throw std::bad_alloc{};
    }));
    EXPECT_TRUE(thread.Join());
    EXPECT_FALSE(thread.IsCurrent());
}

} // namespace
} // namespace korvane::test
