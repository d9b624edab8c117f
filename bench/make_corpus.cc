// Writes the benchmark corpus and its dictionaries.
//
//   make_corpus corpus --size MB | --bytes N [--seed N] --out FILE
//       a Shift-JIS corpus of at least MB * 1,000,000 (or N) bytes, ending
//       with the first whole line that reaches the size
//   make_corpus dict --pairs N [--seed N] --velm FILE --sed FILE
//       N replacement pairs as a velm dictionary and as the matching sed script
//   make_corpus apply --pairs N [--seed N] < IN > OUT
//       applies the same N pairs as the sed script would (to check the script)
//   make_corpus apply-whole (--pairs N [--seed N] | --dict FILE) < IN > OUT
//       applies the pairs as velm does, to whole Shift-JIS characters only
//       (to check velm); FILE is a velm dictionary
//
// Everything depends on the seed alone (default 1), so a run can be repeated
// byte for byte.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "corpus_generator.h"

namespace {

[[noreturn]] void usage()
{
    std::fputs("usage: make_corpus corpus --size MB | --bytes N [--seed N] --out FILE\n"
               "       make_corpus dict --pairs N [--seed N] --velm FILE --sed FILE\n"
               "       make_corpus apply --pairs N [--seed N] < IN > OUT\n"
               "       make_corpus apply-whole (--pairs N [--seed N] | --dict FILE) < IN > OUT\n",
               stderr);
    std::exit(2);
}

uint64_t parse_number(const char* option, const char* text)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') {
        std::fprintf(stderr, "make_corpus: %s: not a number: %s\n", option, text);
        std::exit(2);
    }
    return value;
}

void write_file(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_corpus: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(1);
    }
}

std::string read_all(std::FILE* in)
{
    std::string text;
    char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0)
        text.append(block, got);
    if (std::ferror(in)) {
        std::fprintf(stderr, "make_corpus: read error: %s\n", std::strerror(errno));
        std::exit(1);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        usage();
    const std::string command = argv[1];
    uint64_t size_bytes = 0;
    uint64_t seed = 1;
    uint64_t pairs = 0;
    std::string out_path;
    std::string velm_path;
    std::string sed_path;
    std::string dict_path;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            usage();
        const char* value = argv[++i];
        if (option == "--size")
            size_bytes = parse_number("--size", value) * 1000000ULL;
        else if (option == "--bytes")
            size_bytes = parse_number("--bytes", value);
        else if (option == "--seed")
            seed = parse_number("--seed", value);
        else if (option == "--pairs")
            pairs = parse_number("--pairs", value);
        else if (option == "--out")
            out_path = value;
        else if (option == "--velm")
            velm_path = value;
        else if (option == "--sed")
            sed_path = value;
        else if (option == "--dict")
            dict_path = value;
        else
            usage();
    }

    try {
        if (command == "corpus") {
            if (size_bytes == 0 || out_path.empty())
                usage();
            std::FILE* out = std::fopen(out_path.c_str(), "wb");
            if (out == nullptr) {
                std::fprintf(stderr, "make_corpus: cannot write %s: %s\n", out_path.c_str(), std::strerror(errno));
                return 1;
            }
            velm::bench::write_corpus(out, seed, size_bytes);
            if (std::fclose(out) != 0) {
                std::fprintf(stderr, "make_corpus: cannot write %s: %s\n", out_path.c_str(), std::strerror(errno));
                return 1;
            }
        } else if (command == "dict") {
            if (pairs == 0 || velm_path.empty() || sed_path.empty())
                usage();
            const auto dictionary = velm::bench::make_dictionary(seed, pairs);
            write_file(velm_path, velm::bench::velm_dictionary_text(dictionary));
            write_file(sed_path, velm::bench::sed_script_text(dictionary));
        } else if (command == "apply-whole") {
            std::vector<velm::bench::Pair> dictionary;
            if (!dict_path.empty()) {
                std::FILE* f = std::fopen(dict_path.c_str(), "rb");
                if (f == nullptr) {
                    std::fprintf(stderr, "make_corpus: cannot read %s: %s\n", dict_path.c_str(), std::strerror(errno));
                    return 1;
                }
                dictionary = velm::bench::read_velm_dictionary(read_all(f));
                std::fclose(f);
            } else if (pairs != 0) {
                dictionary = velm::bench::make_dictionary(seed, pairs);
            } else {
                usage();
            }
            const std::string result = velm::bench::apply_pairs_whole(dictionary, read_all(stdin));
            if (std::fwrite(result.data(), 1, result.size(), stdout) != result.size() || std::fflush(stdout) != 0) {
                std::fprintf(stderr, "make_corpus: write error: %s\n", std::strerror(errno));
                return 1;
            }
        } else if (command == "apply") {
            if (pairs == 0)
                usage();
            const auto dictionary = velm::bench::make_dictionary(seed, pairs);
            const std::string result = velm::bench::apply_pairs(dictionary, read_all(stdin));
            if (std::fwrite(result.data(), 1, result.size(), stdout) != result.size() || std::fflush(stdout) != 0) {
                std::fprintf(stderr, "make_corpus: write error: %s\n", std::strerror(errno));
                return 1;
            }
        } else {
            usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
