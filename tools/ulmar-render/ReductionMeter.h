// The chain's gain reduction, read from the engine's meters after every block.
#pragma once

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

} // namespace render
