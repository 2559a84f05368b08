#include "EngineRun.h"

#include "AlignedStream.h"
#include "RenderError.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace render
{
namespace
{

using Clock = std::chrono::steady_clock;

// The pre-roll plays the input's opening backwards, so that it ends on the very first sample: the
// engine's envelopes settle on the levels around the start, and the audio runs on into the render
// without a jump (a jump would ring through the filters into the kept output). An opening shorter
// than the pre-roll is reflected back and forth.
void primeEngine(VYKLib& lib, const std::vector<float>& opening, long long prerollFrames, int channels,
                 int blockFrames, bool subwoofer)
{
    const long long openingFrames = static_cast<long long>(opening.size()) / channels;
    if (prerollFrames <= 0 || openingFrames == 0)
    {
        return;
    }
    std::vector<float> block(static_cast<size_t>(blockFrames) * channels);
    // With a subwoofer output the pre-roll runs with one too, so the subwoofer's delay line is primed
    // like everything else.
    std::vector<float> aux(subwoofer ? static_cast<size_t>(blockFrames) : 0);
    for (long long done = 0; done < prerollFrames;)
    {
        const int frames = static_cast<int>(std::min<long long>(blockFrames, prerollFrames - done));
        for (int frame = 0; frame < frames; ++frame)
        {
            // Distance from the start, counted backwards; the last pre-roll frame is frame 0.
            const long long back = (prerollFrames - 1 - (done + frame)) % (2 * openingFrames);
            const long long source = back < openingFrames ? back : 2 * openingFrames - 1 - back;
            std::memcpy(block.data() + static_cast<size_t>(frame) * channels,
                        opening.data() + static_cast<size_t>(source) * channels, sizeof(float) * channels);
        }
        lib.process(block.data(), subwoofer ? aux.data() : nullptr, frames, channels);
        done += frames;
    }
}

} // namespace

std::vector<std::string> configureEngine(VYKLib& lib, int sampleRate, const ProfileChoice& profile,
                                         const std::vector<ControlSetting>& controls)
{
    if (lib.getInstanceId() < 0)
    {
        throw RenderError("no free engine instance", kExitIoError);
    }
    lib.setSampleRate(sampleRate);
    loadProfile(lib, profile);
    for (const ControlSetting& setting : controls)
    {
        applyControl(lib, setting.control, setting.applied);
    }
    return ineffectiveControlWarnings(lib, controls);
}

EngineRunResult runEngine(VYKLib& lib, RenderSource& source, int blockFrames, long long prerollFrames,
                          const EngineRunTaps& taps)
{
    const int channels = source.channels();
    EngineRunResult result;
    result.latencyFrames = std::max(0, lib.getLatencySamples());
    const bool subwoofer = static_cast<bool>(taps.subwoofer);
    if (subwoofer && result.latencyFrames > 0)
    {
        // The subwoofer buffer is filled by the multiband stage; the stages after it do not delay it.
        result.subwooferLatencyFrames =
            std::clamp(MultiBandGetLatency(lib.getInstanceId()), 0, result.latencyFrames);
    }

    const std::vector<float>& opening = source.readAhead(prerollFrames);
    primeEngine(lib, opening, prerollFrames, channels, blockFrames, subwoofer);
    result.prerollFrames = opening.empty() ? 0 : prerollFrames;

    long long framesRead = 0;
    Clock::duration engineTime{};
    AlignedStreamCallbacks callbacks;
    callbacks.read = [&](float* interleaved, int frames)
    {
        const int count = source.read(interleaved, frames);
        framesRead += count;
        taps.input(interleaved, count, framesRead);
        return count;
    };
    callbacks.process = [&](float* interleaved, int frames)
    {
        const Clock::time_point start = Clock::now();
        lib.process(interleaved, nullptr, frames, channels);
        engineTime += Clock::now() - start;
        taps.block(frames);
    };
    callbacks.processWithAux = [&](float* interleaved, float* aux, int frames)
    {
        const Clock::time_point start = Clock::now();
        lib.process(interleaved, aux, frames, channels);
        engineTime += Clock::now() - start;
        taps.block(frames);
    };
    callbacks.write = taps.output;
    callbacks.writeAux = taps.subwoofer;
    AlignedStreamLayout layout;
    layout.channels = channels;
    layout.blockFrames = blockFrames;
    layout.chunkFrames = kChunkFrames;
    layout.latencyFrames = result.latencyFrames;
    layout.auxiliary = subwoofer;
    layout.auxLatencyFrames = result.subwooferLatencyFrames;
    result.frames = streamAligned(layout, callbacks);
    result.engineSeconds = std::chrono::duration<double>(engineTime).count();
    return result;
}

} // namespace render
