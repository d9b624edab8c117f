#include "driver/cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velm {
namespace {

/// The plan of the arguments (after the program's name), read whole.
Plan plan_of(std::vector<std::string> args)
{
    args.insert(args.begin(), "velm");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return read_command_line(static_cast<int>(args.size()), argv.data());
}

std::vector<std::string> texts_of(const PlanGroup& group)
{
    std::vector<std::string> texts;
    for (const OptionNote& note : group.notes)
        texts.push_back((note.kind == OptionNote::Kind::kDictionary ? "load " : "") + note.text);
    return texts;
}

TEST(ReadCommandLine, EachGroupKeepsTheValuesInEffectWhenItsFilesRun) {
    const Plan plan = plan_of({"-s", "-w40", "-e", "a.txt", "-v", "-C60", "-ob.out", "b.txt", "c.txt"});
    ASSERT_EQ(2u, plan.groups.size());
    const PlanGroup& first = plan.groups[0];
    EXPECT_EQ("we", first.filters.chain.letters);
    EXPECT_EQ(40, first.filters.line_length);
    EXPECT_EQ(8, first.filters.tab_width);  // the later -d4 does not reach back
    EXPECT_TRUE(first.options.include_subdirs);
    EXPECT_FALSE(first.options.verbose);
    EXPECT_EQ((std::vector<std::string>{"a.txt"}), first.file_arguments);
    EXPECT_EQ("", first.output_name);

    const PlanGroup& second = plan.groups[1];
    EXPECT_EQ("C", second.filters.chain.letters);
    EXPECT_EQ(60, second.filters.line_length);
    EXPECT_TRUE(second.options.include_subdirs);
    EXPECT_TRUE(second.options.verbose);
    EXPECT_EQ("b.out", second.output_name);
    EXPECT_EQ((std::vector<std::string>{"b.txt", "c.txt"}), second.file_arguments);
    EXPECT_EQ(PlanEnd::kRun, plan.end);
}

TEST(ReadCommandLine, NotesStandInTheOrderOfTheOptions) {
    const Plan plan = plan_of({"-v", "-Dz", "d.dic", "-w60e", "-w70"});
    ASSERT_EQ(1u, plan.groups.size());
    EXPECT_EQ((std::vector<std::string>{
                  "Verbose Mode\n",
                  "FilterMode #1 String Change with Dictonary :Dic(d.dic)\n",
                  "load d.dic",
                  "velm: -Dz: letters after D are ignored: z\n",
                  "FilterMode #2 Line Turn :LineLen(60)\n",
                  "velm: -w60e: letters after the number are ignored: e\n",
                  "FilterMode #3 Line Turn :LineLen(70)\n",
                  "velm: -w70 sets the line length of every w, W, C and R of this group, also of those before it\n",
              }),
              texts_of(plan.groups[0]));
    // No file argument: standard input, once.
    EXPECT_EQ((std::vector<std::string>{""}), plan.groups[0].file_arguments);
}

TEST(ReadCommandLine, ARefusalAnywhereLeavesNothingToRun) {
    const struct {
        std::vector<std::string> args;
        std::string refusal;
        bool usage;
    } rows[] = {
        {{"a.txt", "-d0"}, "-d0: tab width must be 1 to 32767", false},
        {{"a.txt", "--help", "-o"}, "-o needs a file name", false},
        {{"-v", "a.txt", "-eq"}, "unknown option letter 'q' in -eq", true},
        {{"--frobnicate", "a.txt"}, "unknown option: --frobnicate", true},
        {{"-z", "a.txt", "--jobs"}, "--jobs=N needs N from 1 to 256", false},
        // Options that would begin a group that never runs; the arguments
        // that x and o take are not named.
        {{"-z", "f.txt", "-o", "out.txt"},
         "options after the last file argument have no effect: -o; put them before the file arguments", false},
        {{"f.txt", "-x", "-s", "-d", "-e", "--lf", "--help"},
         "options after the last file argument have no effect: -x -e --lf; put them before the file arguments", false},
        // "-" names standard input, which cannot be rewritten.
        {{"-i", "a.txt", "-"}, "-i needs file arguments", false},
        {{"-i", "--", "-"}, "-i needs file arguments", false},
        // A list needs its name; standard input gives one list or one input.
        {{"-z", "--files0-from"}, "--files0-from=FILE needs a file name (- for standard input)", false},
        {{"-z", "--files0-from="}, "--files0-from=FILE needs a file name (- for standard input)", false},
        {{"-z", "--files0-from=-", "-"}, "standard input cannot be both the --files0-from list and an input", false},
        {{"-z", "", "-e", "--files0-from=-"},
         "standard input cannot be both the --files0-from list and an input", false},
        {{"--files0-from=-", "-e", "--files0-from=-"},
         "--files0-from=- can be given once: standard input holds one list", false},
    };
    for (const auto& row : rows) {
        const Plan plan = plan_of(row.args);
        EXPECT_EQ(PlanEnd::kRefused, plan.end) << row.refusal;
        EXPECT_TRUE(plan.groups.empty()) << row.refusal;
        EXPECT_EQ(row.refusal, plan.refusal);
        EXPECT_EQ(row.usage, plan.usage_after_refusal) << row.refusal;
    }
}

TEST(ReadCommandLine, AfterTwoDashesEveryArgumentIsAFileArgument) {
    // "-" names standard input, as the empty argument does, before and after
    // the "--"; a second "--" is a file name. The "--" begins no group.
    const Plan plan = plan_of({"-z", "a.txt", "-", "--", "-e", "-", "--", "--help", ""});
    ASSERT_EQ(1u, plan.groups.size());
    EXPECT_EQ("z", plan.groups[0].filters.chain.letters);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "", "-e", "", "--", "--help", ""}), plan.groups[0].file_arguments);
    EXPECT_EQ(PlanEnd::kRun, plan.end);

    const Plan stdin_only = plan_of({"-e", "--"});
    ASSERT_EQ(1u, stdin_only.groups.size());
    EXPECT_EQ((std::vector<std::string>{""}), stdin_only.groups[0].file_arguments);
}

