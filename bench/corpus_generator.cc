/*
 * Turns a seed into reproducible Shift-JIS text and replacement pairs, and works out in plain code
 * what the pairs do to a text. The seed starts a Random, which fills a ranked Vocabulary, and
 * LineMaker draws from that vocabulary to build the lines that write_corpus collects and writes.
 * make_dictionary rebuilds the vocabulary from the same seed, so its sources are words the corpus
 * can hold; its pairs can then be written as a velm dictionary or a sed script, or applied
 * directly. Draws come one after another from a shared sequence, so adding, dropping or reordering
 * one changes what is generated after it.
 */
#include "corpus_generator.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

namespace velm::bench {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBs = 0x08;

// Fixed words, Shift-JIS. The nouns hold several characters whose second byte
// is 0x5C (hyou, nou, shin, juu, kou, yo; so in the katakana), the byte that
// a careless tool takes for a backslash.
const char* const kParticles[] = {
    "\x82\xCD", "\x82\xAA", "\x82\xF0", "\x82\xC9", "\x82\xCC", "\x82\xC5", "\x82\xC6", "\x82\xE0",
    "\x82\xD6", "\x82\xA9\x82\xE7", "\x82\xDC\x82\xC5", "\x82\xE6\x82\xE8", "\x82\xE2", "\x82\xA9",
    "\x82\xCB", "\x82\xE6",
};
// Order matters here as it does in kParticles: one_of picks through skewed_index, so entries near
// the front turn up far more often than those near the end.
const char* const kEndings[] = {
    "\x82\xB7\x82\xE9", "\x82\xB5\x82\xBD", "\x82\xB5\x82\xC4", "\x82\xB5\x82\xDC\x82\xB7",
    "\x82\xB5\x82\xC8\x82\xA2", "\x82\xB3\x82\xEA\x82\xE9", "\x82\xB3\x82\xEA\x82\xBD",
    "\x82\xC5\x82\xAB\x82\xE9", "\x82\xA2\x82\xE9", "\x82\xA0\x82\xE9", "\x82\xC8\x82\xE9",
    "\x82\xC8\x82\xC1\x82\xBD", "\x82\xC8\x82\xA2", "\x82\xBD\x82\xA2", "\x82\xEA\x82\xE9",
    "\x82\xE7\x82\xEA\x82\xE9", "\x82\xDC\x82\xB7", "\x82\xDC\x82\xB5\x82\xBD", "\x82\xC5\x82\xB7",
    "\x82\xC5\x82\xB5\x82\xBD", "\x82\xBE", "\x82\xC1\x82\xBD", "\x82\xC1\x82\xC4",
};
// The order of this list gives no rank by itself, because Vocabulary shuffles the nouns together
// with the katakana and ASCII words. Entries must consist of double-byte characters only, since
// overstruck walks a Kanji word two bytes at a time.
const char* const kNouns[] = {
    "\x93\xFA\x96\x7B", "\x93\x8C\x8B\x9E", "\x95\x5C\x8E\xA6", "\x8B\x40\x94\x5C",
    "\x90\x5C\x90\xBF", "\x8F\x5C\x95\xAA", "\x8D\x5C\x90\xAC", "\x97\x5C\x92\xE8",
    "\x95\xB6\x8E\x9A", "\x95\xCF\x8A\xB7", "\x8F\x88\x97\x9D", "\x90\xDD\x92\xE8",
    "\x93\xFC\x97\xCD", "\x8F\x6F\x97\xCD", "\x89\xE6\x96\xCA", "\x95\x5C", "\x94\x5C\x97\xCD",
    "\x8E\x9E\x8A\xD4", "\x89\xEF\x8E\xD0", "\x8E\xD0\x89\xEF", "\x96\xE2\x91\xE8",
    "\x8F\xEE\x95\xF1", "\x8B\x4C\x98\x5E", "\x8C\x8B\x89\xCA", "\x8A\x6D\x94\x46",
    "\x90\xE0\x96\xBE", "\x91\xCE\x89\x9E", "\x95\xFB\x96\x40", "\x8F\xEA\x8D\x87",
    "\x95\x4B\x97\x76", "\x97\x98\x97\x70", "\x8A\xC7\x97\x9D", "\x8A\x4A\x94\xAD",
    "\x8D\xEC\x90\xAC", "\x8E\xC0\x8D\x73", "\x94\xD4\x8D\x86", "\x96\xBC\x91\x4F",
    "\x8F\x5A\x8F\x8A", "\x93\x64\x98\x62", "\x8E\x96\x96\xB1\x8F\x8A", "\x95\xF1\x8D\x90",
    "\x97\x5C\x8E\x5A", "\x89\xEF\x8B\x63", "\x8E\x91\x97\xBF", "\x8B\x4B\x91\xA5",
    "\x8C\x9F\x8D\xF5", "\x8E\xAB\x8F\x91", "\x8D\x73", "\x97\xF1", "\x8B\xF3\x94\x92",
    "\x91\x53\x8A\x70", "\x94\xBC\x8A\x70", "\x89\xFC\x8D\x73", "\x92\x5B\x96\x96",
    "\x88\xF3\x8D\xFC", "\x8F\x91\x8E\xAE", "\x8D\x80\x96\xDA", "\x88\xEA\x97\x97",
    "\x89\xBF\x8A\x69", "\x90\x94\x97\xCA", "\x8D\x87\x8C\x76", "\x94\xF5\x8D\x6C",
};
const char* const kKatakanaWords[] = {
    "\x83\x5C\x83\x74\x83\x67", "\x83\x5C\x81\x5B\x83\x58", "\x83\x66\x81\x5B\x83\x5E",
    "\x83\x74\x83\x40\x83\x43\x83\x8B", "\x83\x65\x83\x4C\x83\x58\x83\x67",
    "\x83\x56\x83\x58\x83\x65\x83\x80", "\x83\x54\x81\x5B\x83\x6F", "\x83\x81\x83\x82\x83\x8A",
    "\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80", "\x83\x86\x81\x5B\x83\x55",
    "\x83\x52\x81\x5B\x83\x68", "\x83\x6F\x83\x62\x83\x74\x83\x40", "\x83\x5C\x81\x5B\x83\x67",
    "\x83\x52\x83\x93\x83\x5C\x81\x5B\x83\x8B", "\x83\x76\x83\x8D\x83\x5A\x83\x58",
    "\x83\x8D\x83\x4F", "\x83\x47\x83\x89\x81\x5B", "\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57",
    "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45", "\x83\x74\x83\x48\x83\x8B\x83\x5F",
    "\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83\x8A",
    "\x83\x6C\x83\x62\x83\x67\x83\x8F\x81\x5B\x83\x4E", "\x83\x65\x83\x58\x83\x67",
    "\x83\x58\x83\x79\x81\x5B\x83\x58", "\x83\x5E\x83\x75", "\x83\x52\x83\x7D\x83\x93\x83\x68",
    "\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93",
};
// Some of these are shorter than 4 bytes, such as "abc". They appear in the text and may be a
// destination, but make_dictionary does not take them as a source.
const char* const kAsciiWords[] = {
    "the", "file", "error", "data", "line", "abc", "text", "input", "output", "and", "of", "to",
    "is", "in", "for", "value", "code", "abcdef", "name", "size", "buffer", "user", "OK", "NG",
    "Windows", "MS-DOS", "UNIX", "TAB", "CR", "LF", "xabc", "config", "path", "version",
};

const char kComma[] = "\x81\x41";           // ideographic comma
const char kPeriod[] = "\x81\x42";          // ideographic full stop
const char kOpenQuote[] = "\x81\x75";
const char kCloseQuote[] = "\x81\x76";
const char kFullWidthSpace[] = "\x81\x40";
const char kLongVowel[] = "\x81\x5B";

/// Kanji of JIS level 1 with lead bytes 0x89-0x97, every second byte of which
/// is assigned, in an order fixed by the seed.
std::vector<uint16_t> kanji_pool(Random& random)
{
    std::vector<uint16_t> pool;
    // The two loops give 15 lead bytes with 188 second bytes each, 2820 characters in all. 0x7F is
    // left out because Shift-JIS never uses it as a second byte.
    for (unsigned lead = 0x89; lead <= 0x97; ++lead) {
        for (unsigned second = 0x40; second <= 0xFC; ++second) {
            if (second != 0x7F)
                pool.push_back(static_cast<uint16_t>(lead << 8 | second));
        }
    }
    // A Fisher-Yates shuffle from the end: slot i swaps with a slot in [0, i], itself included, so
    // each order is equally likely. The position in the shuffled pool then serves as the frequency
    // rank for kanji_word.
    for (size_t i = pool.size() - 1; i > 0; --i)
        std::swap(pool[i], pool[random.below(i + 1)]);
    // Characters ending in 0x5C are among the common ones, as in real text.
    const uint16_t common_5c[] = {0x955C, 0x945C, 0x905C, 0x8F5C, 0x8D5C, 0x975C, 0x965C, 0x8C5C};
    // The eight characters go to slots 3, 10, 17 and so on up to 52, near the front, where
    // skewed_index lands often. Swapping rather than inserting keeps the pool free of duplicates
    // and its size unchanged.
    for (size_t i = 0; i < sizeof common_5c / sizeof common_5c[0]; ++i) {
        auto at = std::find(pool.begin(), pool.end(), common_5c[i]);
        if (at != pool.end())
            std::swap(*at, pool[i * 7 + 3]);
    }
    return pool;
}

// Appends the lead byte first and the second byte after it, so 0x955C becomes the bytes 0x95 0x5C
// whatever the byte order of the machine.
void put_char(std::string& s, uint16_t c)
{
    s.push_back(static_cast<char>(c >> 8));
    s.push_back(static_cast<char>(c & 0xFF));
}

/// Index in [0, n) drawn so that low indexes are much more likely than high
/// ones (the chance of k falls off like log(n / k)); integers only, so every
/// platform draws the same.
size_t skewed_index(Random& random, size_t n)
{
    // The inner draw picks a limit m in [0, n) and the outer one an index in [0, m], so index 0 is
    // possible under every limit and n - 1 under just one. With n = 16, index 15 has a chance of
    // 1/256 and index 0 about 0.21. The + 1 keeps the argument of the outer below at 1 or more; n
    // itself must not be 0.
    return static_cast<size_t>(random.below(random.below(n) + 1));
}

std::string kanji_word(Random& random, const std::vector<uint16_t>& pool)
{
    // The repeated entries are the weights: of ten words, on average one has a single character,
    // six have two, two have three and one has four.
    static const unsigned lengths[] = {1, 2, 2, 2, 2, 2, 2, 3, 3, 4};
    const unsigned n = lengths[random.below(10)];
    std::string w;
    for (unsigned i = 0; i < n; ++i)
        put_char(w, pool[skewed_index(random, pool.size())]);
    return w;
}

std::string katakana_word(Random& random)
{
    const unsigned n = static_cast<unsigned>(random.between(2, 6));
    std::string w;
    for (unsigned i = 0; i < n; ++i) {
        // The first character is never the long vowel mark, which only makes sense after another
        // character. A mark counts as one of the n characters, so a word is 4 to 12 bytes long.
        if (i > 0 && random.chance(150)) {
            w += kLongVowel;
            continue;
        }
        unsigned second = static_cast<unsigned>(random.between(0x40, 0x93));
        // 0x7F lies inside the drawn range but is no valid second byte. Mapping it to 0x5C instead
        // of drawing again keeps the number of draws the same and makes that second byte twice as
        // likely as the others.
        if (second == 0x7F)
            second = 0x5C;  // so, a frequent second byte 0x5C
        put_char(w, static_cast<uint16_t>(0x8300 | second));
    }
    return w;
}

std::string ascii_word(Random& random)
{
    static const char consonants[] = "bcdfghjklmnprstvwxyz";
    static const char vowels[] = "aeiou";
    const unsigned syllables = static_cast<unsigned>(random.between(1, 4));
    std::string w;
    for (unsigned i = 0; i < syllables; ++i) {
        w.push_back(consonants[random.below(20)]);
        w.push_back(vowels[random.below(5)]);
        if (random.chance(300))
            w.push_back(consonants[random.below(20)]);
    }
    // The first byte is a lower-case consonant by construction, so the shift to upper case cannot
    // leave the letters.
    if (random.chance(100))
        w[0] = static_cast<char>(w[0] - 'a' + 'A');
    if (random.chance(80))
        w += std::to_string(random.below(100));
    return w;
}

// Builds a word of single-byte characters, all within 0xB0 to 0xDF. That range lies between the
// two ranges of is_lead, so none of these bytes can be taken for the first half of a double-byte
// character. Marks come on top of the n characters, so the word may reach 12 bytes.
std::string half_width_word(Random& random)
{
    const unsigned n = static_cast<unsigned>(random.between(2, 6));
    std::string w;
    for (unsigned i = 0; i < n; ++i) {
        w.push_back(static_cast<char>(random.between(0xB1, 0xDD)));
        if (random.chance(120))
            w.push_back(static_cast<char>(random.chance(700) ? 0xDE : 0xDF));  // voicing marks
        else if (i > 0 && random.chance(80))
            w.push_back(static_cast<char>(0xB0));  // long vowel
    }
    return w;
}

}  // namespace

