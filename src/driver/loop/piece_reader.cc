#include "driver/loop/piece_reader.h"

#include "common/line_ends.h"

namespace velm {

PieceReader::PieceReader(platform::FileHandle input, const FilterSettings& settings)
    : block_(input, policy::kReadBlock, policy::kLargestReadBlock),
      cutter_(block_, kLinePieceSize),
      search_(settings)
{
}

PieceReader::PieceReader(const unsigned char* data, size_t n, PieceEnd data_end, const FilterSettings& settings)
    : block_(data, n), cutter_(block_, kLinePieceSize, data_end), search_(settings)
{
}

bool PieceReader::next(const unsigned char*& piece, size_t& length)
{
    PieceEnd how = PieceEnd::kLineEnd;
    const unsigned char* end;
    while ((end = cutter_.cut(how)) == nullptr) {
        if (!cutter_.read_more())
            return false;
        finds_stale_ = true;
    }
    const unsigned char* const start = block_.start();
    const unsigned char* const stop = block_.stop();
    if (finds_stale_) {
        search_.search_all(start, stop);
        finds_stale_ = false;
    }
    piece = start;
    end_ = how;
    const bool cut = how != PieceEnd::kLineEnd;
    hits_ = 0;
    // A quiet run goes on while its lines end before the first find and
    // need no new line end; the finds all lie behind it, so none needs a new
    // search. A piece of a longer line is always given alone.
    const unsigned char* const first_find = search_.first_find();
    run_ = gather_ && !cut && end <= first_find && line_end_is_written_form(start, static_cast<size_t>(end - start));
    if (run_) {
        do {
            cutter_.pass(end);
            cutter_.pass(skip_crlf_lines(block_.start(), first_find, kLinePieceSize));
        } while ((end = cutter_.cut(how)) != nullptr && how == PieceEnd::kLineEnd && end <= first_find &&
                 line_end_is_written_form(block_.start(), static_cast<size_t>(end - block_.start())));
        length = static_cast<size_t>(block_.start() - piece);
        return true;
    }
    length = static_cast<size_t>(end - start);
    cutter_.pass(end);
    hits_ = search_.take_line(end, stop);
    // The piece after a cut is a line of its own to the filters: every
    // finder searches it from its start, as it would a line.
    if (cut)
        finds_stale_ = true;
    return true;
}

}  // namespace velm
