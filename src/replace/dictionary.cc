#include "replace/dictionary.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_classes.h"
#include "common/messages.h"
#include "common/text_guess.h"
#include "platform/command_line_text.h"
#include "platform/file_io.h"
#include "replace/dictionary_file.h"
#include "replace/dictionary_index.h"
#include "replace/dictionary_long_line.h"
#include "replace/whole_character_finder.h"

namespace velm {

namespace {

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

/// The start of a dictionary file, read whole up to kTextGuessBlock bytes so
/// that it can be looked at before its lines are read from it.
struct DictionaryStart {
    std::string bytes;
    bool at_end = false;  ///< the file ended within it
    int error = 0;        ///< the system error of a read that failed, or 0
};

DictionaryStart read_dictionary_start(platform::FileHandle file)
{
    DictionaryStart start;
    start.bytes.resize(kTextGuessBlock);
    size_t have = 0;
    while (have < start.bytes.size()) {
        const long got = platform::read_bytes(file, &start.bytes[have], start.bytes.size() - have, start.error);
        if (got <= 0) {
            start.at_end = got == 0;
            break;
        }
        have += static_cast<size_t>(got);
    }
    start.bytes.resize(have);
    return start;
}

/// Says once that a dictionary looks like text in another encoding than the
/// run's, by the test an input's first block gets; its lines would match
/// nothing. The status stays as it is, as for an input.
void report_other_encoding(const std::string& start, const char* name, Reporter& reporter)
{
    const TextEncoding encoding = TextEncoding::kShiftJis;
    const BlockGuess guess =
        guess_text(reinterpret_cast<const unsigned char*>(start.data()), start.size(), encoding);
    switch (guess.kind) {
    case TextGuess::kText:
    case TextGuess::kBinaryNul:
    case TextGuess::kBinaryControls:
        return;
    case TextGuess::kUtf8:
        reporter.warning("dictionary %s looks like UTF-8 text, not %s; use --encoding=utf-8", name,
                         encoding_name(encoding));
        return;
    case TextGuess::kEucJp:
        reporter.warning("dictionary %s looks like EUC-JP text, not %s; use --encoding=euc-jp", name,
                         encoding_name(encoding));
        return;
    case TextGuess::kUtf16:
        // No encoding of a run reads UTF-16.
        reporter.warning("dictionary %s looks like UTF-16 text, not %s; convert it first: iconv -f UTF-16 -t CP932",
                         name, encoding_name(encoding));
        return;
    }
}

}  // namespace

DictionaryEnd load_dictionary(FilterSettings& settings, Reporter& reporter)
{
    // The dictionary before goes first, memory included, as no later D
    // uses it.
    settings.dictionary.reset();
    const char* name = settings.dictionary_path.c_str();
    // The name is read by a pattern's rules (C: is the root on POSIX).
    int error = ENOENT;
    std::string path;
    const platform::FileHandle file = platform::system_path(settings.dictionary_path, path)
                                          ? platform::open_for_reading(path.c_str(), error)
                                          : platform::kNoFile;
    if (file == platform::kNoFile) {
        reporter.error("cannot open dictionary: %s: %s", name, platform::error_text(error).c_str());
        settings.dictionary = std::make_shared<const Dictionary>(std::vector<ReplacementPair>());
        return {};
    }
    // The start is looked at first, then read as the first bytes of the
    // file: the message comes before any other of the load.
    DictionaryStart start = read_dictionary_start(file);
    report_other_encoding(start.bytes, name, reporter);
    size_t given = 0;
    DictionaryFile read = read_dictionary_file([&](unsigned char* to, size_t most, int& read_error) -> long {
        if (given < start.bytes.size()) {
            const size_t n = std::min(most, start.bytes.size() - given);
            std::memcpy(to, start.bytes.data() + given, n);
            given += n;
            return static_cast<long>(n);
        }
        if (start.error != 0) {
            read_error = start.error;
            return -1;
        }
        if (start.at_end)
            return 0;
        return platform::read_bytes(file, to, most, read_error);
    });
    if (read.read_error != 0)
        reporter.error("read error: %s: %s", name, platform::error_text(read.read_error).c_str());
    platform::close_file(file, error);
    settings.dictionary = std::make_shared<const Dictionary>(std::move(read.entries));
    return {read.early_end_line, read.early_end_empty};
}

namespace {

/// What D keeps in a context from line to line: for the line at hand, the
/// entries still to apply, lowest first, each listed once (seen[e] == stamp
/// once listed), the sources whose report chain was taken (source_seen[s] ==
/// stamp), and where the entry applied last put its destinations; the
/// storage of the long-line path; and the work done so far, which tests
/// bound. It grows to what the largest line needed and stays, so a line
/// allocates nothing.
struct DictionaryState final : FilterState {
    std::vector<uint32_t> seen;         ///< per entry
    std::vector<uint32_t> source_seen;  ///< per state of the index
    uint32_t stamp = 0;
    std::vector<uint32_t> pending;
    std::vector<size_t> places;
    LongLineStorage long_line;
    uint64_t work = 0;
};

const DictionaryState* state_of(const FilterContext& context)
{
    return static_cast<const DictionaryState*>(context.dictionary_state.get());
}

/// Marks every entry of the state as not listed, for a new line.
void begin_line(DictionaryState& state)
{
    if (++state.stamp == 0) {
        // After 2^32 lines the marks of old lines could pass for this one's.
        std::fill(state.seen.begin(), state.seen.end(), 0);
        std::fill(state.source_seen.begin(), state.source_seen.end(), 0);
        state.stamp = 1;
    }
    state.pending.clear();
}

/// Lists in state.pending each entry numbered first or more whose source a
/// search finds, once a line; a source taken once in the line had its whole
/// report chain taken then (first never falls within a line), so sources
/// that are suffixes of one another cost their chain once a line, not at
/// every character.
struct LineListing {
    const DictionaryIndex& index;
    DictionaryState& state;
    uint32_t first;

