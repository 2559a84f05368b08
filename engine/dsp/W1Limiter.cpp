/*
 * Look-ahead peak limiter built on 64-frame circular buffers. For each frame, w1limit takes the
 * louder detector channel and folds it through a six-level max tree to get the peak of the last 64
 * frames. It turns that peak into a gain with instant attack and exponential release, smooths the
 * gain with two chained box sums, and applies the result to audio leaving a 64-frame delay line.
 * The setters only fill the W1Limiter record with clamped values and derived scales. All running
 * history lives in W1LimiterState, which W1LimiterInit must prepare before the first block.
 */
#include "dsp/W1Limiter.h"

#include <cmath>

namespace
{
// Masking with 63 wraps every index into 0..63, which works only because the look-ahead is a power
// of two.
constexpr int kPositionMask = kW1LookAhead - 1;
constexpr int kTreeLevels = 6; // 1 + 2 + 4 + 8 + 16 + 32 cells cover 64 frames

// Reaching back 38 (first box) and 27 (second box) frames in the 64-entry lines.
constexpr int kFirstBoxTail = kW1LookAhead - kW1FirstBoxLength;   // 26
// Adding the tail and masking reads the slot written one box length earlier: with p = 10, (10 +
// 26) & 63 = 36, which is 10 - 38 modulo 64.
constexpr int kSecondBoxTail = kW1LookAhead - kW1SecondBoxLength; // 37
// Positions at which the exact sums hold exactly one box of values since their restart at 0.
constexpr int kFirstBoxExact = kW1FirstBoxLength - 1;   // 37
constexpr int kSecondBoxExact = kW1SecondBoxLength - 1; // 26

// Per-sample factor that shrinks the gap to the target to a tenth over ms milliseconds: at 48000
// Hz and 100 ms the exponent is 1 / 4800, and 4800 multiplications leave 10 % of the gap.
float releaseCoefficient(float ms, int sampleRate)
{
    const float exponent = 1.0f / (static_cast<float>(sampleRate) * ms / 1000.0f);
    return static_cast<float>(std::pow(0.1, static_cast<double>(exponent)));
}

inline float clampOutput(float x)
{
    if (x > kW1OutputLimit)
    {
        return kW1OutputLimit;
    }
    if (x < -kW1OutputLimit)
    {
        return -kW1OutputLimit;
    }
    return x;
}
} // namespace

void W1LimiterInit(W1LimiterState* state)
{
    *state = W1LimiterState{};
    // The tree starts at the detector floor of 1.0, so the empty history asks for no gain
    // reduction.
    for (float& cell : state->peakTree)
    {
        cell = 1.0f;
    }
    state->gain = 1.0f;
}

void W1LimiterSetInputGainAndThresholdAndClip(W1Limiter* limiter, float inputGain, float threshold,
                                              float clip)
{
    // NaN takes the lower bound of each range.
    if (!(inputGain >= 0.0f))
    {
        inputGain = 0.0f;
    }
    if (!(inputGain <= 3.162278f))
    {
        inputGain = 3.162278f;
    }
    if (!(threshold >= 0.031623f))
    {
        threshold = 0.031623f;
    }
    if (!(threshold <= 1.0f))
    {
        threshold = 1.0f;
    }
    if (!(clip >= 0.031623f))
    {
        clip = 0.031623f;
    }
    if (!(clip <= 1.0f))
    {
        clip = 1.0f;
    }
    limiter->inputGain = inputGain;
    limiter->threshold = threshold;
    limiter->clip = clip;
    // With inputGain 0 the detector scale is 0, every carried value stays at the floor of 1.0, and
    // the gain never drops.
    limiter->detectorScale = inputGain / threshold;
    // kW1BoxGain is what s2 reaches when every gain is 1 (38 per s1, times 27), so outputScale *
    // s2 equals clip / threshold at rest.
    limiter->outputScale = clip / (static_cast<float>(kW1BoxGain) * threshold);
}

void W1LimiterSetReleaseTime(W1Limiter* limiter, float ms, int sampleRate)
{
    if (!(ms >= 1.0f)) // also NaN
    {
        ms = 1.0f;
    }
    if (!(ms <= 4000.0f))
    {
        ms = 4000.0f;
    }
    limiter->release = ms;
    limiter->releaseCoefficient = releaseCoefficient(ms, sampleRate);
}

void W1LimiterUpdateCoeff(W1Limiter* limiter, int sampleRate)
{
    limiter->releaseCoefficient = releaseCoefficient(limiter->release, sampleRate);
}

void W1LimiterSetBypass(W1Limiter* limiter, int flag)
{
    limiter->bypass = flag;
}

