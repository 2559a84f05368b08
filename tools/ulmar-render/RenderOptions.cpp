/*
 * Turns the command-line arguments into a RenderOptions record using a CLI11 App that CommandLine
 * builds, one option at a time. Each option's callback checks its value and stores it in the
 * record as soon as it is parsed, or throws BadValue with the whole one-line message.
 * parseRenderOptions runs the parse, rejects what CLI11 leaves over and then settles INPUT and
 * OUTPUT, turning every BadValue or CLI11 ParseError into the result's error string.
 * renderHelpText builds the same App only to print its help, and profileListText lists the
 * built-in profiles.
 */
#include "RenderOptions.h"

#include "CaseInsensitive.h"
#include "DemoSignal.h"
#include "UlmarProfiles.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

namespace render
{
namespace
{

// A bad value for an option: the whole one-line message, thrown from an option's callback.
struct BadValue : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// from_chars must consume the whole text: "12" gives 12, "-3" gives -3, but "+3", "12a", "1.5" and
// a number too large for int (result_out_of_range) all give nullopt.
std::optional<int> parseWholeNumber(const std::string& value)
{
    int number = 0;
    const char* last = value.data() + value.size();
    const auto [end, error] = std::from_chars(value.data(), last, number);
    if (value.empty() || error != std::errc() || end != last)
    {
        return std::nullopt;
    }
    return number;
}

// A finite decimal number; a leading '+' is allowed so "+3" reads like "3".
std::optional<double> parseNumber(const std::string& value)
{
    // from_chars for double does not take a leading '+', so it is skipped here; "+-3" is refused
    // explicitly, because from_chars would otherwise read "-3" after the plus, and "+" alone
    // leaves nothing to read.
    const bool plus = !value.empty() && value[0] == '+';
    const char* first = value.data() + (plus ? 1 : 0);
    const char* last = value.data() + value.size();
    if (first == last || (plus && *first == '-'))
    {
        return std::nullopt;
    }
    double number = 0.0;
    const auto [end, error] = std::from_chars(first, last, number);
    // from_chars accepts "inf" and "nan", so isfinite is what rejects them; "1e999" fails earlier
    // with result_out_of_range.
    if (error != std::errc() || end != last || !std::isfinite(number))
    {
        return std::nullopt;
    }
    return number;
}

// Only all-digit text counts as a number, so "007" is profile 7, while "-1" or "Loud and Proud" go
// to the name lookup. A digit string too long for int fails parseWholeNumber and gets the same
// range message as one that is too large.
int profileFromText(const std::string& value)
{
    // Empty text is not a number and is looked up as a name.
    const bool isNumber = !value.empty() && std::all_of(value.begin(), value.end(),
                                                        [](char c) { return c >= '0' && c <= '9'; });
    if (isNumber)
    {
        const std::optional<int> number = parseWholeNumber(value);
        if (!number || *number >= kNumUlmarProfiles)
        {
            throw BadValue("--profile needs a number from 0 to " + std::to_string(kNumUlmarProfiles - 1) +
                           " or a profile name, got '" + value + "' (see --list-profiles)");
        }
        return *number;
    }
    const std::optional<int> found = findProfileByName(value);
    if (!found)
    {
        throw BadValue("unknown profile '" + value + "' (see --list-profiles)");
    }
    return *found;
}

// Matching is exact and case-sensitive, unlike --stereo's on/off.
ProgressMode progressFromText(const std::string& value)
{
    if (value == "bar")
    {
        return ProgressMode::bar;
    }
    if (value == "kv")
    {
        return ProgressMode::kv;
    }
    if (value == "none")
    {
        return ProgressMode::none;
    }
    throw BadValue("--progress needs 'bar', 'kv' or 'none', got '" + value + "'");
}

// "--quiet" or "-o", but not "-3" or "-.5" (decibels), nor "-" alone.
bool looksLikeOption(const std::string& value)
{
    // Traces: "--quiet" and "-o" are options; "-3" and "-.5" are negative numbers; "-." is an
    // option, because a digit must follow the dot; "-" is neither, so it passes as a value.
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const bool negativeNumber =
        value.size() > 1 && value[0] == '-' &&
        (isDigit(value[1]) || (value[1] == '.' && value.size() > 2 && isDigit(value[2])));
    return value.size() > 1 && value[0] == '-' && !negativeNumber;
}

// "-10 to 10 dB in steps of 0.5 dB", from the control's own range so help and behaviour agree.
std::string controlRangeText(ControlId control)
{
    // Indexed by the control's id, so the help's range comes from the same spec the clamping uses.
    const ControlSpec& meta = kControlSpecs[control];
    return valueText(meta.minimum) + " to " + valueText(meta.maximum) + " dB in steps of " +
           valueText(meta.step) + " dB";
}

constexpr const char* kHelpDescription =
    "Masters an audio file with the VYK engine, by default with built-in profile 0\n"
    "(\"Master Shine\") and every control as the profile sets it, and reports sample peak,\n"
    "true peak, integrated loudness and loudness range of input and output, the chain's\n"
    "gain reduction, the latency trimmed and the speed.\n"
    "Without INPUT, masters a generated 30 s stereo demo signal.\n";

// CLI11's help with the synopsis as the README writes it, then the description, and each option
// shown with its value only (the exclusions are explained in the option's own text).
class HelpFormatter final : public CLI::Formatter
{
  public:
    // Sets the width of the option-name column in the help.
    HelpFormatter() { column_width(26); }

