// Broken parameters never reach the audio. A record whose flags are valid but whose float fields hold
// NaN, an infinity or an absurd magnitude is still accepted exactly as before (and stored as given),
// whichever way it comes in: state blob, profile buffer, profile file, protocol write or block
// setters. Single setters take such values too. In every case the output stays finite and bounded.
#include "support/Signals.h"
#include "facade/FacadeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Each check plays kBlocks blocks of kFrames stereo frames at 48 kHz: 3 × 512 = 1536 frames per
// case.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrames = 512;
constexpr int kBlocks = 3;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// What a limiter at the end of the chain lets out, with margin.
constexpr float kBound = 4.0f;
// +80 dB is a factor of 10^4, so 1e5 leaves another factor of ten for the signal level on the
// subwoofer output.
constexpr float kSubwooferBound = 1e5f;

// NaN, both infinities, and finite magnitudes far beyond any usable setting, of both signs.
const float kBadValues[] = {kNaN, kInf, -kInf, 1e30f, -1e30f};

// Text for the trace messages. NaN is named outright rather than formatted as a number.
std::string describe(float value)
{
    return std::isnan(value) ? "NaN" : std::to_string(value);
}

// Every module on, every band on and of type band % 4 (compressor, limiter, clipper, gain, compressor),
// detector EQs and all-pass sections in, the output compressor of type `outputType`.
MasterBlock everythingOn(int outputType)
{
    // Starts from embedded profile 0 and clears every bypass, so code that actually runs reads
    // each module's float fields.
    MasterBlock m = gProfiles[0];
    m.vyk.bypass = 0;
    m.input.bypass = 0;
    m.input.highPassBypass = 0;
    m.output.bypass = 0;
    m.user.bypass = 0;
    for (EqBandBlock& section : m.user.sections)
        section.bypass = 0;
    m.bagc.bypass = 0;
    m.stereoWiden.bypass = 0;
    m.stereoWiden.compBypass = 0;
    m.multiBandCore.bypass = 0;
    m.multiBandCore.virtualBassBypass = 0;
    // Virtual bass feeds bands 0 and 1, and the subwoofer mask sets its low two bits, so those
    // paths run too.
    m.multiBandCore.virtualBassIntoBand0 = 1;
    m.multiBandCore.virtualBassIntoBand1 = 1;
    m.multiBandCore.subwooferBandMask = 0x03;
    for (int b = 0; b < kNumBands; ++b)
    {
        MultiBandBandBlock& band = m.bands[b];
        band.bandOff = 0;
        // b % 4 gives types 0 to 3 for bands 0 to 3; band 4 wraps back to type 0.
        band.bandType = b % 4;
        band.compBypass = 0;
        band.limiterBypass = 0;
        // Sets the low five bits, one per all-pass section (the setter test below loops over
        // five), and keeps any higher bits as they were.
        band.allPassMask = (band.allPassMask & ~0x1f) | 0x1f;
        for (EqBandBlock& eq : band.detectorEq)
            eq.bypass = 0;
    }
    m.eq.bypass = 0;
    for (EqBandBlock& band : m.eq.bands)
        band.bypass = 0;
    m.outputCompressor.bypass = 0;
    m.outputCompressor.limiterBypass = 0;
    m.outputCompressor.compressorType = outputType;
    return m;
}

using FieldRef = std::function<float&(MasterBlock&)>;
// Pairs a printable name with a function that returns a reference to one float in a record. A case
// can then break any field without knowing its path.
struct Field
{
    std::string name;
    FieldRef ref;
};

// Turns the member path into the field's name and builds a lambda that returns a reference to that
// member.
#define RECORD_FIELD(path) Field{#path, [](MasterBlock& m) -> float& { return m.path; }}

