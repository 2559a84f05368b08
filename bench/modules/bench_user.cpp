// Cost of the user stage on engine instance 0 at 48 kHz stereo, blocks of 512 frames: the module's
// one-pass routine against the same stage built from the per-channel dsp routines it is bit-identical
// to (tests/modules/test_user.cpp). Real-time factor = seconds of audio per second of CPU time.
#include "support/BenchAudio.h"
#include "vyk.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using bench::kChannels;
using bench::kRate;
constexpr int kInstance = 0;
constexpr int kFrames = 512;
const std::vector<float> kSource = bench::makeSource();

// Argument: 0 = user gain only (both sections off), 1 = bass and treble on as well.
void prepare(bool tone)
{
    bench::prepareProfile(0, kInstance);
    UserSetBypass(kInstance, 0);
    for (int section = 0; section < 2; ++section)
    {
        UserSetEqBypass(kInstance, section, tone ? 0 : 1);
        UserSetEqFreqAndQ(kInstance, section, section == 0 ? 160 : 4000, 1.4f);
        UserSetEqGain(kInstance, section, section == 0 ? 1.5f : 0.8f);
    }
    UserSetUserGain(kInstance, 0, 0.8f);
    UserSetUserGain(kInstance, 1, 0.9f);
    VykResetAudio(kInstance);
}

void BM_User(benchmark::State& state)
{
    prepare(state.range(0) != 0);
    bench::runBlocks(state, kFrames, kSource,
                     [](float* samples, int frames) { VykUserProcess(kInstance, samples, frames, kChannels); });
}

// The same stage, one channel at a time with lattice() and steppedScaleBuffer().
void BM_UserPerChannel(benchmark::State& state)
{
    const bool tone = state.range(0) != 0;
    static LatticeFilter sections[2];
    static LatticeState states[2][2];
    static float gains[2] = {0.8f, 0.9f};
    for (int s = 0; s < 2; ++s)
    {
        LatticeInit(&sections[s], states[s], kRate);
        LatticeSetFreqAndQ(&sections[s], s == 0 ? 160 : 4000, kRate, 1.4f);
        LatticeSetGain(&sections[s], s == 0 ? 1.5f : 0.8f);
        LatticeSetBypass(&sections[s], tone ? 0 : 1);
    }
    bench::runBlocks(state, kFrames, kSource,
                     [](float* samples, int frames)
                     {
                         for (int ch = 0; ch < kChannels; ++ch)
                         {
                             lattice(kChannels, &states[0][ch], &sections[0], samples + ch, frames);
                             lattice(kChannels, &states[1][ch], &sections[1], samples + ch, frames);
                             steppedScaleBuffer(kChannels, &gains[ch], 1, samples + ch, frames, gains[ch]);
                             float peak;
                             computeMaxLevel(kChannels, samples + ch, &peak, frames);
                         }
                     });
}
} // namespace

BENCHMARK(BM_User)->Arg(0)->Arg(1)->ArgName("tone");
BENCHMARK(BM_UserPerChannel)->Arg(0)->Arg(1)->ArgName("tone");
