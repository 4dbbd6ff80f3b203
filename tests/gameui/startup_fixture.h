// Fixture of the start-up and import-table suites: the game UI fixture on a real file system over
// a scratch game directory (start-up lists "ui/*.urc" and the import table's file slots are the
// engine's), with the library left unstarted so that UI_Startup starts it as the client does.
//
// The routines of the areas start-up and the frame hand work to (console creation, commands, the
// inventory, the intro and loading pictures) are recorded by link-time wrapping (startup_wraps.cpp)
// as harness lines named after the routine, so their order is seen without their effects.
#pragma once

#include "gameui_fixture.h"
#include "support/scratch_dir.h"

#include <memory>
#include <string>

namespace gameui_test {

class StartupTest : public GameUiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // UI_Startup, then the harness's recorders back in every slot so the frame's import calls
    // (commands, prints) are lines again.
    void StartUi();
    // A layout file under "ui/".
    void WriteLayout(const std::string &name, const std::string &text) { h().WriteFile("ui/" + name, text); }
    // Layouts of the four HUD menus, each one label titled after it ("weaphud" ...), with show and
    // hide commands naming it; "demomain" full screen and "overlay" not.
    void WriteGameMenus();
    // Bytes waiting in the command buffer.
    int HeldBytes();

private:
    std::unique_ptr<test_support::ScratchDir> root;
};

}  // namespace gameui_test
