// Measuring: peaks and loudness of input and output, each on a thread of its own beside the
// engine, and the chain's gain reduction after every engine block.
#pragma once

#include "BackgroundSink.h"
#include "Loudness.h"
#include "ReductionMeter.h"

#include "vyk.h"

namespace render
{

class RenderMeasurement
{
  public:
    /// `alsoOutput` gets the output on the output thread before it is measured (the file writer);
    /// it must outlive the measurement.
    RenderMeasurement(const VYKLib& lib, int channels, int sampleRate, BackgroundSink::Consumer alsoOutput);

    void addInput(const float* interleaved, int frames) { mInputSink.add(interleaved, frames); }
    void addOutput(const float* interleaved, int frames) { mOutputSink.add(interleaved, frames); }
    /// Reads the engine's meters after a block of `frames`.
    void addBlock(const VYKLib& lib, int frames);

    /// Waits until both threads have measured everything added; throws what they threw.
    void finish();

    LoudnessResult input() const { return mInputMeter.result(); }
    LoudnessResult output() const { return mOutputMeter.result(); }
    const ChainReductionMeter& reduction() const { return mReduction; }

  private:
    LoudnessMeter mInputMeter;
    LoudnessMeter mOutputMeter;
    ChainReductionMeter mReduction;
    MetersBlock mMeters = {};
    // Last, so their threads stop before the meters they feed go away.
    BackgroundSink mInputSink;
    BackgroundSink mOutputSink;
};

} // namespace render
