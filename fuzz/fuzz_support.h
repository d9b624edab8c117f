#ifndef VELM_FUZZ_FUZZ_SUPPORT_H
#define VELM_FUZZ_FUZZ_SUPPORT_H

// What the fuzz targets share: reading parameters from the front of an input,
// line buffers that hold exactly their text (so that AddressSanitizer sees
// every read behind the NUL), a private temporary directory, and standard
// streams pointed elsewhere while velm code runs.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "replace/dictionary.h"

namespace velm {
namespace fuzz {

/// Stops the run with a message when a property that must hold does not.
#define FUZZ_CHECK(condition, what)                                                            \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "\nfuzz check failed: %s\n  (%s) at %s:%d\n", what, #condition, \
                         __FILE__, __LINE__);                                                  \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

/// Takes values from the front of a fuzz input; past its end every value is 0.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : p_(data), left_(size) {}

    uint8_t byte()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *p_++;
    }
    uint16_t u16()
    {
        const uint16_t hi = byte();
        return static_cast<uint16_t>(hi << 8 | byte());
    }
    /// At most n bytes.
    std::string take(size_t n)
    {
        if (n > left_)
            n = left_;
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        left_ -= n;
        return s;
    }
    std::string rest() { return take(left_); }
    size_t left() const { return left_; }

private:
    const uint8_t* p_;
    size_t left_;
};

/// The filter letters of the chain; the first fifteen are the ones the
/// filter target picks from.
constexpr char kLetters[] = "ebclmjdtzawCRxDkW";

/// A dictionary token: not empty, and no NUL, blank or line-end byte in it.
inline std::string token(InputReader& in, size_t longest)
{
    std::string t = in.take(1 + in.byte() % longest);
    for (char& c : t) {
        if (c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            c = 'q';
    }
    return t.empty() ? "q" : t;
}

/// The text before the first NUL: what a C string, an argument or a line of
/// the line loop can hold.
inline std::string up_to_nul(const std::string& s) { return s.substr(0, s.find('\0')); }

/// A line buffer whose storage is exactly the text and its NUL.
inline std::unique_ptr<LineBuffer> exact_line(const std::string& text)
{
    auto line = std::make_unique<LineBuffer>(text.size() + 1);
    FUZZ_CHECK(line->ok(), "allocating a line");
    line->assign(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return line;
}

inline std::string text_of(const ByteBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

/// Fills the whole storage of a scratch buffer with a byte no filter writes
/// on its own, so that a result that leans on stale scratch content differs.
inline void spoil(ScratchBuffer& scratch)
{
    std::memset(scratch.data(), 0xA5, scratch.room() + 1);
}

inline std::string read_whole_file(const std::string& path)
{
    std::string all;
    const int fd = ::open(path.c_str(), O_RDONLY);
    FUZZ_CHECK(fd >= 0, "opening a file the target wrote");
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        FUZZ_CHECK(got >= 0, "reading a file the target wrote");
        if (got == 0)
            break;
        all.append(block, static_cast<size_t>(got));
    }
    ::close(fd);
    return all;
}

inline void write_whole_file(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0, "creating a file for the target");
    const char* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        FUZZ_CHECK(put > 0, "writing a file for the target");
        p += put;
        n -= static_cast<size_t>(put);
    }
    ::close(fd);
}

/// Removes everything below path (not path itself); symbolic links are
/// removed, never followed.
inline void empty_directory(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string full = path + "/" + name;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            ::chmod(full.c_str(), 0700);
            empty_directory(full);
            ::rmdir(full.c_str());
        } else {
            ::unlink(full.c_str());
        }
    }
    ::closedir(dir);
}

/// The names in a directory (not "." and ".."), sorted.
inline std::vector<std::string> names_in(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// A directory of this process's own below $TMPDIR or /tmp, made on first use
/// and removed when the process ends.
inline const std::string& work_directory()
{
    static std::string path;
    if (path.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/velm-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(templ.data()) != nullptr, "making the work directory");
        path = templ;
        std::atexit([] {
            empty_directory(path);
            ::rmdir(path.c_str());
        });
    }
    return path;
}

/// Points standard input at /dev/null and standard output and error at the
/// given files (or /dev/null) for as long as it lives, then puts them back.
class RedirectedStreams {
public:
    explicit RedirectedStreams(const char* out_path = "/dev/null", const char* err_path = "/dev/null")
    {
        std::fflush(stdout);
        std::fflush(stderr);
        const char* paths[3] = {"/dev/null", out_path, err_path};
        for (int fd = 0; fd < 3; ++fd) {
            saved_[fd] = ::dup(fd);
            FUZZ_CHECK(saved_[fd] >= 0, "saving a standard stream");
            const int flags = fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
            const int opened = ::open(paths[fd], flags, 0600);
            FUZZ_CHECK(opened >= 0, "opening a stand-in for a standard stream");
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    ~RedirectedStreams()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(saved_[fd], fd);
            ::close(saved_[fd]);
        }
    }
    RedirectedStreams(const RedirectedStreams&) = delete;
    RedirectedStreams& operator=(const RedirectedStreams&) = delete;

private:
    int saved_[3];
};

/// The lowest free file descriptor: equal before and after a run when the run
/// closed every file it opened.
inline int lowest_free_descriptor()
{
    const int fd = ::open("/dev/null", O_RDONLY);
    FUZZ_CHECK(fd >= 0, "opening /dev/null");
    ::close(fd);
    return fd;
}

/// How long an output of `length` bytes in `lines` lines can become through
/// one letter with the given settings: the bound the line-loop targets keep
/// their growth under.
inline long double grown(char letter, long double length, long double lines, const FilterSettings& settings)
{
    switch (letter) {
    case 'l': case 'm': return 2 * length;
    case 'd': return length * settings.tab_width;
    case 'w': case 'W': return 3 * length;
    case 'k': return 2 * length;
    case 'C': case 'R': return length + lines * settings.line_length;
    case 'x': {
        const ReplacementPair& p = settings.string_change_expanded;
        const long double ratio = static_cast<long double>(p.destination.size()) / p.source.size();
        return ratio > 1 ? length * ratio : length;
    }
    case 'D':
        if (!settings.dictionary)
            return length;
        for (const ReplacementPair& p : settings.dictionary->entries()) {
            const long double ratio = static_cast<long double>(p.destination.size()) / p.source.size();
            if (ratio > 1)
                length *= ratio;
        }
        return length;
    default: return length;
    }
}

}  // namespace fuzz
}  // namespace velm

#endif
