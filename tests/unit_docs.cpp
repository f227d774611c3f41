// docs/sections.md against the engine: an entry for every section type of the registry, a "not
// yet" mark on exactly the types that only check their inputs, examples that the parser reads as
// a section of their type (and, for those types, that pass the load checks), and every
// configuration variable in the table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "core/config.h"
#include "core/section.h"
#include "kernel/script.h"
#include "test_support.h"

namespace {

std::string sectionsReference() {
    return readFile(std::string(ORVANEL_SOURCE_DIR) + "/docs/sections.md");
}

// Types whose only handler is load: they accept a section and draw nothing.
bool onlyChecksInputs(const SectionType& type) {
    return type.preload == &noopHandler && type.init == &noopHandler && type.exec == &noopHandler &&
           type.end == &noopHandler && type.load != &noopHandler;
}

struct Entry {
    bool notYet = false;
    std::string example;  // the first code block of the entry
};

// The "### `name`" entries of the reference, by type name.
std::map<std::string, Entry> referenceEntries(const std::string& text) {
    std::map<std::string, Entry> entries;
    size_t at = 0;
    while ((at = text.find("\n### `", at)) != std::string::npos) {
        size_t nameStart = at + 6;
        size_t nameEnd = text.find('`', nameStart);
        size_t lineEnd = text.find('\n', nameStart);
        size_t next = text.find("\n##", lineEnd);
        std::string body = text.substr(lineEnd, next == std::string::npos ? std::string::npos : next - lineEnd);
        Entry& entry = entries[text.substr(nameStart, nameEnd - nameStart)];
        entry.notYet = text.substr(nameEnd, lineEnd - nameEnd).find("not yet") != std::string::npos;
        size_t code = body.find("\n```\n");
        if (code != std::string::npos) {
            size_t codeEnd = body.find("\n```", code + 5);
            entry.example = body.substr(code + 5, codeEnd - code - 4);
        }
        at = lineEnd;
    }
    return entries;
}

TEST(SectionsReference, EveryTypeHasAnEntryMarkedAsItPlays) {
    std::string text = sectionsReference();
    ASSERT_FALSE(text.empty()) << "docs/sections.md missing";
    std::map<std::string, Entry> entries = referenceEntries(text);
    for (int i = 0; i < SECTION_TYPE_COUNT; i++) {
        const SectionType& type = sectionTypes[i];
        SCOPED_TRACE(type.name);
        auto found = entries.find(type.name);
        ASSERT_NE(found, entries.end()) << "no entry for " << type.name;
        EXPECT_EQ(found->second.notYet, onlyChecksInputs(type)) << "the \"not yet\" mark is wrong";
        EXPECT_NE(found->second.example, "") << "no example";
        entries.erase(found);
    }
    for (auto& stale : entries) ADD_FAILURE() << "entry for a type the registry lacks: " << stale.first;
}

TEST(SectionsReference, ExamplesParseAsTheirTypeAndStubsPassTheirLoadChecks) {
    std::map<std::string, Entry> entries = referenceEntries(sectionsReference());
    for (int i = 0; i < SECTION_TYPE_COUNT; i++) {
        const SectionType& type = sectionTypes[i];
        SCOPED_TRACE(type.name);
        TempDir dir;
        dir.write("example.kvs", entries[type.name].example);
        ScopedChdir cd(dir.path);
        allSections = nullptr;
        testing::internal::CaptureStderr();
        loadScriptFile("./example.kvs");
        testing::internal::GetCapturedStderr();
        ASSERT_NE(allSections, nullptr);
        Section* section = allSections;
        EXPECT_EQ(section->type, i);
        EXPECT_EQ(section->next, nullptr) << "one section per example";
        if (!onlyChecksInputs(type)) continue;
        // the check stops the process on a failure: run it in a child
        EXPECT_EXIT(
            {
                sectionRun(section, &SectionType::load);
                exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(SectionsReference, EveryConfigurationVariableIsListed) {
    std::string text = sectionsReference();
    for (const ConfigVariable& variable : configVariables)
        EXPECT_NE(text.find(std::string("| `") + variable.name + "` |"), std::string::npos) << variable.name;
}

// The table of "State between frames" gives every type the kind the registry gives it.
TEST(SectionsReference, StateKindsAreTheRegistrys) {
    std::string text = sectionsReference();
    size_t table = text.find("\n## State between frames");
    ASSERT_NE(table, std::string::npos);
    size_t tableEnd = text.find("\n## ", table + 1);
    std::string rows = text.substr(table, tableEnd - table);
    for (int i = 0; i < SECTION_TYPE_COUNT; i++) {
        const SectionType& type = sectionTypes[i];
        std::string row = std::string("\n| `") + type.name + "` | " + sectionStateKindName(type.stateKind) + " |";
        EXPECT_NE(rows.find(row), std::string::npos) << "no row " << row;
    }
}

// The table of "Where a frame is drawn" lists every type that copies the picture or needs the
// window's buffers, as the registry counts them, and no type that only draws.
TEST(SectionsReference, FrameCopiesAreTheRegistrys) {
    std::string text = sectionsReference();
    size_t table = text.find("\n## Where a frame is drawn");
    ASSERT_NE(table, std::string::npos);
    size_t tableEnd = text.find("\n## ", table + 1);
    std::string rows = text.substr(table, tableEnd - table);
    for (int i = 0; i < SECTION_TYPE_COUNT; i++) {
        const SectionType& type = sectionTypes[i];
        const std::string row = std::string("\n| `") + type.name + "` | ";
        size_t at = rows.find(row);
        if (type.copies == &sectionCopiesNone) {
            EXPECT_EQ(at, std::string::npos) << type.name << " only draws";
            continue;
        }
        ASSERT_NE(at, std::string::npos) << type.name;
        const std::string says = rows.substr(at + row.size(), rows.find('\n', at + row.size()) - at - row.size());
        if (type.copies == &sectionCopiesOne) EXPECT_EQ(says, "one copy |") << type.name;
        else if (type.copies == &sectionCopiesWindow) EXPECT_EQ(says.rfind("the window", 0), 0u) << type.name;
        else EXPECT_NE(says, "one copy |") << type.name;
    }
}

// The ranges the reader checks are the ones the reference lists: a row naming the variable, with
// "LOW to HIGH" as the table in the code has them.
TEST(SectionsReference, RangesOfTheVariablesAreTheCheckedOnes) {
    std::string text = sectionsReference();
    size_t ranges = text.find("\n## Ranges\n");
    ASSERT_NE(ranges, std::string::npos);
    std::string table = text.substr(ranges);
    for (const ConfigVariable& variable : configVariables) {
        if (variable.type == CONFIG_STRING || variable.low <= -2147483648.0) continue;
        char bounds[64];
        snprintf(bounds, sizeof bounds, "%g to %g", variable.low, variable.high);
        size_t row = table.find("\n| " + std::string("`") + variable.name + "`");
        if (row == std::string::npos) row = table.find(", `" + std::string(variable.name) + "` |");
        ASSERT_NE(row, std::string::npos) << variable.name << " has no row";
        size_t rowStart = table.rfind("\n|", row + 1);
        std::string line = table.substr(rowStart + 1, table.find('\n', rowStart + 1) - rowStart - 1);
        EXPECT_NE(line.find(bounds), std::string::npos) << variable.name << ": " << line << " lacks " << bounds;
    }
}

}  // namespace
