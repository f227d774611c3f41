// Spline files and the Hermite evaluation, on files written at test time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/section.h"
#include "kernel/engine.h"
#include "resources/spline.h"
#include "sections/sections.h"
#include "test_support.h"

namespace {

// Each test gets its own temporary directory, so test files written under the same name (the
// default s.spl) do not collide across tests.
class SplineTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override { engine.batch = 1; }

    // Writes the file and loads it with the keys spread over `duration`.
    Spline* load(const std::string& content, float duration, const std::string& name = "s.spl") {
        std::string path = dir.write(name, content);
        Spline* spline = splineLoad(path.c_str());
        splineSetDuration(spline, duration, path.c_str());
        return spline;
    }
    // Only channel 0 is returned. The output array is zero-filled first, so the other channels
    // never hold garbage.
    static float at(const Spline* spline, float time) {
        float out[SPLINE_MAX_CHANNELS] = {};
        splineEvaluate(spline, out, time);
        return out[0];
    }
};

TEST_F(SplineTest, HermiteThroughEvenlySpreadKeys) {
    struct Case {
        const char* file;
        float duration;
        std::vector<std::pair<float, float>> timeValue;
    } cases[] = {
        // two keys: a straight line, also before the first key (the first segment's cubic)
        {"0\n10\n", 1.0f, {{0.0f, 0.0f}, {0.25f, 2.5f}, {0.5f, 5.0f}, {1.0f, 10.0f}, {-0.5f, -5.0f}}},
        // the end tangents are the chords of the end segments; held at the last key afterwards
        {"0\n10\n0\n", 2.0f, {{0.5f, 6.25f}, {1.0f, 10.0f}, {1.5f, 6.25f}, {2.0f, 0.0f}, {3.0f, 0.0f}}},
        // a straight run stays straight across inner keys
        {"0\n10\n20\n30\n", 3.0f, {{1.5f, 15.0f}, {0.5f, 5.0f}, {2.75f, 27.5f}}},
        // an inner segment: tangents (20 - 0) / 2 = 10 at key 1 and (10 - 10) / 2 = 0 at key 2
        {"0\n10\n20\n10\n", 3.0f, {{1.5f, 16.25f}}},
        // a shorter duration holds the last key for the rest of the section
        {"1\n2\n4\n", 0.5f, {{0.25f, 2.0f}, {0.5f, 4.0f}, {7.0f, 4.0f}}},
    };
    // Every file is loaded under the same default name, so each case overwrites the previous one's
    // file before loading it.
    for (const Case& c : cases) {
        Spline* spline = load(c.file, c.duration);
        for (auto& tv : c.timeValue)
            EXPECT_NEAR(at(spline, tv.first), tv.second, 1e-4) << c.file << " at " << tv.first;
    }
}

TEST_F(SplineTest, KeyTimesAreSpreadEvenlyOverTheDuration) {
    // Five keys over a duration of 2 leave four gaps of 2 / 4 = 0.5. This gives times 0, 0.5, 1,
    // 1.5 and 2.
    Spline* spline = load("1\n2\n3\n4\n5\n", 2.0f);
    ASSERT_EQ(spline->keyCount, 5);
    EXPECT_FLOAT_EQ(spline->duration, 2.0f);
    for (int j = 0; j < 5; j++) {
        EXPECT_FLOAT_EQ(spline->keys[j].time, 0.5f * j);
        // Keys read from a file carry zero tension, continuity and bias and are not linear, which
        // is what makes the plain Hermite values in the first test hold.
        EXPECT_EQ(spline->keys[j].tension, 0.0f);
        EXPECT_EQ(spline->keys[j].continuity, 0.0f);
        EXPECT_EQ(spline->keys[j].bias, 0.0f);
        EXPECT_EQ(spline->keys[j].linear, 0);
    }
}

