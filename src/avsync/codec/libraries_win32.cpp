#include "avsync/codec/libraries.h"

#include "avsync/codec/row_decoder.h"
#include "avsync/picture/mem_ops.h"
#include "avsync/win32_handles.h"
#include "foundation/os/sync.h"

#include <algorithm>
#include <string>
#include <utility>

namespace korvane {
namespace {

constexpr wchar_t kSignalLibrary[] = L"QuenmarIpp.dll";
constexpr DWORD kLongestPath = 32768;

template <size_t N>
struct Name {
    constexpr Name(const char (&text)[N]) { std::copy_n(text, N, letters); }
    char letters[N];
};

// Exports are __stdcall and the tables' entries are not, so each export gets a forwarding function of its own.
template <Name Prefix, Name Suffix, typename Return, typename... Arguments>
bool Take(HMODULE library, Return (*&slot)(Arguments...))
{
    static Return(__stdcall * exported)(Arguments...);
    exported = FindExport<decltype(exported)>(library, (std::string{Prefix.letters} + Suffix.letters).c_str());
    slot = [](Arguments... arguments) { return exported(arguments...); };
    return exported != nullptr;
}

// A decoder library's exports, over the built-in decoder's records.
template <Name Prefix, VideoRow Row, class Records>
struct DecoderLibrary {
    static inline DecoderCalls<Records> calls;
    static inline Result (*oneFrame)(HVideoDecoder decoder, typename Records::Frame* frame) = nullptr;

    // A library takes the frame as the Input option, which it alone still sees; and it may write a longer record, of
    // a later version, than the one that we read.
    static Result Decode(HVideoDecoder decoder, ByteView frame, typename Records::Frame& record)
    {
        struct {
            typename Records::Frame known;
            std::array<uint32_t, 64> later{};
        } room{record};
        const VideoCodecOption input = VideoOption(VideoOptionId::Input, frame.data(), frame.size());
        Result result = calls.setOptions(decoder, &input);
        if (result == kOk)
            result = oneFrame(decoder, &room.known);
        record = room.known;
        return result;
    }

    static bool Bind(HMODULE library)
    {
        calls.decode = Decode;
        if (!Take<Prefix, "_Initial">(library, calls.initial) || !Take<Prefix, "_OneFrame">(library, oneFrame) ||
            !Take<Prefix, "_GetDecFrame">(library, calls.getDecFrame) ||
            !Take<Prefix, "_SetOptions">(library, calls.setOptions) ||
            !Take<Prefix, "_Release">(library, calls.release))
            return false;
        Codecs().Video(Row).library = NewRowDecoder<Records, calls>;
        return true;
    }
};

bool BindImgProcess(HMODULE library)
{
    TImgProcessEntry entry;
    if (!Take<"_ImgProcessIpp", "_Initial@8">(library, entry.Initial) ||
        !Take<"_ImgProcessIpp", "_OneFrame@8">(library, entry.OneFrame) ||
        !Take<"_ImgProcessIpp", "_Release@4">(library, entry.Release))
        return false;
    Codecs().imgProcess = entry;
    return true;
}

bool BindDeinterlacer(HMODULE library)
{
    TDeinterlacerEntry entry;
    if (!Take<"DeInterlacerIpp", "_Initial">(library, entry.Initial) ||
        !Take<"DeInterlacerIpp", "_OneFrame">(library, entry.OneFrame) ||
        !Take<"DeInterlacerIpp", "_SetOptions">(library, entry.SetOptions) ||
        !Take<"DeInterlacerIpp", "_Release">(library, entry.Release))
        return false;
    Codecs().deinterlacer = entry;
    return true;
}

bool BindMemory(HMODULE library)
{
    static void* (*allocate)(size_t size);
    static void (*release)(void* block);
    static int (*copy)(const void* from, void* to, size_t size);
    static int (*zero)(void* to, size_t size);
    static int (*fill)(uint8_t value, void* to, size_t size);
    if (!Take<"ipps", "Malloc_8u">(library, allocate) || !Take<"ipps", "Free">(library, release) ||
        !Take<"ipps", "Copy_8u">(library, copy) || !Take<"ipps", "Zero_8u">(library, zero) ||
        !Take<"ipps", "Set_8u">(library, fill))
        return false;
    MemOps() = {
        [](size_t size) {
            void* block = size <= INT_MAX ? allocate(size) : nullptr;
            if (block)
                zero(block, size);
            return block;
        },
        release,
        [](void* to, const void* from, size_t size) { copy(from, to, size); },
        [](void* to, uint8_t value, size_t size) { value == 0 ? zero(to, size) : fill(value, to, size); },
    };
    return true;
}

struct OptionalLibrary {
    const wchar_t* file;
    bool (*bind)(HMODULE library);
};

constexpr OptionalLibrary kLibraries[] = {
    {L"Mp4DecIpp.dll", DecoderLibrary<"Mp4VDecIpp", VideoRow::Mpeg4, Mpeg4Records>::Bind},
    {L"ImgProcessIpp.dll", BindImgProcess},
    {kSignalLibrary, BindMemory},
    {L"JpegDecLib.dll", DecoderLibrary<"JPEGDecIpp", VideoRow::Jpeg, JpegRecords>::Bind},
    {L"DeinterlaceIpp.dll", BindDeinterlacer},
    {L"H264DecLib.dll", DecoderLibrary<"H264Dec", VideoRow::H264, H264Records>::Bind},
};

struct Bindings {
    CritSec lock;
    int users = 0;
    std::array<HMODULE, std::size(kLibraries)> loaded{};
};

Bindings& Bound()
{
    static Bindings bindings;
    return bindings;
}

// With its separator; empty when it cannot be told.
std::wstring OwnFolder()
{
    std::wstring path(kLongestPath, L'\0');
    path.resize(GetModuleFileNameW(OwnModule(), path.data(), kLongestPath));
    return path.substr(0, path.rfind(L'\\') + 1);
}

void BindAll()
{
    // Never by a bare name, which would let the working directory supply code.
    const std::wstring folder = OwnFolder();
    if (folder.empty() ||
        !ModuleHandle{LoadLibraryExW((folder + kSignalLibrary).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)})
        return;
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
        ModuleHandle library{
            LoadLibraryExW((folder + kLibraries[i].file).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)};
        if (library && kLibraries[i].bind(library.get()))
            Bound().loaded[i] = library.release();
    }
}

} // namespace

LibraryBinding::LibraryBinding()
{
    const Lock lock{Bound().lock};
    if (Bound().users++ == 0) {
        // Whatever could not be bound keeps its built-in row.
        IgnoreResult(CatchOutOfMemory([] {
            BindAll();
            return kOk;
        }));
    }
}

LibraryBinding::~LibraryBinding()
{
    const Lock lock{Bound().lock};
    if (--Bound().users > 0)
        return;
    for (CodecTables::LayeredRow& row : Codecs().videoDecoders)
        row.library = nullptr;
    Codecs().imgProcess = {};
    Codecs().deinterlacer = {};
    MemOps() = kPlainMemOps;
    for (HMODULE& library : Bound().loaded)
        ModuleHandle{std::exchange(library, nullptr)}.reset();
}

} // namespace korvane