float w1limit(int channels, W1LimiterState* state, const W1Limiter* limiter, const float* input,
              float* output, const float* sideChain, int frames)
{
    // Returns before reading or writing the state, so a bypassed block leaves the history where it
    // was.
    if (limiter->bypass || frames < 1)
    {
        return 1.0f;
    }
    const bool stereo = channels != 1;
    const int stride = stereo ? 2 : 1;
    const float* detector = sideChain ? sideChain : input;
    const float detectorScale = limiter->detectorScale;
    const float outputScale = limiter->outputScale;
    const float release = limiter->releaseCoefficient;
    const float inverseBoxGain = 1.0f / static_cast<float>(kW1BoxGain);

    float* tree = state->peakTree;
    float* firstBox = state->firstBox;
    float* secondBox = state->secondBox;
    float* delayL = state->delay[0];
    float* delayR = state->delay[1];
    float s1 = state->s1;
    float s2 = state->s2;
    float exactS1 = state->exactS1;
    float exactS2 = state->exactS2;
    float gain = state->gain;
    int p = state->position & kPositionMask;
    int framesSinceInit = state->framesSinceInit;
    float smallest = 1.0f;

    for (int n = 0; n < frames; ++n)
    {
        const float* sense = detector + n * stride;
        float magnitude = std::fabs(sense[0]);
        if (stereo)
        {
            const float right = std::fabs(sense[1]);
            magnitude = right > magnitude ? right : magnitude;
        }
        // Values below 1.0 are raised to 1.0, so quiet frames give a target gain of exactly 1.
        float carried = detectorScale * magnitude;
        if (carried < 1.0f)
        {
            carried = 1.0f;
        }

        // Level i holds the maxima of 2^i frames, 2^i frames apart: six steps give the last 64.
        for (int level = 0; level < kTreeLevels; ++level)
        {
            const int width = 1 << level;
            // Level i uses cells 2^i - 1 .. 2^(i+1) - 2, picked by the low i bits of p: level 0 is
            // cell 0 and level 5 is cells 31..62. Each cell swaps its stored maximum for the
            // running one, so after the loop carried is the maximum of this frame and the 63
            // before it.
            const int cell = (p & (width - 1)) + width - 1;
            const float previous = tree[cell];
            tree[cell] = carried;
            carried = previous > carried ? previous : carried;
        }

        const float target = 1.0f / carried;
        // A lower target replaces the gain at once; a higher one is approached through the release
        // coefficient.
        if (gain >= target)
        {
            gain = target;
        }
        else
        {
            gain = target + (gain - target) * release;
        }

        if (p == 0)
        {
            exactS1 = 0.0f;
            exactS2 = 0.0f;
        }
        s1 += gain - firstBox[(p + kFirstBoxTail) & kPositionMask];
        exactS1 += gain;
        firstBox[p] = gain;
        // At p = 37, exactS1 holds exactly the gains written at positions 0..37, the same 38
        // values as s1. Overwriting s1 drops the rounding error that the add-and-subtract updates
        // have built up.
        if (p == kFirstBoxExact)
        {
            s1 = exactS1;
        }

        // Read before s2 is updated, so the audio uses the previous frame's smoothed sum.
        const float outputGain = outputScale * s2;

        s2 += s1 - secondBox[(p + kSecondBoxTail) & kPositionMask];
        exactS2 += s1;
        secondBox[p] = s1;
        if (p == kSecondBoxExact)
        {
            s2 = exactS2;
        }

        const float* in = input + n * stride;
        float* out = output + n * stride;
        // Each input sample is read before its output slot is written, which keeps processing
        // correct when output and input are the same buffer.
        const float left = in[0];
        out[0] = clampOutput(outputGain * delayL[p]);
        delayL[p] = left;
        if (stereo)
        {
            const float right = in[1];
            out[1] = clampOutput(outputGain * delayR[p]);
            delayR[p] = right;
        }

        p = (p + 1) & kPositionMask;

        // While the sums fill after init the frames leaving the delay line are the silent start, so
        // the partial sums are no gain applied to any audio and stay out of the reported minimum.
        if (framesSinceInit < kW1LookAhead)
        {
            ++framesSinceInit;
            continue;
        }
        // Dividing by kW1BoxGain maps s2 into 0..1. A zero sum is skipped, and smallest stays 1.0
        // when no frame qualifies.
        const float v = s2 * inverseBoxGain;
        if (v != 0.0f && v < smallest)
        {
            smallest = v;
        }
    }

    state->s1 = s1;
    state->s2 = s2;
    state->exactS1 = exactS1;
    state->exactS2 = exactS2;
    state->gain = gain;
    state->position = p;
    state->framesSinceInit = framesSinceInit;
    return smallest;
}
