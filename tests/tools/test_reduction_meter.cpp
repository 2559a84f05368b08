// The chain's gain reduction as read from the engine's meters.
#include "EngineRun.h"
#include "Measurement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Every meter reads 1.0, no gain change, so a case can move one meter and see its effect alone.
MetersBlock metersAtUnity()
{
    MetersBlock meters = {};
    for (float& value : meters.values)
    {
        value = 1.0f;
    }
    return meters;
}

// The plug-in's glow rule (bands in use and the bass AGC) with the output limiter added.
TEST(ChainReductionMeter, TakesTheSmallestGainOfTheStagesInUse)
{
    // Band 2 is switched off before the meter is built, so the case "band 2 is off" checks a band
    // the engine has out of use.
    VYKLib lib;
    render::ProfileChoice choice;
    render::configureEngine(lib, 48000, choice, {});
    MultiBandBandBlock band;
    lib.getMultiBandBand(&band, 2);
    band.bandOff = 1;
    lib.setMultiBandBand(&band, 2);
    const render::ChainReductionMeter meter(lib);

    // Each case moves one meter from unity. The expected gain is the smallest gain among the
    // stages counted. A meter at 0, a NaN meter and one outside the chain all count as 1.0.
    const struct
    {
        const char* name;
        int index;
        float value;
        float expectedGain;
    } cases[] = {
        {"nothing reduces", kMeterBandGain0, 1.0f, 1.0f},
        {"band 0", kMeterBandGain0, 0.5f, 0.5f},
        {"band 4", kMeterBandGain4, 0.7f, 0.7f},
        {"band 2 is off", kMeterBandGain2, 0.1f, 1.0f},
        {"bass AGC", kMeterBagcGain0, 0.8f, 0.8f},
        {"output limiter", kMeterOutputLimiterGain, 0.25f, 0.25f},
        {"other meters do not count", kMeterStereoWidenGain, 0.1f, 1.0f},
        {"a zero meter has measured nothing", kMeterOutputLimiterGain, 0.0f, 1.0f},
        {"nor has a broken one", kMeterBagcGain0, NAN, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MetersBlock meters = metersAtUnity();
        meters.values[c.index] = c.value;
        EXPECT_EQ(meter.chainGain(meters), c.expectedGain);
    }
    // An all-zero block reads 1.0: no meter has measured anything yet.
    EXPECT_EQ(meter.chainGain(MetersBlock{}), 1.0f);
}

TEST(ChainReductionMeter, LargestAndTimeWeightedMean)
{
    VYKLib lib;
    render::configureEngine(lib, 48000, render::ProfileChoice(), {});
    render::ChainReductionMeter meter(lib);
    // With no blocks added, both figures are 0 dB rather than undefined.
    EXPECT_EQ(meter.largestReductionDb(), 0.0);
    EXPECT_EQ(meter.meanReductionDb(), 0.0);

    MetersBlock meters = metersAtUnity();
    meters.values[kMeterOutputLimiterGain] = 0.5f; // 6.02 dB
    // 100 frames at gain 0.5 is a reduction of 20·log10(2) ≈ 6.0206 dB.
    meter.addBlock(meters, 100);
    meters.values[kMeterOutputLimiterGain] = 2.0f; // a gain, not a reduction
    // 300 frames at gain 2.0 count as 0 dB. The largest stays 6.0206, and the frame-weighted mean
    // is 6.0206·100/400 = 6.0206/4.
    meter.addBlock(meters, 300);
    EXPECT_NEAR(meter.largestReductionDb(), 6.0206, 1e-4);
    EXPECT_NEAR(meter.meanReductionDb(), 6.0206 / 4.0, 1e-4);

    // A bypassed chain runs no stage that could reduce.
    lib.setEnabled(false);
    // This meter is built after the engine is disabled, so even a 0.5 limiter gain yields no
    // reduction.
    render::ChainReductionMeter bypassed(lib);
    meters.values[kMeterOutputLimiterGain] = 0.5f;
    bypassed.addBlock(meters, 100);
    EXPECT_EQ(bypassed.largestReductionDb(), 0.0);
}

} // namespace
