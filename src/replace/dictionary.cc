#include "replace/dictionary.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/byte_classes.h"
#include "common/messages.h"
#include "platform/command_line_text.h"
#include "platform/file_io.h"
#include "replace/dictionary_file.h"
#include "replace/dictionary_index.h"
#include "replace/string_change.h"
#include "replace/whole_character_finder.h"

namespace velm {

void DictionaryLineStorageDeleter::operator()(DictionaryLineStorage* storage) const { delete storage; }

namespace {

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

/// Applies one entry to the line: its occurrences that begin and end at
/// character boundaries, from the left, never overlapping. Returns true when
/// the line changed; places receives where each destination was put.
bool replace_entry(LineBuffer& line, FilterContext& context, const ReplacementPair& pair, bool open_source,
                   std::vector<size_t>& places, uint64_t& work)
{
    const unsigned char* const start = line.data();
    const unsigned char* const end = start + line.size();
    const size_t m = pair.source.size();
    WholeCharacterFinder finder(start, end, bytes(pair.source), m, open_source);
    const unsigned char* in = start;
    const unsigned char* hit = finder.next(in);
    if (hit == nullptr) {
        work += finder.work();
        return false;
    }
    ScratchWriter out(context.scratch, context.line_was_cut);
    do {
        out.append(in, static_cast<size_t>(hit - in));
        places.push_back(out.size());
        out.append(bytes(pair.destination), pair.destination.size());
        in = hit + m;
        hit = finder.next(in);
    } while (hit != nullptr);
    out.append(in, static_cast<size_t>(end - in));
    work += finder.work() + out.size();
    out.swap_into(line);
    return true;
}

}  // namespace

DictionaryEnd load_dictionary(FilterSettings& settings, Reporter& reporter)
{
    Dictionary& dictionary = settings.dictionary;
    dictionary.clear();
    const char* name = settings.dictionary_path.c_str();
    // The name is read by a pattern's rules (C: is the root on POSIX).
    int error = ENOENT;
    std::string path;
    const platform::FileHandle file = platform::system_path(settings.dictionary_path, path)
                                          ? platform::open_for_reading(path.c_str(), error)
                                          : platform::kNoFile;
    if (file == platform::kNoFile) {
        reporter.error("cannot open dictionary: %s: %s", name, platform::error_text(error).c_str());
        return {};
    }
    DictionaryFile read = read_dictionary_file([file](unsigned char* to, size_t most, int& read_error) {
        return platform::read_bytes(file, to, most, read_error);
    });
    if (read.read_error != 0)
        reporter.error("read error: %s: %s", name, platform::error_text(read.read_error).c_str());
    platform::close_file(file, error);
    dictionary.entries = std::move(read.entries);
    index_dictionary(dictionary);
    return {read.early_end_line, read.early_end_empty};
}

void index_dictionary(Dictionary& dictionary)
{
    dictionary.index.reset();
    if (dictionary.entries.empty())
        return;
    std::shared_ptr<DictionaryIndex> index = std::make_shared<DictionaryIndex>();
    index->build(dictionary.entries);
    dictionary.index = std::move(index);
}

void apply_dictionary(LineBuffer& line, FilterContext& context)
{
    const Dictionary& dictionary = context.settings.dictionary;
    if (dictionary.entries.empty() || line.empty())
        return;
    const DictionaryIndex* const indexed = dictionary.index.get();
    if (indexed == nullptr || indexed->entry_count != dictionary.entries.size()) {
        // Entries set by hand and not indexed: each one searched in the
        // whole line, which gives the same result.
        for (const ReplacementPair& pair : dictionary.entries)
            replace_pair(line, context, pair.source, pair.destination);
        return;
    }
    const DictionaryIndex& index = *indexed;
    if (!context.dictionary_storage)
        context.dictionary_storage.reset(new DictionaryLineStorage);
    DictionaryLineStorage& storage = *context.dictionary_storage;
    if (storage.seen.size() != index.entry_count || storage.state_seen.size() != index.states.size()) {
        // Another dictionary since the last line: nothing is listed.
        storage.seen.assign(index.entry_count, 0);
        storage.state_seen.assign(index.states.size(), 0);
        storage.stamp = 0;
    }
    if (++storage.stamp == 0) {
        // After 2^32 lines the marks of old lines could pass for this one's.
        std::fill(storage.seen.begin(), storage.seen.end(), 0);
        std::fill(storage.state_seen.begin(), storage.state_seen.end(), 0);
        storage.stamp = 1;
    }
    storage.pending.clear();

    // The entries whose sources stand in the line; then each in file order.
    // A change can bring in an occurrence of a later entry only where it
    // overlaps a destination or spans the place a source left, so only the
    // characters around each destination are walked again, for the entries
    // behind the one applied. A destination that ends on a lead byte standing
    // alone changes the characters behind it too: the rest of the line is
    // walked again.
    {
        const unsigned char* p = line.data();
        uint32_t state = 0;
        index.walk(p, line.end(), line.end(), state, 0, storage);
    }
    const size_t reach = index.longest_source - 1;
    std::vector<uint32_t>& pending = storage.pending;
    std::vector<size_t>& places = storage.places;
    while (!pending.empty()) {
        std::pop_heap(pending.begin(), pending.end(), std::greater<uint32_t>());
        const uint32_t e = pending.back();
        pending.pop_back();
        const ReplacementPair& pair = dictionary.entries[e];
        places.clear();
        const bool open_source = (index.flags[e] & DictionaryIndex::kOpenSource) != 0;
        if (!replace_entry(line, context, pair, open_source, places, storage.work))
            continue;
        const bool open_destination = (index.flags[e] & DictionaryIndex::kOpenDestination) != 0;
        const unsigned char* const start = line.data();
        const unsigned char* const end = line.end();
        const unsigned char* at = start;  // where the walk stands: a character start
        const unsigned char* previous = start;  // the destination before: a character start
        uint32_t state = 0;
        for (size_t place : places) {
            const unsigned char* const destination = start + place;
            const unsigned char* const from = destination - (place < reach ? place : reach);
            if (from >= at) {
                // A new walk, from the character start at or just before from,
                // found from the nearest place known to start one.
                const unsigned char* const base = previous > at && previous <= from ? previous : at;
                at = is_char_boundary(base, from) ? from : from - 1;
                state = 0;
            }
            // The walk goes on until the occurrences it may still find
            // begin behind the destination (or the place the source left).
            if (open_destination)
                index.walk(at, end, end, state, e + 1, storage);
            else
                index.walk_until_past(at, end, destination + pair.destination.size(), state, e + 1, storage);
            previous = destination;
        }
    }
}

uint64_t dictionary_work(const FilterContext& context)
{
    return context.dictionary_storage ? context.dictionary_storage->work : 0;
}

const unsigned char* find_dictionary_source(const unsigned char* from, const unsigned char* stop,
                                            const FilterSettings& settings)
{
    const DictionaryIndex* index = settings.dictionary.index.get();
    return index == nullptr ? stop : index->skip_to_source(from, stop, stop);
}

TriggerFinder dictionary_trigger(const FilterSettings& settings)
{
    const Dictionary& dictionary = settings.dictionary;
    if (dictionary.entries.empty())
        return find_dictionary_source;
    const DictionaryIndex* index = dictionary.index.get();
    if (index == nullptr || index->entry_count != dictionary.entries.size() || !index->has_trigger)
        return nullptr;
    return find_dictionary_source;
}

}  // namespace velm
