/*
 * Meters a render while it runs. RenderMeasurement owns an input and an output LoudnessMeter, each
 * fed through a BackgroundSink on its own thread. It also owns a ChainReductionMeter, updated from
 * the engine's meters after each block on the caller's thread. finish must return before input()
 * or output() read the meters.
 */
#include "Measurement.h"

#include "RenderSource.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace render
{

// Whether the chain runs and which bands are on is read only here, so the engine must be
// configured before this is built.
ChainReductionMeter::ChainReductionMeter(const VYKLib& lib) : mChainRuns(lib.getEnabled())
{
    for (int band = 0; band < kNumBands; ++band)
    {
        MultiBandBandBlock block = {};
        lib.getMultiBandBand(&block, band);
        mBandInUse[band] = block.bandOff == 0;
    }
}

float ChainReductionMeter::chainGain(const MetersBlock& meters) const
{
    float gain = 99.0f;
    bool measured = false;
    const auto consider = [&](float meter)
    {
        if (std::isfinite(meter) && meter > 0.0f)
        {
            // The chain gain is the smallest meter considered: band gains 0.8 and 0.5 with a
            // limiter at 1.0 give 0.5.
            gain = std::min(gain, meter);
            measured = true;
        }
    };
    for (int band = 0; band < kNumBands; ++band)
    {
        if (mBandInUse[band])
        {
            consider(meters.values[kMeterBandGain0 + band]);
        }
    }
    consider(meters.values[kMeterBagcGain0]);
    consider(meters.values[kMeterOutputLimiterGain]);
    return measured ? gain : 1.0f;
}

void ChainReductionMeter::addBlock(const MetersBlock& meters, int frames)
{
    if (!mChainRuns || frames <= 0)
    {
        return;
    }
    const float gain = chainGain(meters);
    // A gain of 0.5 gives about 6.02 dB. Two 512-frame blocks at 6 dB and 0 dB give a mean of 3
    // dB.
    const double reductionDb = gain < 1.0f ? -20.0 * std::log10(static_cast<double>(gain)) : 0.0;
    mLargestDb = std::max(mLargestDb, reductionDb);
    mWeightedSumDb += reductionDb * frames;
    mFrames += frames;
}

double ChainReductionMeter::meanReductionDb() const
{
    return mFrames > 0 ? mWeightedSumDb / static_cast<double>(mFrames) : 0.0;
}

RenderMeasurement::RenderMeasurement(const VYKLib& lib, int channels, int sampleRate,
                                     BackgroundSink::Consumer alsoOutput)
    : mInputMeter(channels, sampleRate), mOutputMeter(channels, sampleRate), mReduction(lib),
      mInputSink(channels, kChunkFrames,
                 [this](const float* interleaved, int frames) { mInputMeter.add(interleaved, frames); }),
      mOutputSink(channels, kChunkFrames,
                  [this, alsoOutput = std::move(alsoOutput)](const float* interleaved, int frames)
                  {
                      // The writer runs first, so the file gets each chunk before the meter reads
                      // it.
                      alsoOutput(interleaved, frames);
                      mOutputMeter.add(interleaved, frames);
                  })
{
}

void RenderMeasurement::addBlock(const VYKLib& lib, int frames)
{
    lib.getMeters(&mMeters);
    mReduction.addBlock(mMeters, frames);
}

void RenderMeasurement::finish()
{
    mInputSink.finish();
    mOutputSink.finish();
}

} // namespace render
