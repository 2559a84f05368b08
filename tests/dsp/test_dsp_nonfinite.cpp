// The building blocks' setters under NaN and infinities: NaN takes the lower bound of the range, an
// infinity the bound on its side, and every coefficient derived from the value stays finite. An
// all-pass section never tunes above half the rate, where it would turn unstable.
#include "dsp/Dsp.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// Quiet NaN and positive infinity; each row also takes the negation of kInf as its minus-infinity
// input.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The sample rate used by every setter in the first test that takes a rate.
constexpr int kRate = 48000;

// Runs CompressorGlobalInit once, before any test, so the compressor setters in the rows below are
// called only after it.
class NonFiniteEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { CompressorGlobalInit(); }
};
// Registering during static initialization installs the environment before the test runner starts;
// googletest takes ownership of the environment object.
const ::testing::Environment* const kNonFiniteEnvironment =
    ::testing::AddGlobalTestEnvironment(new NonFiniteEnvironment);

// Applies the value with one setter and returns what was stored, after checking that everything the
// setter derived from it is finite.
using SetAndRead = std::function<float(float)>;

// Views the record as an array of floats and checks the first floatCount of them, so it relies on
// the record starting with at least that many float fields. The limiter rows pass 4 and check
// their remaining derived fields by name.
template <typename Record> bool allFloatsFinite(const Record& record, size_t floatCount)
{
    const auto* values = reinterpret_cast<const float*>(&record);
    for (size_t i = 0; i < floatCount; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// Gives every compressor parameter a finite baseline, so a row that changes one setting sees only
// that setting's effect on the derived coefficients.
Compressor freshCompressor()
{
    Compressor compressor{};
    CompressorEnvelope envelopes[2];
    CompressorInit(&compressor, envelopes);
    CompressorSetThreshold(&compressor, 0.5f);
    CompressorSetAttack(&compressor, 10.0f, kRate);
    CompressorSetRelease(&compressor, 100.0f, kRate);
    CompressorSetMakeupGain(&compressor, 1.0f);
    CompressorSetRatio(&compressor, 2.0f);
    return compressor;
}

// The compressor's float fields before its curve pointer, and the inverse threshold after it.
void expectCompressorFinite(const Compressor& c)
{
    // Uses EXPECT rather than ASSERT, so a non-finite field is reported and the lambda still
    // returns the stored value for the equality check in the loop.
    for (float v : {c.attack, c.release, c.makeup, c.currentMakeup, c.threshold, c.ratio, c.releaseCoefficient,
                    c.attackCoefficient, c.inverseThreshold})
        EXPECT_TRUE(std::isfinite(v));
}

// A limiter with finite gain, threshold, clip and release, so each limiter row can replace exactly
// one of them.
W1Limiter freshLimiter()
{
    W1Limiter limiter{};
    W1LimiterSetInputGainAndThresholdAndClip(&limiter, 1.0f, 0.5f, 0.9f);
    W1LimiterSetReleaseTime(&limiter, 150.0f, kRate);
    return limiter;
}

// One setter under test: a label for failure messages, the call that applies and reads back a
// value, and the exact stored results expected for NaN, plus infinity and minus infinity.
struct Row
{
    const char* name;
    SetAndRead setAndRead;
    float forNaN;
    float forPlusInf;
    float forMinusInf;
};
} // namespace

TEST(NonFiniteSetters, NaNTakesTheLowerBoundAndInfinitiesTheirSide)
{
    // The expected values are compared with EXPECT_EQ, so each must match the stored float
    // exactly; constants such as 0.009999f or 14.9623566f have to equal the clamped result bit for
    // bit, not merely be close to it.
    const std::vector<Row> rows = {
        {"CompressorSetAttack",
         [](float v)
         {
             // Each call builds a new compressor, so the NaN, plus-infinity and minus-infinity
             // calls on one row never see state left by each other.
             Compressor c = freshCompressor();
             CompressorSetAttack(&c, v, kRate);
             expectCompressorFinite(c);
             return c.attack;
         },
         0.0f, 99.0f, 0.0f},
        {"CompressorSetRelease",
         [](float v)
         {
             Compressor c = freshCompressor();
             CompressorSetRelease(&c, v, kRate);
             expectCompressorFinite(c);
             return c.release;
         },
         0.0f, 4000.0f, 0.0f},
        {"CompressorSetMakeupGain",
         [](float v)
         {
             Compressor c = freshCompressor();
             CompressorSetMakeupGain(&c, v);
             expectCompressorFinite(c);
             return c.makeup;
         },
         0.009999f, 14.9623566f, 0.009999f},
        {"CompressorSetThreshold",
         [](float v)
         {
             Compressor c = freshCompressor();
             CompressorSetThreshold(&c, v);
             expectCompressorFinite(c);
             return c.threshold;
         },
         0.0025117f, 1.0f, 0.0025117f},
        {"CompressorSetRatio",
         [](float v)
         {
             Compressor c = freshCompressor();
             CompressorSetRatio(&c, v);
             expectCompressorFinite(c);
             return c.ratio;
         },
         1.0f, 999.0f, 1.0f},
        {"W1Limiter input gain",
         [](float v)
         {
             W1Limiter l = freshLimiter();
             W1LimiterSetInputGainAndThresholdAndClip(&l, v, 0.5f, 0.9f);
             // Limiter rows check the first four floats plus detectorScale and outputScale. The
             // clip row checks only outputScale among the named fields, and the release row checks
             // only releaseCoefficient.
             EXPECT_TRUE(allFloatsFinite(l, 4) && std::isfinite(l.detectorScale) && std::isfinite(l.outputScale));
             return l.inputGain;
         },
         0.0f, 3.162278f, 0.0f},
        {"W1Limiter threshold",
         [](float v)
         {
             W1Limiter l = freshLimiter();
             W1LimiterSetInputGainAndThresholdAndClip(&l, 1.0f, v, 0.9f);
             EXPECT_TRUE(allFloatsFinite(l, 4) && std::isfinite(l.detectorScale) && std::isfinite(l.outputScale));
             return l.threshold;
         },
         0.031623f, 1.0f, 0.031623f},
        {"W1Limiter clip",
         [](float v)
         {
             W1Limiter l = freshLimiter();
             W1LimiterSetInputGainAndThresholdAndClip(&l, 1.0f, 0.5f, v);
             EXPECT_TRUE(allFloatsFinite(l, 4) && std::isfinite(l.outputScale));
             return l.clip;
         },
         0.031623f, 1.0f, 0.031623f},
        {"W1LimiterSetReleaseTime",
         [](float v)
         {
             W1Limiter l = freshLimiter();
             W1LimiterSetReleaseTime(&l, v, kRate);
             EXPECT_TRUE(std::isfinite(l.releaseCoefficient));
             return l.release;
         },
         1.0f, 4000.0f, 1.0f},
        {"ShelfSetGain",
         [](float v)
         {
             ShelfFilter shelf{};
             // Coefficients are computed for the rate before the gain is set, so the gain setter
             // works on an initialized filter and the check covers what it derives.
             compute_ShelfFilter_coef(&shelf, kRate);
             ShelfSetGain(&shelf, v);
             EXPECT_TRUE(std::isfinite(shelf.g) && std::isfinite(shelf.dm) && std::isfinite(shelf.am) &&
                         std::isfinite(shelf.boostNorm));
             return shelf.gain;
         },
         kShelfMinGain, kShelfMaxGain, kShelfMinGain},
        {"LatticeSetGain",
         [](float v)
         {
             // States are allocated on the stack for kLatticeChannels channels and handed to
             // LatticeInit along with the rate.
             LatticeFilter lattice{};
             LatticeState states[kLatticeChannels];
             LatticeInit(&lattice, states, kRate);
             lattice.smoothing = 0;
             LatticeSetGain(&lattice, v);
             EXPECT_TRUE(std::isfinite(lattice.directMix) && std::isfinite(lattice.allPassMix));
             return lattice.gain;
         },
         0.1f, 10.0f, 0.1f},
        {"LatticeSetFreqAndQ (Q)",
         [](float v)
         {
             LatticeFilter lattice{};
             LatticeState states[kLatticeChannels];
             LatticeInit(&lattice, states, kRate);
             // Frequency stays at 1000 Hz so that only Q is non-finite, and k1 and k2 are checked
             // as results of the Q value alone.
             LatticeSetFreqAndQ(&lattice, 1000, kRate, v);
             EXPECT_TRUE(std::isfinite(lattice.k1) && std::isfinite(lattice.k2));
             return lattice.q;
         },
         0.4f, 8.0f, 0.4f},
        {"AllPassSetQuality",
         [](float v)
         {
             AllPassFilter allPass{};
             // A valid Q and a 1000 Hz frequency are set first, so b0 and b1 already exist when
             // the value under test replaces Q.
             AllPassSetQuality(&allPass, kRate, 1.0f);
             AllPassSetFreq(&allPass, 1000, kRate);
             AllPassSetQuality(&allPass, kRate, v);
             EXPECT_TRUE(std::isfinite(allPass.b0) && std::isfinite(allPass.b1));
             return allPass.q;
         },
         0.1f, 8.0f, 0.1f},
        {"ClipperSetThresh",
         [](float v)
         {
             // The plain clipper setters have no derived field to check here; only the stored gain
             // is compared with its 0 .. 100 bounds.
             Clipper clipper{};
             ClipperSetThresh(&clipper, v);
             return clipper.inputGain;
         },
         0.0f, 100.0f, 0.0f},
        {"ClipperSetOutput",
         [](float v)
         {
             Clipper clipper{};
             ClipperSetOutput(&clipper, v);
             return clipper.outputGain;
         },
         0.0f, 100.0f, 0.0f},
        {"ClipperSetThresh_dB",
         [](float v)
         {
             Clipper clipper{};
             // Output is fixed at 0 dB first because setting the threshold in dB also affects
             // outputGain, which the checks below bound to at most 100.
             ClipperSetOutput_dB(&clipper, 0.0f);
             ClipperSetThresh_dB(&clipper, v);
             EXPECT_TRUE(std::isfinite(clipper.inputGain) && std::isfinite(clipper.outputGain));
             EXPECT_LE(clipper.inputGain, 100.0f);
             EXPECT_LE(clipper.outputGain, 100.0f);
             return clipper.thresholdDb;
         },
         -40.0f, 40.0f, -40.0f},
        {"ClipperSetOutput_dB",
         [](float v)
         {
             Clipper clipper{};
             ClipperSetThresh_dB(&clipper, 0.0f);
             ClipperSetOutput_dB(&clipper, v);
             EXPECT_TRUE(std::isfinite(clipper.outputGain));
             EXPECT_LE(clipper.outputGain, 100.0f);
             return clipper.outputDb;
         },
         -120.0f, 40.0f, -120.0f},
    };
    // Every row is driven with all three non-finite inputs, and SCOPED_TRACE prefixes any failure
    // with the row's name.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.setAndRead(kNaN), row.forNaN);
        EXPECT_EQ(row.setAndRead(kInf), row.forPlusInf);
        EXPECT_EQ(row.setAndRead(-kInf), row.forMinusInf);
    }
}

