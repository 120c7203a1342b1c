/*
 * Runs ffprobe and ffmpeg on a recorded file and turns their printed text or raw samples into
 * facts, complaints and times. Facts and DecodeSound do the work behind the small public
 * functions. Output throws when a tool fails; Complaints and FilesIn use RunCommand instead,
 * because there a failure is itself an answer.
 */
#include "support/recording/judge.h"

#include "foundation/base/text.h"
#include "support/files.h"
#include "support/process.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace korvane::test {
namespace {

StreamFacts Facts(const std::string& path, const std::string& kind)
{
    const std::string report =
        Output("ffprobe -v error -count_packets -show_streams -select_streams " + kind + ":0 " + Quoted(path));
    // The keys are views into `report`, which must therefore stay unchanged as long as the map is
    // used.
    std::map<std::string_view, std::string> values;
    for (std::string_view rest = report; !rest.empty();) {
        std::string_view line = TakeLine(rest);
        const std::string_view name = TakeUntil(line, '=');
        values[name] = line;
    }
    // Looking up a name that was not printed adds an empty value, so a file without such a stream
    // yields an empty codec rather than an error.
    const auto number = [&](std::string_view name) { return LeadingNumber(values[name]); };
    return {
        values["codec_name"], number("width"),     number("height"),          number("sample_rate"),
        number("channels"),   number("nb_frames"), number("nb_read_packets"), std::atof(values["duration"].c_str())};
}

std::vector<int16_t> DecodeSound(const std::string& path, const std::string& options)
{
    // The options stand behind the input, so they apply to the output.
    const std::string bytes = Output("ffmpeg -v error -i " + Quoted(path) + " -vn -ac 1 " + options + " -f s16le -");
    std::vector<int16_t> samples(bytes.size() / 2);
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), 2 * samples.size());
    return samples;
}

} // namespace

std::string Complaints(const std::string& path)
{
    // Without these options ffmpeg also warns about good files.
    const CommandResult result =
        RunCommand("ffprobe -v warning " + Quoted(path) + " && ffmpeg -v warning -guess_layout_max 0 -i " +
                   Quoted(path) + " -fps_mode passthrough -enc_time_base -1 -f null -");
    // A refusal always gives text, even if the tool printed none, so it never looks like a good
    // file.
    return result.status == 0 ? result.errors : path + " is refused: " + result.errors;
}

std::string SoundAviComplaints(const std::string& path)
{
    const std::string all = Complaints(path);
    std::string others;
    for (std::string_view rest = all; !rest.empty();) {
        // Only the one remark is dropped, line by line; a refusal or another warning beside it is
        // kept.
        if (const std::string_view line = TakeLine(rest); line.find("Estimating duration") == line.npos)
            others.append(line) += '\n';
    }
    return others;
}

StreamFacts VideoFacts(const std::string& path)
{
    return Facts(path, "v");
}

StreamFacts AudioFacts(const std::string& path)
{
    return Facts(path, "a");
}

std::vector<int16_t> SoundOf(const std::string& path)
{
    return DecodeSound(path, "");
}

std::vector<double> FlashTimes(const std::string& path)
{
    // signalstats gives each picture's mean brightness, from 0 to 255 after the conversion to
    // yuv420p. awk remembers the time printed before it, and prints that time only when a picture
    // above 128 follows one that was not. Two bright pictures in a row thus make one flash, and a
    // bright first picture counts as one.
    const std::string times = Output(
        "ffmpeg -v error -i " + Quoted(path) +
        " -an -vf format=yuv420p,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -fps_mode passthrough"
        " -f null - | awk -F'[:=]' '/pts_time/ { t = $NF } /YAVG/ { on = $NF > 128; if (on && !was) print t; was = on "
        "}'");
    std::vector<double> flashes;
    for (std::string_view rest = times; !rest.empty();)
        flashes.push_back(std::stod(std::string{TakeLine(rest)}));
    return flashes;
}

std::vector<double> BeepTimes(const std::string& path)
{
    // A pause is 800 samples, or 0.1 s. A tone also has soft samples wherever it crosses zero, but
    // at 1000 Hz these runs last only a few samples and do not split a beep.
    constexpr int kRate = 8000, kLoud = 3000, kPause = kRate / 10;
    // The filter turns a late start and gaps in the time stamps into the silence that a player would give.
    const std::vector<int16_t> sound = DecodeSound(path, "-af aresample=8000:async=1:first_pts=0");
    std::vector<double> beeps;
    // Starts as if a pause had just passed, so that a beep at the very first sample counts.
    int quiet = kPause;
    for (size_t i = 0; i < sound.size(); ++i) {
        if (std::abs(sound[i]) < kLoud) {
            ++quiet;
            continue;
        }
        // The sample's index gives the time: 8000 is 1 s.
        if (quiet >= kPause)
            beeps.push_back(static_cast<double>(i) / kRate);
        quiet = 0;
    }
    return beeps;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    // With pipefail, find's error on a missing folder would make Output throw; here the empty
    // output becomes an empty list. LC_ALL=C sorts by bytes, whatever the locale.
    const std::string list = RunCommand("find " + Quoted(folder) + " -maxdepth 1 -type f | LC_ALL=C sort").output;
    std::vector<std::string> files;
    for (std::string_view rest = list; !rest.empty();)
        files.emplace_back(TakeLine(rest));
    return files;
}

} // namespace korvane::test
