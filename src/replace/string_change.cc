/*
 * Replaces the occurrences of one byte string in a line by another. set_string_change expands the
 * escapes of both strings once and stores the results in the settings, where apply_string_change
 * and the trigger search read them. The replacement is built in the scratch of the context and
 * then swapped into the line.
 */
#include "replace/string_change.h"

#include "common/filter_settings.h"
#include "replace/byte_search.h"
#include "replace/escapes.h"
#include "replace/whole_character_finder.h"

namespace velm {

namespace {

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

/// replace_pair on byte ranges. An empty source leaves the line as it is.
void replace_occurrences(LineBuffer& line, FilterContext& context, const unsigned char* source, size_t source_length,
                         const unsigned char* destination, size_t destination_length)
{
    if (source_length == 0)
        return;
    const unsigned char* in = line.data();
    const unsigned char* const end = in + line.size();
    WholeCharacterFinder finder(in, end, source, source_length);
    const unsigned char* hit = finder.next(in);
    // Without a hit, neither the line nor the scratch is touched.
    if (hit == nullptr)
        return;

    // Each search starts behind the occurrence before it, so occurrences never
    // overlap and what a destination brings in is never searched: one pass,
    // on the character boundaries of the line as it was.
    ScratchWriter out(context.scratch, context.line_was_cut);
    // With source "ab", destination "x" and line "1ab2ab3", the rounds append "1", "x", "2", "x";
    // the tail "3" follows behind the loop.
    do {
        out.append(in, static_cast<size_t>(hit - in));
        out.append(destination, destination_length);
        in = hit + source_length;
        hit = finder.next(in);
    } while (hit != nullptr);
    out.append(in, static_cast<size_t>(end - in));
    out.swap_into(line);
}

}  // namespace

bool set_string_change(FilterSettings& settings, const std::string& source, const std::string& destination)
{
    std::string expanded_source = source;
    expand_escapes(expanded_source);
    // The expanded text decides: a typed \x00 expands to nothing and is refused, with the former
    // settings still in place.
    if (expanded_source.empty())
        return false;
    std::string expanded_destination = destination;
    expand_escapes(expanded_destination);
    settings.string_change = {source, destination};
    settings.string_change_expanded = {expanded_source, expanded_destination};
    return true;
}

void apply_string_change(LineBuffer& line, FilterContext& context)
{
    replace_pair(line, context, context.settings.string_change_expanded.source,
                 context.settings.string_change_expanded.destination);
}

// A plain byte search that ignores character boundaries: source 0x5C also hits the second byte of
// 0x95 0x5C. A hit is therefore only a candidate for replace_pair; stop means none.
const unsigned char* find_string_change_source(const unsigned char* from, const unsigned char* stop,
                                               const FilterSettings& settings)
{
    const std::string& source = settings.string_change_expanded.source;
    if (source.empty())
        return stop;
    const unsigned char* hit = find_bytes(from, static_cast<size_t>(stop - from), bytes(source), source.size());
    return hit != nullptr ? hit : stop;
}

TriggerFinder string_change_trigger(const FilterSettings& settings)
{
    // Tests the expanded source, so a typed \n or \x0d counts as a line end here.
    if (settings.string_change_expanded.source.find_first_of("\r\n") != std::string::npos)
        return nullptr;
    return find_string_change_source;
}

void replace_pair(LineBuffer& line, FilterContext& context, const std::string& source,
                  const std::string& destination)
{
    replace_occurrences(line, context, bytes(source), source.size(), bytes(destination), destination.size());
}

}  // namespace velm
