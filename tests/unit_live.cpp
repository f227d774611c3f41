// Live editing without a window: the directory watcher over a real tree, change coalescing, and
// what a changed file asks of the running demo.
#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#include "core/section.h"
#include "core/text.h"
#include "kernel/engine.h"
#include "kernel/live.h"
#include "platform/watch.h"
#include "resources/texture.h"
#include "test_support.h"

namespace {

std::set<std::string> pollPaths(WatchChanges* changes) {
    watchPoll(changes);
    std::set<std::string> paths;
    for (int i = 0; i < changes->count; i++) paths.insert(changes->paths[i]);
    return paths;
}

TEST(LiveWatch, SavesInPlaceByRenameAndInNewDirectoriesAreSeenOnceEach) {
    TempDir dir;
    dir.write("demo.kvs", "demo_end 4\n");
    dir.write("data/splines/a.spl", "1 2 3\n");
    ASSERT_EQ(watchStart(dir.path.c_str()), 1);
    static WatchChanges changes;

    // written in place, twice before the poll: one change
    dir.write("demo.kvs", "demo_end 5\n");
    dir.write("demo.kvs", "demo_end 6\n");
    EXPECT_EQ(pollPaths(&changes), (std::set<std::string>{"demo.kvs"}));
    EXPECT_EQ(changes.removed[0], 0);

    // an editor's save: a temporary file renamed over the old one, in a subdirectory
    dir.write("data/splines/.a.spl.tmp", "4 5 6\n");
    ASSERT_EQ(rename(dir.file("data/splines/.a.spl.tmp").c_str(), dir.file("data/splines/a.spl").c_str()), 0);
    EXPECT_EQ(pollPaths(&changes), (std::set<std::string>{"data/splines/.a.spl.tmp", "data/splines/a.spl"}));
    for (int i = 0; i < changes.count; i++)
        EXPECT_EQ(changes.removed[i], std::string(changes.paths[i]) == "data/splines/.a.spl.tmp") << changes.paths[i];

    // a directory made after the start is watched from then on
    ASSERT_EQ(runCommand("mkdir -p '" + dir.file("extra/deeper") + "'"), 0);
    watchPoll(&changes);
    dir.write("extra/deeper/more.kvs", "bpm 130\n");
    EXPECT_EQ(pollPaths(&changes), (std::set<std::string>{"extra/deeper/more.kvs"}));

    // nothing new: nothing reported
    EXPECT_TRUE(pollPaths(&changes).empty());
    EXPECT_EQ(changes.overflow, 0);
    watchStop();
}

// Directories that come and go free their rows: a long session of them never reaches the limit,
// and a directory made late is still watched.
TEST(LiveWatch, DirectoriesThatGoAwayFreeTheirRows) {
    TempDir dir;
    dir.write("demo.kvs", "demo_end 4\n");
    ASSERT_EQ(watchStart(dir.path.c_str()), 1);
    static WatchChanges changes;
    EXPECT_EQ(watchDirectoryCount(), 1);
    testing::internal::CaptureStderr();
    // 1,800 directories made in rounds of 600, each round removed again: more than the limit
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(runCommand("cd '" + dir.path + "' && mkdir round && cd round && mkdir $(seq -f d%g 600)"), 0);
        watchPoll(&changes);
        EXPECT_EQ(watchDirectoryCount(), 602) << "round " << round;
        ASSERT_EQ(runCommand("rm -rf '" + dir.file("round") + "'"), 0);
        watchPoll(&changes);
        EXPECT_EQ(watchDirectoryCount(), 1) << "round " << round;
    }
    // a directory moved out of the tree is no longer watched; moved back in, it is again
    ASSERT_EQ(runCommand("mkdir -p '" + dir.file("keep/inner") + "'"), 0);
    watchPoll(&changes);
    EXPECT_EQ(watchDirectoryCount(), 3);
    TempDir outside;
    ASSERT_EQ(rename(dir.file("keep").c_str(), outside.file("keep").c_str()), 0);
    watchPoll(&changes);
    watchPoll(&changes);
    EXPECT_EQ(watchDirectoryCount(), 1);
    ASSERT_EQ(rename(outside.file("keep").c_str(), dir.file("back").c_str()), 0);
    watchPoll(&changes);
    EXPECT_EQ(watchDirectoryCount(), 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("too many directories"), std::string::npos) << err;

    ASSERT_EQ(runCommand("mkdir -p '" + dir.file("late") + "'"), 0);
    watchPoll(&changes);
    dir.write("late/new.kvs", "bpm 130\n");
    dir.write("back/inner/moved.kvs", "bpm 140\n");
    EXPECT_EQ(pollPaths(&changes), (std::set<std::string>{"late/new.kvs", "back/inner/moved.kvs"}));
    watchStop();
}

