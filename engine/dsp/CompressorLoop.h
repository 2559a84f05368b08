// The compressor's sample loop, shared by vykcompress / sidechaincompress and the multiband module's
// block path, which inlines it with the channel count as a constant stride. Internal to the engine.
#pragma once

#include "dsp/Compressor.h"
#include "dsp/GainRamp.h"

#include <cmath>

/// True when the compressor works on a gain curve: a ratio above 1 with its curve chosen, or limiting.
/// Otherwise (ratio 1, or a ratio never set) it only applies the makeup.
inline bool compressorUsesCurve(const Compressor& compressor)
{
    return compressor.ratio != 1.0f &&
           (compressor.ratio == kLimitingRatio || compressor.ratioTable != nullptr);
}

/// Compresses `frames` frames of a compressor that uses its curve (compressorUsesCurve), detecting on
/// `detector` (same stride and layout as `samples`, or `samples` itself). kLinked: both samples of a
/// frame share one gain, detected from |d0 + d1| / 2; otherwise only samples[0] of each frame is
/// touched. kFloor: the compression gain never falls below `floorGain`. Advances the envelope and the
/// makeup ramp and returns the smallest compression gain (without makeup), 1.0 if none.
///
/// The curve index is m * 64 rounded to the nearest integer, halves away from zero, limited to
/// 0 .. 2046. It is formed by truncating position + 0.5 instead of through a library rounding call
/// (which would force the envelope out of its register every frame): m > 1 there, so the position lies
/// above 64, and below 2046 position + 0.5 is exact in float, so truncating it gives the same index;
/// at and above 2046 (and for an infinite m) the index is 2046 either way.
template <bool kLinked, bool kFloor>
inline float compressOnCurve(Compressor* compressor, CompressorEnvelope* envelope, int stride, float* samples,
                             const float* detector, float floorGain, int frames)
{
    GainRamp makeup = GainRamp::towards(compressor->currentMakeup, compressor->makeup);
    const float* table = compressor->ratioTable;
    const float attackCoefficient = compressor->attackCoefficient;
    const float releaseCoefficient = compressor->releaseCoefficient;
    const float inverseThreshold = compressor->inverseThreshold;
    const bool limiting = compressor->ratio == kLimitingRatio;
    float level = envelope->level;
    float smallestGain = 1.0f;
    for (int n = 0; n < frames; ++n)
    {
        float* frame = samples + n * stride;
        const float* sense = detector + n * stride;
        const float input = kLinked ? std::fabs(sense[0] + sense[1]) * 0.5f : std::fabs(sense[0]);
        const float coefficient = input < level ? releaseCoefficient : attackCoefficient;
        level = (level - input) * coefficient + input;

        const float m = level * inverseThreshold;
        float gain = 1.0f;
        if (m > 1.0f)
        {
            if (limiting)
            {
                gain = 1.0f / m; // holds the output at the threshold
            }
            else
            {
                // Nearest entry, then towards the next entry by the distance to the nearest one,
                // whichever side it lies on.
                const float position = m * static_cast<float>(kRatioTableStepsPerUnit);
                const int i = position < static_cast<float>(kRatioTableSize - 2)
                                  ? static_cast<int>(position + 0.5f)
                                  : kRatioTableSize - 2;
                float frac = std::fabs(position - static_cast<float>(i));
                if (frac > 1.0f)
                    frac = 1.0f;
                gain = table[i] + (table[i + 1] - table[i]) * frac;
            }
        }
        if constexpr (kFloor)
            if (gain < floorGain)
                gain = floorGain;

        const float applied = gain * makeup.current;
        frame[0] *= applied;
        if constexpr (kLinked)
            frame[1] *= applied;
        if (gain < smallestGain)
            smallestGain = gain;
        makeup.advance();
    }
    envelope->level = level;
    compressor->currentMakeup = makeup.current;
    return smallestGain;
}
