/*
 * Writes each render output into a hidden temporary file beside its destination and moves it onto
 * the destination only once everything is complete. TemporaryFile checks the target directory when
 * it is constructed, opens the file in create(), syncs and closes it in close(), and renames it in
 * commit(); if commit() never ran, its destructor deletes the file. SoundOutput puts a libsndfile
 * handle on one TemporaryFile's descriptor, and RenderOutputs holds the main audio plus an
 * optional report and an optional subwoofer file. Callers go through write calls, then
 * finishAudio(), then commit().
 */
#include "RenderOutputs.h"

#include "AudioFormat.h"
#include "RenderError.h"
#include "RenderSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace render
{
namespace fs = std::filesystem;

std::string temporaryPathFor(const std::string& destination)
{
    const fs::path path(destination);
    // The process id keeps two renders aimed at the same destination from sharing one temporary
    // name.
    const fs::path name = "." + path.filename().string() + ".tmp-" + std::to_string(getpid());
    // A bare name such as "mix.wav" has no parent, so its temporary name stays relative to the
    // working directory.
    return (path.has_parent_path() ? path.parent_path() / name : name).string();
}

RenderOutputs::TemporaryFile::TemporaryFile(const std::string& destination, const std::string& what)
    : mDestination(destination), mPath(temporaryPathFor(destination))
{
    // The error_code overloads never throw. When a status cannot be read for a reason other than
    // absence, its type is none, so that case ends in the "is not a directory" message.
    std::error_code error;
    if (fs::is_directory(destination, error))
    {
        throw RenderError(what + " '" + destination + "' is a directory");
    }
    const fs::path parent = fs::path(destination).parent_path();
    // A destination with no directory part is checked against the current directory, which is
    // where temporaryPathFor puts its file.
    mDirectory = parent.empty() ? std::string(".") : parent.string();
    const fs::file_type directoryType = fs::status(mDirectory, error).type();
    if (directoryType == fs::file_type::not_found)
    {
        throw RenderError(what + " directory '" + mDirectory + "' does not exist");
    }
    if (directoryType != fs::file_type::directory)
    {
        throw RenderError(what + " directory '" + mDirectory + "' is not a directory");
    }
}

// Runs on every path that leaves a render early, including exceptions, so a file that was created
// but not renamed is closed and deleted. A committed file stays under its new name.
RenderOutputs::TemporaryFile::~TemporaryFile()
{
    if (mDescriptor >= 0)
    {
        ::close(mDescriptor);
    }
    if (mCreated && !mCommitted)
    {
        std::remove(mPath.c_str());
    }
}

void RenderOutputs::TemporaryFile::create()
{
    // O_TRUNC empties any leftover file with the same temporary name, and O_CLOEXEC keeps the
    // descriptor out of child processes. The 0666 mode is narrowed by the umask.
    mDescriptor = ::open(mPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (mDescriptor < 0)
    {
        throw RenderError("cannot write in '" + mDirectory + "': " + std::strerror(errno));
    }
    mCreated = true;
}

int RenderOutputs::TemporaryFile::close()
{
    // Synced before the rename, so a crash never leaves an empty file under the final name.
    int reason = ::fsync(mDescriptor) == 0 ? 0 : errno;
    // An fsync error takes precedence, and a close error is reported only when the sync succeeded.
    if (::close(mDescriptor) != 0 && reason == 0)
    {
        reason = errno;
    }
    // This is reset even when close fails, so the destructor never closes the descriptor a second
    // time.
    mDescriptor = -1;
    return reason;
}

void RenderOutputs::TemporaryFile::commit()
{
    // On POSIX, rename replaces an existing destination in one step, so readers see either the old
    // file or the complete new one.
    if (std::rename(mPath.c_str(), mDestination.c_str()) != 0)
    {
        throw RenderError("cannot replace '" + mDestination + "': " + std::strerror(errno));
    }
    // The flag is set only after a successful rename, so a failed rename still leaves the
    // temporary for the destructor to delete.
    mCommitted = true;
}

RenderOutputs::SoundOutput::SoundOutput(const std::string& destination, const std::string& what, int format,
                                        int channels, int sampleRate)
    : mWhat(what), mChannels(channels), mSampleRate(sampleRate), mFile(destination, what)
{
    SF_INFO info = {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    // The format is checked against the rate and channel count before create(), so an impossible
    // combination fails without leaving a temporary behind.
    if (!sf_format_check(&info))
    {
        throw RenderError(describeFormat(format) + " cannot hold " + std::to_string(sampleRate) + " Hz " +
                          (channels == 1 ? "mono" : "stereo") + " audio ('" + destination + "')");
    }
    mFile.create();
    // With SF_FALSE, sf_close leaves the descriptor open; TemporaryFile::close() syncs and closes
    // it afterwards.
    mSound.reset(sf_open_fd(mFile.descriptor(), SFM_WRITE, &info, SF_FALSE));
    if (mSound == nullptr)
    {
        throw RenderError("cannot write '" + destination + "' as " + describeFormat(format) + ": " +
                          sf_strerror(nullptr));
    }
    // Integer formats clip overs instead of wrapping them around.
    sf_command(mSound.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk of float files carries the time of writing; without it, the same render gives
    // the same bytes.
    sf_command(mSound.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

void RenderOutputs::SoundOutput::write(const float* interleaved, int frames)
{
    if (sf_writef_float(mSound.get(), interleaved, frames) != frames)
    {
        throw RenderError("cannot write '" + mFile.destination() + "': " + sf_strerror(mSound.get()));
    }
}

void RenderOutputs::SoundOutput::finish(long long frames)
{
    // release() hands the handle to sf_close so the unique_ptr cannot close it again. sf_close is
    // also where libsndfile finishes the header.
    const int closeError = sf_close(mSound.release());
    if (closeError != SF_ERR_NO_ERROR)
    {
        throw RenderError("cannot write '" + mFile.destination() + "': " + sf_error_number(closeError));
    }
    // The file is synced and closed before the read-back below reopens it by its temporary path.
    if (const int reason = mFile.close())
    {
        throw RenderError("cannot write '" + mFile.destination() + "': " + std::strerror(reason));
    }
    try
    {
        // Opening goes through SoundFileReader, so a header it cannot parse throws from its
        // constructor and is reported as damaged too.
        const SoundFileReader written(mFile.path());
        if (written.channels() != mChannels || written.sampleRate() != mSampleRate)
        {
            throw RenderError("it reads back with " + std::to_string(written.channels()) + " channels at " +
                              std::to_string(written.sampleRate()) + " Hz");
        }
        // The stated length is compared with the frame count the caller passed. For example,
        // 441000 frames written and 0 stated gives "reads back with 0 frames instead of 441000".
        if (written.frames() != frames)
        {
            throw RenderError("it reads back with " + std::to_string(written.frames()) +
                              " frames instead of " + std::to_string(frames));
        }
    }
    catch (const RenderError& error)
    {
        throw RenderError(mWhat + " '" + mFile.destination() + "' is damaged: " + error.what());
    }
}

// mAudio is built in the initializer list, so its checks and temporary come first. If the report
// or subwoofer setup throws, the members already built are destroyed and their temporaries
// removed.
RenderOutputs::RenderOutputs(const std::string& audioPath, int format, int channels, int sampleRate,
                             const std::string& reportPath, const std::string& subPath, int subFormat)
    : mAudio(audioPath, "output", format, channels, sampleRate)
{
    if (!reportPath.empty())
    {
        mReport.emplace(reportPath, "report");
        // The report file is created now, so an unwritable report directory fails before any audio
        // is rendered.
        mReport->create();
    }
    if (!subPath.empty())
    {
        // The subwoofer file always has one channel, at the main audio's sample rate.
        mSubwoofer.emplace(subPath, "subwoofer output", subFormat, 1, sampleRate);
    }
}

void RenderOutputs::writeAudio(const float* interleaved, int frames)
{
    mAudio.write(interleaved, frames);
}

void RenderOutputs::writeSubwoofer(const float* mono, int frames)
{
    if (mSubwoofer)
    {
        mSubwoofer->write(mono, frames);
    }
}

void RenderOutputs::finishAudio(long long frames)
{
    mAudio.finish(frames);
    if (mSubwoofer)
    {
        // The subwoofer file is checked against the same frame count as the main audio.
        mSubwoofer->finish(frames);
    }
}

void RenderOutputs::commit(const std::string& reportText)
{
    if (mReport)
    {
        int reason = 0;
        // The loop handles write() taking fewer bytes than offered. EINTR repeats the write, and
        // any other error stops the loop with its errno.
        for (size_t done = 0; done < reportText.size() && reason == 0;)
        {
            const ssize_t count =
                ::write(mReport->descriptor(), reportText.data() + done, reportText.size() - done);
            if (count > 0)
            {
                done += static_cast<size_t>(count);
            }
            else if (count < 0 && errno != EINTR)
            {
                reason = errno;
            }
        }
        // The file is closed even after a write error. In the message, the write error wins over
        // the close error.
        const int closeReason = mReport->close();
        if (reason != 0 || closeReason != 0)
        {
            throw RenderError("cannot write report '" + mReport->destination() +
                              "': " + std::strerror(reason != 0 ? reason : closeReason));
        }
    }
    // Renaming starts only after the report is fully written, beginning with the main audio. If a
    // rename throws, the remaining temporaries are left to their destructors.
    mAudio.commit();
    if (mReport)
    {
        mReport->commit();
    }
    if (mSubwoofer)
    {
        mSubwoofer->commit();
    }
}

} // namespace render
