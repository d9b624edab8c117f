#ifndef VELM_REPLACE_DICTIONARY_H
#define VELM_REPLACE_DICTIONARY_H

#include "common/byte_buffer.h"

namespace velm {

/// Replaces the dictionary by the pairs of the file named by dictionary_path.
void load_dictionary();

/// D: applies every dictionary entry in file order, each to the result of
/// those before it.
void apply_dictionary(LineBuffer& line);

}  // namespace velm

#endif
