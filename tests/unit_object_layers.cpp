// Object layer scripts: the list of passes read from a file, and every error with its file and line.
// The "texture" keyword uploads, so it is shown by the end-to-end frames instead.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "kernel/engine.h"
#include "scene/object_layers.h"
#include "test_support.h"

using ::testing::ExitedWithCode;

namespace {

// Fixture whose tests each get their own TempDir, so the scripts they write never mix with another
// test's files.
class ObjectLayersTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override { engine.batch = 1; }

    // Writes the script, loads it and copies the returned chain into a vector in file order, so
    // tests can check the count and index layers; the walk stops at the first null next pointer,
    // and a null head gives an empty vector.
    std::vector<const ObjectLayer*> load(const std::string& text) {
        std::string path = dir.write("layers.txt", text);
        std::vector<const ObjectLayer*> layers;
        for (const ObjectLayer* layer = loadObjectLayers(path.c_str()); layer; layer = layer->next)
            layers.push_back(layer);
        return layers;
    }
};

}  // namespace

// The script mixes keyword case, CRLF line ends, comments after a brace or value, blanks around
// values, lines before the first brace, keywords after a closing brace and a last layer left open
// at the end of the file.
TEST_F(ObjectLayersTest, ReadsEveryKeywordIntoTheLayerOpenedLast) {
    std::vector<const ObjectLayer*> layers = load(
        "; body, then outline\n"
        "mode wireframe\n"          // before the first layer: ignored
        "nonsense words\n"          // ignored too, unknown as it is
        "{\n"
        "mode SHADED\n"
        "COLOR 1 0.5 0.25 0.75\n"
        "blend src_alpha ONE_MINUS_SRC_ALPHA\n"
        "alpha GREATER 0.5\n"
        "node  body part \n"
        "}\n"
        "\n"
        "{  ; a comment after the brace\r\n"
        "mode outline\r\n"
        "color 0 0 0 1\r\n"
        "linewidth 3\r\n"
        "cullface BACK\r\n"
        "}\n"
        "; a closed layer still takes keyword lines\n"
        "alpha LESS 0.25 0.75 ; rising\n"
        "linewidth 4\n"
        "{\n"
        "mode cell\t\n"
        "cullface front\n");
    // Three '{' lines make three layers: the two lines before the first brace belong to none, and
    // the block never closed still counts.
    ASSERT_EQ(layers.size(), 3u);

    const ObjectLayer* body = layers[0];
    EXPECT_EQ(body->mode, RENDER_SHADED);
    EXPECT_EQ(body->color[0], 1.0f);
    EXPECT_EQ(body->color[1], 0.5f);
    EXPECT_EQ(body->color[2], 0.25f);
    EXPECT_EQ(body->color[3], 0.75f);
    EXPECT_TRUE(body->blendEnabled);
    EXPECT_EQ(body->blendSrc, (GLenum)GL_SRC_ALPHA);
    EXPECT_EQ(body->blendDst, (GLenum)GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(body->alphaEnabled);
    EXPECT_EQ(body->alphaFunc, (GLenum)GL_GREATER);
    EXPECT_EQ(body->alphaFrom, 0.5f);
    // An alpha line with one number sets both bounds to it; the outline layer below gets two, 0.25
    // and 0.75.
    EXPECT_EQ(body->alphaTo, 0.5f);
    ASSERT_NE(body->node, nullptr);
    // The value keeps its inner blank but loses the spaces around it.
    EXPECT_STREQ(body->node, "body part");
    // Fields that no line names keep their defaults: width 1, culling off, no texture.
    EXPECT_EQ(body->lineWidth, 1.0f);
    EXPECT_FALSE(body->cullEnabled);
    EXPECT_EQ(body->texture, 0);
    EXPECT_EQ(body->textureFile, nullptr);

    const ObjectLayer* outline = layers[1];
    EXPECT_EQ(outline->mode, RENDER_OUTLINE);
    EXPECT_EQ(outline->color[3], 1.0f);
    EXPECT_FALSE(outline->blendEnabled);
    EXPECT_TRUE(outline->cullEnabled);
    EXPECT_EQ(outline->cullFace, (GLenum)GL_BACK);
    // the later line wins, also after the closing brace
    EXPECT_EQ(outline->lineWidth, 4.0f);
    // This alpha line came after the second closing brace and still reached outline, the last
    // layer opened; its trailing ';' comment is not read as a third number.
    EXPECT_EQ(outline->alphaFunc, (GLenum)GL_LESS);
    EXPECT_EQ(outline->alphaFrom, 0.25f);
    EXPECT_EQ(outline->alphaTo, 0.75f);

    const ObjectLayer* cell = layers[2];
    EXPECT_EQ(cell->mode, RENDER_CELL);
    EXPECT_EQ(cell->cullFace, (GLenum)GL_FRONT);
    for (float c : cell->color) EXPECT_EQ(c, 0.0f) << "a layer without a colour line is black with alpha 0";
    // The last layer ends the chain, which is why load stopped at three.
    EXPECT_EQ(cell->next, nullptr);
}

TEST_F(ObjectLayersTest, EveryRenderModeName) {
    const char* names[] = {"vertexes", "wireframe", "color", "flat", "shaded", "normals",
                           "texture", "environment", "cell", "outline", "bump"};
    std::string text;
    for (const char* name : names) text += std::string("{\nmode ") + name + "\n}\n";
    std::vector<const ObjectLayer*> layers = load(text);
    ASSERT_EQ(layers.size(), 11u);
    // Names map to the mode one above their place in the list, so "shaded", fifth in the list, is
    // expected as mode 5.
    for (int i = 0; i < 11; i++) EXPECT_EQ(layers[i]->mode, i + 1) << names[i];
}

TEST_F(ObjectLayersTest, AFileWithoutABraceIsRefused) {
    // the object would not be drawn at all, without a word
    const char* passless[] = {"; nothing here\nmode shaded\ncolor 1 1 1 1\n", "", "\x01\x02\xff binary\n"};
    for (const char* text : passless) {
        std::string path = dir.write("layers.txt", text);
        // The load runs in a child process; the pattern stops after "line " since the line
        // reported differs per text.
        EXPECT_EXIT(loadObjectLayers(path.c_str()), ExitedWithCode(1),
                    regexQuote("Error: No drawing pass (a '{' line opens one) (file '" + path + "', line "));
    }
    // a layer that asks for nothing draws nothing
    std::vector<const ObjectLayer*> layers = load("{\n}\n");
    // An empty block still makes one layer, whose mode is RENDER_NONE.
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->mode, RENDER_NONE);
}

