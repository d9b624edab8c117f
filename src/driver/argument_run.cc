#include "driver/argument_run.h"

#include "common/filter_settings.h"
#include "common/messages.h"
#include "common/texts.h"
#include "driver/file_search.h"
#include "driver/line_loop.h"
#include "driver/output_stream.h"
#include "platform/file_io.h"

namespace velm {

namespace {

void run_into(const std::string& pattern, OutputStream& output)
{
    if (pattern.empty())
        filter_input(pattern, output);
    else
        search_pattern(pattern, output);
    output.close();
}

}  // namespace

void run_argument(const std::string& pattern, const std::string& output_name)
{
    ScratchBuffer scratch;
    if (!scratch.ok())
        return;
    settings.scratch = &scratch;

    if (!output_name.empty()) {
        if (settings.verbose)
            write_format("output file:%s\n", output_name.c_str());
        int error = 0;
        const platform::FileHandle file = platform::create_for_writing(output_name.c_str(), error);
        if (file == platform::kNoFile) {
            write_japanese_text(kOutputOpenFailedText);
            mark_failed();
        } else {
            OutputStream output(file, output_name, true);
            run_into(pattern, output);
        }
    } else {
        if (settings.verbose)
            write_text("output file :stdout\n");
        OutputStream output(platform::standard_output(), "stdout", false);
        run_into(pattern, output);
    }
    settings.scratch = nullptr;
}

}  // namespace velm
