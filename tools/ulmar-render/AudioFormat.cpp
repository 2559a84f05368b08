/*
 * Maps output file extensions to libsndfile container formats, picks the encoding an output file
 * gets, and names formats for display, such as "FLAC, 24-bit". majorFormatForPath gives the
 * container from a path's extension. chooseOutputFormat then decides the subtype from that
 * container and the input's format, and describeFormat turns the result into text.
 */
#include "AudioFormat.h"

#include "CaseInsensitive.h"

#include <cctype>
#include <filesystem>

namespace render
{
namespace fs = std::filesystem;

namespace
{

struct ContainerName
{
    const char* extension;
    int majorFormat;
};

// Containers the renderer writes, by extension; the first row of a format gives its name in capitals.
const ContainerName kContainers[] = {
    {"wav", SF_FORMAT_WAV},   {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64}, {"aiff", SF_FORMAT_AIFF},
    {"aif", SF_FORMAT_AIFF},  {"aifc", SF_FORMAT_AIFF}, {"caf", SF_FORMAT_CAF},   {"au", SF_FORMAT_AU},
    {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},
};

// WAVE_FORMAT_EXTENSIBLE files are WAV files to anyone choosing an output format.
int containerOf(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    // WAVE_FORMAT_EXTENSIBLE is folded into WAV, so container matching, naming and float-keeping
    // treat both alike.
    return major == SF_FORMAT_WAVEX ? SF_FORMAT_WAV : major;
}

bool isFloatFormat(int format)
{
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

std::string libraryFormatName(int format)
{
    SF_FORMAT_INFO info = {};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.name != nullptr)
    {
        return info.name;
    }
    return "unknown";
}

std::string majorName(int format)
{
    // Takes the first table row for the container and uppercases it: AIFF comes from "aiff" rather
    // than "aif", and OGG from "ogg" rather than "oga".
    for (const ContainerName& container : kContainers)
    {
        if (container.majorFormat == containerOf(format))
        {
            std::string name = container.extension;
            for (char& c : name)
            {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            return name;
        }
    }
    // Containers missing from the table fall back to libsndfile's own name.
    return libraryFormatName(format & SF_FORMAT_TYPEMASK);
}

std::string subtypeName(int format)
{
    // FLAC subtypes drop the word "PCM"; the same names are used for every other container.
    const bool lossless = containerOf(format) == SF_FORMAT_FLAC;
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return lossless ? "8-bit" : "8-bit PCM";
    case SF_FORMAT_PCM_16:
        return lossless ? "16-bit" : "16-bit PCM";
    case SF_FORMAT_PCM_24:
        return lossless ? "24-bit" : "24-bit PCM";
    case SF_FORMAT_PCM_32:
        return "32-bit PCM";
    case SF_FORMAT_FLOAT:
        return "32-bit float";
    case SF_FORMAT_DOUBLE:
        return "64-bit float";
    case SF_FORMAT_VORBIS:
        return "Vorbis";
    default:
        return libraryFormatName(format & SF_FORMAT_SUBMASK);
    }
}

} // namespace

int majorFormatForPath(const std::string& path)
{
    const std::string extension = fs::path(path).extension().string();
    // Paths without an extension, or ending in a lone ".", map to 0, meaning no known container.
    if (extension.size() < 2)
    {
        return 0;
    }
    for (const ContainerName& container : kContainers)
    {
        if (equalsIgnoringCase(std::string_view(extension).substr(1), container.extension))
        {
            return container.majorFormat;
        }
    }
    return 0;
}

std::string writtenExtensions()
{
    std::string list;
    for (const ContainerName& container : kContainers)
    {
        list += (list.empty() ? "" : ", ") + std::string(container.extension);
    }
    return list;
}

int chooseOutputFormat(int outputMajor, int inputFormat)
{
    switch (outputMajor)
    {
    case SF_FORMAT_FLAC:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    case SF_FORMAT_OGG:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    default:
        // Float input stays float only when written to the same container; FLAC and Ogg have fixed
        // encodings, and everything else gets 24-bit PCM.
        if (inputFormat != 0 && containerOf(inputFormat) == outputMajor && isFloatFormat(inputFormat))
        {
            return outputMajor | SF_FORMAT_FLOAT;
        }
        return outputMajor | SF_FORMAT_PCM_24;
    }
}

std::string describeFormat(int format)
{
    return majorName(format) + ", " + subtypeName(format);
}

std::string defaultOutputPath(const std::string& inputPath)
{
    const fs::path input(inputPath);
    // An unknown input extension gives a WAV output: "take.mp3" becomes "take-mastered.wav", while
    // "a/b.aif" becomes "a/b-mastered.aif".
    const std::string extension = majorFormatForPath(inputPath) != 0 ? input.extension().string() : ".wav";
    const fs::path name = input.stem().string() + "-mastered" + extension;
    return (input.has_parent_path() ? input.parent_path() / name : name).string();
}

} // namespace render
