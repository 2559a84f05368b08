#include "RenderSource.h"

#include "DemoSignal.h"

#include <algorithm>
#include <cstring>

namespace render
{

RenderSource::RenderSource(const std::string& path)
{
    if (path.empty())
    {
        mDemo = generateDemoSignal();
        mChannels = kDemoChannels;
        mSampleRate = kDemoSampleRate;
        mTotalFrames = kDemoFrames;
        mName = "demo signal";
        mFormatText = "generated, 32-bit float";
        return;
    }
    mFile = std::make_unique<SoundFileReader>(path);
    mChannels = mFile->channels();
    mSampleRate = mFile->sampleRate();
    mTotalFrames = std::max<sf_count_t>(0, mFile->frames());
    mName = path;
    mFormat = mFile->format();
    mFormatText = describeFormat(mFormat);
}

const std::vector<float>& RenderSource::readAhead(long long frames)
{
    mAhead.resize(static_cast<size_t>(frames) * mChannels);
    long long got = 0;
    while (got < frames)
    {
        const int want = static_cast<int>(std::min<long long>(frames - got, kChunkFrames));
        const int count = readSource(mAhead.data() + static_cast<size_t>(got) * mChannels, want);
        got += count;
        if (count < want)
        {
            break;
        }
    }
    mAhead.resize(static_cast<size_t>(got) * mChannels);
    return mAhead;
}

int RenderSource::read(float* interleaved, int frames)
{
    const size_t aheadFrames = mAhead.size() / mChannels;
    int count = 0;
    if (mAheadPosition < aheadFrames)
    {
        count = static_cast<int>(std::min(aheadFrames - mAheadPosition, static_cast<size_t>(frames)));
        std::memcpy(interleaved, mAhead.data() + mAheadPosition * mChannels,
                    static_cast<size_t>(count) * mChannels * sizeof(float));
        mAheadPosition += static_cast<size_t>(count);
    }
    if (count < frames)
    {
        count += readSource(interleaved + static_cast<size_t>(count) * mChannels, frames - count);
    }
    return count;
}

int RenderSource::readSource(float* interleaved, int frames)
{
    if (mFile != nullptr)
    {
        return mFile->read(interleaved, frames);
    }
    const size_t available = mDemo.size() / kDemoChannels - mDemoPosition;
    const size_t count = std::min(available, static_cast<size_t>(frames));
    std::memcpy(interleaved, mDemo.data() + mDemoPosition * kDemoChannels,
                count * kDemoChannels * sizeof(float));
    mDemoPosition += count;
    return static_cast<int>(count);
}

} // namespace render
