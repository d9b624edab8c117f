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

namespace {

/// What applying the dictionary to a segment of a line tells of it: whether
/// a change came nearer than near bytes to its start or its end, and how
/// each entry that changed it changed its length.
struct SegmentEdges {
    size_t near = 0;
    bool touched_start = false;
    bool touched_end = false;
    std::vector<std::pair<uint32_t, int64_t>>* growth = nullptr;
};

/// Marks every entry of the storage as not listed, for a new line.
void begin_line(DictionaryLineStorage& storage)
{
    if (++storage.stamp == 0) {
        // After 2^32 lines the marks of old lines could pass for this one's.
        std::fill(storage.seen.begin(), storage.seen.end(), 0);
        std::fill(storage.state_seen.begin(), storage.state_seen.end(), 0);
        storage.stamp = 1;
    }
    storage.pending.clear();
}

/// Applies the dictionary to the line as a whole; edges, when given, learns
/// where the changes came.
void apply_whole(LineBuffer& line, FilterContext& context, const Dictionary& dictionary,
                 const DictionaryIndex& index, DictionaryLineStorage& storage, SegmentEdges* edges,
                 bool listed = false)
{
    // The entries whose sources stand in the line (unless listed already);
    // then each in file order.
    // A change can bring in an occurrence of a later entry only where it
    // overlaps a destination or spans the place a source left, so only the
    // characters around each destination are walked again, for the entries
    // behind the one applied. A destination that ends on a lead byte standing
    // alone changes the characters behind it too: the rest of the line is
    // walked again.
    if (!listed) {
        begin_line(storage);
        const unsigned char* p = line.data();
        uint32_t state = 0;
        index.walk(p, line.end(), state, 0, storage);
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
        const size_t size_before = line.size();
        if (!replace_entry(line, context, pair, open_source, places, storage.work))
            continue;
        if (edges != nullptr) {
            edges->growth->push_back({e, static_cast<int64_t>(line.size()) - static_cast<int64_t>(size_before)});
            const size_t first = places.front();
            const size_t last_end = places.back() + pair.destination.size();
            edges->touched_start = edges->touched_start || first < edges->near;
            edges->touched_end = edges->touched_end || line.size() - last_end < edges->near;
        }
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
                index.walk(at, end, state, e + 1, storage);
            else
                index.walk_until_past(at, end, destination + pair.destination.size(), state, e + 1, storage);
            previous = destination;
        }
    }
}

/// A line at least this long, in which at least kSegmentsWorth entries
/// stand, is applied in segments where it can be cut: with fewer, searching
/// each across the line costs less than walking the segments again.
constexpr size_t kSegmentsFrom = 2048;
constexpr size_t kSegmentsWorth = 16;
/// The least length of a segment.
constexpr size_t kSegmentLeast = 128;

/// One or more segments of the line, applied together.
struct Segment {
    size_t from = 0, to = 0;  ///< in the line as it came
    bool touched_start = false, touched_end = false;
    size_t result_at = 0;  ///< where its result begins in storage.result
    size_t growth_at = 0;  ///< where its changes of length begin in storage.growth
};

