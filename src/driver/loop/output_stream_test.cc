#include "driver/loop/output_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/messages.h"
#include "support/test_support.h"

namespace velm {
namespace {

/// What --lf must make of the bytes: every CR LF an LF, all else as it is.
std::string lf_model(const std::string& bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            out += bytes[i];
    }
    return out;
}

/// Writes the bytes through a stream with LF line ends, cut into writes at
/// the given places, and returns what reached the file.
std::string through_stream(const std::string& bytes, const std::vector<size_t>& cuts)
{
    test::TempDir dir;
    int error = 0;
    const platform::FileHandle file = platform::create_for_writing(dir.file("out").c_str(), error);
    EXPECT_NE(platform::kNoFile, file);
    {
        Reporter reporter;
        OutputStream output(file, "out", true, reporter);
        output.write_lf_line_ends(true);
        size_t from = 0;
        for (size_t cut : cuts) {
            output.write(reinterpret_cast<const unsigned char*>(bytes.data()) + from, cut - from);
            from = cut;
        }
        output.write(reinterpret_cast<const unsigned char*>(bytes.data()) + from, bytes.size() - from);
        output.close();
        EXPECT_FALSE(output.failed());
    }
    return dir.read("out");
}

// However the bytes are cut into writes, a CR LF split between two of them
// included, the file gets the model's bytes.
TEST(OutputStreamLf, EveryCrLfGoesOutAsLfWhereverTheWritesAreCut) {
    const std::string cases[] = {
        "a\r\nb\r\n", "\r\n\r\n", "a\r\rb\n\r", "\r", "\r\r\n\n", "x\ry\r\nz", "", "\n\r",
    };
    for (const std::string& bytes : cases) {
        EXPECT_EQ(test::hex(lf_model(bytes)), test::hex(through_stream(bytes, {}))) << test::hex(bytes);
        for (size_t a = 0; a <= bytes.size(); ++a) {
            for (size_t b = a; b <= bytes.size(); ++b)
                EXPECT_EQ(test::hex(lf_model(bytes)), test::hex(through_stream(bytes, {a, b})))
                    << test::hex(bytes) << " cut at " << a << " and " << b;
        }
    }
    // Across the stream's own blocks.
    std::string big;
    while (big.size() < 300 * 1024)
        big += "0123456789abcdef\r\n\r";
    EXPECT_TRUE(lf_model(big) == through_stream(big, {65535, 65536, 131071, 200000}));
}

}  // namespace
}  // namespace velm
