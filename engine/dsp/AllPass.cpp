/*
 * Clamps all-pass settings, turns them into biquad coefficients and filters one channel per call.
 * Each setter stores its own parameter and recomputes every coefficient with the other stored one,
 * so both need the rate. The per-channel history carries the signal from one call to the next.
 */
#include "dsp/AllPass.h"

#include <cmath>

namespace
{
constexpr float kTwoPi = 6.28318548f;
}

void AllPassInit(AllPassFilter* filter)
{
    *filter = AllPassFilter{};
}

void AllPassSetFreq(AllPassFilter* filter, int frequency, int sampleRate)
{
    if (!(frequency >= 28))
    {
        frequency = 28;
    }
    if (!(frequency <= 20000))
    {
        frequency = 20000;
    }
    // Beyond half the rate the section turns unstable (only rates below 40.2 kHz get there): it stops
    // where the Linkwitz-Riley crossovers it mirrors stop, half the rate minus 100 Hz.
    const int nyquistLimit = sampleRate / 2 - 100;
    // The second test keeps the 28 Hz floor when the limit itself falls below it, which happens at
    // rates under 256 Hz. At 32000 Hz the limit is 15900, so a request for 20000 becomes 15900.
    if (frequency > nyquistLimit && nyquistLimit >= 28)
    {
        frequency = nyquistLimit;
    }
    filter->frequency = frequency;
    computeAllPass(filter, static_cast<float>(frequency), filter->q, static_cast<float>(sampleRate));
}

void AllPassSetQuality(AllPassFilter* filter, int sampleRate, float q)
{
    if (!(q >= 0.1f)) // also NaN
    {
        q = 0.1f;
    }
    if (!(q <= 8.0f))
    {
        q = 8.0f;
    }
    filter->q = q;
    computeAllPass(filter, static_cast<float>(filter->frequency), q, static_cast<float>(sampleRate));
}

void computeAllPass(AllPassFilter* filter, float frequency, float q, float sampleRate)
{
    const float w = kTwoPi * frequency / sampleRate;
    const float alpha = std::sin(w) / (2.0f * q);
    const float n = 1.0f + alpha;
    const float b0 = (1.0f - alpha) / n;
    const float b1 = -2.0f * std::cos(w) / n;
    filter->b0 = b0;
    filter->b1 = b1;
    filter->b2 = 1.0f;
    filter->a1 = b1;
    filter->a2 = b0;
}

void AllPassSetBypass(AllPassFilter* filter, int flag)
{
    filter->bypass = flag;
}

void allPass(int stride, int channel, AllPassFilter* filter, const float* input, float* output, int frames)
{
    if (filter->bypass || frames < 1)
    {
        return;
    }
    AllPassHistory& history = filter->history[channel == 0 ? 0 : 1];
    const float b0 = filter->b0;
    const float b1 = filter->b1;
    const float b2 = filter->b2;
    const float a1 = filter->a1;
    const float a2 = filter->a2;
    // Each input sample is read before the output at the same index is written, so in-place
    // filtering works. The history is stored back only after the loop.
    float x1 = history.x1;
    float x2 = history.x2;
    float y1 = history.y1;
    float y2 = history.y2;
    for (int n = 0; n < frames; ++n)
    {
        const float x = input[n * stride];
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        output[n * stride] = y;
    }
    history.x1 = x1;
    history.x2 = x2;
    history.y1 = y1;
    history.y2 = y2;
}
