#include "modules/Eq.h"

#include "core/VykComm.h"
#include "core/VykEngine.h"
#include "dsp/BufferUtils.h"
#include "dsp/Lattice.h"
#include "dsp/SafeConversions.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr float kTwoPi = 6.28318548f;
constexpr float kMaxCoefMix = 10.0f; // loaded mixes beyond this are refused

struct EqInstance
{
    LatticeFilter bands[kNumEqBands];
    LatticeState states[kNumEqBands][kMaxChannels];
    float lastPeaks[kMaxChannels];
    MetersBlock* meters;
    int sampleRate;
    int bypass;
};

int sNumInstances = 0;
EqInstance sEqs[kMaxInstances];

bool isValid(int instance)
{
    return instance >= 0 && instance < sNumInstances;
}

bool isBand(int band)
{
    return band >= 0 && band < kNumEqBands;
}

LatticeFilter* bandFilter(int instance, int band)
{
    return isValid(instance) && isBand(band) ? &sEqs[instance].bands[band] : nullptr;
}

// Every band's frequency and Q from the store's EQ record at the instance's rate.
void applyStoredBands(int instance)
{
    EqInstance& eq = sEqs[instance];
    const auto* block = static_cast<const EQBlock*>(VYKCommGetBlockData(kBlockEq, instance, nullptr));
    if (block == nullptr)
        return;
    for (int b = 0; b < kNumEqBands; ++b)
    {
        const EqBandBlock& band = block->bands[b];
        LatticeSetFreqAndQ(&eq.bands[b], truncateHz(band.freq), eq.sampleRate, band.q);
    }
}

// The plain order: channel by channel, the ten sections in band order, each call stepping its
// band's gain ramp once. Any channel count the histories cover.
void processPerChannel(EqInstance& eq, float* samples, int frames, int channels)
{
    for (int ch = 0; ch < channels; ++ch)
        for (int b = 0; b < kNumEqBands; ++b)
            lattice(channels, &eq.states[b][ch], &eq.bands[b], samples + ch, frames);
}

#if defined(__SSE2__)
// One band for both channels of a stereo pass: lane 0 left, lane 1 right, lanes 2 and 3 zero. The
// vector operations round exactly as the scalar ones of `lattice`, in the same order.
struct StereoSection
{
    __m128 k1, k2, directMix, allPassMix;
    __m128 x1, x2, y1, y2;
};

inline __m128 loadPair(const float* p)
{
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
}

inline void storePair(float* p, __m128 v)
{
    _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v));
}

inline __m128 pair(float left, float right)
{
    return _mm_set_ps(0.0f, 0.0f, right, left);
}

inline __m128 runSection(StereoSection& s, __m128 x)
{
    // a = k2 x + k1 x1 + x2 - k1 y1 - k2 y2, left to right.
    __m128 a = _mm_add_ps(_mm_mul_ps(s.k2, x), _mm_mul_ps(s.k1, s.x1));
    a = _mm_add_ps(a, s.x2);
    a = _mm_sub_ps(a, _mm_mul_ps(s.k1, s.y1));
    a = _mm_sub_ps(a, _mm_mul_ps(s.k2, s.y2));
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = a;
    return _mm_add_ps(_mm_mul_ps(s.directMix, x), _mm_mul_ps(s.allPassMix, a));
}

// `Count` consecutive sections fused per frame: their recursions are independent from frame to frame,
// so the processor overlaps them while the block passes once through memory.
template <int Count>
void runStereoPass(StereoSection* sections, float* samples, int frames)
{
    StereoSection s[Count];
    for (int i = 0; i < Count; ++i)
        s[i] = sections[i];
    float* p = samples;
    for (int n = 0; n < frames; ++n, p += 2)
    {
        __m128 v = loadPair(p);
        for (int i = 0; i < Count; ++i)
            v = runSection(s[i], v);
        storePair(p, v);
    }
    for (int i = 0; i < Count; ++i)
        sections[i] = s[i];
}

// Two consecutive bands side by side in one vector: lanes 0 and 1 the later band (left, right), lanes 2
// and 3 the earlier one.
StereoSection stackPair(const StereoSection& later, const StereoSection& earlier)
{
    StereoSection q;
    q.k1 = _mm_movelh_ps(later.k1, earlier.k1);
    q.k2 = _mm_movelh_ps(later.k2, earlier.k2);
    q.directMix = _mm_movelh_ps(later.directMix, earlier.directMix);
    q.allPassMix = _mm_movelh_ps(later.allPassMix, earlier.allPassMix);
    q.x1 = _mm_movelh_ps(later.x1, earlier.x1);
    q.x2 = _mm_movelh_ps(later.x2, earlier.x2);
    q.y1 = _mm_movelh_ps(later.y1, earlier.y1);
    q.y2 = _mm_movelh_ps(later.y2, earlier.y2);
    return q;
}

