// The report as JSON, for --report.
#pragma once

#include "Render.h"

#include <string>

namespace render
{

/// The report as one JSON object with a fixed key order, two-space indented and ending in a
/// newline. Levels that are minus infinity and real-time factors that could not be measured are
/// null. Text is written as UTF-8; a name or path that is not valid UTF-8 (file names are bytes)
/// has each invalid byte replaced by U+FFFD, so the document stays valid JSON and still shows where
/// the undecodable bytes were. The text report prints names byte for byte.
std::string formatJsonReport(const RenderReport& report);

} // namespace render
