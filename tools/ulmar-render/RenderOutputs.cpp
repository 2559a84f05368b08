#include "RenderOutputs.h"

#include "RenderError.h"

namespace render
{

RenderOutputs::RenderOutputs(const std::string& audioPath, int format, int channels, int sampleRate,
                             const std::string& reportPath)
    : mAudioPath(audioPath), mChannels(channels), mSampleRate(sampleRate),
      mAudio(audioPath, format, channels, sampleRate)
{
    if (!reportPath.empty())
    {
        mReport.emplace(reportPath, "report");
    }
}

void RenderOutputs::finishAudio(long long frames)
{
    mAudio.close();
    try
    {
        const SoundFileReader written(mAudio.temporaryPath());
        if (written.channels() != mChannels || written.sampleRate() != mSampleRate)
        {
            throw RenderError("it reads back with " + std::to_string(written.channels()) + " channels at " +
                              std::to_string(written.sampleRate()) + " Hz");
        }
        if (written.frames() != frames)
        {
            throw RenderError("it reads back with " + std::to_string(written.frames()) +
                              " frames instead of " + std::to_string(frames));
        }
    }
    catch (const RenderError& error)
    {
        throw RenderError("output '" + mAudioPath + "' is damaged: " + error.what());
    }
}

void RenderOutputs::commit(const std::string& reportText)
{
    if (mReport)
    {
        mReport->write(reportText);
    }
    mAudio.commit();
    if (mReport)
    {
        mReport->commit();
    }
}

} // namespace render
