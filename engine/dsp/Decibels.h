// Decibels to linear gains, 10 ^ (dB / 20), in the three forms the engine and its controls use. They
// are not interchangeable: they round differently (6 dB gives 1.99526238 from dbToGain and 1.99526227
// from dbToGainConstant), and each caller's gains are relied on to the bit.
#pragma once

#include <cmath>

/// At run time, in single precision: std::pow(10, dB / 20) with dB / 20 rounded to float first. The
/// engine's dB setters (multiband compressor threshold and makeup, gain-only gain, clipper) use it.
inline float dbToGain(float dB)
{
    return std::pow(10.0f, dB / 20.0f);
}

/// At run time, with the exponent formed as dB x 0.05 rather than dB / 20: the virtual bass and
/// subwoofer setters and the host controls' dB values use it. 0.05f is not exactly 1/20, so it
/// differs from dbToGain in the last bit for many values (-9 dB and 6.5 dB among them).
inline float dbToGainByTwentieth(float dB)
{
    return std::pow(10.0f, dB * 0.05f);
}

/// In a constant expression (the built-in profiles are constant-initialised): 10 ^ (dB / 20) formed in
/// double and rounded once to float, so the result is the float nearest to the exact gain. std::pow
/// cannot run in a constant expression, so e^|x| is summed as a Taylor series in double (all terms
/// positive, so the error stays at a few double ulps, far below float resolution); negative decibels
/// take the reciprocal.
constexpr float dbToGainConstant(double dB)
{
    constexpr double kLn10Over20 = 0.115129254649702284200899572734218210380055074431438;
    const double x = (dB < 0.0 ? -dB : dB) * kLn10Over20;
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n < 60; ++n)
    {
        term *= x / n;
        sum += term;
    }
    return static_cast<float>(dB < 0.0 ? 1.0 / sum : sum);
}
