#ifndef VELM_REPLACE_DICTIONARY_H
#define VELM_REPLACE_DICTIONARY_H

#include "common/byte_buffer.h"
#include "common/filter_settings.h"

namespace velm {

/// The longest piece of a dictionary line that is taken as one line: a longer
/// line is read in pieces of this many bytes (counted after its CR bytes are
/// dropped), each a line of its own.
constexpr size_t kDictionaryPieceLimit = 1023;

/// Replaces the dictionary by the pairs of the file named by dictionary_path.
/// The file is DOS text: CR bytes are dropped and the first Ctrl-Z ends it.
/// A file that cannot be opened or read is reported; the entries read before
/// a read error stay.
void load_dictionary();

/// Builds the index of apply_dictionary for the entries as they stand; needed
/// again after entries are changed by hand (load_dictionary calls it).
void index_dictionary(Dictionary& dictionary);

/// D: applies every dictionary entry in file order, each to the result of
/// those before it. An entry's source counts only where it begins and ends at
/// a character boundary of the line as that entry finds it; its occurrences
/// are taken from the left and never overlap.
void apply_dictionary(LineBuffer& line);

/// The first place in [from, stop) where the source of some entry may begin
/// (its first two bytes, or its only byte, stand there), or stop: D changes
/// no line that holds none.
const unsigned char* find_dictionary_source(const unsigned char* from, const unsigned char* stop);

/// True when find_dictionary_source may stand for D in the line loop: no
/// source holds a CR or an LF, which the line end step could make.
bool dictionary_has_trigger();

}  // namespace velm

#endif
