/*
 * Keeps a clipper's linear gains in step with its dB settings and clips strided samples with them.
 * The input gain lifts the threshold to full scale, and the samples then clip at +-1 (hard) or
 * follow the soft curve. The output gain scales them back afterwards. The linear setters change
 * only the gains.
 */
#include "dsp/Clipper.h"

#include "dsp/SafeConversions.h"

#include <cmath>

namespace
{
// Threshold within +-40 dB, output level within -120 .. +40 dB; NaN gives the lower bound. The gains
// built from them stay within 0 .. +40 dB like the linear setters'.
constexpr float kMaxThresholdDb = 40.0f;
constexpr float kMinOutputDb = -120.0f;
constexpr float kMaxOutputDb = 40.0f;

inline float dbToGain(float dB)
{
    return clampLinearGain(std::pow(10.0f, dB / 20.0f));
}
} // namespace

void ClipperSetSoftHard(Clipper* clipper, int mode)
{
    clipper->mode = mode;
}

void ClipperSetThresh_dB(Clipper* clipper, float dB)
{
    dB = clampToRange(dB, -kMaxThresholdDb, kMaxThresholdDb);
    clipper->thresholdDb = dB;
    // Example: T = -6 dB gives an input gain of 1.995, so a 0.501 sample reaches 1.0. With an
    // output of 0 dB the output gain is 0.501, which leaves small signals at unity.
    clipper->inputGain = dbToGain(std::fabs(dB));
    // The gain is built from both stored dB values, so the two dB setters may be called in either
    // order.
    clipper->outputGain = dbToGain(dB + clipper->outputDb);
}

void ClipperSetOutput_dB(Clipper* clipper, float dB)
{
    dB = clampToRange(dB, kMinOutputDb, kMaxOutputDb);
    clipper->outputDb = dB;
    clipper->outputGain = dbToGain(dB + clipper->thresholdDb);
}

void ClipperSetThresh(Clipper* clipper, float gain)
{
    clipper->inputGain = clampLinearGain(gain);
}

void ClipperSetOutput(Clipper* clipper, float gain)
{
    clipper->outputGain = clampLinearGain(gain);
}

float softclip(float x)
{
    if (x >= 2.0f)
    {
        return 1.0f;
    }
    if (x <= -2.0f)
    {
        return -1.0f;
    }
    const float u = x / 2.0f;
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float u5 = u3 * u2;
    const float u7 = u5 * u2;
    const float u9 = u7 * u2;
    const float u11 = u9 * u2;
    return 2.0f * (0.912205f * u + 2.1948357f * u3 - 12.669168f * u5 + 22.359743f * u7 - 17.307137f * u9 +
                   5.010432f * u11);
}

void clip(const Clipper* clipper, int stride, float* samples, int frames, int channels)
{
    if (stride < 1)
    {
        // A stride of 0 would never advance i.
        return;
    }
    const int end = frames * channels;
    const float inputGain = clipper->inputGain;
    const float outputGain = clipper->outputGain;
    if (clipper->mode == kClipperHard)
    {
        for (int i = 0; i < end; i += stride)
        {
            float x = samples[i] * inputGain;
            // NaN fails both comparisons and passes through unchanged.
            x = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
            samples[i] = x * outputGain;
        }
    }
    else
    {
        for (int i = 0; i < end; i += stride)
        {
            samples[i] = softclip(samples[i] * inputGain) * outputGain;
        }
    }
}
