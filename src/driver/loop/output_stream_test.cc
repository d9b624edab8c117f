#include "driver/loop/output_stream.h"

#include <gtest/gtest.h>

#include <cstring>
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

// An input written with LF line ends may end its output in a CR, which the
// stream holds for an LF; the next input of the same stream, written with
// CR LF, gets it as the bare CR it is, before its own bytes.
TEST(OutputStreamLf, AHeldCrGoesOutWhenCrLfLineEndsFollow) {
    test::TempDir dir;
    int error = 0;
    const platform::FileHandle file = platform::create_for_writing(dir.file("out").c_str(), error);
    ASSERT_NE(platform::kNoFile, file);
    {
        Reporter reporter;
        OutputStream output(file, "out", true, reporter);
        const auto write = [&output](const char* text) {
            output.write(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
        };
        output.write_lf_line_ends(true);
        write("a\r\nb\r");
        output.write_lf_line_ends(false);
        write("\nc\r\n");
        output.write_lf_line_ends(true);
        write("d\r");
        output.write_lf_line_ends(true);  // still held: an LF may follow
        write("\ne\r\n");
        output.close();
        EXPECT_FALSE(output.failed());
    }
    EXPECT_EQ(test::hex("a\nb\r\nc\r\nd\ne\n"), test::hex(dir.read("out")));
}

}  // namespace
}  // namespace velm
