// The report of a finished render: as text for standard output, and as JSON for --report.
#pragma once

#include "Render.h"

#include <string>

namespace render
{

/// Audio seconds of `frames` at `sampleRate` (0 when the rate is unknown).
double secondsOf(long long frames, int sampleRate);

/// Seconds of audio per second of wall time; not a number when the time was too short to measure.
double realTimeFactor(double audioSeconds, double wallSeconds);

/// "-1.00" style level with two decimals, "-inf" for silence, right-aligned to `width`.
std::string formatLevel(double decibels, int width);

/// 0x05000302 -> "5.0.3.2": one byte per part, most significant first.
std::string formatEngineVersion(int version);

/// The multi-line report of a finished render.
std::string formatReport(const RenderReport& report);

/// The report as one JSON object with a fixed key order, two-space indented and ending in a
/// newline. Levels that are minus infinity and real-time factors that could not be measured are
/// null. Text is written as UTF-8; a name or path that is not valid UTF-8 (file names are bytes)
/// has each invalid byte replaced by U+FFFD, so the document stays valid JSON and still shows where
/// the undecodable bytes were. The text report prints names byte for byte.
std::string formatJsonReport(const RenderReport& report);

} // namespace render
