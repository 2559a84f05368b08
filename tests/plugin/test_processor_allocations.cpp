// Nothing on the audio path allocates: the global allocation functions are replaced for this test
// program and count the calls made while the calling thread is marked as the audio thread.
#include "ControlMapping.h"
#include "PluginProcessor.h"
#include "vyk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

// glibc's internal allocation entry points, called directly so the replacements below reach the
// real allocator without calling themselves.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);

namespace
{
// Per-thread flag: only allocations made by a thread while its own flag is set are counted.
thread_local bool tOnAudioThread = false;
// Relaxed ordering is enough, since the count is read only after the audio work on the same
// thread.
std::atomic<long> gAudioAllocations{0};

void countAllocation()
{
    if (tOnAudioThread)
        gAudioAllocations.fetch_add(1, std::memory_order_relaxed);
}

// Plain operator new must never return null, so size 0 is requested as 1 byte and a failed
// allocation throws std::bad_alloc.
void* allocate(std::size_t size)
{
    countAllocation();
    if (void* block = __libc_malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

// The aligned forms follow the same rules, passing the requested alignment to memalign.
void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    countAllocation();
    if (void* block = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

// Marks the current thread as the audio thread for its lifetime.
struct AudioThreadScope
{
    // Scopes must not nest: an inner destructor would clear the flag while an outer scope is still
    // open.
    AudioThreadScope() { tOnAudioThread = true; }
    ~AudioThreadScope() { tOnAudioThread = false; }
};
} // namespace

// The C allocation functions are replaced too, so allocations made through them, and not only
// through new, are counted.
extern "C" void* malloc(std::size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size)
{
    countAllocation();
    return __libc_realloc(block, size);
}

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// The nothrow forms return whatever malloc returns, null included, instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
// Every delete form releases with std::free, which matches the malloc and memalign allocations
// above.
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

// Runs sixty rounds that mix message-side work (profile loads, state restores, host parameter
// changes) with audio-thread work (parameter calls, normal or bypassed 512-frame blocks, and a
// 20000-frame block). Only the audio part is counted.
TEST(ProcessorAllocations, AudioPathAllocatesNothing)
{
    ASSERT_EQ(VykInit(kMaxInstances), 0);
    // The counter itself works.
    {
        AudioThreadScope audio;
        // Volatile pointers keep the new/delete and malloc/free pairs from being removed, so
        // exactly two counted calls are expected.
        int* volatile probe = new int(3);
        delete probe;
        void* volatile block = malloc(16);
        free(block);
    }
    // The count is reset to 0, so only the rounds below are counted.
    ASSERT_EQ(gAudioAllocations.exchange(0), 2);

    ZentravoVykAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    // A second processor supplies a state with profile 13 and a moved drive, which is restored
    // into the first processor on some rounds.
    ZentravoVykAudioProcessor source;
    source.LoadEmbeddedProfile(13);
    source.getParameters().getParameter("VykDrive")->setValueNotifyingHost(0.8f);
    juce::MemoryBlock saved;
    source.getStateInformation(saved);

    juce::AudioBuffer<float> block(2, 512);
    juce::AudioBuffer<float> longBlock(2, 20000);
    juce::MidiBuffer midi;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-0.7f, 0.7f);
    // The ids are built outside the audio scope, because building juce::String values can
    // allocate. The initialiser is written out for seven controls.
    const juce::String ids[kNumControls] = {kControlSpecs[0].id, kControlSpecs[1].id, kControlSpecs[2].id,
                                            kControlSpecs[3].id, kControlSpecs[4].id, kControlSpecs[5].id,
                                            kControlSpecs[6].id};
    auto fill = [&](juce::AudioBuffer<float>& buffer) {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(ch, i, sample(random));
    };

    // round % 3 chooses a profile load, a state restore or neither. Whichever is chosen is waiting
    // when the audio-thread blocks below run.
    for (int round = 0; round < 60; ++round)
    {
        // Message side (may allocate): a profile load or a state restore waiting for the next block,
        // and host parameter changes.
        if (round % 3 == 0)
            processor.LoadEmbeddedProfile(round % kNumBuiltInProfiles);
        else if (round % 3 == 1)
            processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        auto* parameter = processor.getParameters().getParameter(kControlSpecs[round % kNumControls].id);
        parameter->setValueNotifyingHost(static_cast<float>(round % 7) / 6.0f);

        fill(block);
        fill(longBlock);
        // The scope opens after the buffers are filled, so only the parameter calls and the blocks
        // are counted.
        AudioThreadScope audio;
        // Parameter changes arriving on the audio thread, as host automation delivers them.
        processor.parameterChanged(ids[round % kNumControls], static_cast<float>(round % 2));
        processor.parameterChanged(ids[kControlBypassed], round % 5 == 0 ? 1.0f : 0.0f);
        if (round % 4 == 3)
            processor.processBlockBypassed(block, midi);
        else
            processor.processBlock(block, midi);
        // The 20000-frame block also covers the handling of long host blocks on every round.
        processor.processBlock(longBlock, midi);
    }
    const long allocations = gAudioAllocations.load();
    std::printf("heap allocations on the audio thread: %ld\n", allocations);
    EXPECT_EQ(allocations, 0);
}
