// Writing: the mastered audio and the JSON report, each into a hidden temporary file beside its
// destination, and renamed onto it only once the render is complete.
#pragma once

#include "AudioFile.h"

#include <optional>
#include <string>

namespace render
{

class RenderOutputs
{
  public:
    /// Creates the temporary files (the report's only when `reportPath` is not empty). Throws
    /// RenderError when a directory is missing or not writable or a destination is a directory.
    /// Temporary files that were not committed are removed when the object goes away.
    RenderOutputs(const std::string& audioPath, int format, int channels, int sampleRate,
                  const std::string& reportPath);

    bool wantsReport() const { return mReport.has_value(); }

    void writeAudio(const float* interleaved, int frames) { mAudio.write(interleaved, frames); }

    /// Completes the audio file and checks that it reads back with the shape written: write errors
    /// were caught on the way, this catches a container that did not finish its header.
    void finishAudio(long long frames);

    /// Writes the report text (when a report was asked for), then renames the files onto their
    /// destinations.
    void commit(const std::string& reportText);

  private:
    std::string mAudioPath;
    int mChannels;
    int mSampleRate;
    SoundFileWriter mAudio;
    std::optional<TextFileWriter> mReport;
};

} // namespace render
