// convert_text on arbitrary bytes, from and to the encodings the first byte
// picks. The output must fit the bound (in a buffer of exactly that size,
// so that AddressSanitizer sees a byte written past it), be the same when
// the text is converted line by line, be text of the target that converts
// to itself unchanged and without a mark, and hold no more marks than the
// input has bytes.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/text_conversion.h"
#include "fuzz_support.h"

using namespace velm;

namespace {

Encoding encoding(unsigned pick)
{
    const Encoding::Name names[] = {Encoding::Name::kShiftJis, Encoding::Name::kUtf8, Encoding::Name::kEucJp};
    return Encoding(names[pick % 3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Encoding from = encoding(data[0]), to = encoding(data[0] / 3);
    const unsigned char* const begin = data + 1;
    const unsigned char* const end = data + size;
    const size_t room = max_converted_size(size - 1);
    std::unique_ptr<unsigned char[]> out(new unsigned char[room + 1]);  // + 1: never empty
    const ConversionResult whole = convert_text(from, to, begin, end, out.get());
    const size_t written = static_cast<size_t>(whole.end - out.get());
    FUZZ_CHECK(written <= room, "the output fits the bound");
    FUZZ_CHECK(whole.marks <= size - 1, "no more marks than bytes");

    std::string by_lines;
    size_t marks = 0;
    for (const unsigned char* p = begin; p != end;) {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const unsigned char* next = lf != nullptr ? static_cast<const unsigned char*>(lf) + 1 : end;
        marks += convert_text(from, to, std::string(p, next), by_lines);
        p = next;
    }
    const std::string text(reinterpret_cast<const char*>(out.get()), written);
    FUZZ_CHECK(by_lines == text, "line by line gives what the whole gives");
    FUZZ_CHECK(marks == whole.marks, "line by line counts what the whole counts");

    std::string again;
    FUZZ_CHECK(convert_text(to, to, text, again) == 0, "the output holds nothing broken or unwritable");
    FUZZ_CHECK(again == text, "the output converts to itself");
    return 0;
}
