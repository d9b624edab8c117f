#ifndef VELM_BENCH_CORPUS_GENERATOR_H
#define VELM_BENCH_CORPUS_GENERATOR_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace velm::bench {

/// A small, fast generator whose sequence depends on the seed alone, the same
/// on every platform and compiler (xoshiro256** seeded through splitmix64).
class Random {
public:
    explicit Random(uint64_t seed);

    uint64_t next();
    /// A number in [0, n); n must be at least 1.
    uint64_t below(uint64_t n) { return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64); }
    /// A number in [low, high].
    uint64_t between(uint64_t low, uint64_t high) { return low + below(high - low + 1); }
    /// True with the probability per_mille / 1000.
    bool chance(unsigned per_mille) { return below(1000) < per_mille; }

private:
    uint64_t s_[4];
};

/// The kinds of word the text is made of.
enum class WordKind { Kanji, Katakana, Ascii, HalfWidth };

/// One word of the vocabulary: its Shift-JIS bytes and what it is.
struct Word {
    std::string bytes;
    WordKind kind;
};

/// The content words a corpus is written with (particles and endings come from
/// fixed lists), most frequent first. Words are drawn with a Zipf distribution
/// over their rank, so a few are very common and most are rare, as in real
/// text. The vocabulary depends on the seed alone.
class Vocabulary {
public:
    explicit Vocabulary(uint64_t seed);

    const std::vector<Word>& words() const { return words_; }
    /// A word drawn by frequency.
    const Word& draw(Random& random) const;
    /// A word of one kind drawn by frequency among the words of that kind.
    const Word& draw(Random& random, WordKind kind) const;

private:
    /// Word indexes in rank order, with the running sums of their Zipf weights.
    struct Table {
        std::vector<size_t> index;
        std::vector<double> cumulative;
    };
    static void add_to(Table& table, size_t index);
    const Word& pick(const Table& table, Random& random) const;

    std::vector<Word> words_;
    Table all_;
    Table by_kind_[4];
};

/// Writes a corpus of at least `bytes` bytes (it ends with the first whole line
/// that reaches the size) to `out`. Equal seeds give equal corpora, and a
/// smaller corpus is a prefix of a larger one of the same seed.
void write_corpus(std::FILE* out, uint64_t seed, uint64_t bytes);

/// A replacement pair: source and destination bytes.
using Pair = std::pair<std::string, std::string>;

/// `count` pairs whose sources are distinct words of the corpus's vocabulary
/// and whose destinations are other words; depends on the seed and the count.
std::vector<Pair> make_dictionary(uint64_t seed, size_t count);

/// The pairs as a velm dictionary: one pair a line, source, a blank,
/// destination, LF. A backslash that is no Shift-JIS second byte is doubled.
std::string velm_dictionary_text(const std::vector<Pair>& pairs);

/// The same pairs as a sed script: one s/SRC/DST/g line each, in order, with
/// the bytes that sed reads as special escaped.
std::string sed_script_text(const std::vector<Pair>& pairs);

/// Applies the pairs in order to each LF-ended line the way both velm's
/// dictionary and sed do: every occurrence, left to right, without overlap,
/// each pair on the result of the ones before it. Used to check the sed script.
std::string apply_pairs(const std::vector<Pair>& pairs, const std::string& text);

/// Applies the pairs in order to each LF-ended line the way velm's dictionary
/// does: like apply_pairs, but a source counts only where it begins and ends at
/// a Shift-JIS character boundary of the line as that pair finds it (a lead
/// byte 0x81-0x9F or 0xE0-0xFC and the byte after it are one character; a lead
/// byte that ends the line stands alone).
std::string apply_pairs_whole(const std::vector<Pair>& pairs, const std::string& text);

/// The pairs of a velm dictionary file with no escapes but doubled
/// backslashes: the first two blank-separated tokens of each line, up to the
/// first line that has fewer.
std::vector<Pair> read_velm_dictionary(const std::string& text);

}  // namespace velm::bench

#endif