    // Replaces CLI11's generated synopsis entirely; the description is printed here, so
    // make_description returns nothing.
    std::string make_usage(const CLI::App*, std::string) const override
    {
        return std::string("Usage: ulmar-render [options] [INPUT [OUTPUT]]\n\n") + kHelpDescription;
    }

    std::string make_description(const CLI::App*) const override { return {}; }
    // The positional INPUT [OUTPUT] is already in the synopsis, so it gets no section of its own.
    std::string make_positionals(const CLI::App*) const override { return {}; }
    // A flag has type size 0 and shows no value; an option shows its value name, as in "--drive
    // dB".
    std::string make_option_opts(const CLI::Option* option) const override
    {
        return option->get_type_size() == 0 ? std::string() : " " + option->get_type_name();
    }
};

std::string helpFooter()
{
    // The leading std::string lets the following + append kDemoOutputName, a character pointer, to
    // the text.
    return std::string(
               "Controls act like the plug-in's parameters: each value is limited to its range and\n"
               "rounded to its step (with a warning when that changes it), and they are applied after\n"
               "the profile, in the plug-in's parameter order. Unset controls keep the profile's values.\n"
               "\n"
               "The output has exactly the input's length and timing: the engine runs at the input's\n"
               "sample rate, its processing delay is trimmed from the start and its tail flushed out.\n"
               "The same input and options always give the same output, bit for bit.\n"
               "\n"
               "INPUT is any file libsndfile reads (WAV, FLAC, AIFF, OGG, CAF, W64, ...), mono or\n"
               "stereo.\n"
               "OUTPUT defaults to <dir>/<stem>-mastered.<ext> beside INPUT (the input's extension when\n"
               "it names a format written here, else .wav), and to ") +
           kDemoOutputName +
           " in the\n"
           "current directory for the demo. An existing OUTPUT (or report) is replaced only after a\n"
           "complete render; a failed run leaves no file behind.\n"
           "\n"
           "The output format follows OUTPUT's extension: wav, w64, rf64, aif/aiff/aifc, caf, au\n"
           "(32-bit float when INPUT is float in the same container, else 24-bit PCM),\n"
           "flac (24-bit), ogg/oga (Vorbis).\n"
           "\n"
           "The report goes to standard output, warnings and errors to standard error.\n"
           "\n"
           "Exit status:\n"
           "  0  success\n"
           "  1  usage error: unknown option, missing or bad option value, unknown profile or\n"
           "     output extension, INPUT, OUTPUT, report or subwoofer output naming the same file\n"
           "  2  input/output error: missing or unreadable input, more than 2 channels, profile\n"
           "     file missing or without a valid record at the index, output not writable, write\n"
           "     or processing failure\n"
           "Interrupted by SIGINT, SIGTERM or SIGHUP, it removes its temporary files and then ends\n"
           "by that signal (status 130 for Ctrl-C in most shells).\n";
}

// The command line as CLI11 sees it. Every option's callback runs as soon as the option is parsed,
// so a repeated option takes its last value, --quiet and --progress act in the order given, and the
// first bad value is the one reported.
struct CommandLine
{
    // Empty description and program name "ulmar-render"; the help text comes from HelpFormatter
    // and the footer.
    CLI::App app{"", "ulmar-render"};
    std::vector<std::string> positional;

