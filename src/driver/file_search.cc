#include "driver/file_search.h"

#include "driver/line_loop.h"

namespace velm {

// For now a file argument names one file, opened as it is written.
void search_pattern(const std::string& pattern, OutputStream& output)
{
    filter_input(pattern, output);
}

}  // namespace velm
