// Measuring: peaks and loudness of input and output, each on a thread of its own beside the
// engine, and the chain's gain reduction after every engine block.
#pragma once

#include "BackgroundSink.h"
#include "Loudness.h"

#include "vyk.h"

namespace render
{

/// The meters that make up the chain's gain reduction: the gain of every multiband band in use,
/// the bass AGC gain and the output limiter gain. Read once, after configuration.
class ChainReductionMeter
{
  public:
    explicit ChainReductionMeter(const VYKLib& lib);

    /// Linear gain of the chain for the block the meters describe (1 = no reduction). Meters that
    /// read zero or are not finite carry no figure (a module that has not measured yet) and are
    /// skipped; 1 when none is left.
    float chainGain(const MetersBlock& meters) const;

    /// Adds one block: its chain gain from the meters, weighted by its length.
    void addBlock(const MetersBlock& meters, int frames);

    /// Largest and mean reduction in dB over the blocks added (0 when none); reductions are
    /// positive, and a gain above 1 counts as no reduction.
    double largestReductionDb() const { return mLargestDb; }
    double meanReductionDb() const;

  private:
    bool mBandInUse[kNumBands] = {};
    bool mChainRuns = true; // a bypassed chain leaves its meters untouched
    double mLargestDb = 0.0;
    double mWeightedSumDb = 0.0;
    long long mFrames = 0;
};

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
