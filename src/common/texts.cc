#include "common/texts.h"

// The program's fixed texts, in Japanese and in English. The Japanese ones are
// Shift-JIS bytes (code page 932); each stands below its text as it reads in
// UTF-8. The English ones are ASCII.

namespace velm {

const char* const kUsageTexts[kUsageTextCount] = {
    // usage:%s [Option] [filename..]\n
    "usage:%s [Option] [filename..]\n",
    //  option: -e     ESC シーケンス削除\n
    " option: -e     ESC \x83V\x81[\x83P\x83\x93\x83X\x8d\xed\x8f\x9c\n",
    // \t -b     BS コード削除\n
    "\t -b     BS \x83R\x81[\x83h\x8d\xed\x8f\x9c\n",
    // \t -c     CTRL コード削除\n
    "\t -c     CTRL \x83R\x81[\x83h\x8d\xed\x8f\x9c\n",
    // \t -l     LF → CRLF 変換\n
    "\t -l     LF \x81\xa8 CRLF \x95\xcf\x8a\xb7\n",
    // \t -m     CR → CRLF 変換\n
    "\t -m     CR \x81\xa8 CRLF \x95\xcf\x8a\xb7\n",
    // \t -d#    TAB → SPACE 変換（#はＴＡＢの桁数）\n
    "\t -d#    TAB \x81\xa8 SPACE \x95\xcf\x8a\xb7\x81i#\x82\xcd\x82s\x82`\x82" "a\x82\xcc\x8c\x85\x90\x94\x81j\n",
    // \t -t#    SPACE → TAB 変換（#はＴＡＢの桁数）\n
    "\t -t#    SPACE \x81\xa8 TAB \x95\xcf\x8a\xb7\x81i#\x82\xcd\x82s\x82`\x82" "a\x82\xcc\x8c\x85\x90\x94\x81j\n",
    // \t -j     全角空白 → 半角空白変換\n
    "\t -j     \x91S\x8ap\x8b\xf3\x94\x92 \x81\xa8 \x94\xbc\x8ap\x8b\xf3\x94\x92\x95\xcf\x8a\xb7\n",
    // \t -z     最後尾の空白を削除\n
    "\t -z     \x8d\xc5\x8c\xe3\x94\xf6\x82\xcc\x8b\xf3\x94\x92\x82\xf0\x8d\xed\x8f\x9c\n",
    // \t -a     先頭の空白を削除\n
    "\t -a     \x90\xe6\x93\xaa\x82\xcc\x8b\xf3\x94\x92\x82\xf0\x8d\xed\x8f\x9c\n",
    // \t -w#    行を折り返す（#は行の長さ）\n
    "\t -w#    \x8ds\x82\xf0\x90\xdc\x82\xe8\x95\xd4\x82\xb7\x81i#\x82\xcd\x8ds\x82\xcc\x92\xb7\x82\xb3\x81j\n",
    // \t -x S D 文字列を置換する（S の文字列から D の文字列へ）\n
    "\t -x S D \x95\xb6\x8e\x9a\x97\xf1\x82\xf0\x92u\x8a\xb7\x82\xb7\x82\xe9\x81iS \x82\xcc\x95\xb6\x8e\x9a\x97\xf1\x82\xa9\x82\xe7 D \x82\xcc\x95\xb6\x8e\x9a\x97\xf1\x82\xd6\x81j\n",
    // \t -D Dic 辞書を元に文字列を置換する（Dicは辞書ファイル名）\n
    "\t -D Dic \x8e\xab\x8f\x91\x82\xf0\x8c\xb3\x82\xc9\x95\xb6\x8e\x9a\x97\xf1\x82\xf0\x92u\x8a\xb7\x82\xb7\x82\xe9\x81iDic\x82\xcd\x8e\xab\x8f\x91\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x81j\n",
    // \t -C#    文字列を中央寄せする（#は行の長さ）\n
    "\t -C#    \x95\xb6\x8e\x9a\x97\xf1\x82\xf0\x92\x86\x89\x9b\x8a\xf1\x82\xb9\x82\xb7\x82\xe9\x81i#\x82\xcd\x8ds\x82\xcc\x92\xb7\x82\xb3\x81j\n",
    // \t -R#    文字列を右寄せする（#は行の長さ）\n\n
    "\t -R#    \x95\xb6\x8e\x9a\x97\xf1\x82\xf0\x89" "E\x8a\xf1\x82\xb9\x82\xb7\x82\xe9\x81i#\x82\xcd\x8ds\x82\xcc\x92\xb7\x82\xb3\x81j\n\n",
    // \t -s     サブディレクトリも検索\n
    "\t -s     \x83T\x83u\x83" "f\x83" "B\x83\x8c\x83N\x83g\x83\x8a\x82\xe0\x8c\x9f\x8d\xf5\n",
    // \t -h     隠しファイルも対象にする\n
    "\t -h     \x89" "B\x82\xb5\x83t\x83@\x83" "C\x83\x8b\x82\xe0\x91\xce\x8f\xdb\x82\xc9\x82\xb7\x82\xe9\n",
    // \t -v     賑やかモード\n
    "\t -v     \x93\xf6\x82\xe2\x82\xa9\x83\x82\x81[\x83h\n",
    // \t -ofile 出力ファイル指定\n
    "\t -ofile \x8fo\x97\xcd\x83t\x83@\x83" "C\x83\x8b\x8ew\x92\xe8\n",
    //     各々の指定は重ねた順に処理します\n
    "    \x8a" "e\x81X\x82\xcc\x8ew\x92\xe8\x82\xcd\x8f" "d\x82\xcb\x82\xbd\x8f\x87\x82\xc9\x8f\x88\x97\x9d\x82\xb5\x82\xdc\x82\xb7\n",
};

const char* const kAddedUsageTexts[kAddedUsageTextCount] = {
    // \t -k     半角カナ → 全角カナ 変換\n
    "\t -k     \x94\xbc\x8ap\x83J\x83i \x81\xa8 \x91S\x8ap\x83J\x83i \x95\xcf\x8a\xb7\n",
    // \t -W#    日本語の禁則で行を折り返す（#は行の長さ）\n
    "\t -W#    \x93\xfa\x96{\x8c\xea\x82\xcc\x8b\xd6\x91\xa5\x82\xc5\x8ds\x82\xf0\x90\xdc\x82\xe8\x95\xd4\x82\xb7\x81i#\x82\xcd\x8ds\x82\xcc\x92\xb7\x82\xb3\x81j\n",
    // \t -i[SUFFIX] ファイルをその場で書き換える（SUFFIX があれば元を名前＋SUFFIX で残す）\n
    "\t -i[SUFFIX] \x83t\x83@\x83" "C\x83\x8b\x82\xf0\x82\xbb\x82\xcc\x8f\xea\x82\xc5\x8f\x91\x82\xab\x8a\xb7\x82\xa6\x82\xe9\x81iSUFFIX \x82\xaa\x82\xa0\x82\xea\x82\xce\x8c\xb3\x82\xf0\x96\xbc\x91O\x81{SUFFIX \x82\xc5\x8e" "c\x82\xb7\x81j\n",
    // \t --jobs=N   N 個のスレッドで処理する（1 ～ 256）\n
    "\t --jobs=N   N \x8c\xc2\x82\xcc\x83X\x83\x8c\x83" "b\x83h\x82\xc5\x8f\x88\x97\x9d\x82\xb7\x82\xe9\x81i1 \x81` 256\x81j\n",
    // \t --lf       行末を LF で出力する\n
    "\t --lf       \x8ds\x96\x96\x82\xf0 LF \x82\xc5\x8fo\x97\xcd\x82\xb7\x82\xe9\n",
    // \t --line-ends=crlf|lf|keep  行末を CR LF か LF で出力する（keep はファイルごとに最初の行の行末）\n
    "\t --line-ends=crlf|lf|keep  \x8ds\x96\x96\x82\xf0 CR LF \x82\xa9 LF \x82\xc5\x8fo\x97\xcd\x82\xb7\x82\xe9\x81ikeep \x82\xcd\x83t\x83@\x83" "C\x83\x8b\x82\xb2\x82\xc6\x82\xc9\x8d\xc5\x8f\x89\x82\xcc\x8ds\x82\xcc\x8ds\x96\x96\x81j\n",
    // \t --dry-run  -i で書き換えるファイル名を示すだけで何も書かない\n
    "\t --dry-run  -i \x82\xc5\x8f\x91\x82\xab\x8a\xb7\x82\xa6\x82\xe9\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x82\xf0\x8e\xa6\x82\xb7\x82\xbe\x82\xaf\x82\xc5\x89\xbd\x82\xe0\x8f\x91\x82\xa9\x82\xc8\x82\xa2\n",
    // \t --files0-from=FILE FILE の NUL 区切りのファイル名をファイル引数にする（- は標準入力）\n
    "\t --files0-from=FILE FILE \x82\xcc NUL \x8b\xe6\x90\xd8\x82\xe8\x82\xcc\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x82\xf0\x83t\x83@\x83" "C\x83\x8b\x88\xf8\x90\x94\x82\xc9\x82\xb7\x82\xe9\x81i- \x82\xcd\x95W\x8f\x80\x93\xfc\x97\xcd\x81j\n",
    // \t --diff     -i で変わる所を差分で示すだけで何も書かない\n
    "\t --diff     -i \x82\xc5\x95\xcf\x82\xed\x82\xe9\x8f\x8a\x82\xf0\x8d\xb7\x95\xaa\x82\xc5\x8e\xa6\x82\xb7\x82\xbe\x82\xaf\x82\xc5\x89\xbd\x82\xe0\x8f\x91\x82\xa9\x82\xc8\x82\xa2\n",
    // \t --quiet    起動時の表示をしない\n
    "\t --quiet    \x8bN\x93\xae\x8e\x9e\x82\xcc\x95\x5c\x8e\xa6\x82\xf0\x82\xb5\x82\xc8\x82\xa2\n",
    // \t --help, -? この説明を表示する\n
    "\t --help, -? \x82\xb1\x82\xcc\x90\xe0\x96\xbe\x82\xf0\x95\x5c\x8e\xa6\x82\xb7\x82\xe9\n",
    // \t --version  版を表示する\n
    "\t --version  \x94\xc5\x82\xf0\x95\x5c\x8e\xa6\x82\xb7\x82\xe9\n",
};

const char* const kEnglishUsageTexts[kUsageTextCount] = {
    "usage:%s [Option] [filename..]\n",
    " option: -e     cut ESC sequences\n",
    "\t -b     carry out BS codes\n",
    "\t -c     cut CTRL codes\n",
    "\t -l     LF -> CRLF\n",
    "\t -m     CR -> CRLF\n",
    "\t -d#    TAB -> SPACE (# is the tab width)\n",
    "\t -t#    SPACE -> TAB (# is the tab width)\n",
    "\t -j     full-width space -> two spaces\n",
    "\t -z     cut the blanks at the end of the line\n",
    "\t -a     cut the blanks at the start of the line\n",
    "\t -w#    wrap lines (# is the line length)\n",
    "\t -x S D replace string S by string D\n",
    "\t -D Dic replace strings by the pairs of dictionary file Dic\n",
    "\t -C#    centre lines (# is the line length)\n",
    "\t -R#    right-align lines (# is the line length)\n\n",
    "\t -s     search sub-directories too\n",
    "\t -h     include hidden files\n",
    "\t -v     verbose: trace options, files and searches\n",
    "\t -ofile write to file (also -o file)\n",
    "    the options run in the order they are given\n",
};

const char* const kEnglishAddedUsageTexts[kAddedUsageTextCount] = {
    "\t -k     half-width katakana -> full-width\n",
    "\t -W#    wrap lines by Japanese line-breaking rules (# is the line length)\n",
    "\t -i[SUFFIX] rewrite each file in place (keep the original as its name plus SUFFIX)\n",
    "\t --jobs=N   filter with N threads (1 to 256)\n",
    "\t --lf       write LF line ends\n",
    "\t --line-ends=crlf|lf|keep  write CR LF or LF line ends (keep: each file's own, as its first line ends)\n",
    "\t --dry-run  with -i: name the files that would be rewritten, write nothing\n",
    "\t --files0-from=FILE file arguments from FILE, names NUL-separated (- for stdin)\n",
    "\t --diff     with -i: show what would change as a unified diff, write nothing\n",
    "\t --quiet    leave out the banner\n",
    "\t --help, -? write this text\n",
    "\t --version  write the version\n",
};

// 出力ファイル：そんなファイル知らないよ\n
const char* const kOutputOpenFailedText =
    "\x8fo\x97\xcd\x83t\x83@\x83" "C\x83\x8b\x81" "F\x82\xbb\x82\xf1\x82\xc8\x83t\x83@\x83" "C\x83\x8b\x92m\x82\xe7\x82\xc8\x82\xa2\x82\xe6\n";

// \n入力ファイル：そんなファイル知らないよ\n
const char* const kInputOpenFailedText =
    "\n\x93\xfc\x97\xcd\x83t\x83@\x83" "C\x83\x8b\x81" "F\x82\xbb\x82\xf1\x82\xc8\x83t\x83@\x83" "C\x83\x8b\x92m\x82\xe7\x82\xc8\x82\xa2\x82\xe6\n";

std::vector<const char*> usage_lines(Language language)
{
    const bool japanese = language == Language::kJapanese;
    const char* const* usage = japanese ? kUsageTexts : kEnglishUsageTexts;
    const char* const* added = japanese ? kAddedUsageTexts : kEnglishAddedUsageTexts;
    std::vector<const char*> lines(usage, usage + kUsageTextCount);
    lines.insert(lines.end(), added, added + kAddedUsageTextCount);
    return lines;
}

const char* output_open_failed_text(Language language)
{
    return language == Language::kJapanese ? kOutputOpenFailedText : nullptr;
}

const char* input_open_failed_text(Language language)
{
    return language == Language::kJapanese ? kInputOpenFailedText : nullptr;
}

}  // namespace velm
