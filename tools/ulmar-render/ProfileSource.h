// Where the render's profile comes from: a built-in profile or a record of a profile file, loaded
// into the engine with a message of its own for every way a file can be unusable.
#pragma once

#include "vyk.h"

#include <string>

namespace render
{

struct ProfileChoice
{
    int builtIn = 0;      // built-in profile 0..19, used when filePath is empty
    std::string filePath; // a profile file in any of the five record layouts
    int fileIndex = 0;    // record of that file, counting from 0
};

/// Loads the chosen profile into `lib`. Throws RenderError (input/output) when the profile file is
/// missing, a directory, unreadable, too short for the record, or the record is not valid.
void loadProfile(VYKLib& lib, const ProfileChoice& profile);

/// The built-in profile's name, or the loaded file record's description (first line, printable,
/// at most 80 characters).
std::string profileName(const VYKLib& lib, const ProfileChoice& profile);

} // namespace render
