/*
 * Stands in for the platform layer behind the engine's communication parser.
 * defaultPlatformCallback takes each parsed block by channel and slot, applies a written block to
 * the engine or fills a reply, and then passes the block on to the outside callback that
 * PlatformInit registered. VYK blocks, profile loads and sample-rate changes run as mute-driven
 * sequences when auto-mute is on. VykMute calls back once the slot is muted, and chained
 * VykCallbackAfterBuffers calls make the change and then unmute after further buffers. Each
 * sequence keeps its parameters in file-level statics, so one of each kind is tracked at a time.
 */
#include "core/Platform.h"

#include "VykCommParser.h"
#include "core/Profiles.h"
#include "core/VykEngine.h"
#include "modules/Bagc.h"
#include "modules/Eq.h"
#include "modules/Fbx.h"
#include "modules/Input.h"
#include "modules/Karaoke.h"
#include "modules/MultiBand.h"
#include "modules/NoiseGate.h"
#include "modules/Output.h"
#include "modules/OutputCompressor.h"
#include "modules/PitchShift.h"
#include "modules/StereoWiden.h"
#include "modules/User.h"
#include "modules/V3d.h"

#include <cstring>

namespace
{
constexpr int kTextLength = 256;

VykPlatformCallback sOutsideCallback = nullptr;
// PlatformInit sets this to kMaxInstances. Instance numbers 0 to n-1 are turned into engine slots
// through activeSlot.
int sNumActiveInstances = 1;
int sConfigId = 0;
char sInfo[kTextLength] = "Local SDK Emulation Mode";
char sNotes[kTextLength] = "Subwoofer Output on Channel 3";
int sAutoMuteEnabled = 1;

// Engine-block sequence.
VYKBlock* sVykBlock = nullptr;
int sVykInstanceId = 0;
// All-instance profile load.
int sLoadProfile = 0;
int sLoadInstanceId = 0;
int sNumInstancesMuted = 0;
// Single-instance profile load.
int sLpfLoadProfile = 0;
int sLpfLoadInstanceId = 0;
// Sample-rate sequence.
int sSampleRate = 0;
int sSrInstanceId = 0;
int sSrNumInstancesMuted = 0;

void defaultCommCallback(const unsigned char*, int)
{
}

int activeSlot(int number)
{
    // Looks up the engine slot for an active-instance number in the parser's instance mapping.
    return VYKCommGetInstanceMapping(number);
}

void preUnmuteAllActive()
{
    for (int i = 0; i < sNumActiveInstances; ++i)
        VykPreUnmute(activeSlot(i));
}

void unmuteAllActive()
{
    for (int i = 0; i < sNumActiveInstances; ++i)
        VykUnmute(activeSlot(i));
}

// Engine-block sequence: fade out, switch the bypass one buffer later, fade in two buffers after that.
void vykBufferCallbackFinal()
{
    VykUnmute(sVykInstanceId);
}

void vykBufferCallback()
{
    // Runs one buffer after the mute completes; the unmute follows two buffers later.
    VykSetAll(sVykInstanceId, sVykBlock);
    VykCallbackAfterBuffers(2, vykBufferCallbackFinal);
}

void vykMuteCallback(int)
{
    VykCallbackAfterBuffers(1, vykBufferCallback);
}

// Single-instance profile load.
void lpfBufferCallbackFinal()
{
    VykUnmute(sLpfLoadInstanceId);
}

void lpfBufferCallback()
{
    VYKLoadProfile(sLpfLoadProfile, sLpfLoadInstanceId, nullptr);
    // Pre-unmute comes right after the load, and the full unmute follows two buffers later.
    VykPreUnmute(sLpfLoadInstanceId);
    VykCallbackAfterBuffers(2, lpfBufferCallbackFinal);
}

void lpfMuteCallback(int)
{
    VykCallbackAfterBuffers(1, lpfBufferCallback);
}

// All-instance profile load: one instance per buffer once every active instance is silent.
void lpBufferCallbackFinal()
{
    unmuteAllActive();
}

void lpBufferCallback()
{
    // Each instance gets the next profile number in turn. Starting at profile 5 with 3 instances,
    // the instances get 5, 6 and 7, one per buffer.
    VYKLoadProfile(sLoadProfile, activeSlot(sLoadInstanceId), nullptr);
    ++sLoadProfile;
    ++sLoadInstanceId;
    if (sLoadInstanceId < sNumActiveInstances)
    {
        VykCallbackAfterBuffers(1, lpBufferCallback);
        return;
    }
    preUnmuteAllActive();
    VykCallbackAfterBuffers(2, lpBufferCallbackFinal);
}

void lpMuteCallback(int)
{
    // Counts mute acknowledgements; loading starts one buffer after the last active instance
    // reports muted.
    ++sNumInstancesMuted;
    if (sNumInstancesMuted == sNumActiveInstances)
        VykCallbackAfterBuffers(1, lpBufferCallback);
}

// Sample-rate sequence: the same shape as the all-instance load.
void srBufferCallbackFinal()
{
    unmuteAllActive();
}

void srBufferCallback()
{
    // Every active instance gets the same rate, one instance per buffer, after all of them are
    // silent.
    VykSetSampleRate(activeSlot(sSrInstanceId), sSampleRate);
    ++sSrInstanceId;
    if (sSrInstanceId < sNumActiveInstances)
    {
        VykCallbackAfterBuffers(1, srBufferCallback);
        return;
    }
    preUnmuteAllActive();
    VykCallbackAfterBuffers(2, srBufferCallbackFinal);
}

void srMuteCallback(int)
{
    ++sSrNumInstancesMuted;
    if (sSrNumInstancesMuted == sNumActiveInstances)
        VykCallbackAfterBuffers(1, srBufferCallback);
}

int32_t firstWord(const void* data)
{
    int32_t value;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

void writeFirstWord(void* reply, int32_t value)
{
    std::memcpy(reply, &value, sizeof(value));
}

// Copies at most 255 bytes and always adds a NUL. memmove allows the source and destination to
// overlap.
void copyText(char* destination, const char* source)
{
    const size_t length = strnlen(source, kTextLength - 1);
    std::memmove(destination, source, length);
    destination[length] = '\0';
}

// Applies a written block (data non-null) to the engine.
void applyWrite(int channel, int slot, void* data)
{
    switch (channel)
    {
    case kBlockMaster:
        VykSetMaster(slot, static_cast<MasterBlock*>(data));
        break;
    case kBlockVyk:
        // Here the slot number itself is checked against the active count and used as the instance
        // id, without going through activeSlot.
        if (slot < sNumActiveInstances)
        {
            sVykBlock = static_cast<VYKBlock*>(data);
            sVykInstanceId = slot;
            VykMute(slot, vykMuteCallback);
        }
        break;
    case kBlockInput:
        InputSetAll(slot, static_cast<InputBlock*>(data));
        break;
    case kBlockOutput:
        OutputSetAll(slot, static_cast<OutputBlock*>(data));
        break;
    case kBlockUser:
        UserSetAll(slot, static_cast<UserBlock*>(data));
        break;
    case kBlockBagc:
        BagcSetAll(slot, static_cast<BagcBlock*>(data));
        break;
    case kBlockEq:
        EqSetAll(slot, static_cast<EQBlock*>(data));
        break;
    case kBlockNoiseGate:
        NoiseGateSetAll(slot, static_cast<NoiseGateBlock*>(data));
        break;
    case kBlockStereoWiden:
        StereoWidenSetAll(slot, static_cast<StereoWidenBlock*>(data));
        break;
    case kBlockMultiBandCore:
        MultiBandSetCore(slot, static_cast<MultiBandCoreBlock*>(data));
        break;
    case kBlockMultiBandBand:
        MultiBandSetBand(slot, static_cast<MultiBandBandBlock*>(data));
        break;
    case kBlockOutputCompressor:
        OutputCompressorSetAll(slot, static_cast<OutputCompressorBlock*>(data));
        break;
    case kBlockLoadProfile:
        if (slot < sNumActiveInstances)
        {
            // With auto-mute on, the load waits for the mute sequence; with it off, the profile
            // loads straight away.
            if (sAutoMuteEnabled)
            {
                sLpfLoadProfile = firstWord(data);
                sLpfLoadInstanceId = slot;
                VykMute(slot, lpfMuteCallback);
            }
            else
            {
                VYKLoadProfile(firstWord(data), slot, nullptr);
            }
        }
        break;
    case kBlockLoadProfileAll:
        if (sAutoMuteEnabled)
        {
            sLoadProfile = firstWord(data);
            sLoadInstanceId = 0;
            sNumInstancesMuted = 0;
            for (int i = 0; i < sNumActiveInstances; ++i)
                VykMute(activeSlot(i), lpMuteCallback);
        }
        else
        {
            const int first = firstWord(data);
            // Without auto-mute, instances still get consecutive profile numbers, as in the muted
            // sequence, but all at once.
            for (int i = 0; i < sNumActiveInstances; ++i)
                VYKLoadProfile(first + i, activeSlot(i), nullptr);
        }
        break;
    case kBlockForceMute:
        // A nonzero first word forces the mute on, and zero releases it.
        if (firstWord(data) != 0)
            VykForceMute(slot);
        else
            VykForceUnmute(slot);
        break;
    case kBlockUserGainAll:
    {
        float gain;
        std::memcpy(&gain, data, sizeof(gain));
        for (int i = 0; i < sNumActiveInstances; ++i)
        {
            const int mapped = activeSlot(i);
            // Slots that have no master block are skipped.
            MasterBlock* master = VYKCommGetMasterBlock(mapped);
            if (master == nullptr)
                continue;
            // Snapshot first, like every change: the user module applies only the fields that differ
            // from the snapshot, and an older snapshot could hold this very value.
            VYKCommSaveState(mapped);
            master->user.gain[0] = gain;
            master->user.gain[1] = gain;
            UserSetAll(mapped, &master->user);
        }
        break;
    }
    case kBlockEqCoef:
    {
        auto* coefs = static_cast<EqCoefBlock*>(data);
        // Bands above 1 go to the EQ module, and bands 0 and 1 go to the user module.
        if (coefs->band > 1)
            EqSetPeqCoefs(slot, coefs);
        else
            UserSetPeqCoefs(slot, coefs);
        break;
    }
    case kBlockSampleRate:
        if (sAutoMuteEnabled)
        {
            sSampleRate = firstWord(data);
            sSrInstanceId = 0;
            sSrNumInstancesMuted = 0;
            for (int i = 0; i < sNumActiveInstances; ++i)
                VykMute(activeSlot(i), srMuteCallback);
        }
        else
        {
            const int rate = firstWord(data);
            for (int i = 0; i < sNumActiveInstances; ++i)
                VykSetSampleRate(activeSlot(i), rate);
        }
        break;
    case kBlockKaraoke:
        KaraokeSetAll(slot, static_cast<KaraokeBlock*>(data));
        break;
    case kBlockFbx:
        FbxSetAll(slot, static_cast<FbxBlock*>(data));
        break;
    case kBlockKaraokePreset:
        KaraokeLoadPreset(slot, firstWord(data), nullptr);
        break;
    case kBlockPitchShift:
        PitchShiftSetAll(slot, static_cast<PitchShiftBlock*>(data));
        break;
    case kBlockV3d:
        V3dSetAll(slot, static_cast<V3dBlock*>(data));
        break;
    case kBlockAutoMute:
        // The flag is read only when a write starts, so changing it leaves sequences already
        // running unaffected.
        sAutoMuteEnabled = firstWord(data);
        break;
    case kBlockProfiling:
        VykSetProfilingEnabled(slot, firstWord(data));
        break;
    default:
        break;
    }
}

// Fills a block that is about to be sent (reply non-null).
void fillReply(int channel, int slot, void* reply)
{
    switch (channel)
    {
    case kBlockProfileInfoGet:
        static_cast<ProfileInfoBlock*>(reply)->version = kEngineVersion;
        break;
    case kBlockForceMuteGet:
        writeFirstWord(reply, VykIsForceMuted(slot));
        break;
    case kBlockSampleRateGet:
        writeFirstWord(reply, VykGetSampleRate());
        break;
    case kBlockFbxStats:
        FbxGetStats(slot, static_cast<FbxStats*>(reply));
        break;
    case kBlockSystemInfo:
    {
        auto* info = static_cast<SystemInfoBlock*>(reply);
        info->configId = sConfigId;
        info->numActiveInstances = sNumActiveInstances;
        info->numProfiles = gNumProfiles;
        copyText(info->info, sInfo);
        copyText(info->notes, sNotes);
        break;
    }
    case kBlockAutoMuteGet:
        writeFirstWord(reply, sAutoMuteEnabled);
        break;
    case kBlockProfilingData:
        // When there is no profiling data, the reply is left untouched.
        if (const ProfilingBlock* profiling = VykGetProfilingData(slot))
            std::memcpy(reply, profiling, sizeof(ProfilingBlock));
        break;
    default:
        break;
    }
}

bool isSequencedChannel(int channel)
{
    // These channels are the ones held back in defaultPlatformCallback while their slot is muted.
    return channel == kBlockVyk || channel == kBlockLoadProfile || channel == kBlockSampleRate;
}
} // namespace

int defaultPlatformCallback(int channel, int slot, void* data, void* reply)
{
    // A muted slot is in the middle of a fade sequence; starting another would overwrite its registers.
    if (isSequencedChannel(channel) && VykIsMuted(slot) && !VykIsForceMuted(slot))
        return 0;

    // A block with an out-of-range slot is neither applied nor answered, but it still reaches the
    // outside callback.
    if (slot >= 0 && slot < kNumSlots)
    {
        // When a block carries both, the write is applied before the reply is filled.
        if (data != nullptr)
            applyWrite(channel, slot, data);
        if (reply != nullptr)
            fillReply(channel, slot, reply);
    }

    // The outside callback's result becomes the return value; without one, the result is 0.
    if (sOutsideCallback != nullptr)
        return sOutsideCallback(channel, slot, data, reply);
    return 0;
}

int PlatformInit(VykPlatformCallback callback, VykCommCallback commCallback)
{
    sOutsideCallback = callback;
    // Both callbacks are registered before VykInit. Each init also turns auto-mute back on.
    VYKCommRegisterPlatformCallback(defaultPlatformCallback);
    VYKCommRegisterCommCallback(commCallback != nullptr ? commCallback : defaultCommCallback);
    sAutoMuteEnabled = 1;
    const int result = VykInit(kMaxInstances);
    // The active count is set to kMaxInstances whatever VykInit returns.
    sNumActiveInstances = kMaxInstances;
    return result;
}

void PlatformReceiveByte(unsigned char byte)
{
    VYKCommParseByte(byte);
}

void PlatformSetNumActiveInstances(int n)
{
    // This count is the loop bound for every all-instance operation and for the VYK and
    // single-profile slot checks.
    sNumActiveInstances = n;
}

int PlatformGetNumActiveInstances()
{
    return sNumActiveInstances;
}

void PlatformSetConfigId(int id)
{
    sConfigId = id;
}

void PlatformSetInfoNotes(const char* info, const char* notes)
{
    if (info != nullptr)
        copyText(sInfo, info);
    if (notes != nullptr)
        copyText(sNotes, notes);
}
