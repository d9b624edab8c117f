#include "platform/message_encoding.h"
#include "platform/message_encoding_posix.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <mutex>
#include <new>
#include <unistd.h>
#include <unordered_map>

#include "platform/file_io.h"

// On POSIX the reader's terminal shows the character set of the locale of the
// character type (LC_CTYPE, from LC_ALL, LC_CTYPE or LANG); a locale that is
// not installed is judged by its name. Only that category is set, and only so
// that nl_langinfo can name the character set: velm calls no function whose
// result depends on it (its byte classes are its own tables), so the locale
// changes nothing but these texts. The language of the texts follows the
// messages' locale (LC_ALL, LC_MESSAGES, LANG), read by name.

namespace velm {
namespace platform {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

/// The character set of the program's own texts, as iconv names it.
constexpr const char* kTextEncoding = "CP932";

/// Upper case, without '-' and '_': "utf-8", "UTF8" and "Utf_8" are one name.
std::string folded(const char* name)
{
    std::string out;
    for (const char* p = name; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '-' || c == '_')
            continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

/// Converts text with an open converter; false (and out untouched) when a
/// character has no form in the target or the text is no CP932.
bool convert(iconv_t converter, const std::string& text, std::string& out)
{
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // initial shift state
    std::string result(text.size() * 3 + 16, '\0');
    char* in_p = const_cast<char*>(text.data());
    size_t in_left = text.size();
    size_t done = 0;
    for (bool flushing = false;;) {
        char* out_p = &result[done];
        size_t out_left = result.size() - done;
        const size_t r = flushing ? ::iconv(converter, nullptr, nullptr, &out_p, &out_left)
                                  : ::iconv(converter, &in_p, &in_left, &out_p, &out_left);
        done = result.size() - out_left;
        if (r != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            flushing = true;  // write what a stateful target needs to end
            continue;
        }
        if (errno != E2BIG)
            return false;
        result.resize(result.size() * 2);
    }
    result.resize(done);
    out.swap(result);
    return true;
}

/// The converter chosen at start-up and the texts it has converted, each
/// converted once, on its first use. Texts are the program's fixed ones, so a
/// text's address names it.
struct MessageEncoding {
    std::mutex lock;
    Language language = Language::kJapanese;
    iconv_t converter = kNoConverter;
    bool utf8 = false;
    std::unordered_map<const char*, std::string> converted;
};

MessageEncoding& encoding()
{
    // The terminal's state, as the Windows console's is on Windows: chosen
    // once from the locale, read by every writer of messages; it lives until
    // exit, so that a message written at exit still finds it.
    static MessageEncoding* const state = new MessageEncoding;
    return *state;
}

}  // namespace

std::string conversion_target(const char* codeset)
{
    if (codeset == nullptr)
        return "";
    const std::string name = folded(codeset);
    if (name == "UTF8")
        return "UTF-8";
    static const char* const kReadAsTheyAre[] = {
        "",         "ANSIX3.41968", "ASCII",    "USASCII", "POSIX",  "C",
        "SHIFTJIS", "SJIS",         "MSKANJI",  "CP932",   "WINDOWS31J", "IBM943", "IBM932", "PCK",
    };
    for (const char* as_is : kReadAsTheyAre) {
        if (name == as_is)
            return "";
    }
    return codeset;
}

std::string text_for_codeset(const char* codeset, const std::string& sjis_text)
{
    const std::string target = conversion_target(codeset);
    if (target.empty())
        return sjis_text;
    const iconv_t converter = ::iconv_open(target.c_str(), kTextEncoding);
    if (converter == kNoConverter)
        return sjis_text;
    std::string out;
    const bool converted = convert(converter, sjis_text, out);
    ::iconv_close(converter);
    return converted ? out : sjis_text;
}

Language language_for_locale(const char* lc_all, const char* lc_messages, const char* lang)
{
    for (const char* name : {lc_all, lc_messages, lang}) {
        if (name != nullptr && name[0] != '\0')
            return std::strncmp(name, "ja", 2) == 0 ? Language::kJapanese : Language::kEnglish;
    }
    return Language::kEnglish;
}

std::string codeset_of_locale_name(const char* name)
{
    if (name == nullptr)
        return "";
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr)
        return "";
    std::string codeset(dot + 1, std::strcspn(dot + 1, "@"));
    const std::string name_folded = folded(codeset.c_str());
    static const char* const kKnown[] = {"UTF8", "SJIS", "SHIFTJIS", "CP932", "PCK"};
    for (const char* known : kKnown) {
        if (name_folded == known)
            return codeset;
    }
    return "";
}

Language message_language()
{
    MessageEncoding& state = encoding();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.language;
}

void choose_message_encoding()
{
    MessageEncoding& state = encoding();
    std::lock_guard<std::mutex> hold(state.lock);
    state.language = language_for_locale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    if (state.converter != kNoConverter)
        return;
    std::string codeset;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        codeset = ::nl_langinfo(CODESET);
    } else {
        // Not installed here: the name says what the reader's terminal shows.
        const char* name = nullptr;
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            name = std::getenv(variable);
            if (name != nullptr && name[0] != '\0')
                break;
        }
        codeset = codeset_of_locale_name(name);
    }
    const std::string target = conversion_target(codeset.c_str());
    if (!target.empty())
        state.converter = ::iconv_open(target.c_str(), kTextEncoding);
    state.utf8 = target == "UTF-8";
}

bool reader_encoding_is_utf8()
{
    MessageEncoding& state = encoding();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.utf8;
}

std::string output_text_for_reader(const std::string& sjis_text)
{
    MessageEncoding& state = encoding();
    std::lock_guard<std::mutex> hold(state.lock);
    std::string out;
    if (state.converter == kNoConverter || !convert(state.converter, sjis_text, out))
        return sjis_text;
    return out;
}

bool write_output_for_reader(const std::string& text, int& error)
{
    return write_bytes(standard_output(), text.data(), text.size(), error);
}

bool output_takes_colour() { return ::isatty(STDOUT_FILENO) == 1; }

void write_message_text(std::FILE* stream, const char* sjis_text)
{
    MessageEncoding& state = encoding();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (state.converter != kNoConverter) {
            try {
                auto found = state.converted.find(sjis_text);
                if (found == state.converted.end()) {
                    std::string out;
                    if (!convert(state.converter, sjis_text, out))
                        out = sjis_text;
                    found = state.converted.emplace(sjis_text, std::move(out)).first;
                }
                std::fwrite(found->second.data(), 1, found->second.size(), stream);
                return;
            } catch (const std::bad_alloc&) {
                // No room for the converted text: the bytes as they are.
            }
        }
    }
    std::fputs(sjis_text, stream);
}

}  // namespace platform
}  // namespace velm
