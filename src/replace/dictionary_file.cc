#include "replace/dictionary_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "common/byte_classes.h"
#include "replace/escapes.h"

namespace velm {

namespace {

bool is_delimiter(unsigned char c) { return c == SP || c == TAB || c == LF || c == CR; }

/// Reads DOS text: a line ends after its LF, whatever its length, every CR
/// byte is dropped, and the first Ctrl-Z ends the content.
class DosTextReader {
public:
    explicit DosTextReader(const DictionaryByteSource& read) : read_(read), block_(new unsigned char[kBlockSize]) {}

    /// Gives the next line into line. False at the end of the content and
    /// after a read error; a line that a read error interrupted is not
    /// given.
    bool next_line(std::string& line)
    {
        line.clear();
        for (;;) {
            if (next_ == stop_ && !refill())
                return error_ == 0 && !line.empty() && finish(line);
            // The block up to the LF, or all of it, taken at once: up to the
            // first Ctrl-Z, if one comes before.
            const unsigned char* const lf = find(next_, stop_, LF);
            const unsigned char* const piece_end = lf != nullptr ? lf + 1 : stop_;
            const unsigned char* const ctrl_z = find(next_, piece_end, CTRL_Z);
            line.append(reinterpret_cast<const char*>(next_),
                        static_cast<size_t>((ctrl_z != nullptr ? ctrl_z : piece_end) - next_));
            if (ctrl_z != nullptr) {
                ended_ = true;
                next_ = stop_;
                return !line.empty() && finish(line);
            }
            next_ = piece_end;
            if (lf != nullptr)
                return finish(line);
        }
    }

    int error() const { return error_; }

private:
    static constexpr size_t kBlockSize = 16 * 1024;

    static const unsigned char* find(const unsigned char* from, const unsigned char* to, unsigned char c)
    {
        return static_cast<const unsigned char*>(std::memchr(from, c, static_cast<size_t>(to - from)));
    }

    /// Makes the raw line its text without CR bytes, ending in the LF it
    /// had, if any. A CR is dropped wherever it stands, also last in a line
    /// that no LF ends (the file's last): such a line has no line end, so
    /// that a backslash before that CR is the string's last byte and stays,
    /// as it does where the file ends without one. Returns true.
    static bool finish(std::string& line)
    {
        line.erase(std::remove(line.begin(), line.end(), static_cast<char>(CR)), line.end());
        return true;
    }

    bool refill()
    {
        if (ended_ || error_ != 0)
            return false;
        const long got = read_(block_.get(), kBlockSize, error_);
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        next_ = block_.get();
        stop_ = next_ + got;
        return true;
    }

    const DictionaryByteSource& read_;
    std::unique_ptr<unsigned char[]> block_;
    const unsigned char* next_ = nullptr;
    const unsigned char* stop_ = nullptr;
    bool ended_ = false;
    int error_ = 0;
};

/// Finds the next string of text[pos, n) at or behind pos; false when none is
/// left. The string is text[start, end).
bool next_token(const unsigned char* text, size_t n, size_t& pos, size_t& start, size_t& end)
{
    while (pos < n && is_delimiter(text[pos]))
        ++pos;
    if (pos == n)
        return false;
    start = pos;
    while (pos < n && !is_delimiter(text[pos]))
        ++pos;
    end = pos;
    return true;
}

/// The strings of one line, escapes expanded in place: how many there are up
/// to two, the first two at first and second.
int line_strings(std::string& line, std::string& first, std::string& second)
{
    unsigned char* const text = reinterpret_cast<unsigned char*>(&line[0]);
    const size_t length = expand_escapes(text, line.size());
    size_t pos = 0, start = 0, end = 0;
    if (!next_token(text, length, pos, start, end))
        return 0;
    first.assign(reinterpret_cast<const char*>(text) + start, end - start);
    if (!next_token(text, length, pos, start, end))
        return 1;
    second.assign(reinterpret_cast<const char*>(text) + start, end - start);
    return 2;
}

}  // namespace

DictionaryFile read_dictionary_file(const DictionaryByteSource& read)
{
    DictionaryFile file;
    DosTextReader reader(read);
    std::string line, source, destination;
    size_t number = 0;
    size_t end_line = 0;  // the line that ended the entries, once one has
    bool end_empty = false;
    while (reader.next_line(line)) {
        ++number;
        const int strings = line_strings(line, source, destination);
        if (end_line != 0) {
            if (strings == 0)
                continue;
            file.early_end_line = end_line;
            file.early_end_empty = end_empty;
            break;
        }
        if (strings < 2) {
            end_line = number;
            end_empty = strings == 0;
            continue;
        }
        file.entries.push_back({source, destination});
    }
    file.read_error = reader.error();
    // A vector that doubled on the way may hold much unused room.
    if (file.entries.capacity() - file.entries.size() > file.entries.size() / 8)
        file.entries.shrink_to_fit();
    return file;
}

}  // namespace velm
