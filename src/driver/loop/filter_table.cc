#include "driver/loop/filter_table.h"

#include "common/messages.h"
#include "filters/cut_filters.h"
#include "filters/half_width_kana.h"
#include "filters/japanese_wrap.h"
#include "filters/line_end.h"
#include "filters/line_layout.h"
#include "filters/tab_space.h"
#include "filters/white_space_cut.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"

namespace velm {

namespace {

/// A trigger that is the same whatever the settings.
template <TriggerFinder finder>
TriggerFinder always(const FilterSettings&)
{
    return finder;
}

const unsigned char* dropped_control_trigger(const unsigned char* from, const unsigned char* stop,
                                             const FilterSettings&)
{
    return find_dropped_control(from, stop);
}

const unsigned char* half_width_kana_trigger(const unsigned char* from, const unsigned char* stop,
                                             const FilterSettings&)
{
    return find_half_width_kana(from, stop);
}

const unsigned char* zenkaku_pair_trigger(const unsigned char* from, const unsigned char* stop,
                                          const FilterSettings&)
{
    return find_zenkaku_pair(from, stop);
}

// Only filters that change a line just where it holds some byte, or some
// string of bytes, have a trigger. l and m would have CR and LF, which stand
// in every line and which no trigger may find. The last field marks the
// filters that can put an LF inside a line: l, m, the two wraps and the two
// string changes.
const FilterLetter kFilterLetters[] = {
    {'e', cut_escape_sequences, always<byte_trigger<ESC>>, LetterSetting::kNone, "Escape Sequence Cut\n", false},
    {'b', cut_backspaces, always<byte_trigger<BS>>, LetterSetting::kNone, "Back Space Sequence Cut\n", false},
    {'c', cut_control_codes, always<dropped_control_trigger>, LetterSetting::kNone, "Control Code Cut\n", false},
    {'l', lf_to_crlf, nullptr, LetterSetting::kNone, "LF -> CRLF Convert\n", true},
    {'m', cr_to_crlf, nullptr, LetterSetting::kNone, "CR -> CRLF Convert\n", true},
    {'j', zenkaku_space_to_spaces, always<zenkaku_pair_trigger>, LetterSetting::kNone,
     "ZENKAKU Space -> Space Convert\n", false},
    {'k', half_width_kana_to_full, always<half_width_kana_trigger>, LetterSetting::kNone,
     "Kana Half -> Full Convert\n", false},
    {'d', tabs_to_spaces, always<byte_trigger<TAB>>, LetterSetting::kTabWidth, "Tab -> Space(%d) Convert\n", false},
    {'t', spaces_to_tabs, nullptr, LetterSetting::kTabWidth, "Space(%d) -> Tab Convert\n", false},
    {'z', cut_right_white_space, nullptr, LetterSetting::kNone, "Right White Space Cut\n", false},
    {'a', cut_left_white_space, nullptr, LetterSetting::kNone, "Left White Space Cut\n", false},
    {'w', wrap_line, nullptr, LetterSetting::kLineLength, "Line Turn :LineLen(%d)\n", true},
    {'W', wrap_japanese_line, nullptr, LetterSetting::kLineLength, "Line Wrap (Japanese rules) :LineLen(%d)\n",
     true},
    {'C', center_line, nullptr, LetterSetting::kLineLength, "String Centering :LineLen(%d)\n", false},
    {'R', right_align_line, nullptr, LetterSetting::kLineLength, "String Righting :LineLen(%d)\n", false},
    {'x', apply_string_change, string_change_trigger, LetterSetting::kStringChange,
     "String Change :Src(%s) Dist(%s)\n", true},
    // "Dictonary" is the trace's text as the program has always written it: meant, not a typo to mend.
    {'D', apply_dictionary, dictionary_trigger, LetterSetting::kDictionary, "String Change with Dictonary :Dic(%s)\n", true},
};

}  // namespace

const FilterLetter* find_filter_letter(char letter)
{
    for (const FilterLetter& entry : kFilterLetters) {
        if (entry.letter == letter)
            return &entry;
    }
    return nullptr;
}

std::string describe_filter(char letter, const FilterSettings& settings)
{
    const FilterLetter* entry = find_filter_letter(letter);
    if (entry == nullptr)
        return std::string();
    switch (entry->setting) {
    case LetterSetting::kNone: return entry->verbose;
    case LetterSetting::kTabWidth: return formatted(entry->verbose, static_cast<int>(settings.tab_width));
    case LetterSetting::kLineLength: return formatted(entry->verbose, static_cast<int>(settings.line_length));
    case LetterSetting::kStringChange:
        return formatted(entry->verbose, settings.string_change.source.c_str(),
                      settings.string_change.destination.c_str());
    case LetterSetting::kDictionary: return formatted(entry->verbose, settings.dictionary_path.c_str());
    }
    return std::string();
}

}  // namespace velm
