// The engine: set up as the plug-in sets it up (the rate, then the profile, then the user controls
// through the plug-in's own mapping, in its order), then run: the pre-roll, then the source through
// the engine in fixed-size blocks, with the processing delay trimmed from the start and the tail
// flushed at the end.
#pragma once

#include "ControlSettings.h"
#include "ProfileSource.h"
#include "RenderSource.h"

#include "vyk.h"

#include <functional>
#include <string>
#include <vector>

namespace render
{

/// Sets the rate, loads the profile and applies the controls, in that order, as the plug-in would.
/// Throws RenderError (input/output) when no engine instance is free or the profile cannot be
/// loaded. Returns warnings about controls that have no effect with this profile.
std::vector<std::string> configureEngine(VYKLib& lib, int sampleRate, const ProfileChoice& profile,
                                         const std::vector<ControlSetting>& controls);

/// What the run hands out on the way; every hook may throw to end the run.
struct EngineRunTaps
{
    /// Each chunk as read from the source, with the frames read so far.
    std::function<void(const float* interleaved, int frames, long long framesRead)> input;
    /// After each engine call of the render proper (not the pre-roll), with its length.
    std::function<void(int frames)> block;
    /// The aligned output, in order.
    std::function<void(const float* interleaved, int frames)> output;
    /// When set, the engine also fills a subwoofer buffer; this receives it, mono, with the main
    /// output's length and alignment, in order.
    std::function<void(const float* mono, int frames)> subwoofer;
};

struct EngineRunResult
{
    long long frames = 0;        // written, as many as were read
    long long prerollFrames = 0; // played before the render, 0 when the source was empty
    int latencyFrames = 0;       // trimmed from the start, flushed at the end
    int subwooferLatencyFrames = 0; // trimmed from the subwoofer output's start (0 without one)
    double engineSeconds = 0.0;  // wall time inside the render's engine calls only
};

/// Runs the configured engine over the whole source in blocks of `blockFrames`, after a pre-roll of
/// `prerollFrames` (0: the engine starts from rest). The subwoofer signal leaves the chain after the
/// multiband stage, so it is trimmed by that stage's delay only: an impulse at input frame n reaches
/// both outputs at frame n (the subwoofer's own delay setting comes on top).
EngineRunResult runEngine(VYKLib& lib, RenderSource& source, int blockFrames, long long prerollFrames,
                          const EngineRunTaps& taps);

} // namespace render