TEST_F(SplineTest, OneKeyGivesItsValuesAtEveryTime) {
    // With a single key, a zero or negative duration is accepted, unlike the several-key case
    // further down. Times far outside the range still return the key itself.
    for (float duration : {0.0f, -1.0f, 5.0f}) {
        Spline* spline = load("3 4 5\n", duration);
        for (float time : {-10.0f, 0.0f, 0.3f, 1000.0f}) {
            float out[SPLINE_MAX_CHANNELS] = {};
            splineEvaluate(spline, out, time);
            EXPECT_EQ(out[0], 3.0f);
            EXPECT_EQ(out[1], 4.0f);
            EXPECT_EQ(out[2], 5.0f);
        }
    }
}

TEST_F(SplineTest, CommentsBlankLinesAndCrLfGiveTheBareKeys) {
    Spline* bare = load("1 2\n3 4\n5 6\n", 1.0f, "bare.spl");
    // The line ';3 4 5 6' is a comment, not a four-channel key, and a lone '\r' after '\n' counts
    // as an empty line to skip.
    Spline* dressed = load("; camera path\r\n\r\n1 2\r\n;3 4 5 6\r\n3 4\r\n\n\r5 6\r\n\r\n; end\n", 1.0f,
                           "dressed.spl");
    // Bare carriage returns end lines too, and the last line needs no line ending.
    Spline* crOnly = load("1 2\r3 4\r\r5 6", 1.0f, "cr.spl");
    for (const Spline* s : {dressed, crOnly}) {
        ASSERT_EQ(s->keyCount, bare->keyCount);
        ASSERT_EQ(s->channelCount, 2);
        for (int j = 0; j < bare->keyCount; j++)
            for (int c = 0; c < 2; c++) EXPECT_EQ(s->keys[j].values[c], bare->keys[j].values[c]);
    }
}

