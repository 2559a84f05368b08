/*
 * Implements the delay as one circular line of kLineSize samples per channel, with a single write
 * position that all channels share. For each frame the input is stored at the write position and
 * the sample `delay` slots behind it is read back, so a delay of 0 returns the input unchanged.
 * After reset the lines are all zero, so the first `delay` outputs are silence. Both process
 * variants advance the same write index, so each block continues where the previous one left off.
 */
#include "LatencyCompensator.h"

#include <algorithm>

namespace
{
// A power of two above kMaxDelay, so that wrapping is a mask.
constexpr int kLineSize = 16384;
constexpr int kLineMask = kLineSize - 1;
static_assert(kLineSize > LatencyCompensator::kMaxDelay);
} // namespace

LatencyCompensator::LatencyCompensator()
{
    for (auto& line : lines)
        line.assign(kLineSize, 0.0f);
}

void LatencyCompensator::reset()
{
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
    writeIndex = 0;
}

void LatencyCompensator::process(float* const* channels, int numChannels, int numFrames, int delay)
{
    // The clamp keeps the read inside the line. With write = 3 and delay = 5, (3 - 5) & kLineMask
    // is 16382, which wraps to the end of the line.
    delay = std::clamp(delay, 0, kMaxDelay);
    const int used = std::min(numChannels, kMaxChannels);
    for (int ch = 0; ch < used; ++ch)
    {
        float* line = lines[static_cast<size_t>(ch)].data();
        float* samples = channels[ch];
        // Each channel starts from the same write index, so the channels stay sample-aligned. The
        // shared index moves on only once, after every channel is done.
        int write = writeIndex;
        for (int i = 0; i < numFrames; ++i)
        {
            line[write] = samples[i];
            samples[i] = line[(write - delay) & kLineMask];
            write = (write + 1) & kLineMask;
        }
    }
    // std::max keeps a negative frame count from moving the write index backwards.
    writeIndex = (writeIndex + std::max(numFrames, 0)) & kLineMask;
}

void LatencyCompensator::processInterleaved(float* samples, int numChannels, int numFrames, int delay)
{
    delay = std::clamp(delay, 0, kMaxDelay);
    const int used = std::min(numChannels, kMaxChannels);
    // Frames are handled in order, and every channel of a frame uses the same slot before the
    // index moves on.
    int write = writeIndex;
    for (int i = 0; i < numFrames; ++i)
    {
        for (int ch = 0; ch < used; ++ch)
        {
            float* line = lines[static_cast<size_t>(ch)].data();
            float& sample = samples[i * numChannels + ch];
            line[write] = sample;
            sample = line[(write - delay) & kLineMask];
        }
        write = (write + 1) & kLineMask;
    }
    writeIndex = write;
}