void unstackPair(const StereoSection& q, StereoSection& later, StereoSection& earlier)
{
    const __m128 zero = _mm_setzero_ps();
    later.x1 = _mm_movelh_ps(q.x1, zero);
    later.x2 = _mm_movelh_ps(q.x2, zero);
    later.y1 = _mm_movelh_ps(q.y1, zero);
    later.y2 = _mm_movelh_ps(q.y2, zero);
    earlier.x1 = _mm_movehl_ps(zero, q.x1);
    earlier.x2 = _mm_movehl_ps(zero, q.x2);
    earlier.y1 = _mm_movehl_ps(zero, q.y1);
    earlier.y2 = _mm_movehl_ps(zero, q.y2);
}

// 2 Pairs consecutive bands as a wavefront: at step s band j works on frame s - j, so the work of one
// step has no dependency inside the step and pairs of bands share a vector (band 2p on frame s - 2p in
// the upper lanes, band 2p + 1 on frame s - 2p - 1 in the lower ones). Each band hands its output on
// through the registers to the next band one step later. The triangles before the first full step and
// after the last are run band by band in place. Needs frames >= 2 Pairs. Every lane does exactly the
// arithmetic of `lattice`, so the result is that of the bands run one after the other.
template <int Pairs>
void runWavefront(StereoSection* sections, float* samples, int frames)
{
    constexpr int kSkew = 2 * Pairs - 1; // frames the last band trails the first
    for (int j = 0; j < kSkew; ++j)
        runStereoPass<1>(&sections[j], samples, kSkew - j);

    StereoSection q[Pairs];
    __m128 out[Pairs]; // last step's outputs: band 2p + 1 below, band 2p above
    for (int p = 0; p < Pairs; ++p)
    {
        q[p] = stackPair(sections[2 * p + 1], sections[2 * p]);
        const float* frame = samples + 2 * (kSkew - 2 - 2 * p);
        out[p] = p == Pairs - 1 ? _mm_loadh_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(frame + 2))
                                : _mm_loadu_ps(frame);
    }
    for (int s = kSkew; s < frames; ++s)
    {
        __m128 in[Pairs];
        in[0] = _mm_loadh_pi(_mm_movehl_ps(out[0], out[0]), reinterpret_cast<const __m64*>(samples + 2 * s));
#pragma GCC unroll 8
        for (int p = 1; p < Pairs; ++p)
            in[p] = _mm_shuffle_ps(out[p], out[p - 1], _MM_SHUFFLE(1, 0, 3, 2));
#pragma GCC unroll 8
        for (int p = 0; p < Pairs; ++p)
            out[p] = runSection(q[p], in[p]);
        _mm_storel_pi(reinterpret_cast<__m64*>(samples + 2 * (s - kSkew)), out[Pairs - 1]);
    }
    for (int p = 0; p < Pairs; ++p)
    {
        _mm_storeu_ps(samples + 2 * (frames - 2 - 2 * p), out[p]);
        unstackPair(q[p], sections[2 * p + 1], sections[2 * p]);
    }

    for (int j = 1; j <= kSkew; ++j)
        runStereoPass<1>(&sections[j], samples + 2 * (frames - j), j);
}

// Runs `count` consecutive sections over the block: as a wavefront of up to ten bands when the block
// is long enough, else two bands per pass.
void runSections(StereoSection* sections, int count, float* samples, int frames)
{
    int i = 0;
    const int pairs = count / 2;
    if (pairs >= 3 && frames >= 2 * pairs)
    {
        if (pairs == 5)
            runWavefront<5>(sections, samples, frames);
        else if (pairs == 4)
            runWavefront<4>(sections, samples, frames);
        else
            runWavefront<3>(sections, samples, frames);
        i = 2 * pairs;
    }
    for (; i + 2 <= count; i += 2)
        runStereoPass<2>(sections + i, samples, frames);
    if (i < count)
        runStereoPass<1>(sections + i, samples, frames);
}

