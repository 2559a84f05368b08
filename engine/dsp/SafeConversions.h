// Conversions of record values that must not hit undefined behaviour whatever a record holds.
#pragma once

#include <climits>
#include <cmath>

/// A frequency in Hz truncated to whole Hz, as the filters use it; NaN gives 0 and values beyond the
/// int range saturate instead of reaching an undefined cast.
inline int truncateHz(float freqHz)
{
    if (freqHz >= 2147483520.0f)
        return INT_MAX;
    if (freqHz > -2147483520.0f)
        return static_cast<int>(freqHz);
    return freqHz < 0.0f ? INT_MIN : 0;
}

/// 1 / x without a floating division by zero: +0 gives +inf and -0 gives -inf, which the compressor's
/// ratio setter turns into limiting and into no compression.
inline float reciprocal(float x)
{
    if (x == 0.0f)
        return std::signbit(x) ? -INFINITY : INFINITY;
    return 1.0f / x;
}

/// Largest linear gain a record or setter may ask for where no other limit applies: +40 dB.
constexpr float kMaxLinearGain = 100.0f;

/// x limited to lo .. hi; NaN gives lo, so a broken value never reaches the audio path.
inline float clampToRange(float x, float lo, float hi)
{
    if (!(x >= lo))
        x = lo;
    if (!(x <= hi))
        x = hi;
    return x;
}

/// A linear gain without a range of its own: 0 .. +40 dB, NaN gives 0.
inline float clampLinearGain(float gain)
{
    return clampToRange(gain, 0.0f, kMaxLinearGain);
}