TEST_F(ObjectLayersTest, EachBadLineStopsWithItsMessageFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
        int line;
    } cases[] = {
        {"{\nmode phong\n", "Unknown render mode 'phong'", 2},
        {"{\nmode\n", "Unknown render mode ''", 2},
        {"{\n\n\n; comment\nblend ONE\n", "Invalid blend 'ONE' (two blend factor names)", 5},
        {"{\nblend ONE TWO\n", "Invalid blend factor 'TWO'", 2},
        {"{\nblend THREE ONE\n", "Invalid blend factor 'THREE'", 2},
        {"{\nalpha GREATER\n", "Invalid alpha 'GREATER' (a function name and one or two numbers)", 2},
        {"{\nalpha\n", "Invalid alpha '' (a function name and one or two numbers)", 2},
        {"{\nalpha BIGGER 0.5\n", "Invalid alpha function 'BIGGER'", 2},
        {"{\ncolor 1 0 0\n", "Invalid color '1 0 0' (four numbers: red, green, blue, alpha)", 2},
        {"{\ncolor red green blue alpha\n", "Invalid number 'red'", 2},
        {"{\ncolor 1 1 1 1 1\n", "Invalid color '1 1 1 1 1' (four numbers: red, green, blue, alpha)", 2},
        {"{\nalpha LESS 0.25 0.75 trailing text\n", "Invalid number 'trailing'", 2},
        {"{ mode wireframe\n", "Text after '{' (a keyword goes on a line of its own)", 1},
        {"{\nlinewidth -3\n", "Line width -3 out of range (above 0 to 64)", 2},
        {"{\nlinewidth 0\n", "Line width 0 out of range (above 0 to 64)", 2},
        {"{\nlinewidth 64.5\n", "Line width 64.5 out of range (above 0 to 64)", 2},
        {"{\nlinewidth nan\n", "Line width nan out of range (above 0 to 64)", 2},
        {"{\ncullface both\n", "Invalid cullface 'both' (front or back)", 2},
        {"{\ncullface\n", "Invalid cullface '' (front or back)", 2},
        {"{\nlinewidth thick\n", "Invalid number 'thick'", 2},
        {"{\nlinewidth 3 px\n", "Invalid number 'px'", 2},
        {"{\nshininess 3\n", "Unknown layer variable 'shininess'", 2},
        // a blank before the brace makes "{" a keyword
        {"{\nmode shaded\n  {\n", "Unknown layer variable '{'", 3},
        {"\r\n\r\n{\r\nmode shaded\r\ncolour 1 1 1 1\r\n", "Unknown layer variable 'colour'", 5},
        {"{\nnode aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
         "Value too long (limited to 63 characters)", 2},
        {"{\nkeywordkeywordkeywordkeywordkeywordkeywordkeywordkeywordkeywordkeyword 1\n",
         "Key too long (limited to 63 characters)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = dir.write("layers.txt", c.text);
        // regexQuote makes the whole message, path included, match literally; the trailing newline
        // shows nothing follows the line number.
        EXPECT_EXIT(loadObjectLayers(path.c_str()), ExitedWithCode(1),
                    regexQuote("Error: " + std::string(c.message) + " (file '" + path + "', line " +
                               std::to_string(c.line) + ")\n"));
    }
}

TEST_F(ObjectLayersTest, LinesLongerThanTheReaderTakesAreRefused) {
    std::string path = dir.write("layers.txt", "{\n;" + std::string(300, 'x') + "\n");
    EXPECT_EXIT(loadObjectLayers(path.c_str()), ExitedWithCode(1),
                regexQuote("Error: Line too long (limited to 255 characters) (file '" + path + "', line 2)"));
    // 254 characters and the line feed fit
    std::vector<const ObjectLayer*> layers = load("{\n;" + std::string(252, 'x') + "\nmode color\n");
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->mode, RENDER_COLOR);
}

TEST_F(ObjectLayersTest, AMissingFileIsFatal) {
    std::string path = dir.file("absent.txt");
    // A file that cannot be opened reports only its path, with no line number.
    EXPECT_EXIT(loadObjectLayers(path.c_str()), ExitedWithCode(1), regexQuote("Error: Error loading '" + path + "'\n"));
}