    bool found(uint32_t source, size_t)
    {
        ++state.work;
        if (state.source_seen[source] == state.stamp)
            return false;
        state.source_seen[source] = state.stamp;
        for (uint32_t e = index.first_entry[source]; e != DictionaryIndex::kNone; e = index.next_same[e]) {
            if (e >= first && state.seen[e] != state.stamp) {
                state.seen[e] = state.stamp;
                state.pending.push_back(e);
                std::push_heap(state.pending.begin(), state.pending.end(), std::greater<uint32_t>());
            }
        }
        return true;
    }
};

/// The walks after an entry was applied to a whole line, for what the
/// entries behind it may find there now. A change can bring in an occurrence
/// of a later entry only where it overlaps a destination or spans the place a
/// source left, so only the characters around each destination are walked
/// again; a destination that ends on a lead byte standing alone changes the
/// characters behind it too, and the rest of the line is walked from the
/// first one. The destinations are given as the entry puts them, while its
/// result is still being written, and each is walked as soon as the bytes
/// its walk may reach are written: only the last few wait, so what is held
/// stays small however many destinations a line takes.
class Rewalk {
public:
    Rewalk(const DictionaryIndex& index, DictionaryState& state, uint32_t first, size_t destination_size,
           bool open_destination)
        : index_(index),
          state_(state),
          listing_{index, state, first},
          destination_size_(destination_size),
          open_destination_(open_destination),
          reach_(index.longest_source - 1)
    {
        state_.places.clear();
    }

    /// A destination put at place of text, of which written bytes are
    /// written so far.
    void add(size_t place, const unsigned char* text, size_t written)
    {
        std::vector<size_t>& places = state_.places;
        if (open_destination_) {
            // The walk from the first goes to the end of the line.
            if (places.empty())
                places.push_back(place);
            return;
        }
        places.push_back(place);
        if (places.size() - done_ >= walk_at_) {
            walk(text, written, false);
            // What still waits is near the end of what is written; if that
            // is many, they are walked once as many more have come.
            walk_at_ = std::max(kWalkAt, 2 * (places.size() - done_));
        }
    }

    /// The line is whole, size bytes at text: the walks of every destination
    /// still waiting.
    void finish(const unsigned char* text, size_t size) { walk(text, size, true); }

private:
    static constexpr size_t kWalkAt = 1024;

