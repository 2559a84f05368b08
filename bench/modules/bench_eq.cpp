// Cost of the ten-band parametric EQ on engine instance 0 (built-in profile 0: ten bands on), against
// the plain form it reproduces bit for bit: `lattice` per channel and band. 48 kHz stereo;
// real-time factor = seconds of audio per second of CPU time.
#include "support/BenchAudio.h"
#include "dsp/Lattice.h"
#include "vyk.h"

#include <benchmark/benchmark.h>

namespace
{
using bench::kChannels;
using bench::kRate;
constexpr int kInstance = 0;
const std::vector<float> kSource = bench::makeSource();

// Profile 0 with audible bells: +-6 dB, Q 1.4, so that no band is a trivial case.
void prepareBands()
{
    bench::prepareProfile(0, kInstance);
    for (int b = 0; b < kNumEqBands; ++b)
    {
        EqSetQfactor(kInstance, b, 1.4f);
        EqSetGain(kInstance, b, b % 2 ? 2.0f : 0.5f);
    }
    EqResetAudio(kInstance);
}

// Argument: frames per call.
void BM_Eq(benchmark::State& state)
{
    prepareBands();
    bench::runBlocks(state, static_cast<int>(state.range(0)), kSource,
                     [](float* samples, int frames) { VykEqProcess(kInstance, samples, frames, kChannels); });
}

// The same ten bells run as `lattice` per channel and band.
void BM_EqPlainLattice(benchmark::State& state)
{
    static LatticeFilter bands[kNumEqBands];
    static LatticeState states[kNumEqBands][kChannels];
    for (int b = 0; b < kNumEqBands; ++b)
    {
        LatticeInit(&bands[b], states[b], kRate);
        LatticeSetFreqAndQ(&bands[b], 50 << (b % 9), kRate, 1.4f);
        LatticeSetGain(&bands[b], b % 2 ? 2.0f : 0.5f);
        LatticeResetAudio(&bands[b], states[b]);
    }
    bench::runBlocks(state, static_cast<int>(state.range(0)), kSource,
                     [](float* samples, int frames)
                     {
                         for (int ch = 0; ch < kChannels; ++ch)
                             for (int b = 0; b < kNumEqBands; ++b)
                                 lattice(kChannels, &states[b][ch], &bands[b], samples + ch, frames);
                     });
}
} // namespace

BENCHMARK(BM_Eq)->Arg(512)->Arg(64)->ArgName("frames");
BENCHMARK(BM_EqPlainLattice)->Arg(512)->Arg(64)->ArgName("frames");
