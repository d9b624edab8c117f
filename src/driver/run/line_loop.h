#ifndef VELM_DRIVER_RUN_LINE_LOOP_H
#define VELM_DRIVER_RUN_LINE_LOOP_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/loop/input_result.h"
#include "driver/run/run_context.h"
#include "filters/filter_context.h"
#include "platform/file_io.h"

namespace velm {

class OutputStream;
struct FirstBlock;

namespace platform {
class Directory;
struct DirectoryServices;
}  // namespace platform

/// Filters one input into the output, with the context's settings and work
/// area, tracing and reporting as run says: the file of that name (a path),
/// or standard input for the empty name; messages name
/// the file by shown_name when it is given. Every line gets
/// its line end normalised and its Ctrl-Z bytes removed, runs through the
/// filter chain, and is written whole; a NUL is a byte like any other. The
/// filters whose triggers find nothing in a line are not run on it, and a
/// line that this leaves as it is, or changes at its line end only, is
/// written straight from the input. A line longer than kLinePieceSize is
/// filtered in pieces and reported once per input. When the input is no
/// regular file, the output is flushed before every read of it. Returns
/// what happened to the input; everything that failed is reported as well.
InputResult filter_input(const std::string& name, OutputStream& output, FilterContext& context, const RunContext& run,
                         const std::string& shown_name = std::string());

/// filter_input for a file that a search found: the entry of that name in
/// the open directory, opened through services. Messages name it by
/// shown_name, the trace by its name.
InputResult filter_input(platform::DirectoryServices& services, const platform::Directory& directory,
                         const std::string& name, OutputStream& output, FilterContext& context, const RunContext& run,
                         const std::string& shown_name);

/// Filters a file that is open already, and whose first block the caller
/// has read and looked at, as filter_input filters the file of that name:
/// the block first, then the rest of the file. Traces nothing of its own
/// (the caller has traced the input); the file stays open.
InputResult filter_open_input(platform::FileHandle input, const FirstBlock& first, const std::string& name,
                              OutputStream& output, FilterContext& context, const RunContext& run,
                              const std::string& shown_name = std::string());

}  // namespace velm

#endif
