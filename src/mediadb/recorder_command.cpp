// The recorder's commands by number, each handed to its method.
#include "mediadb/recorder_command.h"

namespace korvane {
namespace {

// A query of MediaDB_RecorderCommand writes to the address of a uint32_t. It needs the first address only.
template <typename Value, typename AlsoValue = uint32_t>
Result Answer(uintptr_t address, Value value, uintptr_t alsoAddress = 0, AlsoValue alsoValue = {})
{
    if (!address)
        return kErrBadArgument;
    *reinterpret_cast<uint32_t*>(address) = static_cast<uint32_t>(value);
    if (alsoAddress)
        *reinterpret_cast<uint32_t*>(alsoAddress) = static_cast<uint32_t>(alsoValue);
    return kOk;
}

} // namespace

Result MediaDB_RecorderCommand(TMediaDBRecorder* recorder, RecorderCommand command, uintptr_t a, uintptr_t b)
{
    if (!recorder)
        return kErrBadArgument;
    const auto first = static_cast<uint32_t>(a);
    const auto second = static_cast<uint32_t>(b);
    switch (command) {
    case RecorderCommand::SetRecordType: recorder->SetRecordType(static_cast<RecordType>(first)); break;
    case RecorderCommand::Request:
        if (first == 0)
            recorder->RequestEnd();
        else
            recorder->RequestStart(static_cast<RecordKind>(second));
        break;
    case RecorderCommand::ArmEvents: recorder->ArmEvents(first != 0); break;
    case RecorderCommand::SetMotion: recorder->SetMotion(first != 0, second); break;
    case RecorderCommand::EnableInputs: recorder->EnableInputs(first != 0); break;
    case RecorderCommand::SetInputConditions: recorder->SetInputConditions(first); break;
    case RecorderCommand::QueryKindAndType: return Answer(a, recorder->Kind(), b, recorder->Type());
    case RecorderCommand::Stop: return recorder->Stop();
    case RecorderCommand::KeepRecording: recorder->KeepRecording(); break;
    case RecorderCommand::EndNow: return recorder->EndNow();
    case RecorderCommand::QueryIsRecording: return Answer(a, recorder->IsRecording());
    case RecorderCommand::Suspend: recorder->Suspend(first != 0); break;
    case RecorderCommand::QueryRecordOpen: return Answer(a, recorder->IsRecordOpen(), b, recorder->StartTime());
    case RecorderCommand::SetAbortFlag: recorder->SetAbortFlag(reinterpret_cast<const std::atomic<bool>*>(a)); break;
    case RecorderCommand::SetPostEventTime: recorder->SetPostEventTime(first); break;
    case RecorderCommand::Restart:
        recorder->Restart(static_cast<RecordKind>(first), static_cast<RecordType>(second));
        break;
    }
    return kOk;
}

} // namespace korvane