// Commas, braces and tabs all separate numbers. Repeated separators such as ',,{' add no empty
// values, and exponents are accepted.
TEST_F(SplineTest, NumbersAreReadLikeAScriptVector) {
    struct Case {
        const char* line;
        std::vector<float> values;
    } cases[] = {
        {"1, 2, 3\n", {1, 2, 3}},
        {"{1 2 3}\n", {1, 2, 3}},
        {"\t-1.5,,{0.25\n", {-1.5f, 0.25f}},
        {"2e3 7 5e-1\n", {2000, 7, 0.5f}},
        {"1 2 ; the rest is a comment\n", {1, 2}},
        {"0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        Spline* spline = load(c.line, 1.0f);
        ASSERT_EQ(spline->channelCount, (int)c.values.size()) << c.line;
        for (size_t i = 0; i < c.values.size(); i++) EXPECT_EQ(spline->keys[0].values[i], c.values[i]) << c.line;
    }
}

TEST_F(SplineTest, EveryChannelFollowsItsOwnCurve) {
    // Channel 0 repeats the 0, 10, 0 curve (6.25 at 0.5). The constant channel stays at 100, and
    // the straight channel -4, -2, 0 gives -3 halfway through its first segment.
    Spline* spline = load("0 100 -4\n10 100 -2\n0 100 0\n", 2.0f);
    float out[SPLINE_MAX_CHANNELS] = {};
    splineEvaluate(spline, out, 0.5f);
    EXPECT_NEAR(out[0], 6.25f, 1e-4);
    EXPECT_NEAR(out[1], 100.0f, 1e-4);
    EXPECT_NEAR(out[2], -3.0f, 1e-4);
}

TEST_F(SplineTest, SectionSplineValueEvaluatesTheSectionsSpline) {
    Section section = {};
    section.splineCount = 2;
    section.splines[0] = load("5\n", 1.0f, "a.spl");
    // Two keys over 4 make a straight line, so time 1 is a quarter of the way along: 8 * 0.25 = 2
    // and 4 * 0.25 = 1.
    section.splines[1] = load("0 0\n8 4\n", 4.0f, "b.spl");
    Section* saved = currentSection;
    currentSection = &section;
    float out[SPLINE_MAX_CHANNELS] = {};
    sectionSplineValue(1, 1.0f, out);
    // The global is restored right after the call, so it never keeps pointing at this local
    // section once the test returns.
    currentSection = saved;
    EXPECT_NEAR(out[0], 2.0f, 1e-5);
    EXPECT_NEAR(out[1], 1.0f, 1e-5);
}

TEST_F(SplineTest, BadFilesStopWithAMessageNamingTheFile) {
    struct Case {
        const char* name;
        const char* content;
        const char* message;
    } cases[] = {
        {"nokey.spl", "; only a comment\n\n", "Error: Spline: no key in '.*nokey.spl'\n"},
        {"empty.spl", "", "Error: Spline: no key in '.*empty.spl'\n"},
        {"words.spl", "x 1 2\n", "Error: Spline: Invalid number 'x' in '.*words.spl' \\(line 1\\)\n"},
        {"word.spl", "; key\n0.3 zz 20 0.5 -0.7\n", "Error: Spline: Invalid number 'zz' in '.*word.spl' \\(line 2\\)\n"},
        {"tail.spl", "1 2\n3 4 five\n", "Error: Spline: Invalid number 'five' in '.*tail.spl' \\(line 2\\)\n"},
        {"fewer.spl", "1 2 3\n4 5\n", "Error: Spline: incorrect channel in '.*fewer.spl' \\(line 2\\)\n"},
        {"more.spl", "1 2\n3 4\n5 6 7\n", "Error: Spline: incorrect channel in '.*more.spl' \\(line 3\\)\n"},
        {"blank.spl", "1\n \n", "Error: Spline: incorrect channel in '.*blank.spl' \\(line 2\\)\n"},
        {"many.spl", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n",
         "Error: Spline: Too many numbers \\(limited to 16\\) in '.*many.spl' \\(line 1\\)\n"},
    };
    for (const Case& c : cases) {
        std::string path = dir.write(c.name, c.content);
        EXPECT_EXIT(splineLoad(path.c_str()), testing::ExitedWithCode(1), c.message) << c.name;
    }
    // A missing file gives a different message from a file with no keys.
    EXPECT_EXIT(splineLoad((dir.path + "/none.spl").c_str()), testing::ExitedWithCode(1),
                "Error: Error loading '.*/none.spl'\n");
}

// A line the script reader would not take whole is not cut into two keys.
TEST_F(SplineTest, LinesOverTheLimitAreRefused) {
    // 255 characters with the line feed fit; one more is refused, not read as a second key
    std::string path = dir.write("one.spl", std::string(251, ' ') + "1 2\n");
    Spline* spline = splineLoad(path.c_str());
    EXPECT_EQ(spline->channelCount, 2);
    EXPECT_EQ(spline->keyCount, 1);
    splineFree(spline);
    path = dir.write("long.spl", "1 2\n" + std::string(252, ' ') + "1 2\n");
    EXPECT_EXIT(splineLoad(path.c_str()), testing::ExitedWithCode(1),
                "Error: Spline: line too long \\(limited to 255 characters\\) in '.*long.spl' \\(line 2\\)\n");
}

// One file is reloaded for each duration because the failing call exits inside the death-test
// child.
TEST_F(SplineTest, SeveralKeysNeedAPositiveDuration) {
    std::string path = dir.write("two.spl", "0\n10\n");
    for (float duration : {0.0f, -2.0f}) {
        Spline* spline = splineLoad(path.c_str());
        EXPECT_EXIT(splineSetDuration(spline, duration, path.c_str()), testing::ExitedWithCode(1),
                    "Error: Spline: duration .* must be positive for '.*two.spl'\n");
    }
    // a duration so short that the key times would meet
    std::string many;
    for (int i = 0; i < 10; i++) many += "1\n";
    std::string manyPath = dir.write("many.spl", many);
    Spline* spline = splineLoad(manyPath.c_str());
    // Ten keys need gaps of a ninth of the duration, and a ninth of 1e-45 is smaller than the
    // smallest positive float.
    EXPECT_EXIT(splineSetDuration(spline, 1e-45f, manyPath.c_str()), testing::ExitedWithCode(1),
                "Error: Spline: duration .* too short for 10 keys in '.*many.spl'\n");
}

}  // namespace