    explicit CommandLine(RenderOptions& options)
    {
        // With no arguments, set_help_flag removes CLI11's own help flag. -h,--help is then an
        // ordinary flag that only sets options.help, so parsing continues past it.
        app.set_help_flag();
        // Unknown options then land in remaining() instead of ending the parse, and
        // parseRenderOptions names them.
        app.allow_extras(); // unknown options are reported by name, see parseRenderOptions
        app.formatter(std::make_shared<HelpFormatter>());
        app.footer(helpFooter());
        app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

        // An empty callback_t plus each() makes the validation run once per value given.
        // trigger_on_parse runs it at parse time, which gives the last-value and first-error
        // behaviour described above.
        const auto text = [this](const char* names, const char* valueName, std::string help,
                                 std::function<void(const std::string&)> apply)
        {
            // The option pointer captured by each() stays valid because the App owns its options
            // for as long as the CommandLine lives.
            CLI::Option* option = app.add_option(names, CLI::callback_t{}, std::move(help));
            option->type_name(valueName)->trigger_on_parse();
            option->each(
                [option, apply = std::move(apply)](const std::string& value)
                {
                    // CLI11 takes whatever follows as the value; an option there is a forgotten
                    // value, not a file name starting with '-' (negative numbers are values).
                    if (looksLikeOption(value))
                    {
                        throw BadValue("option " + option->get_name() + " needs a value (" +
                                       option->get_type_name() + ")");
                    }
                    apply(value);
                });
            return option;
        };
        // target refers to a field of the caller's RenderOptions, which must outlive the parse.
        const auto path = [&](const char* names, const char* what, std::string help, std::string& target)
        {
            return text(names, "PATH", std::move(help),
                        [&target, what](const std::string& value)
                        {
                            // Catches an explicitly empty value such as --output "", which would
                            // otherwise leave the default name in place.
                            if (value.empty())
                            {
                                throw BadValue(std::string("empty ") + what + " file name");
                            }
                            target = value;
                        });
        };
        const auto flag = [this](const char* names, std::string help, std::function<void()> apply)
        {
            // disable_flag_override makes "--quiet=yes" a CLI11 error whose text contains "flag
            // override"; usageMessage turns that into "takes no value".
            CLI::Option* option =
                app.add_flag_callback(names, std::move(apply), std::move(help))->disable_flag_override();
            option->trigger_on_parse();
            return option;
        };
        // Each control stores its raw number; clamping to the control's range and rounding to its
        // step happen later, in planRender.
        const auto control = [&](const char* name, ControlId id, const char* help)
        {
            text(name, "dB", std::string(help) + " " + controlRangeText(id),
                 [&options, id, name](const std::string& value)
                 {
                     const std::optional<double> decibels = parseNumber(value);
                     if (!decibels)
                     {
                         throw BadValue(std::string(name) + " needs a number of dB, got '" + value + "'");
                     }
                     // Beyond the float range is far outside every control's range and clamps the same.
                     options.controls[id] = static_cast<float>(std::clamp(*decibels, -1.0e6, 1.0e6));
                 });
        };

        path("-o,--output", "output", "write to PATH (instead of a second argument)", options.outputPath);
        flag("--demo", "master the generated 30 s demo signal (also when no INPUT is given)",
             [&options] { options.demo = true; });
        CLI::Option* profile =
            text("--profile", "N|NAME",
                 "built-in profile by number (0 to 19) or name, e.g. \"Loud and Proud\"\n"
                 "(default 0, \"Master Shine\"); see --list-profiles",
                 [&options](const std::string& value) { options.profile = profileFromText(value); });
        CLI::Option* profileFile =
            path("--profile-file", "profile",
                 "load the profile from a profile file instead (any of the five\nrecord layouts)",
                 options.profilePath);
        // Giving both makes CLI11 throw its own exclusion error, which usageMessage passes through
        // unchanged.
        profile->excludes(profileFile);
        text("--index", "I", "record I of the --profile-file, counting from 0 (default 0)",
             [&options](const std::string& value)
             {
                 // "0" and "3" are accepted; "-1" and "1.5" are refused.
                 const std::optional<int> index = parseWholeNumber(value);
                 if (!index || *index < 0)
                 {
                     throw BadValue("--index needs a whole number from 0, got '" + value + "'");
                 }
                 options.profileFileIndex = *index;
             })
            ->needs(profileFile);
        flag("--list-profiles", "print the built-in profiles with their numbers and exit",
             [&options] { options.listProfiles = true; });
        control("--drive", kControlDrive, "input drive,");
        control("--ceiling", kControlCeiling, "output ceiling of the limiter or clipper,");
        control("--bass", kControlLowGain, "bass relative to the profile,");
        control("--treble", kControlHighGain, "treble relative to the profile,");
        control("--width", kControlStereoWide, "stereo enhancement amount,");
        text("--stereo", "on|off", "stereo enhancement on or off",
             [&options](const std::string& value)
             {
                 // Case-insensitive, so "ON" and "Off" are accepted.
                 const bool on = equalsIgnoringCase(value, "on");
                 if (!on && !equalsIgnoringCase(value, "off"))
                 {
                     throw BadValue("--stereo needs 'on' or 'off', got '" + value + "'");
                 }
                 options.controls[kControlStereoBypassed] = on ? 1.0f : 0.0f;
             });
        flag("--bypass", "bypass the processing chain (only the user gain stays)",
             [&options] { options.controls[kControlBypassed] = 1.0f; });
        text("--preroll", "SECONDS",
             "before the render, play the input's first SECONDS backwards through\n"
             "the engine, ending on its first sample, and discard the result, so\n"
             "compressors and limiters start settled on the opening's levels (an\n"
             "opening shorter than SECONDS is reflected back and forth); 0 to 60 s\n"
             "(default 0: off, the engine starts from rest)",
             [&options](const std::string& value)
             {
                 const std::optional<double> seconds = parseNumber(value);
                 // Both ends are allowed: 0 and 60 pass, "60.5" and "-1" do not.
                 if (!seconds || *seconds < 0.0 || *seconds > kMaxPrerollSeconds)
                 {
                     throw BadValue("--preroll needs seconds from 0 to " +
                                    valueText(static_cast<float>(kMaxPrerollSeconds)) + ", got '" + value +
                                    "'");
                 }
                 options.prerollSeconds = *seconds;
             });
        text("--block", "N", "frames per engine call, 1 to 2048 (default 512)",
             [&options](const std::string& value)
             {
                 const std::optional<int> frames = parseWholeNumber(value);
                 // 1 through kMaxBlockFrames (2048) pass; 0 and 2049 are refused.
                 if (!frames || *frames < 1 || *frames > kMaxBlockFrames)
                 {
                     throw BadValue("--block needs a whole number of frames from 1 to " +
                                    std::to_string(kMaxBlockFrames) + ", got '" + value + "'");
                 }
                 options.blockFrames = *frames;
             });
        path("--report", "report", "also write the report as JSON to PATH", options.reportPath);
        path("--sub-output", "subwoofer output",
             "also write the subwoofer signal to PATH: mono, with OUTPUT's length\n"
             "and alignment, in the format PATH's extension names (silence when\n"
             "the profile routes no band to the subwoofer)",
             options.subOutputPath);
        text("--progress", "bar|kv|none",
             "bar (default): a progress bar on standard error when it is a\n"
             "terminal and the input is longer than 5 s; kv: key=value blocks on\n"
             "standard output, each ending with progress=continue, the last with\n"
             "progress=end; none: no progress",
             [&options](const std::string& value) { options.progress = progressFromText(value); });
        flag("--quiet", "same as --progress none", [&options] { options.progress = ProgressMode::none; });
        flag("-h,--help", "show this help and exit", [&options] { options.help = true; });
        // Collects every positional argument, without limit; takeFileArguments enforces the count.
        app.add_option("INPUT [OUTPUT]", positional, "the input and output files");
    }
};

// CLI11's own messages for the command line's shape, said the way the rest of the renderer says
// things. The option's name leads every argument-count message ("--drive: 1 required dB missing").
std::string usageMessage(const CLI::App& app, const CLI::ParseError& error)
{
    // Only argument-count mismatches are reworded; every other CLI11 error keeps its own text.
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) == nullptr)
    {
        return what;
    }
    // The name runs up to the first ':' or space, so "--drive: 1 required dB missing" gives
    // "--drive" and the message "option --drive needs a value (dB)".
    std::string name = what.substr(0, what.find_first_of(": "));
    if (name.rfind('-', 0) != 0)
    {
        name = "--" + name; // flag messages name the flag without its dashes
    }
    if (what.find("flag override") != std::string::npos)
    {
        return "option " + name + " takes no value";
    }
    // If no option matches the rebuilt name, the message simply omits the value name.
    const CLI::Option* option = app.get_option_no_throw(name);
    return "option " + name + " needs a value" +
           (option != nullptr ? " (" + option->get_type_name() + ")" : "");
}

