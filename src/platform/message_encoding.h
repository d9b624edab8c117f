#ifndef VELM_PLATFORM_MESSAGE_ENCODING_H
#define VELM_PLATFORM_MESSAGE_ENCODING_H

#include <cstdio>
#include <string>

#include "common/texts.h"

// How the program's Japanese texts (the usage text and the open-failure
// messages, kept as Shift-JIS bytes) reach the person who reads them: in the
// encoding of that person's locale or console. Only these fixed texts are
// converted; names, patterns and arguments inside messages, and all data,
// are written as they are. The build picks the implementation
// (message_encoding_posix.cc or message_encoding_win32.cc); this header
// carries nothing platform-specific.

namespace velm {
namespace platform {

/// Reads, once at start-up, what the reader's terminal shows and prepares
/// the conversion. Until it is called every text goes out as Shift-JIS bytes.
/// It never fails: where no conversion can be had, the bytes go out as they are.
void choose_message_encoding();

/// The language of the program's texts, as chosen at start-up: Japanese when
/// the user's locale (POSIX) or interface language (Windows) is Japanese,
/// English otherwise. Japanese until choose_message_encoding is called.
Language message_language();

/// Writes one of the program's fixed Japanese texts (Shift-JIS bytes, ending
/// at their NUL) to stream, converted for the reader as chosen at start-up.
void write_message_text(std::FILE* stream, const char* sjis_text);

/// A piece of a file's text (Shift-JIS bytes, any of them) as the reader
/// sees it on standard output: converted as the fixed texts are when every
/// character of it has a form in the reader's encoding, else its bytes as
/// they are. On Windows the bytes as they are: write_output_for_reader
/// converts for a console.
std::string output_text_for_reader(const std::string& sjis_text);

/// Writes text, made by output_text_for_reader, to standard output: on
/// Windows a console gets it as UTF-16, as it gets the fixed texts. False
/// with the system's error code when the write failed.
bool write_output_for_reader(const std::string& text, int& error);

/// Whether standard output shows colours: a terminal (POSIX), or a console
/// that takes the terminal's colour sequences (Windows). Never a file or a
/// pipe.
bool output_takes_colour();

/// Whether the reader's encoding, as chosen at start-up, is UTF-8 (then the
/// strings typed for x are read as UTF-8). Never so on Windows, whose
/// command line is read as UTF-16.
bool reader_encoding_is_utf8();

}  // namespace platform
}  // namespace velm

#endif
