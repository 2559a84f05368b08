#include "Measurement.h"

#include "RenderSource.h"

#include <utility>

namespace render
{

RenderMeasurement::RenderMeasurement(const VYKLib& lib, int channels, int sampleRate,
                                     BackgroundSink::Consumer alsoOutput)
    : mInputMeter(channels, sampleRate), mOutputMeter(channels, sampleRate), mReduction(lib),
      mInputSink(channels, kChunkFrames,
                 [this](const float* interleaved, int frames) { mInputMeter.add(interleaved, frames); }),
      mOutputSink(channels, kChunkFrames,
                  [this, alsoOutput = std::move(alsoOutput)](const float* interleaved, int frames)
                  {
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