// Both channels per pass. The left channel's section runs with the mixes after one ramp step and the
// right channel's after the second, as two channel calls of `lattice` would leave them.
void processStereo(EqInstance& eq, float* samples, int frames)
{
    StereoSection sections[kNumEqBands];
    int bandOf[kNumEqBands];
    int active = 0;
    for (int b = 0; b < kNumEqBands; ++b)
    {
        LatticeFilter* filter = &eq.bands[b];
        if (filter->bypass)
            continue;
        LatticeStepGain(filter);
        const float directMixLeft = filter->directMix;
        const float allPassMixLeft = filter->allPassMix;
        LatticeStepGain(filter);
        const LatticeState& left = eq.states[b][0];
        const LatticeState& right = eq.states[b][1];
        StereoSection& s = sections[active];
        s.k1 = _mm_set1_ps(filter->k1);
        s.k2 = _mm_set1_ps(filter->k2);
        s.directMix = pair(directMixLeft, filter->directMix);
        s.allPassMix = pair(allPassMixLeft, filter->allPassMix);
        s.x1 = pair(left.x1, right.x1);
        s.x2 = pair(left.x2, right.x2);
        s.y1 = pair(left.y1, right.y1);
        s.y2 = pair(left.y2, right.y2);
        bandOf[active++] = b;
    }
    if (frames > 0)
        runSections(sections, active, samples, frames);
    for (int i = 0; i < active; ++i)
    {
        alignas(16) float lanes[4][4];
        _mm_store_ps(lanes[0], sections[i].x1);
        _mm_store_ps(lanes[1], sections[i].x2);
        _mm_store_ps(lanes[2], sections[i].y1);
        _mm_store_ps(lanes[3], sections[i].y2);
        for (int ch = 0; ch < 2; ++ch)
            eq.states[bandOf[i]][ch] = LatticeState{lanes[0][ch], lanes[1][ch], lanes[2][ch], lanes[3][ch]};
    }
}
#endif

void writeMeters(EqInstance& eq, const float* samples, int frames, int channels)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        computeMaxLevel(channels, samples + ch, &eq.lastPeaks[ch], frames);
        if (eq.meters != nullptr)
            eq.meters->values[kMeterEqPeak0 + ch] = eq.lastPeaks[ch];
    }
}

bool isFinite(float x)
{
    return std::isfinite(x);
}
} // namespace

int EqInit(int count)
{
    if (count > kMaxInstances)
        return -1;
    sNumInstances = count;
    for (int i = 0; i < kMaxInstances; ++i)
    {
        EqInstance& eq = sEqs[i];
        for (int b = 0; b < kNumEqBands; ++b)
            LatticeInit(&eq.bands[b], eq.states[b], kDefaultSampleRate);
        eq.sampleRate = kDefaultSampleRate;
        eq.bypass = 0;
        eq.lastPeaks[0] = 0.0f;
        eq.lastPeaks[1] = 0.0f;
        eq.meters = VYKCommGetMeters(i);
    }
    for (int i = 0; i < count; ++i)
        EqSetSampleRate(i, kDefaultSampleRate);
    return 0;
}

void EqSetSampleRate(int instance, int rate)
{
    if (!isValid(instance) || rate <= 0)
        return;
    sEqs[instance].sampleRate = rate;
    applyStoredBands(instance);
}

void EqResetAudio(int instance)
{
    if (!isValid(instance))
        return;
    EqInstance& eq = sEqs[instance];
    for (int b = 0; b < kNumEqBands; ++b)
        LatticeResetAudio(&eq.bands[b], eq.states[b]);
    for (int ch = 0; ch < kMaxChannels; ++ch)
    {
        eq.lastPeaks[ch] = 0.0f;
        if (eq.meters != nullptr)
            eq.meters->values[kMeterEqPeak0 + ch] = 0.0f;
    }
}

void EqSetAll(int instance, EQBlock* block)
{
    if (!isValid(instance) || block == nullptr)
        return;
    EqSetBypass(instance, block->bypass);
    for (int b = 0; b < kNumEqBands; ++b)
    {
        EqBandBlock& band = block->bands[b];
        EqSetBandBypass(instance, b, band.bypass);
        if (VYKCommCheckParamChanged(&band.freq) || VYKCommCheckParamChanged(&band.q))
            EqSetFreqAndQ(instance, b, truncateHz(band.freq), band.q);
        EqSetGain(instance, b, band.gain);
    }
}

void EqSetBypass(int instance, int flag)
{
    if (isValid(instance))
        sEqs[instance].bypass = flag;
}

int EqGetBypass(int instance)
{
    return isValid(instance) ? sEqs[instance].bypass : 0;
}

void EqSetBandBypass(int instance, int band, int flag)
{
    if (LatticeFilter* filter = bandFilter(instance, band))
        LatticeSetBypass(filter, flag);
}

int EqGetBandBypass(int instance, int band)
{
    const LatticeFilter* filter = bandFilter(instance, band);
    return filter != nullptr ? filter->bypass : 0;
}

