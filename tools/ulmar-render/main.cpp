// ulmar-render: masters an audio file (or the built-in demo) with the VYK engine from the command line.
#include "Progress.h"
#include "Render.h"
#include "RenderError.h"
#include "RenderOptions.h"
#include "Report.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

volatile std::sig_atomic_t sStopSignal = 0;

extern "C" void requestStop(int signalNumber)
{
    sStopSignal = signalNumber;
}

// The first SIGINT, SIGTERM or SIGHUP stops the render at the next chunk so the temporary files are
// removed; a second one ends the program at once.
void installStopHandlers()
{
    struct sigaction action = {};
    action.sa_handler = requestStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    {
        sigaction(signalNumber, &action, nullptr);
    }
}

void printLine(const char* kind, std::string message)
{
    for (char& c : message)
    {
        if (c == '\n' || c == '\r')
        {
            c = ' ';
        }
    }
    std::fprintf(stderr, "ulmar-render: %s: %s\n", kind, message.c_str());
}

// The progress display, stopped by the signal handlers, with warnings on a line of their own.
class CommandLineObserver final : public render::ProgressDisplay
{
  public:
    using ProgressDisplay::ProgressDisplay;

    int stopSignal() override { return sStopSignal; }

    void warning(const std::string& message) override
    {
        abandon();
        printLine("warning", message);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const render::ParseResult parsed = render::parseRenderOptions(args);
    if (!parsed.error.empty())
    {
        printLine("error", parsed.error + " (see ulmar-render --help)");
        return render::kExitUsageError;
    }
    if (parsed.options.help)
    {
        std::fputs(render::renderHelpText().c_str(), stdout);
        return render::kExitOk;
    }
    if (parsed.options.listProfiles)
    {
        std::fputs(render::profileListText().c_str(), stdout);
        return render::kExitOk;
    }

    installStopHandlers();
    CommandLineObserver observer(parsed.options.progress);
    try
    {
        const render::RenderPlan plan = render::planRender(parsed.options);
        for (const std::string& warning : plan.warnings)
        {
            printLine("warning", warning);
        }
        const render::RenderReport report = render::executeRender(plan, observer);
        observer.finish(report.frames);
        std::fputs(render::formatReport(report).c_str(), stdout);
        return render::kExitOk;
    }
    catch (const render::RenderInterrupted& interrupted)
    {
        observer.abandon();
        printLine("error", interrupted.what());
        // End the way the signal would have, so a calling shell or script sees it.
        std::signal(interrupted.signalNumber(), SIG_DFL);
        std::raise(interrupted.signalNumber());
        return 128 + interrupted.signalNumber();
    }
    catch (const render::RenderError& error)
    {
        observer.abandon();
        printLine("error", error.what());
        return error.exitCode();
    }
    catch (const std::exception& error)
    {
        observer.abandon();
        printLine("error", error.what());
        return render::kExitIoError;
    }
}
