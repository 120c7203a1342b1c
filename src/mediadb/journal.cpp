#include "mediadb/journal.h"

#include "foundation/base/text.h"

namespace korvane::mediadb {
namespace {

constexpr size_t kStateOffset = 8;
constexpr uint8_t kDamagedStateBits = 0x0F;
constexpr uint8_t kKeptStateBit = 0x10;
constexpr size_t kWriteJournalOffset = 34;
constexpr size_t kDeleteJournalOffset = 67;
constexpr size_t kDigitCount = 8;
constexpr size_t kMaxDeletedKeys = 10;

constexpr size_t kBackupLength = 560098;
constexpr size_t kLengthWordSize = 4;

struct CopySlot {
    size_t offset;
    size_t minLength;
    size_t maxLength;
};

CopySlot SlotOf(Copy which)
{
    constexpr CopySlot kSlots[] = {{0, kWriteJournalOffset, kWriteJournalOffset},
                                   {38, IndexHeader::kSize, kMaxIndexFileSize},
                                   {560060, kLocationHeaderSize, kMaxLocationFileSize}};
    return kSlots[static_cast<size_t>(which)];
}

uint8_t CheckByteOf(uint64_t size)
{
    uint8_t check = 0;
    for (; size != 0; size >>= 8)
        check |= static_cast<uint8_t>(size);
    return check;
}

void WriteDigits(ByteWriter& out, const std::optional<IndexFileId>& id)
{
    if (id)
        out.Text(id->Digits());
    else
        out.Zeros(kDigitCount);
}

// Digits that the state does not use yet may hold anything.
std::optional<IndexFileId> ReadDigits(ByteReader& in, bool used)
{
    const std::string_view digits = in.Text(kDigitCount);
    if (!used || digits.find_first_not_of('\0') == std::string_view::npos)
        return std::nullopt;
    const std::optional<uint32_t> value = ParseNumber<uint32_t>(digits, 16);
    if (!value)
        throw StoreError{kMdbErrDamaged};
    return IndexFileId{static_cast<uint16_t>(*value >> 16), *value & 0xFFFF};
}

template <typename State>
State ReadState(ByteReader& in)
{
    const auto state = static_cast<State>(in.U8());
    if (state > State::Done)
        throw StoreError{kMdbErrDamaged};
    return state;
}

WriteJournal ReadWriteJournal(ByteReader& in)
{
    WriteJournal journal;
    journal.state = ReadState<WriteState>(in);
    journal.key = ReadKey(in);
    journal.appendedIndex = ReadDigits(in, journal.state >= WriteState::IndexFile);
    journal.createdIndex = ReadDigits(in, journal.state >= WriteState::NewIndexFile);
    return journal;
}

DeleteJournal ReadDeleteJournal(ByteReader& in)
{
    DeleteJournal journal;
    journal.state = ReadState<DeleteState>(in);
    journal.index = ReadDigits(in, journal.state >= DeleteState::IndexFile);
    const size_t count = in.U8();
    if (journal.state < DeleteState::MovingFiles)
        return journal;
    if (count > kMaxDeletedKeys)
        throw StoreError{kMdbErrDamaged};
    while (journal.keys.size() < count)
        journal.keys.push_back(ReadKey(in));
    return journal;
}

void WriteLength(StoreFile& backup, Copy which, size_t length)
{
    std::array<uint8_t, kLengthWordSize> word{};
    ByteWriter{word}.U32BE(static_cast<uint32_t>(length));
    backup.Write(SlotOf(which).offset, word);
}

} // namespace

Journal::Journal(const LocationPaths& paths)
    : paths_(paths),
      sizeFile_(paths.SizeFile(), FileMode::OpenOrCreate),
      backup_(paths.BackupFile(), FileMode::OpenOrCreate)
{
    if (const uint64_t length = sizeFile_.Length(); length < kSizeFileLength) {
        const size_t kept = std::min(static_cast<size_t>(length), kSizePartLength);
        sizeFile_.Write(kept, Buffer(kSizeFileLength - kept));
    }
    backup_.Reserve(kBackupLength);
    Reload();
}

Journal::~Journal()
{
    sizeFile_ = {};
    if (loaded_ && !size_ && writing_.state == WriteState::Clear && deleting_.state == DeleteState::Clear)
        Attempt([&] { RemoveIfPresent(paths_.SizeFile()); });
}

void Journal::Reload()
{
    loaded_ = false;
    std::array<uint8_t, kSizeFileLength> bytes{};
    sizeFile_.Read(0, bytes);
    std::copy_n(bytes.begin(), kSizePartLength, sizePart_.begin());

    ByteReader in{bytes};
    const Result signature = ReadSignature(in, Magic::Size);
    if (in.U8() & kDamagedStateBits)
        throw StoreError{kMdbErrDamaged};
    const uint64_t size = in.U64BE();
    const bool trusted = in.U8() == CheckByteOf(size) && signature == kOk;
    size_ = trusted ? std::optional{size} : std::nullopt;
    in.Skip(kKeySize);
    writing_ = ReadWriteJournal(in);
    deleting_ = ReadDeleteJournal(in);
    loaded_ = true;
}

void Journal::SetCommittedSize(std::optional<uint64_t> size, const KeyField* latestKey)
{
    constexpr uint8_t kWrongCheckForZero = 0xFF;
    auto part = sizePart_;
    ByteWriter out{part};
    WriteSignature(out, Magic::Size);
    out.U8(sizePart_[kStateOffset] & kKeptStateBit);
    out.U64BE(size.value_or(0));
    out.U8(size ? CheckByteOf(*size) : kWrongCheckForZero);
    if (latestKey) {
        out.Bytes({latestKey->begin(), std::ranges::find(*latestKey, 0)});
        out.Zeros(out.Remaining());
    }
    sizeFile_.Write(0, part);
    sizePart_ = part;
    size_ = size;
}

void Journal::Set(const WriteJournal& writing)
{
    std::array<uint8_t, kDeleteJournalOffset - kWriteJournalOffset> bytes{};
    ByteWriter out{bytes};
    out.U8(static_cast<uint8_t>(writing.state));
    out.Bytes(writing.key);
    WriteDigits(out, writing.appendedIndex);
    WriteDigits(out, writing.createdIndex);
    sizeFile_.Write(kWriteJournalOffset, bytes);
    writing_ = writing;
}

void Journal::Set(const DeleteJournal& deleting)
{
    std::array<uint8_t, kSizeFileLength - kDeleteJournalOffset> bytes{};
    ByteWriter out{bytes};
    out.U8(static_cast<uint8_t>(deleting.state));
    WriteDigits(out, deleting.index);
    out.U8(static_cast<uint8_t>(deleting.keys.size()));
    for (const KeyField& key : deleting.keys)
        out.Bytes(key);
    sizeFile_.Write(kDeleteJournalOffset, bytes);
    deleting_ = deleting;
}

void Journal::Advance(WriteState state)
{
    Set(WriteJournal{state, writing_.key, writing_.appendedIndex, writing_.createdIndex});
}

void Journal::Advance(DeleteState state)
{
    Set(DeleteJournal{state, deleting_.index, deleting_.keys});
}

void Journal::ForgetCopies()
{
    for (const Copy which : {Copy::SizeFile, Copy::IndexFile, Copy::LocationFile})
        ForgetCopy(which);
}

void Journal::ForgetCopy(Copy which)
{
    WriteLength(backup_, which, 0);
}

void Journal::SaveCopy(Copy which, ByteView content)
{
    backup_.Write(SlotOf(which).offset + kLengthWordSize, content);
    WriteLength(backup_, which, content.size());
}

void Journal::SaveSizeFile()
{
    SaveCopy(Copy::SizeFile, sizePart_);
}

bool Journal::LoadCopy(Copy which, Buffer& content) const
{
    const CopySlot slot = SlotOf(which);
    std::array<uint8_t, kLengthWordSize> word{};
    backup_.Read(slot.offset, word);
    const size_t length = ByteReader{word}.U32BE();
    if (length < slot.minLength || length > slot.maxLength)
        return false;
    content.resize(length);
    backup_.Read(slot.offset + kLengthWordSize, content, kMdbErrDamaged);
    return true;
}

void Journal::RestoreSizeFile()
{
    if (Buffer copy; LoadCopy(Copy::SizeFile, copy)) {
        sizeFile_.Write(0, copy);
        Reload();
    }
}

void Journal::ReserveLocationCopy(size_t length)
{
    backup_.Reserve(SlotOf(Copy::LocationFile).offset + kLengthWordSize + length);
}

} // namespace korvane::mediadb
