#ifndef VELM_COMMON_TEXT_GUESS_H
#define VELM_COMMON_TEXT_GUESS_H

// Tells Unicode text, given to velm by mistake, from the Shift-JIS text it
// filters, by the first block of an input.

#include <cstddef>

namespace velm {

/// How much of an input's start the guess looks at.
constexpr size_t kTextGuessBlock = 64 * 1024;

enum class TextGuess {
    kShiftJis,  ///< nothing says otherwise
    kUtf8,      ///< valid UTF-8 with at least kUtf8CharactersNeeded multi-byte characters
    kUtf16,     ///< begins with a UTF-16 byte order mark
};

/// Multi-byte characters a block must hold to be taken for UTF-8: Shift-JIS
/// text is seldom valid UTF-8 for more than a character or two.
constexpr size_t kUtf8CharactersNeeded = 4;

/// Guesses the encoding of the n bytes at p, the start of an input (at most
/// kTextGuessBlock of them are looked at). A UTF-8 character that the end
/// of the bytes cuts is left out.
TextGuess guess_text(const unsigned char* p, size_t n);

}  // namespace velm

#endif