/// Applies the dictionary to a long line segment by segment, each applied
/// alone as a line of its own, which costs a line of many occurrences much
/// less than applying each entry across all of it. The line is cut only at
/// character starts that no occurrence of a source comes near; a segment
/// whose changes come near a cut is applied again together with the segment
/// across it (and as many more as double its length), since a later entry
/// could find an occurrence across the cut there. Every entry then finds in
/// each segment what it finds in that part of the whole line, as long as no
/// source or destination ends on a lone lead byte. Returns false, leaving the
/// line as it was, when a result could differ from applying the line whole
/// (a change near a cut already final, a line that would have grown past the
/// ceiling); the caller then applies it whole. The cuts are storage.cuts,
/// found by quiet_places with near bytes.
bool apply_in_segments(LineBuffer& line, FilterContext& context, const Dictionary& dictionary,
                       const DictionaryIndex& index, DictionaryLineStorage& storage, size_t near)
{
    const size_t n = line.size();
    std::vector<size_t>& cuts = storage.cuts;
    cuts.push_back(n);
    const LineCut cut_before = context.line_was_cut;
    context.line_was_cut = false;
    storage.result.clear();
    storage.growth.clear();
    bool sound = true;

    // Applies [from, cuts[to_cut]) into the result, at the result's end.
    const auto apply_segment = [&](size_t from, size_t to_cut, Segment& segment) {
        segment.from = from;
        segment.to = cuts[to_cut];
        segment.result_at = storage.result.size();
        segment.growth_at = storage.growth.size();
        if (!storage.segment.assign(line.data() + from, segment.to - from)) {
            sound = false;
            return;
        }
        SegmentEdges edges;
        edges.near = near;
        edges.growth = &storage.growth;
        apply_whole(storage.segment, context, dictionary, index, storage, &edges);
        segment.touched_start = edges.touched_start;
        segment.touched_end = edges.touched_end;
        const unsigned char* const bytes_of = storage.segment.data();
        storage.result.insert(storage.result.end(), bytes_of, bytes_of + storage.segment.size());
    };
    // Takes the result and changes of the segment back out.
    const auto undo = [&](const Segment& segment) {
        storage.result.resize(segment.result_at);
        storage.growth.resize(segment.growth_at);
    };

    Segment open;  // applied, but its end may still need the segment after it
    size_t next_cut = 0;  // the index in cuts of open's end
    apply_segment(0, next_cut, open);
    while (sound && open.to != n) {
        Segment after;
        apply_segment(open.to, next_cut + 1, after);
        if (!open.touched_end && !after.touched_start) {
            open = after;
            ++next_cut;
            continue;
        }
        // Together, and as far again.
        undo(after);
        undo(open);
        const size_t wanted = open.from + 2 * (cuts[next_cut + 1] - open.from);
        size_t to_cut = next_cut + 1;
        while (cuts[to_cut] < wanted && cuts[to_cut] != n)
            ++to_cut;
        Segment joined;
        apply_segment(open.from, to_cut, joined);
        // Its start was found clear of the segment before, which is final.
        if (joined.touched_start && joined.from != 0)
            sound = false;
        open = joined;
        next_cut = to_cut;
    }
    if (sound && !context.line_was_cut) {
        // The length after each entry must stay within the ceiling, as it
        // would have for the whole line.
        std::sort(storage.growth.begin(), storage.growth.end());
        int64_t length = static_cast<int64_t>(n);
        for (const std::pair<uint32_t, int64_t>& change : storage.growth) {
            length += change.second;
            if (length > static_cast<int64_t>(kLineCeiling))
                sound = false;
        }
    }
    const bool cut = context.line_was_cut;
    context.line_was_cut = cut_before;
    if (!sound || cut)
        return false;
    return line.assign(storage.result.data(), storage.result.size());
}

}  // namespace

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
    if (line.size() < kSegmentsFrom || index.any_open_source || index.any_open_destination) {
        apply_whole(line, context, dictionary, index, storage, nullptr);
        return;
    }
    // The entries that stand in the line; the cuts only when there are many.
    begin_line(storage);
    {
        const unsigned char* p = line.data();
        uint32_t state = 0;
        index.walk(p, line.end(), state, 0, storage);
    }
    const size_t near = index.longest_source + 1;
    if (storage.pending.size() >= kSegmentsWorth)
        index.quiet_places(line.data(), line.end(), near, kSegmentLeast, storage.cuts, storage);
    if (storage.pending.size() < kSegmentsWorth || storage.cuts.empty()) {
        apply_whole(line, context, dictionary, index, storage, nullptr, true);
        return;
    }
    if (!apply_in_segments(line, context, dictionary, index, storage, near))
        apply_whole(line, context, dictionary, index, storage, nullptr);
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
