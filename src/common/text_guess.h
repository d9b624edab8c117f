#ifndef VELM_COMMON_TEXT_GUESS_H
#define VELM_COMMON_TEXT_GUESS_H

// Tells the text velm filters from what was given to it by mistake (a
// program, a compressed file, text in another encoding), by the first block
// of an input. One test, so that what a run says of an input and what -i
// does with it never disagree.

#include <cstddef>
#include <string>

namespace velm {

/// How much of an input's start the guess looks at.
constexpr size_t kTextGuessBlock = 64 * 1024;

/// The encodings of the text a run reads.
enum class TextEncoding {
    kShiftJis,
};

/// "Shift-JIS": the encoding as messages name it.
const char* encoding_name(TextEncoding encoding);

enum class TextGuess {
    kText,            ///< nothing says it is not text in the encoding asked about
    kBinaryNul,       ///< holds a NUL byte
    kBinaryControls,  ///< too many control codes that text does not hold
    kUtf16,           ///< begins with a UTF-16 byte order mark
    kUtf8,            ///< valid UTF-8 with at least kUtf8CharactersNeeded multi-byte characters
    kEucJp,           ///< EUC-JP text, by the rules of looks_like_euc_jp
};

/// Multi-byte characters a block must hold to be taken for UTF-8: Shift-JIS
/// text is seldom valid UTF-8 for more than a character or two.
constexpr size_t kUtf8CharactersNeeded = 4;

/// Double-byte characters a block must hold to be taken for EUC-JP.
constexpr size_t kEucJpCharactersNeeded = 4;

/// A block is binary when more than one byte in this many is a control code
/// other than TAB, CR, LF, FF, ESC, BS and Ctrl-Z: text in any encoding
/// holds next to none, a program or a compressed file holds them throughout.
constexpr size_t kBytesPerControlCode = 100;

/// What the first block says of an input.
struct BlockGuess {
    TextGuess kind = TextGuess::kText;
    /// kBinaryNul: the place of the first NUL byte, counted from 1 for the
    /// input's first byte.
    size_t nul_at = 0;
    /// kBinaryControls: how many of the bytes looked at are such control codes.
    size_t control_codes = 0;
    /// How many bytes were looked at: the block, at most kTextGuessBlock.
    size_t looked_at = 0;

    bool text() const { return kind == TextGuess::kText; }
};

/// Guesses what the n bytes at p, the start of an input, hold (at most
/// kTextGuessBlock of them are looked at), for a run that reads text in
/// the encoding. In this order: a UTF-16 byte order mark; a NUL byte, or
/// more than one byte in kBytesPerControlCode a control code other than
/// TAB, CR, LF, FF, ESC, BS and Ctrl-Z (binary); UTF-8; EUC-JP; otherwise
/// text. A character that the end of the bytes cuts is left out.
BlockGuess guess_text(const unsigned char* p, size_t n, TextEncoding encoding);

/// Why a block that is not text was taken for what it is, as a message
/// says it: "binary: a NUL byte at byte 1234", "UTF-16: a byte order mark",
/// "it looks like UTF-8", "it looks like EUC-JP"; empty for text.
std::string guess_reason(const BlockGuess& guess);

}  // namespace velm

#endif
