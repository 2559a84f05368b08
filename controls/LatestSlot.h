// A single-slot, lock-free hand-over of whole values between exactly one writing and one reading
// thread: the writer fills its buffer and publishes it, the reader takes the most recent published
// value (older unread ones are dropped). Three preallocated buffers; neither side ever waits,
// allocates or copies more than the writer chooses to write.
#pragma once

#include <array>
#include <atomic>

template <typename T>
class LatestSlot
{
  public:
    /// The writer's buffer: fill it, then publish().
    T& writeBuffer() { return buffers[static_cast<size_t>(writeIndex)]; }

    /// Makes the writer's buffer the newest value; the writer gets a free buffer back.
    void publish()
    {
        const int previous = middle.exchange(writeIndex | kFresh, std::memory_order_acq_rel);
        writeIndex = previous & kIndexMask;
    }

    /// Reader: true when a value was published since the last take; readBuffer() then holds it.
    bool take()
    {
        if ((middle.load(std::memory_order_relaxed) & kFresh) == 0)
            return false;
        const int previous = middle.exchange(readIndex, std::memory_order_acq_rel);
        readIndex = previous & kIndexMask;
        return true;
    }

    /// The reader's buffer: the value taken last (default-constructed before the first take).
    T& readBuffer() { return buffers[static_cast<size_t>(readIndex)]; }

  private:
    static constexpr int kIndexMask = 3;
    static constexpr int kFresh = 4;

    std::array<T, 3> buffers{};
    int writeIndex = 0;          // owned by the writer
    int readIndex = 2;           // owned by the reader
    std::atomic<int> middle{1};  // the buffer between them, with the fresh flag
};