// INPUT and OUTPUT; no INPUT means the demo.
void takeFileArguments(RenderOptions& options, const std::vector<std::string>& files)
{
    // This also rejects a single file argument given with --demo.
    if (options.demo && !files.empty())
    {
        // A lone argument after --demo could be meant as the output; refuse it rather than risk
        // overwriting a file the user meant as input.
        throw BadValue("--demo takes no INPUT or OUTPUT argument ('" + files[0] +
                       "'); name the output with -o");
    }
    if (files.size() > 2)
    {
        throw BadValue("unexpected argument '" + files[2] + "' (at most INPUT and OUTPUT)");
    }
    // With two arguments the second is OUTPUT, unless -o already named one; with one argument, -o
    // (or the default name) decides.
    if (files.size() == 2)
    {
        if (!options.outputPath.empty())
        {
            throw BadValue("output given twice: '" + files[1] + "' and -o '" + options.outputPath + "'");
        }
        options.outputPath = files[1];
    }
    // Checked after the count rules, so "a" "" "c" reports the extra argument before the empty
    // one.
    if (std::any_of(files.begin(), files.end(), [](const std::string& path) { return path.empty(); }))
    {
        throw BadValue("empty file name argument");
    }
    // demo ends up true whenever there is no INPUT, with or without --demo; with --demo and files,
    // the first check has already thrown.
    options.demo = files.empty();
    options.inputPath = files.empty() ? std::string() : files[0];
}

} // namespace

