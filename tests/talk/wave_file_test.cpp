/*
 * Checks reading and writing of wave files against sox, against headers built by hand in memory,
 * and against a disk that fails. In the round trip the sound read from one file, along with its
 * format, is written to a second, which sox must decode to the same bytes. The other tests cover
 * what a caller finds after a failure: a size of 0, and a file that can be opened again.
 */
#include "talk/wave_file.h"

#include <gtest/gtest.h>

#include "support/file_faults.h"
#include "support/files.h"
#include "support/process.h"

namespace korvane::test {
namespace {

TEST(WaveFile, ReadsWhatSoxWritesAndSoxReadsItBack)
{
    // An odd number of µ-law bytes needs the long format chunk and a pad byte; sox also adds a chunk of its own.
    for (const std::string encoding : {"-e signed -b 16", "-e u-law"}) {
        SCOPED_TRACE(encoding);
        Output("sox -r 8000 -n " + encoding + " in.wav synth 801s sine 440 && sox in.wav -t raw in.raw");
        CWaveFile in;
        ASSERT_EQ(in.Open("in.wav", nullptr, WaveMode::Read), kOk);
        EXPECT_EQ(in.GetFormat().sampleRate, 8000u);
        // The 10 spare bytes let a read that runs on into the next chunk show up as surplus in the
        // comparison.
        Bytes sound(in.GetSize() + 10);
        size_t count = 0;
        ASSERT_EQ(in.Read(sound, count), kOk);
        sound.resize(count);
        EXPECT_EQ(sound, ReadBytes("in.raw"));

        CWaveFile out;
        ASSERT_EQ(out.Open("out.wav", &in.GetFormat(), WaveMode::Write), kOk);
        EXPECT_EQ(out.Write(ByteView{sound}.first(100)), kOk);
        // Split in two to show that a second write continues where the first one stopped.
        EXPECT_EQ(out.Write(ByteView{sound}.subspan(100)), kOk);
        EXPECT_EQ(out.Close(), kOk);
        EXPECT_EQ(Output("sox -V2 out.wav -t raw - 2>&1 | cmp - in.raw"), "");
        const Bytes file = ReadBytes("out.wav");
        // The size at offset 4 leaves out the 8 bytes up to its own end, and must include a pad
        // byte.
        EXPECT_EQ(ByteReader{ByteView{file}.subspan(4)}.U32LE() + 8, file.size());
    }
}

TEST(WaveFile, RefusesWhatIsNoWave)
{
    const std::string riff = "52494646 FFFFFFFF 57415645";
    const std::string format = "0100 0100 401F0000 803E0000 0200 1000";
    const std::string data = "64617461 FFFFFFFF 0102";
    const std::pair<std::string, Result> cases[] = {
        {riff + "666D7420 10000000" + format + data, kOk}, // never finished
        {"52494646 FFFFFFFF 41564920 666D7420 10000000" + format + data, kWaveErrFailed},
        {riff + "666D7420 0E000000" + format.substr(0, 32) + data, kWaveErrFailed},
        {riff + "666D7420 12000000 0700" + format.substr(4) + "0900" + data, kWaveErrFailed},
        {riff + "666D7420 10000000" + format, kWaveErrFailed},
    };
    for (const auto& [hex, expected] : cases) {
        CWaveFile wave;
        EXPECT_EQ(wave.OpenFromMemory(FromHex(hex)), expected) << hex;
        // The data chunk claims far more than there is; the size is cut to the 2 bytes present.
        EXPECT_EQ(wave.GetSize(), expected == kOk ? 2u : 0u);
    }
    EXPECT_EQ(CWaveFile{}.Open("missing.wav", nullptr, WaveMode::Read), kWaveErrFailed);
}

TEST(WaveFile, AFailedCloseIsReportedAndReleasesTheFile)
{
    const WaveFormat format{kWaveFormatPcm, 1, 8000, 16000, 2, 16};
    CWaveFile wave;
    ASSERT_EQ(wave.Open("full.wav", &format, WaveMode::Write), kOk);
    {
        // Close still has to write to the file, so a fault that starts now hits the close and not
        // the open.
        const FileFault fault{0, FileFaultKind::FailFromThenOn};
        EXPECT_EQ(wave.Close(), kWaveErrFailed);
    }
    EXPECT_EQ(File{}.Open("full.wav", FileMode::Update), FileStatus::Ok);
}

} // namespace
} // namespace korvane::test
