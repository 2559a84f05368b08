// Writing: the mastered audio and the JSON report, each into a hidden temporary file beside its
// destination, and renamed onto it only once the render is complete.
#pragma once

#include <sndfile.h>

#include <memory>
#include <optional>
#include <string>

namespace render
{

/// The hidden name a render writes to before renaming, in the destination's directory:
/// "dir/song.wav" -> "dir/.song.wav.tmp-<pid>".
std::string temporaryPathFor(const std::string& destination);

class RenderOutputs
{
  public:
    /// Creates the temporary files (the report's only when `reportPath` is not empty, the mono
    /// subwoofer output's, in `subFormat`, only when `subPath` is not empty). Throws RenderError when
    /// a directory is missing or not writable, a destination is a directory, or the format cannot
    /// hold the audio. Temporary files that were not committed are removed when the object goes away.
    RenderOutputs(const std::string& audioPath, int format, int channels, int sampleRate,
                  const std::string& reportPath, const std::string& subPath = std::string(),
                  int subFormat = 0);

    bool wantsReport() const { return mReport.has_value(); }
    bool wantsSubwoofer() const { return mSubwoofer.has_value(); }

    /// Appends interleaved frames; samples beyond full scale clip in integer formats.
    void writeAudio(const float* interleaved, int frames);
    /// Appends mono frames to the subwoofer output (when one was asked for).
    void writeSubwoofer(const float* mono, int frames);

    /// Completes the audio files and checks that each reads back with the shape written: write
    /// errors were caught on the way, this catches a container that did not finish its header.
    void finishAudio(long long frames);

    /// Writes the report text (when a report was asked for), then renames the files onto their
    /// destinations.
    void commit(const std::string& reportText);

  private:
    /// A file created under its temporary name, removed again unless commit() renamed it.
    class TemporaryFile
    {
      public:
        /// Checks that a file can be created beside `destination` (messages call it `what`).
        TemporaryFile(const std::string& destination, const std::string& what);
        ~TemporaryFile();
        TemporaryFile(const TemporaryFile&) = delete;
        TemporaryFile& operator=(const TemporaryFile&) = delete;

        void create();
        int descriptor() const { return mDescriptor; }
        const std::string& path() const { return mPath; }
        const std::string& destination() const { return mDestination; }
        /// Syncs and closes the file; the error number of the first failure, or 0.
        int close();
        /// Renames the closed file onto the destination, replacing any file there.
        void commit();

      private:
        std::string mDestination;
        std::string mPath;
        std::string mDirectory;
        int mDescriptor = -1;
        bool mCreated = false;
        bool mCommitted = false;
    };

    /// A sound file written through libsndfile into a TemporaryFile.
    class SoundOutput
    {
      public:
        /// `what` names it in messages ("output", "subwoofer output").
        SoundOutput(const std::string& destination, const std::string& what, int format, int channels,
                    int sampleRate);
        void write(const float* interleaved, int frames);
        void finish(long long frames);
        void commit() { mFile.commit(); }

      private:
        std::string mWhat;
        int mChannels;
        int mSampleRate;
        TemporaryFile mFile;
        std::unique_ptr<SNDFILE, decltype(&sf_close)> mSound{nullptr, sf_close}; // closed before its file
    };

    SoundOutput mAudio;
    std::optional<TemporaryFile> mReport;
    std::optional<SoundOutput> mSubwoofer;
};

} // namespace render