Random::Random(uint64_t seed)
{
    // Each state word is a mix of a different value of the running seed. The mix maps distinct
    // inputs to distinct outputs, so at most one of the four words can be 0. That matters because
    // a state of four zeros would make next return 0 for ever; even seed 0 is therefore usable.
    for (uint64_t& s : s_) {
        seed += 0x9E3779B97F4A7C15ULL;
        uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        s = z ^ (z >> 31);
    }
}

uint64_t Random::next()
{
    auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    // Both the result and t must be taken from s_[1] before the steps below change it, and those
    // steps depend on their order too. Any rearrangement yields a different sequence and so a
    // different corpus for the same seed.
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

void Vocabulary::add_to(Table& table, size_t index)
{
    // The rank is the number of entries already in the table, so the size must be read before the
    // index is appended. The first three weights are 1/2, 1/3 and 1/4, and the running sums are
    // 0.5, 0.833 and 1.083. The two vectors grow together, so a position in one is valid in the
    // other.
    const double weight = 1.0 / static_cast<double>(table.index.size() + 2);
    table.cumulative.push_back((table.cumulative.empty() ? 0.0 : table.cumulative.back()) + weight);
    table.index.push_back(index);
}

Vocabulary::Vocabulary(uint64_t seed)
{
    // The XOR with a constant gives the vocabulary a stream of its own. LineMaker and
    // make_dictionary alter the same seed in other ways for theirs, so their draws do not simply
    // repeat the ones made here.
    Random random(seed ^ 0x766F636162ULL);
    const std::vector<uint16_t> pool = kanji_pool(random);
    std::set<std::string> seen;
    auto add = [&](const std::string& bytes, WordKind kind) {
        // A duplicate is dropped and the word keeps its earlier rank and kind. make_dictionary
        // relies on this: distinct indexes into words_ mean distinct sources.
        if (bytes.empty() || !seen.insert(bytes).second)
            return;
        words_.push_back({bytes, kind});
    };

    // The fixed words lead the ranks, mixed; the made-up words follow them.
    std::vector<Word> fixed;
    for (const char* w : kNouns) fixed.push_back({w, WordKind::Kanji});
    for (const char* w : kKatakanaWords) fixed.push_back({w, WordKind::Katakana});
    for (const char* w : kAsciiWords) fixed.push_back({w, WordKind::Ascii});
    for (size_t i = fixed.size() - 1; i > 0; --i)
        std::swap(fixed[i], fixed[random.below(i + 1)]);
    for (const Word& w : fixed)
        add(w.bytes, w.kind);

    // Enough words that a dictionary of 10,000 distinct sources can be drawn
    // from them and still leave most of the vocabulary unchanged.
    const size_t target = 40000;
    // Counts distinct words, not attempts, since add ignores repeats; the loop therefore runs more
    // than once for some words. The shares of 55, 17, 20 and 8 percent hold for attempts, and a
    // kind that repeats itself often ends up with a smaller part of the vocabulary.
    while (words_.size() < target) {
        const uint64_t r = random.below(100);
        if (r < 55)
            add(kanji_word(random, pool), WordKind::Kanji);
        else if (r < 72)
            add(katakana_word(random), WordKind::Katakana);
        else if (r < 92)
            add(ascii_word(random), WordKind::Ascii);
        else
            add(half_width_word(random), WordKind::HalfWidth);
    }

    // The tables can be built only now that the ranks are final. In by_kind_ a word is ranked
    // among its own kind: the first ASCII word gets weight 1/2 there even if it stands far down in
    // all_. The enumerators 0 to 3 serve as the indexes of by_kind_.
    for (size_t i = 0; i < words_.size(); ++i) {
        add_to(all_, i);
        add_to(by_kind_[static_cast<int>(words_[i].kind)], i);
    }
}

const Word& Vocabulary::pick(const Table& table, Random& random) const
{
    const double u = static_cast<double>(random.next() >> 11) * (1.0 / 9007199254740992.0);
    const double x = u * table.cumulative.back();
    const size_t at = static_cast<size_t>(
        std::upper_bound(table.cumulative.begin(), table.cumulative.end(), x) - table.cumulative.begin());
    return words_[table.index[at < table.index.size() ? at : table.index.size() - 1]];
}

const Word& Vocabulary::draw(Random& random) const { return pick(all_, random); }

const Word& Vocabulary::draw(Random& random, WordKind kind) const
{
    return pick(by_kind_[static_cast<int>(kind)], random);
}

namespace {

/// Builds the lines of a corpus one by one.
class LineMaker {
public:
    // The vocabulary takes the seed unchanged. make_dictionary does the same, and that is what
    // gives the two the same words in the same ranks.
    LineMaker(uint64_t seed) : vocabulary_(seed), random_(seed ^ 0x636F72707573ULL) {}

    /// The next line, its line end included.
    const std::string& next()
    {
        // The line is built in a buffer that the next call reuses, so the returned reference shows
        // this line only until then; write_corpus copies it at once.
        line_.clear();
        // The bounds below are running totals out of 1000, so the share of a kind is the
        // difference from the bound before it: prose gets 640 - 62 = 578 and table rows 770 - 640
        // = 130. Moving one bound changes the shares of both its neighbours.
        const uint64_t kind = random_.below(1000);
        if (kind < 60) {
            // An empty line: paragraphs and blocks are separated so.
        } else if (kind < 62) {
            prose(random_.between(2000, 8000));  // a paragraph never broken into lines
        } else if (kind < 640) {
            if (random_.chance(300))
                line_ += kFullWidthSpace;  // indent of a paragraph's first line
            prose(random_.between(20, 120));
        } else if (kind < 770) {
            table_row();
        } else if (kind < 830) {
            coloured_log();
        } else if (kind < 880) {
            overstruck();
        } else if (kind < 960) {
            code();
        } else if (kind < 975) {
            line_ += "\x0C";  // page break on a line of its own
        } else {
            english(random_.between(20, 100));
        }
        // These extras come after the text and before the line end. An empty line gets no trailing
        // blanks and so stays empty, except when a control byte is added to it.
        if (!line_.empty() && random_.chance(150))
            trailing_blanks();
        if (random_.chance(6))
            control_byte();
        // One line in twenty ends in a bare LF and the others in CR LF, so the corpus mixes both
        // line ends.
        if (random_.chance(50))
            line_ += "\n";
        else
            line_ += "\r\n";
        return line_;
    }

private:
    void word(WordKind kind) { line_ += vocabulary_.draw(random_, kind).bytes; }

    template <size_t N>
    const char* one_of(const char* const (&list)[N])
    {
        return list[skewed_index(random_, N)];
    }

    /// Japanese sentences: content words with particles and endings, commas,
    /// full stops, now and then a quote, an ASCII word, a half-width katakana
    /// word or a full-width space.
    void prose(uint64_t length)
    {
        // Here length is the size the whole line has to reach, not the amount to add, so callers
        // with text already on the line pass line_.size() plus what they want. The check comes
        // before each piece, which means the last piece may run past the length, but no word or
        // character is cut.
        unsigned in_sentence = 0;
        while (line_.size() < length) {
            const uint64_t r = random_.below(100);
            if (r < 62) {
                word(random_.chance(780) ? WordKind::Kanji : WordKind::Katakana);
                if (random_.chance(800))
                    line_ += random_.chance(650) ? one_of(kParticles) : one_of(kEndings);
            } else if (r < 72) {
                const bool spaced = random_.chance(500);
                if (spaced)
                    line_ += ' ';
                word(WordKind::Ascii);
                if (spaced)
                    line_ += ' ';
            } else if (r < 75) {
                word(WordKind::HalfWidth);
            } else if (r < 78) {
                line_ += kFullWidthSpace;
            } else if (r < 80) {
                line_ += kOpenQuote;
                word(WordKind::Kanji);
                line_ += kCloseQuote;
            } else if (r < 88) {
                line_ += kComma;
            } else {
                line_ += one_of(kEndings);
            }
            // Commas, quotes and spaces count as pieces as well as words. From the fourth piece
            // on, each one has a chance of one in four of closing the sentence, so a full stop
            // never follows fewer than four pieces.
            if (++in_sentence >= 4 && random_.chance(250)) {
                line_ += kPeriod;
                in_sentence = 0;
            }
        }
    }

    void english(uint64_t length)
    {
        while (line_.size() < length) {
            if (!line_.empty())
                line_ += ' ';
            word(WordKind::Ascii);
        }
        line_ += '.';
    }

    void cell()
    {
        switch (random_.below(4)) {
        case 0: word(WordKind::Kanji); break;
        case 1: word(WordKind::Ascii); break;
        case 2: line_ += std::to_string(random_.below(100000)); break;
        default:
            line_ += std::to_string(random_.below(1000));
            line_ += '.';
            line_ += std::to_string(random_.below(100));
            break;
        }
    }

    /// A row of a table aligned with TABs, with spaces, or with both.
    void table_row()
    {
        const unsigned columns = static_cast<unsigned>(random_.between(3, 6));
        // Styles 0 to 3 use TABs throughout, 4 to 7 spaces throughout, and 8 and 9 choose anew for
        // each gap. That makes 40, 40 and 20 percent of the rows.
        const uint64_t style = random_.below(10);
        const size_t width = random_.chance(500) ? 12 : 16;
        if (random_.chance(200))
            line_ += "    ";
        for (unsigned c = 0; c < columns; ++c) {
            const size_t start = line_.size();
            cell();
            if (c + 1 == columns)
                break;
            const bool tabs = style < 4 || (style >= 8 && random_.chance(500));
            if (tabs) {
                line_ += '\t';
            } else {
                // Pads the cell to the next multiple of width, counted in bytes from the start of
                // the cell. With width 12, a cell of 5 bytes gets 7 spaces. One of 11 bytes would
                // get a single space, which looks like a gap between words, so it gets 13 and ends
                // at 24.
                size_t pad = width - (line_.size() - start) % width;
                if (pad < 2)
                    pad += width;
                line_.append(pad, ' ');
            }
        }
    }

    /// A log line coloured with CSI sequences.
    void coloured_log()
    {
        static const char* const colours[] = {"\x1b[1;31m", "\x1b[32m", "\x1b[33m", "\x1b[1m",
                                              "\x1b[38;5;208m", "\x1b[7m", "\x1b[4;36m"};
        static const char* const levels[] = {"ERROR", "INFO", "WARN", "DEBUG", "OK"};
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2024-%02u-%02u %02u:%02u:%02u ",
                      static_cast<unsigned>(random_.between(1, 12)), static_cast<unsigned>(random_.between(1, 28)),
                      static_cast<unsigned>(random_.below(24)), static_cast<unsigned>(random_.below(60)),
                      static_cast<unsigned>(random_.below(60)));
        if (random_.chance(30))
            line_ += "\x1b[2J\x1b[H";
        line_ += stamp;
        // The number passed to below has to equal the length of the list, here and for the levels;
        // an entry added to a list is never chosen until its number is raised too.
        line_ += colours[random_.below(7)];
        line_ += levels[random_.below(5)];
        line_ += random_.chance(500) ? "\x1b[0m" : "\x1b[m";
        line_ += ' ';
        prose(line_.size() + random_.between(10, 60));
        if (random_.chance(200))
            line_ += "\x1b[K";
    }

    /// A manual page line: bold by overstriking (X BS X, and for a double-byte
    /// character both bytes, two BS, both bytes again) and underlined (_ BS X).
    void overstruck()
    {
        line_ += random_.chance(500) ? "     " : "\t";
        const std::string bold = vocabulary_.draw(random_, WordKind::Ascii).bytes;
        for (char c : bold) {
            line_ += c;
            line_ += static_cast<char>(kBs);
            line_ += c;
        }
        line_ += " - ";
        const std::string under = vocabulary_.draw(random_, WordKind::Ascii).bytes;
        for (char c : under) {
            line_ += '_';
            line_ += static_cast<char>(kBs);
            line_ += c;
        }
        line_ += ' ';
        const std::string kanji = vocabulary_.draw(random_, WordKind::Kanji).bytes;
        // Steps by whole characters, so the backspaces stand between two full copies of a
        // character and never inside one. A two-character word adds 2 * (2 + 2 + 2) = 12 bytes.
        for (size_t i = 0; i + 1 < kanji.size(); i += 2) {
            line_.append(kanji, i, 2);
            line_ += static_cast<char>(kBs);
            line_ += static_cast<char>(kBs);
            line_.append(kanji, i, 2);
        }
        prose(line_.size() + random_.between(10, 50));
    }

    /// A line of program text, indented with TABs or spaces.
    void code()
    {
        const unsigned depth = static_cast<unsigned>(random_.between(0, 3));
        const bool tabs = random_.chance(500);
        for (unsigned i = 0; i < depth; ++i)
            line_ += tabs ? "\t" : "    ";
        static const char* const shapes[] = {"if (%s == %s) {", "%s = %s(%s);", "return %s;", "}",
                                             "// %s %s", "for (%s = 0; %s < %s; ++%s) {"};
        const char* shape = shapes[random_.below(6)];
        // The shapes are not printf formats: this loop replaces each %s with a fresh ASCII word
        // and copies other bytes as they are. Reading p[1] is within bounds because at the last
        // character it is the terminating NUL.
        for (const char* p = shape; *p != '\0'; ++p) {
            if (p[0] == '%' && p[1] == 's') {
                word(WordKind::Ascii);
                ++p;
            } else {
                line_ += *p;
            }
        }
        // Only the comment shape has a slash as its second character, so only that one is followed
        // by Japanese text. For the shape "}" the byte tested is the terminating NUL.
        if (shape[1] == '/') {
            line_ += ' ';
            prose(line_.size() + random_.between(5, 40));
        }
    }

    void trailing_blanks()
    {
        const unsigned n = static_cast<unsigned>(random_.between(1, 8));
        for (unsigned i = 0; i < n; ++i)
            line_ += random_.chance(700) ? ' ' : '\t';
    }

    /// A stray control byte at the start or the end of the text, where it
    /// cannot split a double-byte character.
    void control_byte()
    {
        // 0x1A stands in the list twice and so is drawn one time in four, against one in eight for
        // the others.
        static const char controls[] = {0x07, 0x01, 0x0B, 0x0C, 0x1F, 0x7F, 0x1A, 0x1A};
        const char c = controls[random_.below(8)];
        if (random_.chance(500))
            line_.insert(line_.begin(), c);
        else
            line_ += c;
    }

    Vocabulary vocabulary_;
    Random random_;
    std::string line_;
};

}  // namespace

