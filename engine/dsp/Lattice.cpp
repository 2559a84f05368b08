/*
 * Designs and runs the bell section. The setters clamp a request and compute the all-pass
 * coefficients k1 and k2 and the mixes, and lattice() filters one channel per call with them. A
 * gain change is split between two functions: LatticeSetGain records a target and a signed step,
 * and LatticeStepGain, which lattice() calls before each block, moves the current gain and
 * refreshes the mixes. The filter record is shared by a band's channels, while each channel keeps
 * its own LatticeState history.
 */
#include "dsp/Lattice.h"

#include <cmath>

namespace
{
constexpr float kTwoPi = 6.28318548f;
constexpr float kPi = 3.14159274f;

// These are the direct and all-pass weights for the current gain g. At the centre, where the
// all-pass gives -x, the output is (1 + g) / 2 - (1 - g) / 2 = g; far away it is (1 + g) / 2 + (1
// - g) / 2 = 1.
void updateMixes(LatticeFilter* filter)
{
    filter->directMix = (1.0f + filter->currentGain) / 2.0f;
    filter->allPassMix = (1.0f - filter->currentGain) / 2.0f;
}
} // namespace

void LatticeInit(LatticeFilter* filter, LatticeState* states, int sampleRate)
{
    for (int ch = 0; ch < kLatticeChannels; ++ch)
    {
        states[ch] = LatticeState{};
    }
    filter->targetGain = 1.0f;
    filter->currentGain = 1.0f;
    filter->gainStep = 0.0f;
    // Smoothing is set before the gain call. Because the current and requested gains are both 1,
    // the call takes the immediate path and fills the mixes.
    filter->smoothing = 1;
    LatticeSetGain(filter, 1.0f);
    computeBellFilter(filter, 850.0f, 1.8f, static_cast<float>(sampleRate));
    filter->bypass = 0;
}

void LatticeResetAudio(LatticeFilter* filter, LatticeState* states)
{
    for (int ch = 0; ch < kLatticeChannels; ++ch)
    {
        states[ch] = LatticeState{};
    }
    filter->currentGain = filter->targetGain;
    filter->gainStep = 0.0f;
    updateMixes(filter);
}

void LatticeSetGain(LatticeFilter* filter, float gain)
{
    if (!(gain >= 0.1f)) // also NaN
    {
        gain = 0.1f;
    }
    if (!(gain <= 10.0f))
    {
        gain = 10.0f;
    }
    filter->gain = gain;
    // Example: from 1 to 2 the step is +0.0592537. After 16 blocks the gain is about 1.948, and
    // the 17th step would pass 2, so it lands on 2.
    if (filter->smoothing && std::fabs(gain - filter->currentGain) > kLatticeGainStep)
    {
        // The mixes follow the ramp inside lattice(), one step per block.
        filter->targetGain = gain;
        filter->gainStep = gain > filter->currentGain ? kLatticeGainStep : -kLatticeGainStep;
        return;
    }
    filter->targetGain = gain;
    filter->currentGain = gain;
    filter->gainStep = 0.0f;
    updateMixes(filter);
}

void LatticeSetFreqAndQ(LatticeFilter* filter, int frequency, int sampleRate, float q)
{
    if (!(frequency >= 28))
    {
        frequency = 28;
    }
    if (!(frequency <= 20000))
    {
        frequency = 20000;
    }
    if (!(q >= 0.4f)) // also NaN
    {
        q = 0.4f;
    }
    if (!(q <= 8.0f))
    {
        q = 8.0f;
    }
    computeBellFilter(filter, static_cast<float>(frequency), q, static_cast<float>(sampleRate));
}

void computeBellFilter(LatticeFilter* filter, float frequency, float q, float sampleRate)
{
    const float w = kTwoPi * frequency / sampleRate;
    if (w / q >= kPi)
    {
        // Keeps the bandwidth w / Q below Nyquist, where tan() would blow up.
        q = 1.05f * w / kPi;
    }
    const float t = std::tan(w / q / 2.0f);
    const float k2 = (1.0f - t) / (1.0f + t);
    filter->k2 = k2;
    filter->k1 = -(1.0f + k2) * std::cos(w);
    filter->frequency = static_cast<int32_t>(frequency);
    filter->q = q;
}

void LatticeSetBypass(LatticeFilter* filter, int flag)
{
    filter->bypass = flag;
}

void LatticeStepGain(LatticeFilter* filter)
{
    if (filter->gainStep == 0.0f)
    {
        return;
    }
    filter->currentGain += filter->gainStep;
    if ((filter->gainStep > 0.0f && filter->currentGain > filter->targetGain) ||
        (filter->gainStep < 0.0f && filter->currentGain < filter->targetGain))
    {
        filter->currentGain = filter->targetGain;
        filter->gainStep = 0.0f;
    }
    updateMixes(filter);
}

void lattice(int stride, LatticeState* state, LatticeFilter* filter, float* samples, int frames)
{
    if (filter->bypass)
    {
        return;
    }
    // Stepping before the loop applies the new mixes to this whole block. A bypassed section
    // returns first, so its ramp holds still.
    LatticeStepGain(filter);

    const float k1 = filter->k1;
    const float k2 = filter->k2;
    const float directMix = filter->directMix;
    const float allPassMix = filter->allPassMix;
    float x1 = state->x1;
    float x2 = state->x2;
    float y1 = state->y1;
    float y2 = state->y2;
    float* p = samples;
    for (int n = 0; n < frames; ++n, p += stride)
    {
        const float x = *p;
        const float a = k2 * x + k1 * x1 + x2 - k1 * y1 - k2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = a;
        *p = directMix * x + allPassMix * a;
    }
    state->x1 = x1;
    state->x2 = x2;
    state->y1 = y1;
    state->y2 = y2;
}
