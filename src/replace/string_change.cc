#include "replace/string_change.h"

#include "common/filter_settings.h"
#include "replace/escapes.h"

namespace velm {

bool set_string_change(const std::string& source, const std::string& destination)
{
    std::string expanded_source = source;
    expand_escapes(expanded_source);
    if (expanded_source.empty())
        return false;
    std::string expanded_destination = destination;
    expand_escapes(expanded_destination);
    settings.string_change = {source, destination};
    settings.string_change_expanded = {expanded_source, expanded_destination};
    return true;
}

void apply_string_change(LineBuffer&) {}

void replace_pair(LineBuffer&, const std::string&, const std::string&) {}

}  // namespace velm