    void walk(const unsigned char* text, size_t written, bool whole)
    {
        std::vector<size_t>& places = state_.places;
        const unsigned char* const end = text + written;
        for (; done_ < places.size(); ++done_) {
            const size_t place = places[done_];
            // Before the line is whole, a walk is begun only when the bytes
            // it may read are all written: it stops at the latest one
            // longest source past the destination's end, reading one byte
            // beyond to tell a lead byte from a character of its own.
            if (!whole && place + destination_size_ + index_.longest_source + 2 > written)
                break;
            const size_t from = place - std::min(place, reach_);
            if (!walking_ || from >= at_) {
                // A new walk, from the character start at or just before
                // from, found from the nearest place known to start one.
                const size_t base = walking_ && previous_ > at_ && previous_ <= from ? previous_
                                    : walking_                                       ? at_
                                                                                     : 0;
                at_ = is_char_boundary(text + base, text + from) ? from : from - 1;
                automaton_state_ = 0;
                walking_ = true;
            }
            // The walk goes on until the occurrences it may still find
            // begin behind the destination (or the place the source left).
            const int64_t limit = open_destination_ ? DictionaryIndex::kNoLimit
                                                    : static_cast<int64_t>(place + destination_size_)
                                                          - static_cast<int64_t>(at_);
            const DictionaryIndex::Searched searched =
                index_.search(text + at_, end, limit, automaton_state_, listing_);
            state_.work += searched.work;
            at_ = static_cast<size_t>(searched.at - text);
            previous_ = place;
        }
        if (done_ == places.size()) {
            places.clear();
            done_ = 0;
        } else if (done_ >= kWalkAt) {
            places.erase(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(done_));
            done_ = 0;
        }
    }

    const DictionaryIndex& index_;
    DictionaryState& state_;
    LineListing listing_;
    const size_t destination_size_;
    const bool open_destination_;
    const size_t reach_;
    size_t done_ = 0;  ///< the places walked already
    size_t walk_at_ = kWalkAt;
    bool walking_ = false;
    size_t at_ = 0;        ///< where the walk stands: a character start
    size_t previous_ = 0;  ///< the destination before: a character start
    uint32_t automaton_state_ = 0;
};

/// Applies one entry to the line: its occurrences that begin and end at
/// character boundaries, from the left, never overlapping. Returns true when
/// the line changed; rewalk (when given) is told where each destination was
/// put.
bool replace_entry(LineBuffer& line, FilterContext& context, const ReplacementPair& pair, bool open_source,
                   Rewalk* rewalk, uint64_t& work)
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
        const size_t place = out.size() + static_cast<size_t>(hit - in);
        out.append(in, static_cast<size_t>(hit - in));
        out.append(bytes(pair.destination), pair.destination.size());
        if (out.size() != place + pair.destination.size())
            break;  // cut: nothing more is written
        if (rewalk != nullptr)
            rewalk->add(place, context.scratch.data(), out.size());
        in = hit + m;
        hit = finder.next(in);
    } while (hit != nullptr);
    out.append(in, static_cast<size_t>(end - in));
    work += finder.work() + out.size();
    out.swap_into(line);
    if (rewalk != nullptr)
        rewalk->finish(line.data(), line.size());
    return true;
}

/// Applies the entries numbered first or more to the line as a whole: those
/// whose sources stand in the line (unless listed already, in
/// state.pending), then each in file order.
void apply_whole(LineBuffer& line, FilterContext& context, const Dictionary& dictionary, DictionaryState& state,
                 uint32_t first, bool listed)
{
    const DictionaryIndex& index = dictionary.index();
    if (!listed) {
        begin_line(state);
        LineListing listing{index, state, first};
        uint32_t automaton_state = 0;
        state.work += index.search(line.data(), line.end(), DictionaryIndex::kNoLimit, automaton_state, listing).work;
    }
    std::vector<uint32_t>& pending = state.pending;
    while (!pending.empty()) {
        std::pop_heap(pending.begin(), pending.end(), std::greater<uint32_t>());
        const uint32_t e = pending.back();
        pending.pop_back();
        const ReplacementPair& pair = dictionary.entries()[e];
        const bool open_source = (index.flags[e] & DictionaryIndex::kOpenSource) != 0;
        const bool open_destination = (index.flags[e] & DictionaryIndex::kOpenDestination) != 0;
        // Every entry listed is still pending, so when these are all that
        // are looked for behind this one, walking again would list nothing.
        const bool all_listed = pending.size() == index.looked_for_after[e];
        Rewalk rewalk(index, state, e + 1, pair.destination.size(), open_destination);
        replace_entry(line, context, pair, open_source, all_listed ? nullptr : &rewalk, state.work);
    }
}

