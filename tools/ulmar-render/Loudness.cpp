/*
 * Measures peaks and loudness of interleaved float audio. LoudnessMeter passes every chunk to a
 * libebur128 state (integrated loudness, loudness range, sample peak) and to its own
 * TruePeakMeter, and result turns both into decibels. TruePeakMeter keeps a short per-channel
 * history and runs a polyphase interpolator only while a recent sample could still raise the
 * running peak. Chunks must be added in time order, because each channel's history carries over
 * between add calls.
 */
#include "Loudness.h"

#include "RenderError.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace render
{
namespace
{

double toDecibels(double linear)
{
    // Linear magnitude to dB: 0.5 gives about -6.02, 1 gives 0, and 0 or less gives minus
    // infinity.
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

} // namespace

TruePeakMeter::TruePeakMeter(int channels, int sampleRate)
    : mChannels(channels), mFactor(sampleRate < 96000    ? 4
                                   : sampleRate < 192000 ? 2
                                                         : 1),
      mStates(static_cast<size_t>(std::max(1, channels)))
{
    // Interpolating low-pass: a Hann-windowed sinc cut off at the original Nyquist frequency, split
    // into one polyphase branch per output phase. Each branch is scaled to unity gain at DC, so a
    // constant reads as itself.
    constexpr double kPi = 3.14159265358979323846;
    // At factor 4 the prototype has 48 taps centred on 23.5, so x = k - 5.875 + phase/4: each tap
    // steps one input sample and each phase shifts by a quarter.
    const int taps = kTapsPerPhase * mFactor;
    for (int phase = 0; phase < mFactor; ++phase)
    {
        double sum = 0.0;
        double branch[kTapsPerPhase];
        for (int k = 0; k < kTapsPerPhase; ++k)
        {
            const int n = k * mFactor + phase;
            const double x = (n - (taps - 1) / 2.0) / mFactor;
            const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
            const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * (n + 0.5) / taps);
            branch[k] = sinc * window;
            sum += branch[k];
        }
        double magnitudeSum = 0.0;
        for (int k = 0; k < kTapsPerPhase; ++k)
        {
            // Tap k of the branch meets the k-th oldest sample of the history.
            mCoefficients[kTapsPerPhase - 1 - k][phase] = static_cast<float>(branch[k] / sum);
            magnitudeSum += std::fabs(branch[k] / sum);
        }
        // The bound is the largest gain sum of any branch, and never below its starting value of
        // 1.
        mInterpolationBound = std::max(mInterpolationBound, static_cast<float>(magnitudeSum * 1.001));
    }
}

void TruePeakMeter::add(const float* interleaved, int frames)
{
    for (int channel = 0; channel < mChannels; ++channel)
    {
        ChannelState& state = mStates[static_cast<size_t>(channel)];
        float peak = state.peak;
        int position = state.position;
        int framesSinceLoud = state.framesSinceLoud;
        float* history = state.history.data();
        for (int frame = 0; frame < frames; ++frame)
        {
            const float sample = interleaved[static_cast<size_t>(frame) * mChannels + channel];
            // Each sample goes to both position and position + kTapsPerPhase, so the pointer taken
            // below sees the twelve newest samples in order without wrapping.
            position = position + 1 == kTapsPerPhase ? 0 : position + 1;
            history[position] = sample;
            history[position + kTapsPerPhase] = sample;
            // The samples themselves count too: no interpolation phase falls exactly on them.
            peak = std::max(peak, std::fabs(sample));
            // A sample whose magnitude times the bound exceeds the peak could push an interpolated
            // value above it, so it restarts the count. The count stops at kTapsPerPhase, when
            // that sample has left the window.
            if (std::fabs(sample) * mInterpolationBound > peak)
                framesSinceLoud = 0;
            else if (framesSinceLoud < kTapsPerPhase)
                ++framesSinceLoud;
            // While no sample in the window could reach above the peak, no interpolated value can.
            if (mFactor == 1 || framesSinceLoud >= kTapsPerPhase)
            {
                continue;
            }
            // Oldest sample first: history[position + 1] .. history[position + kTapsPerPhase].
            const float* newest = history + position + 1;
            // All four lanes run whatever the factor. Lanes past the factor have zero coefficients
            // and add only zeros.
            float lanes[kMaxFactor] = {};
            for (int k = 0; k < kTapsPerPhase; ++k)
            {
                for (int phase = 0; phase < kMaxFactor; ++phase)
                {
                    lanes[phase] += mCoefficients[k][phase] * newest[k];
                }
            }
            for (const float lane : lanes)
            {
                peak = std::max(peak, std::fabs(lane));
            }
        }
        state.peak = peak;
        state.position = position;
        state.framesSinceLoud = framesSinceLoud;
    }
}

double TruePeakMeter::peak() const
{
    float peak = 0.0f;
    for (const ChannelState& state : mStates)
    {
        peak = std::max(peak, state.peak);
    }
    return peak;
}

LoudnessMeter::LoudnessMeter(int channels, int sampleRate)
    : mChannels(channels), mTruePeak(channels, sampleRate)
{
    mState = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                          EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK);
    if (mState == nullptr)
    {
        throw RenderError("cannot measure " + std::to_string(channels) + "-channel audio at " +
                          std::to_string(sampleRate) + " Hz");
    }
    if (channels == 1)
    {
        ebur128_set_channel(mState, 0, EBUR128_DUAL_MONO);
    }
}

LoudnessMeter::~LoudnessMeter()
{
    ebur128_destroy(&mState);
}

void LoudnessMeter::add(const float* interleaved, int frames)
{
    // An empty chunk skips libebur128, and the true-peak loop does nothing with it.
    if (frames > 0 &&
        ebur128_add_frames_float(mState, interleaved, static_cast<size_t>(frames)) != EBUR128_SUCCESS)
    {
        throw RenderError("loudness measurement failed");
    }
    mTruePeak.add(interleaved, frames);
}

LoudnessResult LoudnessMeter::result() const
{
    double samplePeak = 0.0;
    for (int channel = 0; channel < mChannels; ++channel)
    {
        double value = 0.0;
        // A channel whose sample peak cannot be read is left out rather than failing the whole
        // result.
        if (ebur128_sample_peak(mState, static_cast<unsigned>(channel), &value) == EBUR128_SUCCESS)
        {
            samplePeak = std::max(samplePeak, value);
        }
    }
    // The true peak is never reported below the sample peak.
    const double truePeak = std::max(samplePeak, mTruePeak.peak());
    double integrated = -std::numeric_limits<double>::infinity();
    // A failure and a NaN both become minus infinity, which the JSON report writes as null.
    if (ebur128_loudness_global(mState, &integrated) != EBUR128_SUCCESS || std::isnan(integrated))
    {
        integrated = -std::numeric_limits<double>::infinity();
    }
    double range = 0.0;
    if (ebur128_loudness_range(mState, &range) != EBUR128_SUCCESS || !std::isfinite(range))
    {
        range = 0.0;
    }
    return {toDecibels(samplePeak), toDecibels(truePeak), integrated, range};
}

} // namespace render
