// The notepad on the engine's file system with a pack: editshader opens a shader that the demo's
// pack also holds, and saving writes the loose copy in the game folder and says so, although the
// search order reads the pack's copy first.
#include "core/console/cmd.h"
#include "game_files_fixture.h"
#include "gameui/ui_local.h"
#include "tools/pak_writer.h"
#include "uilib/ui_notepad.h"

#include <fstream>
#include <sstream>
#include <string>

namespace gameui_test {
namespace {

class NotepadFilesTest : public GameFilesTest {
protected:
    void SetUp() override {
        GameFilesTest::SetUp();
        // Packs are found when the file system starts: start it again with the pack in place.
        const std::string shader = "sky\n{\n}\n";
        tools::WritePak((game / "pak0.pk3").string(),
                        {{"scripts/sky.shader", std::vector<uint8_t>(shader.begin(), shader.end()), true}});
        FS_StopFileSystem();
        test_support::StartFileSystemOn(base.path(), "oxil.cfg");
        UI_FillImports();  // the engine's file slots and the written-file reader
        UI_AddCommands();
        h().Clear();
    }
    void TearDown() override {
        UI_RemoveCommands();
        GameFilesTest::TearDown();
    }
    UINotepad *Pad() {
        for (int i = uiWindowManager.NumChildren(); i >= 1; i--)
            if (auto *pad = dynamic_cast<UINotepad *>(uiWindowManager.ChildAt(i))) return pad;
        return nullptr;
    }
    std::string Loose(const std::string &name) {
        std::ifstream in(game / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return in ? ss.str() : "<missing>";
    }
};

TEST_F(NotepadFilesTest, SavingAShaderThePackAlsoHoldsWritesTheLooseCopyAndSaysSaved) {
    Cmd_RunLine("editshader sky");
    UINotepad *pad = Pad();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(std::string(pad->fileName.c_str()), "scripts/sky.shader");
    EXPECT_EQ(std::string(pad->Edit()->GetText().c_str()), "sky\n{\n}\n");
    uiWindowManager.SetActiveWidget(pad->Edit());
    h().Type("// edited\r");
    EXPECT_TRUE(pad->Save());
    h().Frame();
    EXPECT_EQ(std::string(pad->StatusBar()->title.c_str()), "Saved scripts/sky.shader");
    EXPECT_EQ(Loose("scripts/sky.shader"), "// edited\nsky\n{\n}\n");
    EXPECT_FALSE(pad->Edit()->modified);
    delete pad;
}

}  // namespace
}  // namespace gameui_test