const char* controlOptionName(ControlId control)
{
    // The names must follow ControlId's order; an id outside 0 to kNumControls-1 gives the empty
    // string.
    static const char* const kNames[kNumControls] = {"bypass", "drive", "ceiling", "bass",
                                                     "treble", "width", "stereo"};
    return control >= 0 && control < kNumControls ? kNames[control] : "";
}

ParseResult parseRenderOptions(const std::vector<std::string>& args)
{
    ParseResult result;
    RenderOptions& options = result.options;
    CommandLine commandLine(options);
    try
    {
        // Reversing means CLI11's last-first consumption sees the arguments in their given order,
        // which the last-value and first-error rules depend on.
        std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 takes them last first
        commandLine.app.parse(reversed);
        // What CLI11 leaves over is unknown options (and the "--" that ended the options).
        for (const std::string& unknown : commandLine.app.remaining())
        {
            // A lone "--" is what CLI11 leaves after ending the options; anything else left over
            // is unknown.
            if (unknown != "--")
            {
                throw BadValue("unknown option '" + unknown + "'");
            }
        }
        // With --help or --list-profiles the file arguments are not checked, so "--help a b c" is
        // not an error.
        if (!options.help && !options.listProfiles)
        {
            takeFileArguments(options, commandLine.positional);
        }
    }
    catch (const BadValue& error)
    {
        // A BadValue stops the parse at the first bad value; options keeps whatever was set before
        // it.
        result.error = error.what();
    }
    catch (const CLI::ParseError& error)
    {
        result.error = usageMessage(commandLine.app, error);
    }
    return result;
}

std::string renderHelpText()
{
    // A throwaway CommandLine, so the help lists exactly the options the parser accepts; the
    // options record is discarded.
    RenderOptions options;
    CommandLine commandLine(options);
    return commandLine.app.help();
}

std::string profileListText()
{
    std::string text;
    for (const EmbeddedProfile& profile : UlmarProfiles)
    {
        // Profiles whose shown flag is false are left out of the list.
        if (!profile.shown)
        {
            continue;
        }
        // Each line is written as the identifier minus one, padded to two characters, for example
        // " 3  Name"; snprintf cuts anything past 127 characters.
        char line[128];
        std::snprintf(line, sizeof(line), "%2d  %s\n", profile.identifier - 1, profile.name);
        text += line;
    }
    return text;
}

} // namespace render