void write_corpus(std::FILE* out, uint64_t seed, uint64_t bytes)
{
    LineMaker maker(seed);
    std::string block;
    block.reserve(1 << 20);
    uint64_t written = 0;
    while (written < bytes) {
        const std::string& line = maker.next();
        block += line;
        written += line.size();
        // Writing starts 16384 bytes before the reserved size, which leaves room for one more line
        // without a reallocation; the longest lines are prose that stops soon after 8000 bytes.
        // The second condition writes the remainder once the size is reached. The size asked for
        // affects no draw, so it decides only where the text stops. With bytes 0 nothing is
        // written.
        if (block.size() >= (1 << 20) - 16384 || written >= bytes) {
            // A short count is reported as an exception. The stream is neither flushed nor closed
            // here, so errors that stdio meets later, when it empties its own buffer, are for the
            // caller to check.
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size())
                throw std::runtime_error("write failed");
            block.clear();
        }
    }
}

std::vector<Pair> make_dictionary(uint64_t seed, size_t count)
{
    const Vocabulary vocabulary(seed);
    const std::vector<Word>& words = vocabulary.words();
    // The count goes into the seed, so dictionaries of different sizes are separate selections and
    // a small one is not simply the start of a larger one.
    Random random(seed ^ (0x64696374ULL + count * 0x100000001B3ULL));

    // Sources come from the more frequent words, so that even the small
    // dictionaries replace something on most pages; at least 4 bytes long,
    // as a dictionary's terms are.
    size_t span = count * 3;
    if (span < 600)
        span = 600;
    if (span > words.size())
        span = words.size();
    std::vector<size_t> candidates;
    for (size_t i = 0; i < span; ++i) {
        if (words[i].bytes.size() >= 4)
            candidates.push_back(i);
    }
    if (candidates.size() < count)
        throw std::runtime_error("vocabulary too small for " + std::to_string(count) + " pairs");
    // A partial shuffle: slot i takes a random one of the candidates not yet chosen, and only the
    // first count slots are settled. The check above ensures that candidates.size() - i is at
    // least 1, as below requires, and no candidate can be chosen twice.
    for (size_t i = 0; i < count; ++i)
        std::swap(candidates[i], candidates[i + random.below(candidates.size() - i)]);

    std::vector<Pair> pairs;
    pairs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string& source = words[candidates[i]].bytes;
        // Destinations come from the whole vocabulary by frequency. They may repeat, and one may
        // contain the source of a later pair, so the order of the pairs is part of the result. The
        // added X keeps a pair from replacing a word with itself, which would leave no trace in
        // the output.
        std::string destination = vocabulary.draw(random).bytes;
        if (destination == source)
            destination += "X";
        pairs.emplace_back(source, destination);
    }
    return pairs;
}

