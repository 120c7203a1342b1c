#include "avirec/option_numbers.h"

#include "avirec/recorder.h"
#include "avsync/avi_option_numbers.h"
#include "avsync/support/fake_platform.h"
#include "avsync/support/rig.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using Number = EAviRecOption;
namespace set = avirec_option;

constexpr uint64_t kAllOnes = static_cast<uintptr_t>(-1);

// A session of its own, and one behind an engine's recorder handle.
struct Sessions {
    Sessions()
    {
        const TAviRecParam param;
        Must(AvSync_BindAviRecorder(engine.handle));
        Must(AvSync_CreateAviRecorder(engine.handle, bridged.put(), &param));
    }

    Recorder recorder;
    FakeDevices devices;
    FakeEngine engine{devices};
    AvSyncAviRecorderOwner bridged;
};

TEST(NumberedAviRecOptions, EachNumberGivesItsRecordAndIsTaken)
{
    struct Case {
        Number number;
        intptr_t value;
        intptr_t value2;
        AviRecOption expected;
    };
    const Case cases[] = {
        {Number::LocalTime, 1, 0, set::LocalTime{true}},
        {Number::LocalTime, -1, 0, set::LocalTime{true}}, // the host's TRUE, sign-extended
        {Number::LocalTime, 0, 1, set::LocalTime{false}},
        {Number::SizeLimit, 1000, 7, set::SizeLimit{1000}}, // the session raises it, not the number
        {Number::SizeLimit, 0, 0, set::SizeLimit{0}},
        {Number::SizeLimit, -1, 0, set::SizeLimit{kAllOnes}}, // read unsigned, then capped by the session
        {Number::TimeLimit, 5, 1, set::TimeLimit{5, true}},
        {Number::TimeLimit, 5, 0, set::TimeLimit{5, false}},
        {Number::TimeLimit, -1, -1, set::TimeLimit{kAllOnes, true}},
    };
    const Sessions sessions;
    for (const Case& each : cases) {
        const auto number = static_cast<int32_t>(each.number);
        EXPECT_EQ(AviRecOptionFromNumber(each.number, each.value, each.value2), each.expected) << number;
        EXPECT_EQ(AviRec_SetOption(sessions.recorder.session, each.number, each.value, each.value2), kOk) << number;
        EXPECT_EQ(AvSync_SetOption(sessions.bridged.get(), each.number, each.value, each.value2), kOk) << number;
    }
}

TEST(NumberedAviRecOptions, UnknownNumbersAndNullHandlesAreRefused)
{
    const Sessions sessions;
    for (const int32_t unknown : {-2, 0, 1, 23, 25, 37, 40}) {
        const Number number{unknown};
        EXPECT_EQ(AviRecOptionFromNumber(number, 1, 1), std::nullopt) << unknown;
        EXPECT_EQ(AviRec_SetOption(sessions.recorder.session, number, 1, 1), kErrBadArgument) << unknown;
        EXPECT_EQ(AvSync_SetOption(sessions.bridged.get(), number, 1, 1), kErrBadArgument) << unknown;
    }
    const HAviRec noSession = nullptr;
    const HAvSyncAviRecorder noRecorder = nullptr;
    for (const int32_t any : {24, 38, 39, 25}) {
        EXPECT_EQ(AviRec_SetOption(noSession, Number{any}, 1, 1), kErrBadArgument) << any;
        EXPECT_EQ(AvSync_SetOption(noRecorder, Number{any}, 1, 1), kErrNullArgument) << any;
    }
}

} // namespace
} // namespace korvane::test