// Below 40.2 kHz the all-pass range of 28 .. 20000 Hz reaches past half the rate. The section then
// stops at half the rate minus 100 Hz, like the crossovers it mirrors, and stays a stable all-pass.
TEST(NonFiniteSetters, AllPassStaysBelowHalfTheRate)
{
    struct Case
    {
        int sampleRate;
        int freqHz;
        float q;
        int expectedHz;
    };
    // Expected frequency is the lower of the request and half the rate minus 100 Hz. For example,
    // 22050 gives 11025 - 100 = 10925, 32000 gives 15900 and 8000 gives 3900. At 48000 and 44100
    // the limits are 23900 and 21950, so 20000 passes through.
    const Case cases[] = {
        {22050, 20000, 0.275f, 10925}, {32000, 19000, 0.1f, 15900}, {8000, 5000, 8.0f, 3900},
        {48000, 20000, 0.275f, 20000}, {44100, 20000, 0.1f, 20000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.sampleRate << " Hz, " << c.freqHz << " Hz, Q " << c.q);
        AllPassFilter filter;
        AllPassInit(&filter);
        // Quality is set before frequency, as in the first test, so the frequency setter computes
        // coefficients with a valid Q.
        AllPassSetQuality(&filter, c.sampleRate, c.q);
        AllPassSetFreq(&filter, c.freqHz, c.sampleRate);
        EXPECT_EQ(filter.frequency, c.expectedHz);
        // A 16384-sample impulse response is taken with the section processing in place. An
        // unstable section would grow without bound and fail the flatness check below.
        const std::vector<float> ir = signals::impulseResponse(
            [&](float* x, int n) { allPass(1, 0, &filter, x, x, n); }, 1 << 14);
        // An all-pass must have unit magnitude everywhere, so 100 Hz, 1 kHz and 0.3 times the
        // rate, all below half the rate, must each lie within 0.01 dB of 0 dB.
        for (double f : {100.0, 1000.0, 0.3 * c.sampleRate})
            EXPECT_NEAR(signals::toDb(std::abs(signals::dftAt(ir, f, c.sampleRate))), 0.0, 0.01) << f;
    }
}
