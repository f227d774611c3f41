// orvanel-scene on files written by the test: the JSON per file, the text form, and the exit code
// and messages for files it cannot read.
#include <string>

#include <gtest/gtest.h>

#include "scene_builders.h"
#include "test_support.h"

namespace {

// Holds the exit status and the captured standard output and error of one inspector run, so a test
// can check all three.
struct InspectorRun {
    int status;
    std::string out, err;
};

// Runs the inspector through the shell, sends its output and errors into the files "out" and "err"
// in the test directory, then reads both back. The arguments go into the command as given, so
// callers single-quote paths themselves. Each run overwrites the previous run's files.
InspectorRun inspect(const TempDir& dir, const std::string& arguments) {
    std::string command = std::string(SCENE_INSPECTOR) + " " + arguments + " >'" + dir.file("out") + "' 2>'" +
                          dir.file("err") + "'";
    InspectorRun run;
    run.status = runCommand(command);
    run.out = readFile(dir.file("out"));
    run.err = readFile(dir.file("err"));
    return run;
}

TEST(SceneInspector, JsonPerFileAfterPostProcessing) {
    TempDir dir;
    std::string name = "Box \"1\"\\\xE9";  // a quote, a backslash and a Latin-1 letter
    // Face 1 is put in the "glass" group, which gives the one transparent face. The points span y
    // 2..8 and z 3..9. The expected box of (1 3 -8) to (7 9 -2) shows that y takes the old z and z
    // takes minus the old y.
    std::string mesh = vertices3ds({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}) +
                       faces3ds({{0, 1, 2}, {2, 1, 0}}, group3ds("glass", {1}) + group3ds("wood", {0}));
    // A material chunk with no name that carries only the value 30. It is expected back with name
    // null and shininess 0.300000012.
    std::string unnamed = chunk3ds(0xAFFF, chunk3ds(0xA040, chunk3ds(0x0030, le16(30))));
    // The materials are written Wood, Glass, then the unnamed one, and are expected in the reverse
    // order: the newest comes first.
    std::string box = dir.write("box.3ds", file3ds(material3ds("Wood", 0, "wood.tga") + material3ds("Glass", 0.5f) +
                                                   unnamed + object3ds(name, mesh)));
    std::string lwo = dir.write("thing.lwo", fileLwo2(layr() + pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}) +
                                                      pols({{0, 1, 2, 3}}) + vmap("uv", {{0, 0, 0.5f, 0.5f}})));
    // JSON mode prints one line per file, in the order the files are named.
    InspectorRun run = inspect(dir, "--json '" + box + "' '" + lwo + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string expected =
        "{\"file\":\"" + box + "\",\"format\":\"3ds\",\"objects\":[{\"name\":\"Box \\\"1\\\"\\\\\\u00e9\","
        "\"vertices\":3,\"faces\":1,\"transparentFaces\":1,\"corners\":6,\"uvSets\":0,\"min\":[1,3,-8],\"max\":[7,9,-2]}],"
        "\"materials\":["
        "{\"name\":null,\"ambient\":[0,0,0],\"diffuse\":[0.699999988,0.699999988,0.699999988],\"specular\":[0,0,0],"
        "\"shininess\":0.300000012,\"transparency\":0,\"texture\":null,\"textureFound\":null},"
        "{\"name\":\"Glass\",\"ambient\":[0,0,0],\"diffuse\":[0.699999988,0.699999988,0.699999988],\"specular\":[0,0,0],"
        "\"shininess\":1,\"transparency\":0.5,\"texture\":null,\"textureFound\":null},"
        "{\"name\":\"Wood\",\"ambient\":[0,0,0],\"diffuse\":[0.699999988,0.699999988,0.699999988],\"specular\":[0,0,0],"
        "\"shininess\":1,\"transparency\":0,\"texture\":\"wood.tga\",\"textureFound\":null}]}\n"
        "{\"file\":\"" + lwo + "\",\"format\":\"lwo2\",\"objects\":[{\"name\":null,\"vertices\":4,\"faces\":1,"
        "\"transparentFaces\":0,\"corners\":4,\"uvSets\":1,\"min\":[0,0,0],\"max\":[1,1,0]}],\"materials\":[]}\n";
    EXPECT_EQ(run.out, expected);

    // the text form names the same things
    run = inspect(dir, "'" + box + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(": 3DS, 1 objects, 3 materials"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 vertices, 1 faces, 1 transparent faces, 0 texture coordinate sets, box (1 3 -8) to (7 9 -2)"),
              std::string::npos) << run.out;
    // The materials are numbered from 0 in list order: unnamed is 0, Glass is 1, Wood is 2.
    EXPECT_NE(run.out.find("material 2 'Wood': ambient (0 0 0), diffuse (0.7 0.7 0.7), specular (0 0 0), shininess 1, "
                           "transparency 0, texture 'wood.tga', not found (looked for beside the model and as written)\n"),
              std::string::npos) << run.out;
}

// Where each material's picture is found: beside the model by its own name whatever its case, or
// as written from the current directory, as the engine looks for it.
TEST(SceneInspector, SaysWhereEachTextureIsFound) {
    TempDir dir;
    std::string mesh = vertices3ds({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + faces3ds({{0, 1, 2}});
    // Hull's path uses backslashes and capitals, and it is expected to match models/hull.tga by
    // its last part, ignoring case. Sail exists only relative to the current directory. Flag
    // exists nowhere.
    dir.write("models/ship.3ds", file3ds(material3ds("Hull", 0, "C:\\maps\\HULL.TGA") +
                                         material3ds("Sail", 0, "pics/sail.tga") + material3ds("Flag", 0, "flag.tga") +
                                         object3ds("o", mesh)));
    dir.write("models/hull.tga", "beside the model, in other case");
    dir.write("pics/sail.tga", "as written");
    // run from the directory, as from a demo's
    InspectorRun run = [&] {
        // The directory change lasts only for this lambda, so the runs after it start from the
        // test's own directory again.
        ScopedChdir cd(dir.path);
        return inspect(dir, "models/ship.3ds");
    }();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("texture 'C:\\maps\\HULL.TGA', found as 'models/hull.tga'\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("texture 'pics/sail.tga', found as 'pics/sail.tga'\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("texture 'flag.tga', not found (looked for beside the model and as written)\n"),
              std::string::npos)
        << run.out;
    run = [&] {
        ScopedChdir cd(dir.path);
        return inspect(dir, "--json models/ship.3ds");
    }();
    EXPECT_NE(run.out.find("\"texture\":\"pics/sail.tga\",\"textureFound\":\"pics/sail.tga\""), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"texture\":\"flag.tga\",\"textureFound\":null"), std::string::npos) << run.out;

    // run in the model's own directory, the model named bare or with "./": beside it is here
    for (const char* model : {"ship.3ds", "./ship.3ds"}) {
        run = [&] {
            ScopedChdir cd(dir.file("models"));
            return inspect(dir, model);
        }();
        EXPECT_EQ(run.status, 0) << run.err;
        // The path that is found keeps the prefix the model was named with: "./ship.3ds" gives
        // "./hull.tga" and "ship.3ds" gives "hull.tga".
        std::string found = std::string(model[0] == '.' ? "./" : "") + "hull.tga";
        EXPECT_NE(run.out.find("texture 'C:\\maps\\HULL.TGA', found as '" + found + "'\n"), std::string::npos)
            << model << "\n" << run.out;
    }

    run = inspect(dir, "--help");
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 returns 0 only when the output starts with the usage line.
    EXPECT_EQ(run.out.rfind("Usage: orvanel-scene [--json] FILE...\n", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
    // A misspelt switch is rejected with status 1, and the message lists the known switches.
    run = inspect(dir, "--jsn models/ship.3ds");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error: Unknown switch '--jsn' (known: --json, --help)\n"), std::string::npos) << run.err;
}

TEST(SceneInspector, UnreadableFilesGiveTheReasonAndExitCodeOne) {
    TempDir dir;
    std::string good = dir.write("good.3ds", file3ds(object3ds("o", vertices3ds({{0, 0, 0}}))));
    // This file is built from raw chunks rather than with file3ds. The test needs only that it be
    // refused with a reason.
    std::string bad = dir.write("bad.3ds", chunk3ds(0x4D4D, chunk3ds(0x4000, cstr("o") + chunk3ds(0x4110, le16(9)))));
    // The unreadable file comes first and the missing one last, which shows that reading goes on
    // past a failure.
    InspectorRun run = inspect(dir, "--json '" + bad + "' '" + good + "' '" + dir.file("none.lwo") + "'");
    EXPECT_EQ(run.status, 1);
    // the readable file is still shown
    EXPECT_NE(run.out.find("\"file\":\"" + good + "\""), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Scene '" + bad + "' refused: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Scene '" + dir.file("none.lwo") + "' cannot be opened"), std::string::npos) << run.err;
    // The closing error names the first unreadable file and counts the others: two failures give
    // "and 1 more".
    EXPECT_NE(run.err.find("Error: Cannot read scene '" + bad + "' and 1 more\n"), std::string::npos) << run.err;

    // With no files named, the usage text becomes the error and the status is 1.
    run = inspect(dir, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error: Usage: orvanel-scene [--json] FILE..."), std::string::npos) << run.err;
}

}  // namespace