TEST(ReadCommandLine, AListStandsAsTheFileArgumentsOfItsGroup) {
    // It begins no group, ends the options before it as a file argument
    // does, and keeps its place among the group's file arguments; the
    // option after it begins the next group.
    const Plan plan = plan_of({"-i", "-z", "a.txt", "--files0-from=l st", "b.txt", "-e", "--files0-from=-"});
    ASSERT_EQ(2u, plan.groups.size());
    const PlanGroup& first = plan.groups[0];
    EXPECT_TRUE(first.in_place);
    EXPECT_EQ("z", first.filters.chain.letters);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "l st", "b.txt"}), first.file_arguments);
    EXPECT_EQ((std::vector<FileArgumentKind>{FileArgumentKind::kTyped, FileArgumentKind::kList,
                                             FileArgumentKind::kTyped}),
              first.argument_kinds);
    EXPECT_EQ("e", plan.groups[1].filters.chain.letters);
    EXPECT_EQ((std::vector<std::string>{"-"}), plan.groups[1].file_arguments);
    EXPECT_EQ(FileArgumentKind::kList, plan.groups[1].kind(0));
    EXPECT_EQ(PlanEnd::kRun, plan.end);

    // A list alone is the group's file arguments: -i has them, and standard
    // input is not read as well.
    const Plan only = plan_of({"-i", "-z", "--files0-from=-"});
    ASSERT_EQ(1u, only.groups.size());
    EXPECT_EQ((std::vector<std::string>{"-"}), only.groups[0].file_arguments);
    EXPECT_EQ(FileArgumentKind::kList, only.groups[0].kind(0));

    // After "--" it is a file name.
    const Plan named = plan_of({"-z", "--", "--files0-from=-"});
    ASSERT_EQ(1u, named.groups.size());
    EXPECT_EQ(FileArgumentKind::kTyped, named.groups[0].kind(0));
}

TEST(ReadCommandLine, TheUsageLineNamesTheProgramByItsBaseName) {
    const struct {
        std::vector<const char*> argv;
        std::string name;
    } rows[] = {
        {{"/tmp/x/build/velm"}, "velm"},
        {{"./velm"}, "velm"},
        {{"velm"}, "velm"},
        {{"bin/velm2"}, "velm2"},
        {{"bin/"}, "velm"},
        {{""}, "velm"},
        {{}, "velm"},  // started with no argv[0] at all
    };
    for (const auto& row : rows) {
        std::vector<char*> argv;
        for (const char* a : row.argv)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(row.name, read_command_line(static_cast<int>(row.argv.size()), argv.data()).program_name)
            << (row.argv.empty() ? "(none)" : row.argv[0]);
    }
}

TEST(ReadCommandLine, HelpEndsThePlanWhereItStands) {
    const Plan plan = plan_of({"-z", "a.txt", "--help", "-e", "b.txt"});
    EXPECT_EQ(PlanEnd::kUsage, plan.end);
    ASSERT_EQ(1u, plan.groups.size());
    EXPECT_EQ((std::vector<std::string>{"a.txt"}), plan.groups[0].file_arguments);
}

}  // namespace
}  // namespace velm
