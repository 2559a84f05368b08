/*
 * Provides the fixtures for the renderer tests. These are a scratch directory that deletes itself,
 * a repeatable two-tone test signal written and read back through libsndfile, helpers that read
 * and write raw bytes, and runRender, which forks and execs the binary named by ULMAR_RENDER_EXE.
 * runRender sends the child's standard output, and its standard error unless a pseudo-terminal is
 * requested, to unlinked temporary files. The parent rewinds and reads those files only after the
 * child has exited, so large output never makes the child wait. Problems are reported through
 * googletest's failure macros instead of exceptions, so most helpers return whatever they got and
 * the calling test goes on.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#ifndef ULMAR_RENDER_EXE
#error "ULMAR_RENDER_EXE must name the built ulmar-render binary"
#endif

namespace render_test
{
namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X's in place, which
    // is why pattern has to be a mutable string.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ulmar-render-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
    {
        ADD_FAILURE() << "cannot create a scratch directory from " << pattern;
    }
    mPath = pattern;
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code error;
    // Gives the owner full access to the top directory again before removing it, so a test that
    // made it read-only does not block remove_all. The error_code overloads keep the destructor
    // from throwing.
    fs::permissions(mPath, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(mPath, error);
}

std::vector<std::string> ScratchDirectory::listing() const
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(mPath))
    {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator returns entries in no fixed order and skips . and .., so the names are
    // sorted to allow comparison with a fixed expected list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<float> testSignal(int channels, int sampleRate, int frames)
{
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    // The seed is fixed, so the same arguments always give the same samples.
    uint32_t noise = 12345u;
    for (int frame = 0; frame < frames; ++frame)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            noise = noise * 1664525u + 1013904223u;
            // noise >> 8 keeps the top 24 bits, 0 to 16777215. Dividing by 8388608 gives 0 to just
            // under 2, so the hiss lies in [-0.01, 0.01) and the peak stays at or below 0.49 +
            // 0.01 = 0.5.
            const double hiss = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * 0.01;
            // Channel 0 carries 220 Hz and every other channel carries 331 Hz.
            const double freqHz = channel == 0 ? 220.0 : 331.0;
            samples[static_cast<size_t>(frame) * channels + channel] =
                static_cast<float>(0.49 * std::sin(kTwoPi * freqHz * frame / sampleRate) + hiss);
        }
    }
    return samples;
}

void writeSamples(const std::string& path, int format, int channels, int sampleRate,
                  const std::vector<float>& samples)
{
    SF_INFO info = {};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    // Frames are found by integer division, so any samples beyond a whole frame are not written.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    EXPECT_EQ(sf_close(file), 0);
}

void writeTestFile(const std::string& path, int format, int channels, int sampleRate, int frames)
{
    writeSamples(path, format, channels, sampleRate, testSignal(channels, sampleRate, frames));
}

AudioData readAudio(const std::string& path)
{
    AudioData data;
    // sf_open fills data.info, including frames and channels, and those values size the buffer
    // below.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &data.info);
    if (file == nullptr)
    {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return data;
    }
    data.samples.resize(static_cast<size_t>(data.info.frames) * data.info.channels);
    const sf_count_t got = sf_readf_float(file, data.samples.data(), data.info.frames);
    EXPECT_EQ(got, data.info.frames) << path;
    sf_close(file);
    return data;
}

int firstAudibleFrame(const AudioData& audio, int channel)
{
    const int channels = audio.info.channels;
    // Walks the interleaved data one frame at a time; channel must be below the file's channel
    // count. The threshold 1e-4 equals 20·log10(1e-4) = -80 dBFS.
    for (size_t frame = 0; frame * channels < audio.samples.size(); ++frame)
    {
        if (std::fabs(audio.samples[frame * channels + channel]) > 1e-4f)
        {
            return static_cast<int>(frame);
        }
    }
    return -1;
}

std::string readBytes(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream stream(path, std::ios::binary);
    stream << bytes;
}

namespace
{

std::string readDescriptor(int descriptor)
{
    std::string text;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = read(descriptor, buffer, sizeof(buffer));
        if (got > 0)
        {
            text.append(buffer, static_cast<size_t>(got));
        }
        else if (got < 0 && errno == EINTR)
        {
            continue;
        }
        else
        {
            return text; // end of file, or EIO once a pseudo-terminal's other side is closed
        }
    }
}

int openScratchFile()
{
    char name[] = "/tmp/ulmar-render-output-XXXXXX";
    const int descriptor = mkstemp(name);
    // Unlinking at once leaves an anonymous file that exists only while descriptors refer to it,
    // so it needs no cleanup, and it survives the fork into the child.
    unlink(name);
    return descriptor;
}

} // namespace

CommandResult runRender(const std::vector<std::string>& args, const RunSettings& settings)
{
    CommandResult result;
    const int outFile = openScratchFile();
    int errFile = -1;
    int terminal = -1;
    int terminalChild = -1;
    if (settings.stderrOnTerminal)
    {
        if (openpty(&terminal, &terminalChild, nullptr, nullptr, nullptr) != 0)
        {
            ADD_FAILURE() << "openpty failed";
            return result;
        }
    }
    else
    {
        errFile = openScratchFile();
    }

    // argv[0] is the binary path, and execv also uses it as the file to run.
    std::vector<std::string> argvStrings = {ULMAR_RENDER_EXE};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvStrings)
    {
        // data() returns writable pointers into argvStrings, so that vector must stay alive until
        // execv.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0)
    {
        // Standard input comes from /dev/null, so the child can never wait on the test's own
        // input.
        const int nullInput = open("/dev/null", O_RDONLY);
        dup2(nullInput, STDIN_FILENO);
        dup2(outFile, STDOUT_FILENO);
        dup2(settings.stderrOnTerminal ? terminalChild : errFile, STDERR_FILENO);
        if (settings.stderrOnTerminal)
        {
            // The child drops the master side, leaving the parent as its only holder.
            close(terminal);
        }
        if (!settings.workingDirectory.empty() && chdir(settings.workingDirectory.c_str()) != 0)
        {
            // A failed chdir shows up in exitCode as 126 and a failed execv as 127.
            _exit(126);
        }
        if (settings.fileSizeLimitBytes > 0)
        {
            // Writes past the limit then fail with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {static_cast<rlim_t>(settings.fileSizeLimitBytes),
                                  static_cast<rlim_t>(settings.fileSizeLimitBytes)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }

    if (settings.stderrOnTerminal)
    {
        // The parent closes its copy of the child side so that reading the master ends once the
        // child is gone. The master is drained before waitpid because a child writing more than
        // the terminal buffers hold would block and never exit.
        close(terminalChild);
        result.err = readDescriptor(terminal);
        close(terminal);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A normal exit reports its status; a process killed by signal 9, for example, reports 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    // Parent and child share this file offset, which the child's writes left at the end, so the
    // file is rewound before reading.
    lseek(outFile, 0, SEEK_SET);
    result.out = readDescriptor(outFile);
    close(outFile);
    if (errFile >= 0)
    {
        lseek(errFile, 0, SEEK_SET);
        result.err = readDescriptor(errFile);
        close(errFile);
    }
    return result;
}

int countLines(const std::string& text)
{
    // For example, "a\nb" gives 2, "a\n" gives 1 and "" gives 0.
    int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (!text.empty() && text.back() != '\n')
    {
        ++lines;
    }
    return lines;
}

} // namespace render_test
