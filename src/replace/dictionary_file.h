#ifndef VELM_REPLACE_DICTIONARY_FILE_H
#define VELM_REPLACE_DICTIONARY_FILE_H

// The dictionary file: DOS text whose lines hold a source and a destination,
// with escapes, up to its first line that holds fewer than two strings.

#include <cstddef>
#include <functional>
#include <vector>

#include "common/filter_settings.h"

namespace velm {

/// Gives up to most bytes of the file at to: the count, 0 at its end, or -1
/// with error set.
using DictionaryByteSource = std::function<long(unsigned char* to, size_t most, int& error)>;

/// What a dictionary file gave.
struct DictionaryFile {
    std::vector<ReplacementPair> entries;
    int read_error = 0;  ///< the error that stopped the reading, or 0
    /// The line that ended the entries (1 for the first), when a later line
    /// holds a string: the lines after it were not read. 0 otherwise.
    size_t early_end_line = 0;
    /// That line held no string at all (else it held one).
    bool early_end_empty = false;
};

/// Reads the entries of a dictionary file from read, in file order. The file
/// is DOS text: CR bytes are dropped, the first Ctrl-Z ends it, and every
/// line is read whole, whatever its length. In each line escapes are expanded
/// first (one that gives a blank or a line end splits strings like a typed
/// one, one that gives 0x00 ends the line); its first two strings are an
/// entry, and the first line with fewer ends the entries. Reading stops at
/// the first line after that end which holds a string, so the rest of a file
/// is never read. After a read error the entries read before it stay.
DictionaryFile read_dictionary_file(const DictionaryByteSource& read);

}  // namespace velm

#endif
