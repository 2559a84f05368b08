// ulmar-render --sub-output: the engine's subwoofer signal as a mono file beside the main output, with
// its length and alignment, silent when the profile routes no band to it.
#include "RenderTestSupport.h"

#include "vyk.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using render_test::AudioData;
using render_test::CommandResult;
using render_test::readAudio;
using render_test::runRender;
using render_test::ScratchDirectory;

constexpr int kRate = 48000;

// Profile 0 with only band 0 running, full range and without dynamics, the bass AGC off, and band 0
// routed to the subwoofer as `mask` says, `delayMs` late, at half gain and inverted.
MasterBlock subwooferProfile(int mask, float delayMs)
{
    MasterBlock m = gProfiles[0];
    m.bagc.bypass = 1;
    for (int b = 0; b < kNumBands; ++b)
        m.bands[b].bandOff = b == 0 ? 0 : 1;
    MultiBandBandBlock& band = m.bands[0];
    band.bandType = kBandTypeCompressor;
    band.compRatioRecip = 1.0f;
    band.compMakeupGain = 1.0f;
    band.lowPassEnabled = 0;
    band.highPassEnabled = 0;
    band.allPassMask &= ~0x1f;
    m.multiBandCore.virtualBassBypass = 1;
    m.multiBandCore.subwooferBandMask = mask;
    m.multiBandCore.subwooferDelayMs = delayMs;
    m.multiBandCore.subwooferGain = 0.5f;
    m.multiBandCore.subwooferUserGain = 1.0f;
    m.multiBandCore.subwooferPhase = 1;
    return m;
}

std::string bytesOf(const MasterBlock& m)
{
    return std::string(reinterpret_cast<const char*>(&m), sizeof(m));
}

// Index of the sample with the largest magnitude.
int loudestFrame(const AudioData& audio)
{
    int best = -1;
    float peak = 0.0f;
    for (size_t i = 0; i < audio.samples.size(); ++i)
    {
        if (std::fabs(audio.samples[i]) > peak)
        {
            peak = std::fabs(audio.samples[i]);
            best = static_cast<int>(i);
        }
    }
    return best;
}

// An impulse through band 0 alone: routed, it leaves the main output and arrives in the subwoofer file
// at its own frame plus the subwoofer delay, halved and inverted; not routed, it stays in the main
// output and the subwoofer file is silent. Either way both files have the input's length.
TEST(RenderSubwoofer, ImpulseArrivesAlignedOrTheFileIsSilent)
{
    ScratchDirectory directory;
    const int frames = kRate;
    const int impulseFrame = kRate / 3 + 11;
    std::vector<float> samples(static_cast<size_t>(frames) * 2, 0.0f);
    samples[static_cast<size_t>(impulseFrame) * 2] = 0.5f;
    samples[static_cast<size_t>(impulseFrame) * 2 + 1] = 0.5f;
    const std::string input = directory.file("impulse.wav");
    render_test::writeSamples(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, samples);

    const struct
    {
        const char* name;
        int mask;
        float delayMs;
        int block;
    } cases[] = {
        {"routed", 0x01, 0.0f, 512}, {"routed, 2 ms late", 0x01, 2.0f, 1000}, {"not routed", 0x00, 2.0f, 64}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        render_test::writeBytes(directory.file("sub.ktvs"), bytesOf(subwooferProfile(c.mask, c.delayMs)));
        const std::string output = directory.file("out.wav");
        const std::string sub = directory.file("sub.wav");
        const CommandResult result = runRender({"--quiet", "--block", std::to_string(c.block), "--profile-file",
                                                directory.file("sub.ktvs"), "--sub-output", sub, input, output});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("subwoofer " + sub + " (WAV, 32-bit float, mono, 64 frames trimmed)"),
                  std::string::npos)
            << result.out;

        const AudioData main = readAudio(output);
        const AudioData low = readAudio(sub);
        ASSERT_EQ(main.info.frames, frames);
        ASSERT_EQ(low.info.frames, frames);
        EXPECT_EQ(low.info.channels, 1);
        EXPECT_EQ(low.info.samplerate, kRate);
        if (c.mask == 0)
        {
            EXPECT_EQ(render_test::firstAudibleFrame(main, 0), impulseFrame);
            EXPECT_EQ(loudestFrame(low), -1) << "silent";
            continue;
        }
        EXPECT_EQ(render_test::firstAudibleFrame(main, 0), -1) << "band 0 left the main output";
        const int arrival = impulseFrame + static_cast<int>(std::lround(c.delayMs * kRate / 1000.0f));
        EXPECT_EQ(render_test::firstAudibleFrame(low, 0), arrival);
        EXPECT_EQ(loudestFrame(low), arrival);
        EXPECT_LT(low.samples[static_cast<size_t>(arrival)], -0.2f); // about -0.25: halved and inverted
        EXPECT_GT(low.samples[static_cast<size_t>(arrival)], -0.3f);
    }
}

// Built-in profiles route no band to the subwoofer: the file is silence of the output's length, in the
// format its own extension names, and the JSON report tells where it went.
TEST(RenderSubwoofer, BuiltInProfileGivesSilenceInItsOwnFormat)
{
    ScratchDirectory directory;
    const std::string input = directory.file("music.wav");
    render_test::writeTestFile(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100);
    const std::string sub = directory.file("music-sub.flac");
    const std::string report = directory.file("report.json");
    const CommandResult result =
        runRender({"--quiet", "--sub-output", sub, "--report", report, input, directory.file("out.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const AudioData low = readAudio(sub);
    EXPECT_EQ(low.info.frames, 44100);
    EXPECT_EQ(low.info.channels, 1);
    EXPECT_EQ(low.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(loudestFrame(low), -1);
    EXPECT_EQ(readAudio(directory.file("out.wav")).info.frames, 44100);

    const nlohmann::json json = nlohmann::json::parse(render_test::readBytes(report));
    EXPECT_EQ(json["subwoofer"]["path"], sub);
    EXPECT_EQ(json["subwoofer"]["format"], "FLAC, 24-bit");
    EXPECT_EQ(json["subwoofer"]["latency_frames"], 64);
}

} // namespace
