// Latency compensation of the offline render, against a processor that is nothing but a delay of a
// known length: whatever the delay, length and block size, what goes in at frame n comes out at n.
#include "AlignedStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A pure delay line of `frames` frames on interleaved audio.
class Delay
{
  public:
    // The line starts as frames × channels zeros, so each output sample is the input from that
    // many frames earlier. With latency 2 on mono, inputs 1, 2, 3 come out as 0, 0, 1.
    Delay(int frames, int channels) : mLine(static_cast<size_t>(frames) * channels, 0.0f) {}

    void process(float* interleaved, int frames, int channels)
    {
        for (int i = 0; i < frames * channels; ++i)
        {
            // Pushing before popping keeps the line at a fixed length; with zero latency each
            // sample pops straight back out.
            mLine.push_back(interleaved[i]);
            interleaved[i] = mLine.front();
            mLine.pop_front();
        }
    }

  private:
    std::deque<float> mLine;
};

// Holds everything the stream wrote, plus the frame count of each process call, so the block sizes
// can be checked.
struct StreamResult
{
    std::vector<float> output;
    std::vector<int> blockSizes;
};

// Feeds input through streamAligned, with a Delay of exactly the layout's latency as the
// processor. It also checks that the returned frame count matches what write received.
StreamResult runThroughDelay(const std::vector<float>& input, const render::AlignedStreamLayout& layout)
{
    StreamResult result;
    Delay delay(layout.latencyFrames, layout.channels);
    size_t position = 0;
    render::AlignedStreamCallbacks callbacks;
    callbacks.read = [&](float* interleaved, int frames)
    {
        // Copies at most the samples that remain. Returning fewer frames than requested, down to
        // 0, marks the end of input; for example, 10 frames left when 512 are asked for gives 10,
        // then 0.
        const size_t count = std::min(static_cast<size_t>(frames) * layout.channels, input.size() - position);
        std::copy_n(input.begin() + static_cast<long>(position), count, interleaved);
        position += count;
        return static_cast<int>(count / layout.channels);
    };
    callbacks.process = [&](float* interleaved, int frames)
    {
        result.blockSizes.push_back(frames);
        delay.process(interleaved, frames, layout.channels);
    };
    callbacks.write = [&](const float* interleaved, int frames)
    { result.output.insert(result.output.end(), interleaved, interleaved + frames * layout.channels); };
    const long long written = render::streamAligned(layout, callbacks);
    EXPECT_EQ(written * layout.channels, static_cast<long long>(result.output.size()));
    return result;
}

// Distinct values everywhere, so any shift or lost frame shows; an impulse would only show one.
std::vector<float> ramp(int frames, int channels)
{
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // Starting at 1 keeps every value non-zero, so zeros from the delay line leaking into the
        // output are caught as well.
        samples[i] = 1.0f + static_cast<float>(i);
    }
    return samples;
}

TEST(AlignedStream, EveryFrameComesOutWhereItWentIn)
{
    for (const int latency : {0, 1, 64, 1000})
    {
        for (const int blockFrames : {64, 512, 2048})
        {
            // 0 and 1 cover the empty and tiny inputs, 999 to 1001 straddle the largest latency,
            // and 20017 is not a multiple of any block size.
            for (const int frames : {0, 1, 63, 999, 1000, 1001, 8192, 20000 + 17})
            {
                for (const int channels : {1, 2})
                {
                    SCOPED_TRACE("latency " + std::to_string(latency) + ", blocks of " +
                                 std::to_string(blockFrames) + ", " + std::to_string(frames) + " frames, " +
                                 std::to_string(channels) + " channels");
                    render::AlignedStreamLayout layout;
                    layout.channels = channels;
                    layout.blockFrames = blockFrames;
                    layout.chunkFrames = 8192;
                    layout.latencyFrames = latency;
                    const std::vector<float> input = ramp(frames, channels);
                    const StreamResult result = runThroughDelay(input, layout);
                    // To pass, the stream must drop the first latency frames the delay emits and
                    // push that many extra frames through it at the end.
                    ASSERT_EQ(result.output, input);

                    // Input and flush are processed in whole blocks; only the very last may be short.
                    long long processed = 0;
                    for (size_t i = 0; i < result.blockSizes.size(); ++i)
                    {
                        processed += result.blockSizes[i];
                        if (i + 1 < result.blockSizes.size())
                        {
                            ASSERT_EQ(result.blockSizes[i], blockFrames) << "block " << i;
                        }
                    }
                    // For example, latency 64, 1000 frames and blocks of 512 give 1064 frames
                    // processed, as 512, 512 and 40.
                    EXPECT_EQ(processed, static_cast<long long>(frames) + latency);
                }
            }
        }
    }
}