namespace {

// Takes an unsigned char so that bytes from 0x80 up compare correctly where plain char is signed.
// The gap from 0xA0 to 0xDF leaves out the single-byte half-width katakana.
bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

/// A token of a velm dictionary: a backslash that is no second byte of a
/// double-byte character is doubled. Blanks cannot be written in a token.
void put_velm_token(std::string& out, const std::string& token)
{
    for (size_t i = 0; i < token.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0 || c == 0x1A)
            throw std::runtime_error("a dictionary token holds a blank or line-end byte");
        // A lead byte takes the next byte with it unexamined, so in 0x95 0x5C the second byte is
        // copied as it is, while a 0x5C on its own is written twice. A lead byte at the end of the
        // token has no partner and is copied alone below.
        if (is_lead(c) && i + 1 < token.size()) {
            out.append(token, i, 2);
            ++i;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

std::string velm_dictionary_text(const std::vector<Pair>& pairs)
{
    std::string out;
    for (const Pair& p : pairs) {
        put_velm_token(out, p.first);
        out += ' ';
        put_velm_token(out, p.second);
        out += '\n';
    }
    return out;
}

std::string sed_script_text(const std::vector<Pair>& pairs)
{
    // sed reads bytes in the C locale, so a 0x5C second byte is a backslash to
    // it and must be escaped like any other.
    std::string out;
    for (const Pair& p : pairs) {
        out += "s/";
        for (char c : p.first) {
            // strchr also finds the terminating NUL of its string, so without the second test a
            // zero byte would count as special. The slash is in the list because it is the
            // delimiter of the s command.
            if (std::strchr(".[\\*^$/", c) != nullptr && c != '\0')
                out += '\\';
            out += c;
        }
        out += '/';
        for (char c : p.second) {
            // A destination has its own special bytes: an unescaped & would insert the matched
            // text. The source a.b with the destination x&y gives s/a\.b/x\&y/g.
            if (c == '\\' || c == '&' || c == '/')
                out += '\\';
            else if (c == '\n')
                throw std::runtime_error("a destination holds a line end");
            out += c;
        }
        out += "/g\n";
    }
    return out;
}

std::string apply_pairs(const std::vector<Pair>& pairs, const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::string line;
    std::string changed;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The LF stays part of the line and is copied through with it; a last line without one
        // runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        line.assign(text, start, end - start);
        for (const Pair& p : pairs) {
            size_t at = line.find(p.first);
            if (at == std::string::npos)
                continue;
            changed.clear();
            size_t from = 0;
            // The search goes on behind the source just replaced, in the old line, so inserted
            // text is not searched again by the same pair: aa to x turns aaa into xa. It relies on
            // sources that are not empty, as make_dictionary's are, because from advances by their
            // length. The next pair sees the new line: with a to b and then b to c, ab ends as cc.
            while (at != std::string::npos) {
                changed.append(line, from, at - from);
                changed += p.second;
                from = at + p.first.size();
                at = line.find(p.first, from);
            }
            changed.append(line, from, std::string::npos);
            line.swap(changed);
        }
        out += line;
        start = end;
    }
    return out;
}

namespace {

/// One pair on one line, whole characters only.
void replace_whole(std::string& line, const Pair& p, std::vector<char>& starts, std::string& changed)
{
    if (p.first.empty() || line.find(p.first) == std::string::npos)
        return;
    // The marks are rebuilt for each pair that occurs in the line, since an earlier pair may have
    // moved the characters. The extra entry stands for the end of the line, so that a match
    // reaching it can be tested like any other.
    starts.assign(line.size() + 1, 0);
    for (size_t i = 0; i < line.size();) {
        starts[i] = 1;
        i += is_lead(static_cast<unsigned char>(line[i])) && i + 1 < line.size() ? 2 : 1;
    }
    starts[line.size()] = 1;
    changed.clear();
    size_t from = 0;
    // The search resumes one byte after a hit, not behind it, because a rejected hit may overlap a
    // valid one; the test against from then drops hits inside text already replaced. In the bytes
    // 0x95 0x5C 0x5C, the source 0x5C is rejected at 1, where no character starts, and accepted at
    // 2. If no hit is accepted, from stays 0 and the line is copied unchanged.
    for (size_t at = line.find(p.first); at != std::string::npos; at = line.find(p.first, at + 1)) {
        if (at < from || !starts[at] || !starts[at + p.first.size()])
            continue;
        changed.append(line, from, at - from);
        changed += p.second;
        from = at + p.first.size();
    }
    changed.append(line, from, std::string::npos);
    line.swap(changed);
}

}  // namespace

std::string apply_pairs_whole(const std::vector<Pair>& pairs, const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::string line, changed;
    // Scratch space lent to replace_whole, declared outside the loops so that its memory is reused
    // from pair to pair and line to line. Nothing in it carries over between calls.
    std::vector<char> starts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        line.assign(text, start, end - start);
        for (const Pair& p : pairs)
            replace_whole(line, p, starts, changed);
        out += line;
        start = end;
    }
    return out;
}

std::vector<Pair> read_velm_dictionary(const std::string& text)
{
    std::vector<Pair> pairs;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::vector<std::string> tokens;
        size_t i = start;
        while (tokens.size() < 2) {
            // CR counts as a blank, so a dictionary with CR LF line ends gives the same tokens as
            // one with LF alone.
            while (i < end && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
                ++i;
            if (i == end)
                break;
            std::string token;
            while (i < end && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
                // A doubled backslash that is no second byte stands for one.
                const bool second = !token.empty() && is_lead(static_cast<unsigned char>(token.back()));
                if (text[i] == '\\' && !second && i + 1 < end && text[i + 1] == '\\')
                    ++i;
                token += text[i++];
            }
            tokens.push_back(token);
        }
        // This ends the whole reading, not just the line: an empty line stops it even if pairs
        // follow. Text after the second token of a line is ignored.
        if (tokens.size() < 2)
            break;
        pairs.emplace_back(tokens[0], tokens[1]);
        start = end + 1;
    }
    return pairs;
}

}  // namespace velm::bench
