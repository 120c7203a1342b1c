/*
 * Walks a location's folder tree, judges regular files by their names and returns the stems of the
 * media files in order of age. Visit descends through the folders, Classify turns names into
 * leftovers, signs of a store or candidates with sort keys, and Run sorts the candidates once the
 * walk is complete. Files are opened just where names are not enough: to confirm an index file, or
 * to date records when two naming schemes meet.
 */
#include "mediadb/media_search.h"

#include <tuple>

#include "foundation/base/text.h"
#include "mediadb/journal.h"
#include "mediadb/media_scan.h"

namespace korvane::mediadb {
namespace {

constexpr size_t kExtensionLength = 4;
constexpr size_t kSegmentFolderLength = 4;
constexpr size_t kMaxFolderLength = 8;
constexpr int kMaxDepth = 3;
constexpr size_t kSegmentAndDateDigits = 12;

// Sort key and stem of one media file. The order of the Age values matters, because Rank compares
// age first: names without key digits come first, keyed ones next and the one under rescue last.
struct Candidate {
    enum class Age { Literal, Keyed, BeingRescued };

    Age age;
    std::string day; // the digits of the segment and the date
    uint64_t began;  // only where the name cannot tell
    std::string order;
    std::string stem;
    bool flat;

    auto Rank() const { return std::tuple{age, std::string_view{day}, began, std::string_view{order}}; }
};

std::string Lowered(std::string_view text)
{
    std::string lowered{text};
    std::ranges::transform(lowered, lowered.begin(), ToLower);
    return lowered;
}

class Search {
public:
    Search(const LocationPaths& paths, Pacer& pacer) : paths_(paths), pacer_(pacer) {}

    FoundFiles Run(const std::string& folder)
    {
        Visit(folder, 0);
        // The two hierarchies count their records apart, so names do not order a day that has both.
        const auto uses = [&](bool flat) {
            return std::ranges::any_of(candidates_,
                                       [&](const Candidate& c) { return !c.day.empty() && c.flat == flat; });
        };
        // Names without key digits have an empty day and do not count here. Dating means opening
        // the files, so it is done only when both schemes are present; otherwise began stays 0 and
        // the order string decides within a day.
        if (uses(true) && uses(false)) {
            for (Candidate& candidate : candidates_)
                candidate.began = FirstFrameTime(candidate.stem);
        }
        std::ranges::stable_sort(candidates_, {}, &Candidate::Rank);
        for (Candidate& candidate : candidates_)
            found_.mediaStems.push_back(std::move(candidate.stem));
        return std::move(found_);
    }

private:
    void Visit(const std::string& folder, int depth)
    {
        for (const FolderEntry& entry : SortedListing(folder)) {
            pacer_.Step();
            const bool workArea = depth == 0 && EqualsNoCase(entry.name, kWorkAreaName);
            const bool dateFolder =
                depth < kMaxDepth && IsHexNumber(entry.name) &&
                (depth == 0 ? entry.name.size() == kSegmentFolderLength : entry.name.size() <= kMaxFolderLength);
            if (entry.kind == FileKind::Regular && IsValidFileName(entry.name)) {
                found_.hasStoreFiles = found_.hasStoreFiles || (depth == 0 && paths_.IsIndexFileName(entry.name) &&
                                                                HasIndexContent(folder + entry.name));
                Classify(folder, entry.name);
            } else if (entry.kind == FileKind::Folder && (workArea || dateFolder)) {
                const std::string inner = folder + entry.name + '\\';
                // Passing kMaxDepth for the work area keeps the walk out of folders inside it,
                // while a date folder leads one level deeper.
                Visit(inner, workArea ? kMaxDepth : depth + 1);
                // Added after the recursion, so that inner folders precede the ones that hold
                // them. The work area itself is not listed.
                if (dateFolder)
                    found_.folders.push_back(inner);
            }
        }
    }

    void Classify(const std::string& folder, const std::string& name)
    {
        // The last four characters are cut whatever they are. The minimum keeps a shorter name
        // from wrapping the length below zero.
        const std::string bare = name.substr(0, name.size() - std::min(name.size(), kExtensionLength));
        const std::string digits = Lowered(paths_.KeyDigits(bare));
        if (name == "filelist.dsk" || name == "dirlist.dsk" || (!digits.empty() && name.ends_with(kTrackExtension)))
            found_.leftovers.push_back(folder + name);
        found_.hasStoreFiles |= folder + name == paths_.RepairMarker();
        if (!EndsWithNoCase(name, kMediaExtension) || EqualsNoCase(name, kBackupName) || EndsWithNoCase(bare, "_pb"))
            return;
        found_.hasStoreFiles |= !digits.empty();

        Candidate candidate{Candidate::Age::Literal, {}, 0, Lowered(bare), folder + bare, false};
        if (!digits.empty()) {
            candidate.age = Candidate::Age::Keyed;
            candidate.day = digits.substr(0, kSegmentAndDateDigits);
            // A longer counter is a higher one.
            candidate.order = std::to_string(digits.size()) + digits;
            // A flat name holds something besides the prefix and the digits.
            candidate.flat = bare.size() > paths_.Prefix().size() + digits.size();
        } else if (paths_.RescueStem().ends_with('\\' + bare)) {
            candidate.age = Candidate::Age::BeingRescued;
        }
        candidates_.push_back(std::move(candidate));
    }

    // Gives the time of the first usable frame in milliseconds, or 0 when there is none, which
    // sorts the file ahead within its day. The seconds are widened before the multiplication
    // because 1,700,000,000 times 1000 does not fit 32 bits.
    uint64_t FirstFrameTime(const std::string& stem)
    {
        pacer_.Step();
        if (!Inspect(stem + kMediaExtension))
            return 0;
        const std::optional<Frame> first = MediaScan{stem + kMediaExtension, paths_.Name()}.Next();
        return first ? uint64_t{first->seconds} * 1000 + first->milliseconds : 0;
    }

    const LocationPaths& paths_;
    Pacer& pacer_;
    std::vector<Candidate> candidates_;
    FoundFiles found_;
};

} // namespace

bool HasIndexContent(const std::string& path)
{
    const StoreFile file{path, FileMode::Read};
    const uint64_t length = file.Length();
    Buffer head(static_cast<size_t>(std::min<uint64_t>(length, Journal::kSizeFileLength)));
    file.Read(0, head);
    const auto magic = static_cast<Magic>(ByteReader{head}.U32BE());
    // A size file has no signature until a size is known.
    const bool unsignedSizeFile = length == Journal::kSizeFileLength && magic == Magic{};
    return length == 0 || magic == Magic::Location || magic == Magic::RecordIndex || magic == Magic::Size ||
           unsignedSizeFile;
}

FoundFiles SearchLocationFolder(const LocationPaths& paths, const std::string& folder, Pacer& pacer)
{
    return Search{paths, pacer}.Run(folder);
}

} // namespace korvane::mediadb