TEST(LiveWatch, ChangesCoalesceByPathKeepingTheLastRemovedState) {
    struct Step {
        const char* path;
        int removed;
    };
    struct Case {
        std::vector<Step> steps;
        std::vector<std::pair<std::string, int>> expected;
    } cases[] = {
        {{{"a.kvs", 0}, {"a.kvs", 0}, {"a.kvs", 0}}, {{"a.kvs", 0}}},
        {{{"a.kvs", 1}, {"a.kvs", 0}}, {{"a.kvs", 0}}},
        {{{"b.spl", 0}, {"a.kvs", 0}, {"b.spl", 1}}, {{"b.spl", 1}, {"a.kvs", 0}}},
    };
    for (const Case& c : cases) {
        static WatchChanges changes;
        changes = {};
        for (const Step& step : c.steps) watchAddChange(&changes, step.path, step.removed);
        ASSERT_EQ(changes.count, (int)c.expected.size());
        for (int i = 0; i < changes.count; i++) {
            EXPECT_EQ(changes.paths[i], c.expected[i].first);
            EXPECT_EQ(changes.removed[i], c.expected[i].second) << changes.paths[i];
        }
        EXPECT_EQ(changes.overflow, 0);
    }
}

TEST(LiveWatch, MoreChangesThanFitAskForEverythingToBeLookedAtAgain) {
    static WatchChanges changes;
    changes = {};
    for (int i = 0; i <= WATCH_MAX_CHANGES; i++) watchAddChange(&changes, ("f" + std::to_string(i)).c_str(), 0);
    EXPECT_EQ(changes.count, WATCH_MAX_CHANGES);
    EXPECT_EQ(changes.overflow, 1);
}

TEST(LiveKind, FileNamesAloneSortScriptsModelsAndPictures) {
    struct Case {
        const char* path;
        int kind;
    } cases[] = {
        {"demo.kvs", LIVE_RELOAD},        {"scripts/2-Groove.KVS", LIVE_RELOAD},
        {"data/models/knot.3ds", LIVE_RELOAD}, {"data/models/ring.lwo", LIVE_RELOAD},
        {"data/images/logo.tga", LIVE_PICTURE}, {"data/images/sky.JPG", LIVE_PICTURE},
        {"a.jpeg", LIVE_PICTURE},         {"a.bmp", LIVE_PICTURE}, {"a.png", LIVE_PICTURE},
        {"data.dat", LIVE_IGNORE},        {"data/layers/knot.txt", LIVE_IGNORE},
        {"data.kvs/readme", LIVE_IGNORE}, {"kvs", LIVE_IGNORE},
    };
    for (const Case& c : cases) EXPECT_EQ(liveKindByName(c.path), c.kind) << c.path;
}

TEST(LiveKind, WhatTheDemoNamesDecidesBeforeTheFileName) {
    Section* saved = allSections;
    allSections = nullptr;
    Section* s = sectionCreate(SECTION_OBJECT_SHADER);
    char spline[] = "data/splines/Orbit.spl";
    char model[] = "./data/models/knot.3ds";
    char layers[] = "data\\layers\\knot.txt";
    char picture[] = "data/images/made.tga";
    s->splineFiles[0] = spline;
    s->splineCount = 1;
    s->strings[0] = model;
    s->strings[1] = layers;
    s->strings[2] = picture;
    s->stringCount = 3;
    struct Case {
        const char* path;
        int removed;
        int kind;
    } cases[] = {
        {"data/splines/orbit.spl", 0, LIVE_SPLINE},   // a spline file whatever its extension
        {"data/models/knot.3ds", 0, LIVE_RELOAD},
        {"data/layers/knot.txt", 0, LIVE_RELOAD},     // an object layer script a section names
        {"data/layers/other.txt", 0, LIVE_IGNORE},
        {"data/images/made.tga", 0, LIVE_RELOAD},     // a picture read outside the texture table
        {"data/images/other.tga", 0, LIVE_IGNORE},    // a picture nobody uses
        {"data/splines/orbit.spl", 1, LIVE_IGNORE},   // gone: the last good keys stay
        {"scripts/old.kvs", 1, LIVE_RELOAD},          // a script gone takes its sections along
        {"data.zip", 0, LIVE_IGNORE},
    };
    for (const Case& c : cases) EXPECT_EQ(liveKindOf(c.path, c.removed), c.kind) << c.path << " " << c.removed;
    allSections = saved;
    free(s);
}

TEST(LiveKind, PathsAsScriptsWriteThemNameOneFile) {
    struct Case {
        const char* a;
        const char* b;
        int same;
    } cases[] = {
        {"data/a.spl", "data/a.spl", 1},  {"./data/a.spl", "data/a.spl", 1}, {"DATA/A.SPL", "data/a.spl", 1},
        {"data\\a.spl", "data/a.spl", 1}, {"data/a.spl", "data/a.spl2", 0},  {"data/a.spl", "data/b.spl", 0},
        {"", "", 1},                      {"a", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(sameFileName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
