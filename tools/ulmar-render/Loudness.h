// Peak and loudness measurement of interleaved audio (ITU-R BS.1770 / EBU R 128): loudness, loudness
// range and sample peak with libebur128, true peak with TruePeakMeter.
#pragma once

#include <ebur128.h>

#include <array>
#include <vector>

namespace render
{

/// True peak (ITU-R BS.1770 Annex 2): the largest magnitude of the signal oversampled by 4 below
/// 96 kHz and by 2 below 192 kHz, so that peaks between the samples are found.
class TruePeakMeter
{
  public:
    static constexpr int kMaxFactor = 4;
    static constexpr int kTapsPerPhase = 12;

    TruePeakMeter(int channels, int sampleRate);

    void add(const float* interleaved, int frames);
    /// Largest magnitude so far over every channel, linear (1 = full scale).
    double peak() const;

  private:
    // History of one channel, written twice so that the newest kTapsPerPhase samples always lie
    // contiguous at history[position + 1 ..].
    struct ChannelState
    {
        std::array<float, 2 * kTapsPerPhase> history = {};
        int position = 0;
        float peak = 0.0f;
        int framesSinceLoud = kTapsPerPhase; // frames since a sample that could lift the peak
    };

    int mChannels;
    int mFactor;
    // Coefficient of tap k for output phase p at [k][p]; phases beyond the factor stay zero, so every
    // sample runs the same four-lane loop.
    float mCoefficients[kTapsPerPhase][kMaxFactor] = {};
    // Largest sum of coefficient magnitudes over the phases (with a margin for float rounding): no
    // interpolated value exceeds it times the largest sample magnitude in the window.
    float mInterpolationBound = 1.0f;
    std::vector<ChannelState> mStates;
};

/// Levels in decibels; minus infinity for silence (and integrated loudness of audio shorter than
/// one 400 ms gating block or entirely below the -70 LUFS gate). The loudness range (EBU Tech 3342)
/// is 0 for audio shorter than one 3 s window or without short-term blocks above the gates.
struct LoudnessResult
{
    double samplePeakDbfs;
    double truePeakDbtp;
    double integratedLufs;
    double loudnessRangeLu;
};

class LoudnessMeter
{
  public:
    /// Mono is measured as dual mono: as loud as the same signal on both speakers.
    /// Throws RenderError when libebur128 refuses the rate or channel count.
    LoudnessMeter(int channels, int sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* interleaved, int frames);
    LoudnessResult result() const;

  private:
    ebur128_state* mState = nullptr;
    int mChannels;
    // libebur128's own true-peak oversampler costs several times the rest of the measurement.
    TruePeakMeter mTruePeak;
};

} // namespace render
