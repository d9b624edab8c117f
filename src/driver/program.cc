#include "driver/program.h"

#include <cerrno>
#include <new>
#include <vector>

#include "common/messages.h"
#include "common/texts.h"
#include "driver/cli/command_line.h"
#include "driver/run/argument_run.h"
#include "driver/run/plan.h"
#include "platform/file_io.h"
#include "platform/message_encoding.h"

#ifndef VELM_VERSION
#define VELM_VERSION "0.0.0"
#endif

namespace velm {

namespace {

/// Flushes what --help or --version wrote to standard output; a failure is
/// reported as a write error and gives the failure status.
int finish_standard_output(Reporter& reporter)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return kExitSuccess;
    const int error = errno != 0 ? errno : EIO;
    reporter.error("write error: stdout: %s", platform::error_text(error).c_str());
    return kExitFailure;
}

/// Runs a plan read whole, after the banner: nothing of a refused one; else
/// its groups, then what its end asks for. Returns the exit status.
int run_plan(Plan& plan, Reporter& reporter)
{
    if (plan.end == PlanEnd::kRefused) {
        // Nothing of a refused command line runs, nor is traced.
        reporter.error("%s", plan.refusal.c_str());
        if (plan.usage_after_refusal)
            print_usage(plan.program_name.c_str());
        return kExitUsage;
    }
    run_groups(plan, reporter);
    switch (plan.end) {
    case PlanEnd::kUsage:
        print_usage(plan.program_name.c_str(), stdout);
        return finish_standard_output(reporter);
    case PlanEnd::kVersion:
        write_version(stdout);
        return finish_standard_output(reporter);
    case PlanEnd::kRefused:
    case PlanEnd::kRun:
        break;
    }
    return reporter.exit_status();
}

}  // namespace

void print_usage(const char* program_name, std::FILE* stream)
{
    const std::vector<const char*> lines = usage_lines(platform::message_language());
    std::fprintf(stream, lines[0], program_name);
    for (size_t i = 1; i < lines.size(); ++i)
        platform::write_message_text(stream, lines[i]);
}

void write_banner()
{
    write_text("velm " VELM_VERSION " -- line filter for Shift-JIS text\n");
}

void write_version(std::FILE* stream)
{
    std::fputs("velm " VELM_VERSION "\n", stream);
}

int run_program(int argc, char* argv[])
{
    platform::guard_standard_streams();

    Reporter reporter(platform::write_message_text);
    try {
        Plan plan = read_command_line(argc, argv);
        // --help, --version and -? write what they ask for and nothing else.
        const bool banner = !plan.quiet && plan.end != PlanEnd::kUsage && plan.end != PlanEnd::kVersion;
        if (banner)
            write_banner();
        return run_plan(plan, reporter);
    } catch (const std::bad_alloc&) {
        // Memory ran out where nothing could be passed over (a dictionary
        // without end, say). On the way here every output was flushed and
        // closed and the plan, its dictionaries with it, released; what was
        // written stays, and the run ends as failed instead of aborting.
        reporter.error("out of memory");
        return kExitFailure;
    }
}

}  // namespace velm
