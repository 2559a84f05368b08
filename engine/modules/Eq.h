// Ten-band parametric EQ: bell sections in lattice form (dsp/Lattice.h), run in band order 0 .. 9 on
// every channel. Band numbers from outside are checked (0 .. 9); anything else is ignored, and getters
// answer with their invalid-instance values.
#pragma once

#include "core/MasterBlock.h"
#include "core/StoreBlocks.h"

/// Prepares the module's instance table: every band transparent (gain 1, 850 Hz, Q 1.8), 44100 Hz, not
/// bypassed, then the bands' frequencies and Qs from the store's EQ record; 0, or -1 when count > 20.
int EqInit(int count);
/// Sample rate of one instance, Hz; recomputes every band from the store's EQ record (frequency
/// truncated, Q). Rates <= 0 are ignored.
void EqSetSampleRate(int instance, int rate);
/// Clears the instance's audio histories and settles its gain ramps; parameters, rate and bypass
/// stay. Allocation-free, lock-free (audio thread, between blocks); invalid instances are ignored.
void EqResetAudio(int instance);
/// Applies the whole sub-block (a pointer into the store's current record): module and band bypass
/// and the band gains always; a band's frequency and Q only when either field changed.
void EqSetAll(int instance, EQBlock* block);
void EqSetBypass(int instance, int flag);
/// 0 for an invalid instance.
int EqGetBypass(int instance);
/// Band off (nonzero) or on.
void EqSetBandBypass(int instance, int band, int flag);
/// 0 for an invalid instance or band.
int EqGetBandBypass(int instance, int band);
/// Centre in Hz (28 .. 20000) and Q (0.4 .. 8) at the instance's rate.
void EqSetFreqAndQ(int instance, int band, int freqHz, float q);
/// Centre in Hz with the band's Q in use.
void EqSetFreq(int instance, int band, int freqHz);
/// Q with the band's stored centre.
void EqSetQfactor(int instance, int band, float q);
/// Gain at the centre, linear 0.1 .. 10 (NaN gives 0.1); large changes ramp per processed block.
void EqSetGain(int instance, int band, float gain);
/// The band's centre in Hz as last computed; 0 for an invalid instance or band.
int EqGetFreq(int instance, int band);
/// The Q in use (raised where the bandwidth would reach Nyquist); 0 for an invalid instance or band.
float EqGetQfactor(int instance, int band);
/// The last requested gain; 1.0 for an invalid instance or band.
float EqGetGain(int instance, int band);
/// In place on interleaved samples, 1 or 2 channels (audio thread); writes each channel's output peak
/// to meters 13 and 14, bypassed or not. Invalid instances and other channel counts are left untouched.
void VykEqProcess(int instance, float* samples, int frames, int channels);
/// Loads direct mix, all-pass mix, k2 and k1 of the band named in the block (0 .. 9) into that band's
/// section; nothing else changes. A block with another band, a non-finite value, an unstable all-pass
/// (|k2| >= 1 or |k1| >= 1 + k2) or a mix beyond +-10 is ignored.
void EqSetPeqCoefs(int instance, EqCoefBlock* coefs);
/// Converts section coefficients back into a band record (gain, frequency rounded to Hz, Q rounded to
/// two decimals, bypass 0) at `sampleRate`. Always finite: coefficients outside the bell design's
/// domain give the nearest meaningful record (gain 0.1 .. 10, NaN gain 1; Q 0.4 .. 8), and a rate
/// <= 0 is taken as 44100.
void EqGetGfqFromPeq(const EqCoefBlock* coefs, EqBandBlock* out, int sampleRate);