/// Lists the entries the long-line path found, as apply_whole lists them:
/// each once, lowest first.
void list_found(DictionaryState& state)
{
    begin_line(state);
    for (uint64_t listing : state.long_line.found) {
        const uint32_t e = static_cast<uint32_t>(listing >> 32);
        if (state.seen[e] != state.stamp) {
            state.seen[e] = state.stamp;
            state.pending.push_back(e);
        }
    }
}

}  // namespace

void apply_entry_whole(LineBuffer& line, FilterContext& context, const ReplacementPair& pair, uint64_t& work)
{
    replace_entry(line, context, pair, false, nullptr, work);
}

void apply_dictionary(LineBuffer& line, FilterContext& context)
{
    const Dictionary* const dictionary = context.settings.dictionary.get();
    if (dictionary == nullptr || dictionary->count() == 0 || line.empty())
        return;
    const DictionaryIndex& index = dictionary->index();
    if (!context.dictionary_state)
        context.dictionary_state.reset(new DictionaryState);
    DictionaryState& state = *static_cast<DictionaryState*>(context.dictionary_state.get());
    if (state.seen.size() != index.entry_count || state.source_seen.size() != index.states.size()) {
        // Another dictionary since the last line: nothing is listed.
        state.seen.assign(index.entry_count, 0);
        state.source_seen.assign(index.states.size(), 0);
        state.stamp = 0;
    }
    state.long_line.fit(index.states.size());
    uint32_t first = 0;
    bool listed = false;
    if (line.size() >= kBlocksFrom && !index.any_open_source && !index.any_open_destination) {
        BlocksResult result = BlocksResult::kWhole;
        try {
            result = apply_in_blocks(line, context, *dictionary, state.long_line, first, state.work);
        } catch (const std::bad_alloc&) {
            // Too little memory for the blocks: the rest on the line as a
            // whole, which cuts it where memory runs out.
        }
        if (result == BlocksResult::kListed)
            list_found(state);
        state.long_line.release_after_long_line();
        if (result == BlocksResult::kApplied)
            return;
        listed = result == BlocksResult::kListed;
    }
    apply_whole(line, context, *dictionary, state, first, listed);
}

size_t dictionary_storage_size(const FilterContext& context)
{
    const DictionaryState* const state = state_of(context);
    if (state == nullptr)
        return 0;
    return state->seen.capacity() * sizeof(uint32_t) + state->source_seen.capacity() * sizeof(uint32_t)
           + state->long_line.table_bytes();
}

uint64_t dictionary_work(const FilterContext& context)
{
    const DictionaryState* const state = state_of(context);
    return state != nullptr ? state->work : 0;
}

size_t dictionary_storage_bytes(const FilterContext& context)
{
    const DictionaryState* const state = state_of(context);
    if (state == nullptr)
        return 0;
    // The tables kept from line to line, and what the lines so far needed.
    return dictionary_storage_size(context) + state->pending.capacity() * sizeof(uint32_t)
           + state->places.capacity() * sizeof(size_t) + state->long_line.held();
}

const unsigned char* find_dictionary_source(const unsigned char* from, const unsigned char* stop,
                                            const FilterSettings& settings)
{
    const Dictionary* const dictionary = settings.dictionary.get();
    return dictionary == nullptr ? stop : dictionary->index().skip_to_source(from, stop, stop);
}

TriggerFinder dictionary_trigger(const FilterSettings& settings)
{
    const Dictionary* const dictionary = settings.dictionary.get();
    if (dictionary != nullptr && !dictionary->index().has_trigger)
        return nullptr;
    return find_dictionary_source;
}

}  // namespace velm
