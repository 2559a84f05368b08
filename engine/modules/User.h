// User stage: per-channel user gain and bass/treble tone at a selectable position. The bass and the
// treble are bell sections (section 0 and 1); the gain of each channel ramps on its own towards its
// target by 1/1000 of the difference left at the block's start per sample.
#pragma once

#include "core/MasterBlock.h"
#include "core/StoreBlocks.h"

/// Prepares the module's instance table: stage on, gains 1.0, both sections transparent (850 Hz, Q 1.8,
/// gain 1), position 0, and the sections' centres and Q from the store's user block at 44100 Hz;
/// 0, or -1 when count > 20.
int UserInit(int count);
/// Sample rate of one instance, Hz; recomputes both sections from the store's current user block.
/// Rates <= 0 are ignored.
void UserSetSampleRate(int instance, int rate);
/// Clears the instance's audio histories and settles its gain ramps; parameters, rate and bypass
/// stay. Allocation-free, lock-free (audio thread, between blocks); invalid instances are ignored.
void UserResetAudio(int instance);
/// Applies the whole sub-block (a pointer into the store's current record): bypass, each channel's gain
/// target and each section's centre, Q and gain only when their fields changed, the section bypasses
/// always, then the position.
void UserSetAll(int instance, UserBlock* block);
void UserSetBypass(int instance, int flag);
/// 0 for an invalid instance.
int UserGetBypass(int instance);
/// Gain target of channel 0 or 1, linear, limited to 0 .. 100 (NaN gives 0); other channels ignored.
void UserSetUserGain(int instance, int channel, float gain);
/// Gain target of channel 0 or 1; 1.0 for an invalid instance or channel.
float UserGetUserGain(int instance, int channel);
/// The gain channel 0 or 1 applies now (where its ramp stands); 1.0 for an invalid instance or channel.
float UserGetCurrentUserGain(int instance, int channel);
/// Section 0 (bass) or 1 (treble) off (1) or on (0); other sections ignored.
void UserSetEqBypass(int instance, int section, int flag);
/// Centre (Hz, limited to 28 .. 20000) and Q (0.4 .. 8) of section 0 or 1 at the instance's rate.
void UserSetEqFreqAndQ(int instance, int section, int freqHz, float q);
/// Centre of section 0 or 1, keeping its Q.
void UserSetEqFreq(int instance, int section, int freqHz);
/// Q of section 0 or 1, keeping its centre.
void UserSetEqQfactor(int instance, int section, float q);
/// Gain of section 0 or 1 at its centre, linear 0.1 .. 10; large changes ramp by half a decibel per
/// block.
void UserSetEqGain(int instance, int section, float gain);
/// In place on interleaved samples, 1 or 2 channels (audio thread): bass, treble, then the user gain,
/// per channel; the stage bypassed only measures the peaks. Invalid instances and other channel counts
/// are left untouched.
void VykUserProcess(int instance, float* samples, int frames, int channels);
/// Where the user stage sits: 0 before the EQ, 1 after the multiband, other values: nowhere. Invalid
/// instances are ignored.
void UserSetEqPos(int instance, int position);
/// The position; 0 for an invalid instance.
int UserGetEqPos(int instance);
/// Writes direct mix, all-pass mix, k2 and k1 of user section 0 or 1 named by the block's band field;
/// nothing else changes. Other band numbers, and coefficients that are not finite, would make the
/// section unstable or scale by more than 100, are ignored.
void UserSetPeqCoefs(int instance, EqCoefBlock* coefs);
/// User gain only, whatever the stage bypass; the bypass path of the chain (audio thread). Invalid
/// instances and other channel counts are left untouched.
void VykUserGainProcess(int instance, float* samples, int frames, int channels);
