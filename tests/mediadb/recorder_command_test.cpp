/*
 * Runs the numbered command interface against the recorder's own methods and demands the same
 * outcome from both. One recorder is attached anew before each run, driven once by a typed call
 * and once by a number with two integers, and its fields are compared after the two runs. The
 * queries are tested apart, since they answer through addresses passed as integers.
 */
#include "mediadb/recorder_command.h"
#include "mediadb/store_fixture.h"

#include <functional>

namespace korvane::test {
namespace {

// Ties references and copies nothing, so the result follows the recorder as it changes. A field
// missing from this list escapes the comparison, so a new recorder field belongs here too.
auto Fields(const TMediaDBRecorder& r)
{
    return std::tie(r.location, r.abort, r.type, r.kind, r.pendingKind, r.restartKind, r.restartType,
                    r.postEventSeconds, r.lastStartTick, r.startTime, r.keptSoundTick, r.soundlessSinceTick,
                    r.roomAskedAt, r.motionWindows, r.inputConditions, r.lastInputs, r.state, r.synchronised,
                    r.awaitingKeyFrame, r.startPending, r.endPending, r.restartPending, r.restartFromIdle, r.armed,
                    r.motionEnabled, r.inputsEnabled, r.inputsKnown, r.suspended, r.keptSoundCame, r.soundlessVideo,
                    r.soundInRecord, r.codelessVideo, r.refusing, r.awaitingRoom);
}

uintptr_t AddressOf(uint32_t& answer)
{
    return reinterpret_cast<uintptr_t>(&answer);
}

class RecorderCommands : public StoreTest {
protected:
    RecorderCommands() { store.Create(); }

    // A recorder of pictures that is waiting for a key frame to begin a continuous record.
    TMediaDBRecorder& Fresh()
    {
        // Both runs of a case use this same recorder, so attaching has to bring back the same
        // starting fields each time.
        EXPECT_EQ(MediaDB_AttachRecorder(store.location, &recorder, kMediaDBRecorderSize), kOk);
        recorder.SetRecordType(RecordType::Video);
        recorder.RequestStart(RecordKind::Continuous);
        return recorder;
    }
    // A copy of every field.
    auto State() const
    {
        // The copies have to outlive the next Fresh(), which changes the recorder that the
        // references point to.
        return std::apply([](const auto&... field) { return std::tuple{field...}; }, Fields(recorder));
    }

    TMediaDBRecorder recorder;
};

TEST_F(RecorderCommands, EachNumberCallsItsMethod)
{
    // Declared outside the cases because the recorder's abort field is compared: both runs must be
    // given the same address.
    const std::atomic<bool> abort{false};
    struct Case {
        RecorderCommand command;
        uintptr_t a;
        uintptr_t b;
        std::function<Result(TMediaDBRecorder&)> typed;
    };
    // Gives methods that return nothing the result kOk, which is what their commands are expected
    // to return.
    const auto done = [](auto call) {
        return [call](TMediaDBRecorder& r) {
            call(r);
            return kOk;
        };
    };
    using enum RecorderCommand;
    // The integers stand for the typed arguments: Request with 1, 1 starts an event record, and
    // with 0 it ends one. EnableInputs gets 2 to show that a switch need not be exactly 1. The
    // numbers 0 and 17 name no command and must return kOk with no field changed.
    const Case cases[] = {
        {SetRecordType, 3, 0, done([](auto& r) { r.SetRecordType(RecordType::VideoAndAudio); })},
        {Request, 1, 1, done([](auto& r) { r.RequestStart(RecordKind::Event); })},
        {Request, 0, 0, done([](auto& r) { r.RequestEnd(); })},
        {ArmEvents, 1, 0, done([](auto& r) { r.ArmEvents(true); })},
        {SetMotion, 1, 6, done([](auto& r) { r.SetMotion(true, 6); })},
        {EnableInputs, 2, 0, done([](auto& r) { r.EnableInputs(true); })},
        {SetInputConditions, 0x8421, 0, done([](auto& r) { r.SetInputConditions(0x8421); })},
        {Stop, 0, 0, [](auto& r) { return r.Stop(); }},
        {KeepRecording, 0, 0, done([](auto& r) { r.KeepRecording(); })},
        {EndNow, 0, 0, [](auto& r) { return r.EndNow(); }},
        {Suspend, 1, 0, done([](auto& r) { r.Suspend(true); })},
        {SetAbortFlag, reinterpret_cast<uintptr_t>(&abort), 0, done([&](auto& r) { r.SetAbortFlag(&abort); })},
        {SetPostEventTime, 500, 0, done([](auto& r) { r.SetPostEventTime(500); })},
        {Restart, 1, 2, done([](auto& r) { r.Restart(RecordKind::Event, RecordType::Audio); })},
        {RecorderCommand{0}, 1, 1, done([](auto&) {})},
        {RecorderCommand{17}, 1, 1, done([](auto&) {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.command));
        const Result typedResult = c.typed(Fresh());
        // Taken before the command runs, because Fresh() in the next statement overwrites the
        // recorder.
        const auto typedState = State();
        EXPECT_EQ(MediaDB_RecorderCommand(&Fresh(), c.command, c.a, c.b), typedResult);
        EXPECT_TRUE(State() == typedState);
    }
    EXPECT_EQ(MediaDB_RecorderCommand(nullptr, SetRecordType, 1), kErrBadArgument);
}

TEST_F(RecorderCommands, QueriesWriteToTheirAddresses)
{
    TMediaDBRecorder& r = Fresh();
    r.ArmEvents(true);
    // 99 differs from the expected answers, so an answer that was never written shows up.
    uint32_t first = 99, second = 99;
    EXPECT_EQ(MediaDB_RecorderCommand(&r, RecorderCommand::QueryKindAndType, AddressOf(first), AddressOf(second)), kOk);
    EXPECT_EQ(first, static_cast<uint32_t>(r.Kind()));
    EXPECT_EQ(second, static_cast<uint32_t>(RecordType::Video));
    EXPECT_EQ(MediaDB_RecorderCommand(&r, RecorderCommand::QueryIsRecording, AddressOf(first)), kOk);
    EXPECT_EQ(first, uint32_t{r.IsRecording()});
    EXPECT_EQ(MediaDB_RecorderCommand(&r, RecorderCommand::QueryRecordOpen, AddressOf(first), AddressOf(second)), kOk);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, r.StartTime());
    // The second address may be left out; the first may not.
    EXPECT_EQ(MediaDB_RecorderCommand(&r, RecorderCommand::QueryKindAndType, AddressOf(first)), kOk);
    for (const RecorderCommand query :
         {RecorderCommand::QueryKindAndType, RecorderCommand::QueryIsRecording, RecorderCommand::QueryRecordOpen})
        EXPECT_EQ(MediaDB_RecorderCommand(&r, query, 0, AddressOf(second)), kErrBadArgument);
}

} // namespace
} // namespace korvane::test