// Every float field that an implemented module reads.
std::vector<Field> riskyFields()
{
    // The top-level module fields. Band and equaliser fields are added per index below.
    std::vector<Field> fields = {
        RECORD_FIELD(input.gain),
        RECORD_FIELD(input.highPassFreq),
        RECORD_FIELD(output.leftGain),
        RECORD_FIELD(output.rightGain),
        RECORD_FIELD(output.leftDelayMs),
        RECORD_FIELD(output.rightDelayMs),
        RECORD_FIELD(user.gain[0]),
        RECORD_FIELD(user.gain[1]),
        RECORD_FIELD(user.sections[0].gain),
        RECORD_FIELD(user.sections[0].q),
        RECORD_FIELD(user.sections[0].freq),
        RECORD_FIELD(user.sections[1].gain),
        RECORD_FIELD(user.sections[1].q),
        RECORD_FIELD(user.sections[1].freq),
        RECORD_FIELD(bagc.preLowShelfGain),
        RECORD_FIELD(bagc.postLowShelfGain),
        RECORD_FIELD(bagc.preHighShelfGain),
        RECORD_FIELD(bagc.postHighShelfGain),
        RECORD_FIELD(bagc.threshold),
        RECORD_FIELD(bagc.ratioRecip),
        RECORD_FIELD(bagc.attackMs),
        RECORD_FIELD(bagc.releaseMs),
        RECORD_FIELD(bagc.makeupGain),
        RECORD_FIELD(stereoWiden.compThreshold),
        RECORD_FIELD(stereoWiden.compRatioRecip),
        RECORD_FIELD(stereoWiden.compAttackMs),
        RECORD_FIELD(stereoWiden.compReleaseMs),
        RECORD_FIELD(stereoWiden.compMakeupGain),
        RECORD_FIELD(stereoWiden.xoverLoFreq),
        RECORD_FIELD(stereoWiden.xoverHiFreq),
        RECORD_FIELD(stereoWiden.keyLoShelfGain),
        RECORD_FIELD(stereoWiden.keyHiShelfGain),
        RECORD_FIELD(stereoWiden.mGain),
        RECORD_FIELD(stereoWiden.sGain),
        RECORD_FIELD(stereoWiden.loGain),
        RECORD_FIELD(stereoWiden.midGain),
        RECORD_FIELD(multiBandCore.allPassQ),
        RECORD_FIELD(multiBandCore.subwooferGain),
        RECORD_FIELD(multiBandCore.subwooferDelayMs),
        RECORD_FIELD(multiBandCore.subwooferUserGain),
        RECORD_FIELD(multiBandCore.virtualBassRecovery),
        RECORD_FIELD(multiBandCore.virtualBassThreshold),
        RECORD_FIELD(multiBandCore.virtualBassLevelTarget),
        RECORD_FIELD(multiBandCore.virtualBassMaxBoost),
        RECORD_FIELD(multiBandCore.resonantLowPassQ),
        RECORD_FIELD(multiBandCore.resonantLowPassFreq),
        RECORD_FIELD(outputCompressor.limiterInputGain),
        RECORD_FIELD(outputCompressor.limiterThreshold),
        RECORD_FIELD(outputCompressor.limiterClip),
        RECORD_FIELD(outputCompressor.limiterReleaseMs),
        RECORD_FIELD(outputCompressor.clipperThreshold),
        RECORD_FIELD(outputCompressor.clipperOutputGain),
        RECORD_FIELD(outputCompressor.outputGain),
    };
// Captures b by value, so each lambda keeps reaching its own band after the loop moves on. The
// band number is part of the name.
#define BAND_FIELD(member)                                                                                   \
    Field{"band " + std::to_string(b) + " " #member, [b](MasterBlock& m) -> float& { return m.bands[b].member; }}
    // Twenty fields for each band, including both detector equaliser sections.
    for (int b = 0; b < kNumBands; ++b)
    {
        const Field bandFields[] = {
            BAND_FIELD(lowPassFreq),       BAND_FIELD(highPassFreq),       BAND_FIELD(gainOnlyGain),
            BAND_FIELD(limiterInputGain),  BAND_FIELD(limiterThreshold),   BAND_FIELD(limiterClip),
            BAND_FIELD(limiterReleaseMs),  BAND_FIELD(compThreshold),      BAND_FIELD(compRatioRecip),
            BAND_FIELD(compAttackMs),      BAND_FIELD(compReleaseMs),      BAND_FIELD(compMakeupGain),
            BAND_FIELD(clipperThreshold),  BAND_FIELD(clipperOutputGain),  BAND_FIELD(detectorEq[0].gain),
            BAND_FIELD(detectorEq[0].q),   BAND_FIELD(detectorEq[0].freq), BAND_FIELD(detectorEq[1].gain),
            BAND_FIELD(detectorEq[1].q),   BAND_FIELD(detectorEq[1].freq),
        };
        fields.insert(fields.end(), std::begin(bandFields), std::end(bandFields));
    }
#undef BAND_FIELD
#define EQ_FIELD(member)                                                                                     \
    Field{"eq band " + std::to_string(b) + " " #member, [b](MasterBlock& m) -> float& { return m.eq.bands[b].member; }}
    // Gain, Q and frequency for every band of the main equaliser.
    for (int b = 0; b < kNumEqBands; ++b)
    {
        const Field eqFields[] = {EQ_FIELD(gain), EQ_FIELD(q), EQ_FIELD(freq)};
        fields.insert(fields.end(), std::begin(eqFields), std::end(eqFields));
    }
#undef EQ_FIELD
    return fields;
}

// Plays a few blocks of noise; every sample finite and within `bound`, and the meters finite. The
// settings alone keep the chain finite: the engine never has to silence a non-finite block.
void expectFiniteAndBounded(VYKLib& lib, float bound)
{
    // The recovery counter must not rise. A block that the engine silenced would pass the bound
    // checks as zeros but still fails here.
    const int recoveriesBefore = gVykInstances[lib.getInstanceId()].nonFiniteRecoveries;
    for (int block = 0; block < kBlocks; ++block)
    {
        // Each block uses its own pair of seeds, so the two channels differ from each other and
        // from block to block.
        std::vector<float> samples =
            signals::interleave({signals::noise(kFrames, 0.5, 900u + static_cast<uint32_t>(block)),
                                 signals::noise(kFrames, 0.5, 950u + static_cast<uint32_t>(block))});
        // A separate mono buffer for the subwoofer output, filled by process.
        std::vector<float> sub(kFrames, 0.0f);
        lib.process(samples.data(), sub.data(), kFrames, kChannels);
        // firstOutOfBounds returns -1 when every sample is finite and within the bound. ASSERT
        // stops at the first bad block so one failure is not reported three times.
        ASSERT_EQ(signals::firstOutOfBounds(samples, bound), -1) << "block " << block;
        // No limiter follows the subwoofer output; its two gains may reach +80 dB together.
        ASSERT_EQ(signals::firstOutOfBounds(sub, kSubwooferBound), -1) << "subwoofer, block " << block;
    }
    // The meters are read after all blocks, so any non-finite state left by processing shows up
    // here.
    MetersBlock meters;
    lib.getMeters(&meters);
    for (int m = 0; m < kNumMeters; ++m)
        EXPECT_TRUE(std::isfinite(meters.values[m])) << "meter " << m;
    EXPECT_EQ(gVykInstances[lib.getInstanceId()].nonFiniteRecoveries, recoveriesBefore);
}

bool sameRecord(const MasterBlock& a, const MasterBlock& b)
{
    return std::memcmp(&a, &b, sizeof(MasterBlock)) == 0;
}

// The ways a whole record comes in; each returns whether it was accepted.
struct LoadPath
{
    const char* name;
    std::function<bool(VYKLib&, const MasterBlock&)> load;
};

// Built once on first use and shared by every case. Each path gets the same record and reports
// whether it was accepted.
const std::vector<LoadPath>& loadPaths()
{
    static const std::vector<LoadPath> paths = {
        {"state blob",
         [](VYKLib& lib, const MasterBlock& record)
         {
             // setState returns nothing, so acceptance is judged by whether the stored record
             // equals the one given. A blob exactly one record long keeps the facade's own tone
             // offsets.
             lib.setState(&record, static_cast<int>(sizeof(record)));
             MasterBlock stored;
             lib.getAll(&stored);
             return sameRecord(stored, record);
         }},
        {"profile buffer",
         [](VYKLib& lib, const MasterBlock& record)
         { return lib.loadProfileFromBuffer(&record, static_cast<long>(sizeof(record)), 0); }},
        {"profile file",
         [](VYKLib& lib, const MasterBlock& record)
         {
             // Named per process: other runs of this test may share the temporary directory.
             const TempFile file("nonfinite_params_" + std::to_string(getpid()) + ".ktvs", bytesOf(record));
             // The file is removed when file goes out of scope, after the load has read it.
             return lib.loadProfileFromFile(file.c_str(), 0);
         }},
        {"protocol write", // snapshot, bytes into the store's record, then the dispatcher
         [](VYKLib& lib, const MasterBlock& record)
         {
             // Takes the slot's master block straight from the store, and reports refusal if its
             // size is not exactly one record.
             const int slot = lib.getInstanceId();
             int size = 0;
             void* block = VYKCommGetBlockData(kBlockMaster, slot, &size);
             if (block == nullptr || size != static_cast<int>(sizeof(record)))
                 return false;
             // The snapshot is taken while the store still holds the previous record, before the
             // new bytes overwrite it.
             VYKCommSaveState(slot);
             std::memcpy(block, &record, sizeof(record));
             // The platform callback is then called for the master block of this slot, as the
             // dispatcher would call it.
             VYKCommGetPlatformCallback()(kBlockMaster, slot, block, nullptr);
             return true;
         }},
        {"block setters",
         [](VYKLib& lib, const MasterBlock& record)
         {
             // Each module block goes through its own setter and every band goes by its index. No
             // setter reports failure, so this path always reports acceptance.
             lib.setInput(&record.input);
             lib.setOutput(&record.output);
             lib.setUser(&record.user);
             lib.setBagc(&record.bagc);
             lib.setEq(&record.eq);
             lib.setStereoWiden(&record.stereoWiden);
             lib.setMultiBandCore(&record.multiBandCore);
             for (int b = 0; b < kNumBands; ++b)
                 lib.setMultiBandBand(&record.bands[b], b);
             lib.setOutputCompressor(&record.outputCompressor);
             return true;
         }},
    };
    return paths;
}

class NonFiniteParams : public ::testing::Test
{
  protected:
    // The rate is set once per test. start() touches only the record and the audio state.
    void SetUp() override { lib.setSampleRate(kRate); }

    // Loads `base` cleanly and forgets the audio of the previous case.
    void start(const MasterBlock& base)
    {
        // A clean load of base undoes whatever field the previous case broke, and resetAudio drops
        // what the previous case's audio left in the chain.
        ASSERT_TRUE(lib.loadProfileFromBuffer(&base, static_cast<long>(sizeof(base)), 0));
        lib.resetAudio();
    }

    VYKLib lib;
};
} // namespace

TEST_F(NonFiniteParams, BrokenRecordFieldsAreAcceptedAsBeforeAndStayOutOfTheAudio)
{
    const std::vector<Field> fields = riskyFields();
    // A limiter at the end bounds everything; with a clipper there, the clipper's own output gain may
    // reach its +40 dB ceiling.
    for (int outputType : {kOutputCompressorTypeLimiter, kOutputCompressorTypeClipper})
    {
        // One base per output stage type. Every field and every bad value run against both types.
        const MasterBlock base = everythingOn(outputType);
        for (const Field& field : fields)
        {
            for (float bad : kBadValues)
            {
                MasterBlock record = base;
                // Exactly one field is broken per case. The flags stay valid, so the validator
                // must still accept the record.
                field.ref(record) = bad;
                ASSERT_TRUE(ProfileImporter::validateMasterBlock(&record)) << field.name;
                // Only the clipper's own output gain, with the clipper as the final stage, may
                // lift the output to its +40 dB ceiling. That is a factor of 100, checked with a
                // bound of 101.
                const bool ceilingMoves =
                    outputType == kOutputCompressorTypeClipper && field.name == "outputCompressor.clipperOutputGain";
                for (const LoadPath& path : loadPaths())
                {
                    SCOPED_TRACE("output type " + std::to_string(outputType) + ", " + field.name + " = " +
                                 describe(bad) + " via " + path.name);
                    // Every path starts from the same clean base. The stored record is compared
                    // byte for byte, so a NaN must be kept exactly as given.
                    start(base);
                    ASSERT_TRUE(path.load(lib, record));
                    MasterBlock stored;
                    lib.getAll(&stored);
                    EXPECT_TRUE(sameRecord(stored, record)) << "the record is stored as given";
                    expectFiniteAndBounded(lib, ceilingMoves ? 101.0f : kBound);
                }
            }
        }
    }
}

TEST_F(NonFiniteParams, ValidatorStillRefusesBadFlagsWhateverTheFloats)
{
    // A bypass of 2 is refused by both the validator and the buffer load, even though the gain
    // beside it is NaN.
    MasterBlock record = everythingOn(kOutputCompressorTypeLimiter);
    record.input.gain = kNaN;
    record.input.bypass = 2;
    EXPECT_FALSE(ProfileImporter::validateMasterBlock(&record));
    EXPECT_FALSE(lib.loadProfileFromBuffer(&record, static_cast<long>(sizeof(record)), 0));
}

// Setters that take a value straight to a module, the facade's own and the engine's.
TEST_F(NonFiniteParams, BrokenValuesThroughSingleSettersStayOutOfTheAudio)
{
    // bound defaults to kBound. Setters whose final stage has no limiter after it carry a larger
    // bound.
    struct Setter
    {
        const char* name;
        std::function<void(VYKLib&, int, float)> set;
        // Final stages without a limiter may reach their +40 dB gain ceiling.
        float bound = kBound;
    };
    // Each setter gets the facade and its slot id. Facade setters use the facade and engine
    // setters use the slot.
    const std::vector<Setter> setters = {
        {"setInputGain", [](VYKLib& lib, int, float v) { lib.setInputGain(v); }},
        {"setOutputGain", [](VYKLib& lib, int, float v) { lib.setOutputGain(v); }},
        {"setSensitivity", [](VYKLib& lib, int, float v) { lib.setSensitivity(v); }},
        {"setToneBassGain", [](VYKLib& lib, int, float v) { lib.setToneBassGain(v); }},
        {"setToneTrebleGain", [](VYKLib& lib, int, float v) { lib.setToneTrebleGain(v); }},
        {"InputSetInputGain", [](VYKLib&, int i, float v) { InputSetInputGain(i, v); }},
        {"OutputSetBalanceGain", [](VYKLib&, int i, float v) { OutputSetBalanceGain(i, 1, v); }},
        {"OutputSetDelay", [](VYKLib&, int i, float v) { OutputSetDelay(i, 0, v); }},
        {"OutputCompressorSetOutputGain", [](VYKLib&, int i, float v) { OutputCompressorSetOutputGain(i, v); }},
        {"OutputCompressorBypassSetOutputGain",
         [](VYKLib&, int i, float v)
         {
             // The type is switched first so that the stage whose setter gets the bad value is the
             // one running.
             OutputCompressorSetCompressorType(i, kOutputCompressorTypeGain);
             OutputCompressorBypassSetOutputGain(i, v);
         },
         1000.0f},
        {"OutputCompressorClipperSetThresh_dB", [](VYKLib&, int i, float v)
         {
             // With the clipper as the final stage, its threshold and output gain may reach the
             // +40 dB ceiling, a factor of 100, so 101 is allowed.
             OutputCompressorSetCompressorType(i, kOutputCompressorTypeClipper);
             OutputCompressorClipperSetThresh_dB(i, v);
         },
         101.0f},
        {"OutputCompressorClipperSetOutput_dB", [](VYKLib&, int i, float v)
         {
             OutputCompressorSetCompressorType(i, kOutputCompressorTypeClipper);
             OutputCompressorClipperSetOutput_dB(i, v);
         },
         101.0f},
        {"OutputCompressorW1LimiterSetInputGainAndThresholdAndClip",
         [](VYKLib&, int i, float v) { OutputCompressorW1LimiterSetInputGainAndThresholdAndClip(i, v, v, v); }},
        {"OutputCompressorW1LimiterSetReleaseTime",
         [](VYKLib&, int i, float v) { OutputCompressorW1LimiterSetReleaseTime(i, v); }},
        {"OutputCompressorCompressor setters",
         [](VYKLib&, int i, float v)
         {
             OutputCompressorSetCompressorType(i, kOutputCompressorTypeCompressor);
             OutputCompressorCompressorSetAttack(i, v);
             OutputCompressorCompressorSetRelease(i, v);
             OutputCompressorCompressorSetMakeupGain(i, v);
             OutputCompressorCompressorSetThreshold(i, v);
             OutputCompressorCompressorSetRatio(i, v);
         }},
        {"MultiBandCompressor setters",
         [](VYKLib&, int i, float v)
         {
             // The bad value goes to every band, whatever type that band has in the base.
             for (int b = 0; b < kNumBands; ++b)
             {
                 MultiBandCompressorSetAttack(i, b, v);
                 MultiBandCompressorSetRelease(i, b, v);
                 MultiBandCompressorSetMakeupGain(i, b, v);
                 MultiBandCompressorSetThreshold(i, b, v);
                 MultiBandCompressorSetRatio(i, b, v);
             }
         }},
        {"MultiBandCompressor dB setters",
         [](VYKLib&, int i, float v)
         {
             for (int b = 0; b < kNumBands; ++b)
             {
                 MultiBandCompressorSetMakeupGain_dB(i, b, v);
                 MultiBandCompressorSetThreshold_dB(i, b, v);
             }
         }},
        {"MultiBandW1Limiter setters",
         [](VYKLib&, int i, float v)
         {
             for (int b = 0; b < kNumBands; ++b)
             {
                 MultiBandW1LimiterSetInputGainAndThresholdAndClip(i, b, v, v, v);
                 MultiBandW1LimiterSetReleaseTime(i, b, v);
             }
         }},
        {"MultiBandClipper setters",
         [](VYKLib&, int i, float v)
         {
             for (int b = 0; b < kNumBands; ++b)
             {
                 MultiBandClipperSetThresh(i, b, v);
                 MultiBandClipperSetOutput(i, b, v);
             }
         }},
        {"MultiBandClipper dB setters",
         [](VYKLib&, int i, float v)
         {
             for (int b = 0; b < kNumBands; ++b)
             {
                 MultiBandClipperSetThresh_dB(i, b, v);
                 MultiBandClipperSetOutput_dB(i, b, v);
             }
         }},
        {"MultiBandBypassSetOutputGain", [](VYKLib&, int i, float v)
         {
             for (int b = 0; b < kNumBands; ++b)
                 MultiBandBypassSetOutputGain(i, b, v);
         }},
        {"MultiBandBypassSetOutputGain_dB", [](VYKLib&, int i, float v)
         {
             for (int b = 0; b < kNumBands; ++b)
                 MultiBandBypassSetOutputGain_dB(i, b, v);
         }},
        {"MultiBandEq and all-pass setters",
         [](VYKLib&, int i, float v)
         {
             for (int b = 0; b < kNumBands; ++b)
             {
                 for (int eq = 0; eq < 2; ++eq)
                 {
                     MultiBandEqSetGain(i, b, eq, v);
                     // The frequency stays at 1000, so only Q carries the bad value.
                     MultiBandEqSetFreqAndQ(i, b, eq, 1000, v);
                 }
                 // All five all-pass sections of each band get the bad Q.
                 for (int section = 0; section < 5; ++section)
                     MultiBandAllPassSetQuality(i, b, section, v);
             }
         }},
        {"Eq setters",
         [](VYKLib&, int i, float v)
         {
             for (int b = 0; b < kNumEqBands; ++b)
             {
                 EqSetGain(i, b, v);
                 EqSetQfactor(i, b, v);
                 EqSetFreqAndQ(i, b, 1000, v);
             }
         }},
        {"User setters",
         [](VYKLib&, int i, float v)
         {
             // Both channels' user gains, then both user equaliser sections.
             for (int channel = 0; channel < 2; ++channel)
                 UserSetUserGain(i, channel, v);
             for (int section = 0; section < 2; ++section)
             {
                 UserSetEqGain(i, section, v);
                 UserSetEqQfactor(i, section, v);
                 UserSetEqFreqAndQ(i, section, 1000, v);
                 // The first member selects the section, and every coefficient after it gets the
                 // bad value.
                 EqCoefBlock coefs = {section, v, v, v, v};
                 UserSetPeqCoefs(i, &coefs);
             }
         }},
        {"MultiBandVirtualBass and subwoofer setters",
         [](VYKLib&, int i, float v)
         {
             // Virtual bass, resonant low-pass and subwoofer values together. The subwoofer output
             // is checked against its own larger bound.
             MultiBandVirtualBassSetRecLevel_dB(i, v);
             MultiBandVirtualBassSetThresh_dB(i, v);
             MultiBandVirtualBassSetLevelTarget_dB(i, v);
             MultiBandVirtualBassSetMaxBoost_dB(i, v);
             MultiBandResonantLPFSetQfactor(i, v);
             MultiBandSubwooferSetDelay(i, v);
             MultiBandSubwooferSetGain(i, v);
             MultiBandSubwooferSetUserGain(i, v);
         }},
        {"Bagc setters",
         [](VYKLib&, int i, float v)
         {
             BagcCompressorSetAttack(i, v);
             BagcCompressorSetRelease(i, v);
             BagcCompressorSetMakeupGain(i, v);
             BagcCompressorSetThreshold(i, v);
             BagcCompressorSetRatio(i, v);
             // All four bagc shelves get the bad gain.
             for (int shelf = 0; shelf < 4; ++shelf)
                 BagcShelfSetGain(i, shelf, v);
         }},
        {"StereoWiden setters",
         [](VYKLib&, int i, float v)
         {
             StereoWidenCompressorSetAttack(i, v);
             StereoWidenCompressorSetRelease(i, v);
             StereoWidenCompressorSetMakeupGain(i, v);
             StereoWidenCompressorSetThreshold(i, v);
             StereoWidenCompressorSetRatio(i, v);
             StereoWidenShelfFilterLOSetGain(i, v);
             StereoWidenShelfFilterHISetGain(i, v);
             StereoWidenSetLoGain(i, v);
             StereoWidenSetMidGain(i, v);
             StereoWidenSetMGain(i, v);
             StereoWidenSetSGain(i, v);
         }},
    };

    // Every setter and bad value starts from the same base, with a limiter as the final stage.
    const MasterBlock base = everythingOn(kOutputCompressorTypeLimiter);
    for (const Setter& setter : setters)
    {
        for (float bad : kBadValues)
        {
            SCOPED_TRACE(std::string(setter.name) + " = " + describe(bad));
            start(base);
            setter.set(lib, lib.getInstanceId(), bad);
            expectFiniteAndBounded(lib, setter.bound);
        }
    }
}

// The tone offsets of a state blob are the facade's own floats; broken ones must not carry into the
// bands when the tone controls move.
TEST_F(NonFiniteParams, BrokenToneOffsetsInAStateBlobStayOutOfTheAudio)
{
    // Matches the blob layout: eight 4-byte floats fill bytes 3048 to 3079, bass offsets first.
    constexpr int kToneOffsetsOffset = 3048; // both groups of four floats, bass then treble
    constexpr int kToneOffsetCount = 8;
    for (float bad : kBadValues)
    {
        SCOPED_TRACE(describe(bad));
        start(everythingOn(kOutputCompressorTypeLimiter));
        int size = 0;
        const auto* state = static_cast<const unsigned char*>(lib.getState(&size));
        ASSERT_EQ(size, VYKLib::kStateSize);
        // The blob is copied because the buffer from getState belongs to the facade.
        std::vector<unsigned char> blob(state, state + size);
        for (int k = 0; k < kToneOffsetCount; ++k)
            std::memcpy(blob.data() + kToneOffsetsOffset + k * 4, &bad, sizeof(bad));
        // A full-size blob restores the broken offsets along with the clean record.
        lib.setState(blob.data(), size);
        // Moving both tone controls applies the stored offsets to the bands, which is the only way
        // broken offsets could reach the audio.
        lib.setToneBassGain(2.0f);
        lib.setToneTrebleGain(0.5f);
        expectFiniteAndBounded(lib, kBound);
    }
}
