#ifndef VELM_REPLACE_DICTIONARY_H
#define VELM_REPLACE_DICTIONARY_H

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "filters/filter_context.h"

namespace velm {

/// Dictionaries of at most this many entries are applied by finding the
/// entries whose sources begin at each place of the line; larger ones through
/// the key index, whose lists per line stay short however many sources share
/// a beginning.
constexpr size_t kDictionaryByStartsLimit = 4096;

/// Replaces the dictionary of settings by the pairs of the file named by its
/// dictionary_path.
/// The file is DOS text: CR bytes are dropped and the first Ctrl-Z ends it.
/// Every line is read whole, whatever its length.
/// A file that cannot be opened or read is reported; the entries read before
/// a read error stay.
void load_dictionary(FilterSettings& settings);

/// Builds the index of apply_dictionary for the entries as they stand; needed
/// again after entries are changed by hand (load_dictionary calls it).
void index_dictionary(Dictionary& dictionary);

/// D: applies every dictionary entry in file order, each to the result of
/// those before it.
void apply_dictionary(LineBuffer& line, FilterContext& context);

}  // namespace velm

#endif
