/*
 * Loads the render's profile into the engine and names it. A built-in choice goes straight to the
 * engine. A file is first opened for reading so that each failure gets its own error, then handed
 * to the importer; a refusal is explained by comparing the file's size with the record asked for.
 * The name comes from the built-in table, or from the description the engine holds after loading,
 * so profileName must follow loadProfile.
 */
#include "ProfileSource.h"

#include "RenderError.h"
#include "RenderSource.h"
#include "UlmarProfiles.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace render
{
namespace
{

namespace fs = std::filesystem;

// The smallest record of the five profile-file layouts.
constexpr long long kSmallestRecordBytes = kLayoutSize201104;
constexpr size_t kMaxDescriptionLength = 80;

[[noreturn]] void explainFailedLoad(const std::string& path, int index)
{
    std::error_code error;
    const auto bytes = static_cast<long long>(fs::file_size(path, error));
    // Record n needs at least n + 1 of the smallest records, so index 2 needs three. If the size
    // cannot be read, the general message follows.
    if (!error && (static_cast<long long>(index) + 1) * kSmallestRecordBytes > bytes)
    {
        throw RenderError("profile file '" + path + "' (" + std::to_string(bytes) +
                              " bytes) is too short to hold record " + std::to_string(index),
                          kExitIoError);
    }
    throw RenderError("record " + std::to_string(index) + " of profile file '" + path +
                          "' is not a valid profile in any of the five layouts",
                      kExitIoError);
}

std::string builtInProfileName(int index)
{
    for (const EmbeddedProfile& profile : UlmarProfiles)
    {
        // Table identifiers count from 1 and choices from 0. An index with no entry gives an empty
        // name.
        if (profile.identifier - 1 == index)
        {
            return profile.name;
        }
    }
    return {};
}

std::string recordDescription(const VYKLib& lib)
{
    MasterBlock master = {};
    lib.getAll(&master);
    // strnlen keeps the read inside the field, as the description need not end in a null.
    std::string text(master.info.description,
                     strnlen(master.info.description, sizeof(master.info.description)));
    text = text.substr(0, text.find_first_of("\r\n"));
    for (char& c : text)
    {
        if (static_cast<unsigned char>(c) < 0x20)
        {
            c = ' ';
        }
    }
    if (text.size() > kMaxDescriptionLength)
    {
        text.resize(kMaxDescriptionLength);
    }
    return text;
}

} // namespace

void loadProfile(VYKLib& lib, const ProfileChoice& profile)
{
    if (profile.filePath.empty())
    {
        lib.loadEmbeddedProfile(profile.builtIn);
        return;
    }
    // Every way a file can be unusable before the importer looks inside it has its own message; the
    // importer itself only says yes or no.
    ::close(openForReading(profile.filePath, "profile file"));
    if (!lib.loadProfileFromFile(profile.filePath.c_str(), profile.fileIndex))
    {
        explainFailedLoad(profile.filePath, profile.fileIndex);
    }
}

std::string profileName(const VYKLib& lib, const ProfileChoice& profile)
{
    return profile.filePath.empty() ? builtInProfileName(profile.builtIn) : recordDescription(lib);
}

} // namespace render