void EqSetFreqAndQ(int instance, int band, int freqHz, float q)
{
    if (LatticeFilter* filter = bandFilter(instance, band))
        LatticeSetFreqAndQ(filter, freqHz, sEqs[instance].sampleRate, q);
}

void EqSetFreq(int instance, int band, int freqHz)
{
    if (const LatticeFilter* filter = bandFilter(instance, band))
        EqSetFreqAndQ(instance, band, freqHz, filter->q);
}

void EqSetQfactor(int instance, int band, float q)
{
    if (const LatticeFilter* filter = bandFilter(instance, band))
        EqSetFreqAndQ(instance, band, filter->frequency, q);
}

void EqSetGain(int instance, int band, float gain)
{
    if (LatticeFilter* filter = bandFilter(instance, band))
        LatticeSetGain(filter, gain);
}

int EqGetFreq(int instance, int band)
{
    const LatticeFilter* filter = bandFilter(instance, band);
    return filter != nullptr ? filter->frequency : 0;
}

float EqGetQfactor(int instance, int band)
{
    const LatticeFilter* filter = bandFilter(instance, band);
    return filter != nullptr ? filter->q : 0.0f;
}

float EqGetGain(int instance, int band)
{
    const LatticeFilter* filter = bandFilter(instance, band);
    return filter != nullptr ? filter->gain : 1.0f;
}

void VykEqProcess(int instance, float* samples, int frames, int channels)
{
    if (!isValid(instance) || samples == nullptr || channels < 1 || channels > kMaxChannels)
        return;
    EqInstance& eq = sEqs[instance];
    if (!eq.bypass)
    {
#if defined(__SSE2__)
        if (channels == 2)
            processStereo(eq, samples, frames);
        else
            processPerChannel(eq, samples, frames, channels);
#else
        processPerChannel(eq, samples, frames, channels);
#endif
    }
    writeMeters(eq, samples, frames, channels);
}

void EqSetPeqCoefs(int instance, EqCoefBlock* coefs)
{
    if (coefs == nullptr)
        return;
    LatticeFilter* filter = bandFilter(instance, coefs->band);
    if (filter == nullptr)
        return;
    const float directMix = coefs->directMix;
    const float allPassMix = coefs->allPassMix;
    const float k2 = coefs->k2;
    const float k1 = coefs->k1;
    if (!isFinite(directMix) || !isFinite(allPassMix) || !isFinite(k2) || !isFinite(k1))
        return;
    // The all-pass recursion 1 + k1 z^-1 + k2 z^-2 is stable only inside this triangle.
    if (!(std::fabs(k2) < 1.0f) || !(std::fabs(k1) < 1.0f + k2))
        return;
    if (!(std::fabs(directMix) <= kMaxCoefMix) || !(std::fabs(allPassMix) <= kMaxCoefMix))
        return;
    filter->directMix = directMix;
    filter->allPassMix = allPassMix;
    filter->k2 = k2;
    filter->k1 = k1;
}

void EqGetGfqFromPeq(const EqCoefBlock* coefs, EqBandBlock* out, int sampleRate)
{
    if (coefs == nullptr || out == nullptr)
        return;
    const float rate = static_cast<float>(sampleRate > 0 ? sampleRate : kDefaultSampleRate);
    const float k2 = coefs->k2;
    const float k1 = coefs->k1;

    float gain = (0.5f - coefs->allPassMix) * 2.0f;
    if (gain != gain)
        gain = 1.0f;
    out->gain = clampToRange(gain, 0.1f, 10.0f);

    // cos(w) = -k1 / (1 + k2); outside -1 .. 1 (or undefined) it is held at the nearer end.
    const float denominator = k2 + 1.0f;
    float cosine = denominator != 0.0f ? -k1 / denominator : 1.0f;
    if (cosine != cosine)
        cosine = 1.0f;
    cosine = clampToRange(cosine, -1.0f, 1.0f);
    const float frequency = std::round(std::acos(cosine) * rate / kTwoPi);
    out->freq = frequency;

    // tan(w / (2 Q)) = (1 - k2) / (1 + k2); a zero denominator is the limit +-infinity.
    const float w = frequency * kTwoPi / rate;
    const float numerator = 1.0f - k2;
    const float ratio = denominator != 0.0f ? numerator / denominator : std::copysign(INFINITY, numerator);
    const float halfBandwidth = 2.0f * std::atan(ratio);
    float q = halfBandwidth != 0.0f ? std::round(100.0f * w / halfBandwidth) / 100.0f : 8.0f;
    out->q = clampToRange(q, 0.4f, 8.0f);
    out->bypass = 0;
}