// An auxiliary mono output made of the main input's first channel, delayed less than the main output:
// trimmed by its own delay, it comes out aligned and exactly as long as the main output.
TEST(AlignedStream, AuxiliaryOutputIsTrimmedByItsOwnDelayAndKeepsTheLength)
{
    // The pairs cover no delay at all, an undelayed auxiliary, an auxiliary delayed half as much
    // (128/64) or one frame less (1000/999), and equal delays.
    for (const auto& [latency, auxLatency] : {std::pair{0, 0}, {64, 0}, {128, 64}, {1000, 999}, {64, 64}})
    {
        // 500 is not a power of two, unlike the other block sizes.
        for (const int blockFrames : {64, 500, 2048})
        {
            for (const int frames : {0, 1, 63, 1000, 8192, 20000 + 17})
            {
                SCOPED_TRACE("latency " + std::to_string(latency) + "/" + std::to_string(auxLatency) +
                             ", blocks of " + std::to_string(blockFrames) + ", " + std::to_string(frames) +
                             " frames");
                render::AlignedStreamLayout layout;
                layout.channels = 2;
                layout.blockFrames = blockFrames;
                layout.chunkFrames = 8192;
                layout.latencyFrames = latency;
                layout.auxiliary = true;
                layout.auxLatencyFrames = auxLatency;
                const std::vector<float> input = ramp(frames, 2);
                // There are two independent delay lines: the stereo main signal is delayed by
                // latency and the mono auxiliary by auxLatency.
                Delay delay(latency, 2);
                Delay auxDelay(auxLatency, 1);
                size_t position = 0;
                std::vector<float> output;
                std::vector<float> aux;
                render::AlignedStreamCallbacks callbacks;
                callbacks.read = [&](float* interleaved, int count)
                {
                    const size_t samples = std::min(static_cast<size_t>(count) * 2, input.size() - position);
                    std::copy_n(input.begin() + static_cast<long>(position), samples, interleaved);
                    position += samples;
                    return static_cast<int>(samples / 2);
                };
                callbacks.processWithAux = [&](float* interleaved, float* auxBlock, int count)
                {
                    for (int n = 0; n < count; ++n)
                    {
                        ASSERT_EQ(auxBlock[n], 0.0f) << "the auxiliary block comes in zeroed";
                        // The auxiliary takes the left channel, so its expected output is the
                        // input's even-indexed samples.
                        auxBlock[n] = interleaved[2 * n];
                    }
                    auxDelay.process(auxBlock, count, 1);
                    delay.process(interleaved, count, 2);
                };
                callbacks.write = [&](const float* interleaved, int count)
                { output.insert(output.end(), interleaved, interleaved + count * 2); };
                callbacks.writeAux = [&](const float* mono, int count) { aux.insert(aux.end(), mono, mono + count); };
                // streamAligned returns the frames written to the main output, which must equal
                // the input length.
                EXPECT_EQ(render::streamAligned(layout, callbacks), frames);
                ASSERT_EQ(output, input);
                std::vector<float> expected(static_cast<size_t>(frames));
                for (int n = 0; n < frames; ++n)
                {
                    expected[static_cast<size_t>(n)] = input[static_cast<size_t>(n) * 2];
                }
                // The auxiliary matches exactly, which means the stream trimmed it by auxLatency
                // rather than latency and stopped it at the main output's length.
                ASSERT_EQ(aux, expected);
            }
        }
    }
}

TEST(AlignedStream, ErrorsOfTheCallbacksPassThrough)
{
    render::AlignedStreamCallbacks callbacks;
    // read always returns the full request, so input never ends and only the exception can stop
    // the stream.
    callbacks.read = [](float*, int frames) { return frames; };
    callbacks.process = [](float*, int) {};
    int writes = 0;
    callbacks.write = [&writes](const float*, int)
    {
        if (++writes == 3)
        {
            throw std::runtime_error("disk full");
        }
    };
    EXPECT_THROW(render::streamAligned(render::AlignedStreamLayout(), callbacks), std::runtime_error);
    // Exactly three writes, so the exception left streamAligned without any further write call.
    EXPECT_EQ(writes, 3);
}

} // namespace
