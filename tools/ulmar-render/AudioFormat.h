// Audio file formats through libsndfile: the container an output name asks for, the format written
// into it, and the short names the report gives formats.
#pragma once

#include <sndfile.h>

#include <string>

namespace render
{

/// libsndfile major format written for a file name's extension (case-insensitive): wav, w64, rf64,
/// aif, aiff, aifc, caf, au, flac, ogg, oga. 0 when the extension names none of them.
int majorFormatForPath(const std::string& path);

/// The extensions majorFormatForPath() knows, for messages: "wav, w64, ...".
std::string writtenExtensions();

/// Complete libsndfile format for an output of container `outputMajor`. `inputFormat` is the input
/// file's format, or 0 for generated audio. Float when the input is float in the same container,
/// else 24-bit PCM; Vorbis for OGG.
int chooseOutputFormat(int outputMajor, int inputFormat);

/// Short human name of a libsndfile format, e.g. "WAV, 24-bit PCM" or "FLAC, 16-bit".
std::string describeFormat(int format);

/// `<dir>/<stem>-mastered.<ext>` beside the input: the input's extension when it names a format
/// written here, else "wav".
std::string defaultOutputPath(const std::string& inputPath);

} // namespace render
