// The inventory script: what each keyword sets, the errors of the reading loop with their lines,
// the checks after loading in their order, reloads, and the items shared between the read
// record and a shown copy.
#include "gameui/ui_inventory_script.h"

#include "core/console/cvar.h"
#include "support/print_capture.h"
#include "uilib/ui_script.h"
#include "uilib/uilib_test_fixture.h"

#include <string>
#include <vector>

namespace gameui_test {
namespace {

using uilib_test::UiTest;

// Load writes this path and reads it back. The tokenizer errors expected further down spell the
// path out, so a change here has to be made there too.
constexpr const char *kFile = "global/inventory.scr";

// A type that passes every check, for cases that test something after it.
const char *const kGoodType =
    "typedef weapons\n"
    "button_shader w_btn\n"
    "hover_shader w_hov\n"
    "sel_shader w_sel\n"
    "width 40\n"
    "height 30\n"
    "item Sword\n"
    "model sword.tik\n";

// A test hands its script text to Load, which fills config and printed, and then checks both.
// Types and items are fetched by position, counted from 1.
class InventoryScriptTest : public UiTest {
protected:
    // The global record is emptied as well as the test's own, because the test of shared items
    // loads into it. A new InventoryConfig gives each test the default numbers and sounds, which a
    // reading would otherwise keep.
    void SetUp() override {
        UiTest::SetUp();
        uiInventoryConfig.ClearTypes();
        config = std::make_unique<InventoryConfig>();
    }
    // Both records let go of their types and items while the base fixture is still set up.
    void TearDown() override {
        config.reset();
        uiInventoryConfig.ClearTypes();
        UiTest::TearDown();
    }
    // Writes the script and reads it into the test's record; the prints are left in `printed`
    // without the "Loading inventory..." line every reading starts with.
    bool Load(const std::string &text, InventoryConfig *record = nullptr) {
        h().WriteFile(kFile, text);
        // Drops what was printed before the reading, so that printed holds this reading's output
        // and nothing older.
        h().TakePrints();
        // Without a record argument the script goes into the test's own config. The test of shared
        // items passes the global record instead.
        bool ok = UI_LoadInventoryFile(kFile, record ? *record : *config);
        printed = h().TakePrints();
        const std::string loading = "Loading inventory...\n";
        // A fatal ASSERT needs a function returning void, so a wrong first line is noted here and
        // Load still returns its result.
        EXPECT_EQ(printed.substr(0, loading.size()), loading);
        // The start is capped at the length of the text, since substr throws when it starts past
        // the end. The expected line has 21 characters; if nothing was printed, the cut starts at
        // 0 and gives an empty string.
        printed = printed.substr(printed.size() < loading.size() ? printed.size() : loading.size());
        return ok;
    }
    // ObjectAt counts from 1, so tests check NumObjects before they dereference an entry here. The
    // reference goes stale at the next Load into config, which replaces the types.
    InventoryType &Type(int n) { return *config->types.ObjectAt(n); }
    InventoryItem &ItemOf(int type, int n) { return *Type(type).items.ObjectAt(n); }
    // A shader that was not set becomes readable text, so a comparison fails with a message
    // instead of dereferencing null.
    static std::string Name(const UIShaderRef *ref) { return ref ? ref->name.c_str() : "(none)"; }

    // Held by pointer so that the table tests can swap in a fresh record for each case.
    std::unique_ptr<InventoryConfig> config;
    std::string printed;
};

// A vec3_t parameter is really a pointer, and comparing two of them would compare addresses. As
// vectors they compare by value and are printed element by element on failure.
std::vector<float> Vec(const vec3_t v) { return {v[0], v[1], v[2]}; }

// One script sets the record's own values and then two types. The first type and its items are
// written with braces and the second without, and both forms must load.
TEST_F(InventoryScriptTest, KeywordsFillTheRecordTypesAndItems) {
    const char *script =
        "; the look of the inventory\n"
        "inv_width 64\n"
        "INV_Height 48           // keywords, as Event names, in any case\n"
        "inv_align LEFT          // sides too\n"
        "inv_cascade Right\n"
        "inv_vert_offset 40\n"
        "inv_horiz_offset -8\n"
        "inv_selectsound snd_sel\n"
        "inv_rejectsound snd_rej\n"
        "inv_changesound snd_chg\n"
        "\n"
        "typedef weapons\n"
        "{\n"
        "  button_shader w_btn\n"
        "  hover_shader w_hov\n"
        "  sel_shader w_sel\n"
        "  bg w_bg\n"
        "  width 80\n"
        "  height 60\n"
        "  barwidth 8\n"
        "  barheight 32\n"
        "  baroffsetx 3\n"
        "  baroffsety 4\n"
        "  item Sword\n"
        "  {\n"
        "    equip left right\n"
        "    model models/sword.tik\n"
        "    anim idle\n"
        "    scale 1.5\n"
        "    angles \"0 90 0\"\n"
        "    angledeltas \"(0 45 0)\"\n"
        "    move spin\n"
        "    rotateoffset \"1 2 3\"\n"
        "    offset \"4 5 6\"\n"
        "    hudangles \"10 20 30\"\n"
        "    hudmove bob\n"
        "    modelwindow 0.25 0 0.5 1\n"
        "    selitem_shader i_sel\n"
        "    selitem_shaderontop\n"
        "    checkammo 1\n"
        "    checkammo\n"
        "  }\n"
        "  item Bow\n"
        "  {\n"
        "    width 50\n"
        "    baroffsety 9\n"
        "    ammo Arrows\n"
        "    checkammo 2\n"
        "    bgshader i_bg\n"
        "    barshader i_bar\n"
        "    model models/bow.tik\n"
        "    hudmodel models/bow_hud.tik\n"
        "    hudanim aim\n"
        "    hudscale 0.5\n"
        "    hudangledeltas \"0 0 9\"\n"
        "    hudrotateoffset \"7 8 9\"\n"
        "    hudoffset \"1 1 1\"\n"
        "    command \"use Bow special\" ignored\n"
        "  }\n"
        "}\n"
        "typedef items\n"
        "button_shader t_btn\n"
        "hover_shader t_hov\n"
        "sel_shader t_sel\n"
        "bg_tile t_bg\n"
        "item Medkit\n"
        "equip use none dual\n"
        "width 20\n"
        "height 20\n"
        "model medkit.tik";  // no final line end
    // Fatal, because the checks below dereference types and items that a failed reading removes.
    // The streamed text shows the script error that caused it.
    ASSERT_TRUE(Load(script)) << printed;
    EXPECT_EQ(printed, "");

    EXPECT_EQ(config->typeWidth, 64);
    EXPECT_EQ(config->typeHeight, 48);
    // The two sides are coded differently: align is 1 for left and 2 for right, cascade is 0 for
    // left and 1 for right. LEFT and Right therefore both read back as 1 here.
    EXPECT_EQ(config->align, 1);
    EXPECT_EQ(config->cascade, 1);
    EXPECT_EQ(config->vertOffset, 40);
    EXPECT_EQ(config->horizOffset, -8);
    EXPECT_STREQ(config->selectSound.c_str(), "snd_sel");
    EXPECT_STREQ(config->rejectSound.c_str(), "snd_rej");
    EXPECT_STREQ(config->changeSound.c_str(), "snd_chg");
    // Stops the test before Type(1) or Type(2) asks for an entry that does not exist.
    ASSERT_EQ(config->types.NumObjects(), 2);

    InventoryType &weapons = Type(1);
    EXPECT_STREQ(weapons.name.c_str(), "weapons");
    // Joining the four names checks them in one comparison, and a shader stored in the wrong field
    // shows up as a changed order.
    EXPECT_EQ(Name(weapons.buttonShader) + " " + Name(weapons.hoverShader) + " " + Name(weapons.selShader) + " " +
                  Name(weapons.bgShader),
              "w_btn w_hov w_sel w_bg");
    // bg and bg_tile fill the same bgShader field and differ in this flag; the second type below
    // takes the tiled form.
    EXPECT_FALSE(weapons.bgTile);
    ASSERT_EQ(weapons.items.NumObjects(), 2);

    InventoryItem &sword = ItemOf(1, 1);
    EXPECT_STREQ(sword.name.c_str(), "Sword");
    // Each word after equip adds one bit, so the order of the words does not matter to the result.
    EXPECT_EQ(sword.equip, EQUIP_LEFT | EQUIP_RIGHT);
    // The type's defaults, copied when the item was made.
    EXPECT_EQ(std::vector<int>({sword.width, sword.height, sword.barWidth, sword.barHeight, sword.barOffsetX,
                                sword.barOffsetY}),
              std::vector<int>({80, 60, 8, 32, 3, 4}));
    EXPECT_STREQ(sword.view.model.c_str(), "models/sword.tik");
    EXPECT_STREQ(sword.view.anim.c_str(), "idle");
    EXPECT_FLOAT_EQ(sword.view.scale, 1.5f);
    // The quoted triple counts as one argument; three bare numbers are a wrong argument count, as
    // the error cases show. The deltas on the next line were written with parentheses inside the
    // quotes, which are accepted too.
    EXPECT_EQ(Vec(sword.view.angles), std::vector<float>({0, 90, 0}));
    EXPECT_EQ(Vec(sword.view.angleDeltas), std::vector<float>({0, 45, 0}));
    // spin is stored as 2 and bob as 1, the latter seen in the HUD view's move below.
    EXPECT_EQ(sword.view.move, 2);
    EXPECT_EQ(Vec(sword.view.rotateOffset), std::vector<float>({1, 2, 3}));
    EXPECT_EQ(Vec(sword.view.offset), std::vector<float>({4, 5, 6}));
    // Without hudmodel the HUD shows the item's model; the HUD's other values are its own.
    EXPECT_STREQ(sword.hudView.model.c_str(), "models/sword.tik");
    EXPECT_STREQ(sword.hudView.anim.c_str(), "");
    EXPECT_FLOAT_EQ(sword.hudView.scale, 1);
    EXPECT_EQ(Vec(sword.hudView.angles), std::vector<float>({10, 20, 30}));
    // The script gives Sword no hudangledeltas, so 45 0 0 is the HUD view's own default. It must
    // not pick up the 0 45 0 set by angledeltas.
    EXPECT_EQ(Vec(sword.hudView.angleDeltas), std::vector<float>({45, 0, 0}));
    EXPECT_EQ(sword.hudView.move, 1);
    // Exact comparison is fine here, since 0.25, 0.5, 0 and 1 have exact binary forms.
    EXPECT_EQ(std::vector<float>(sword.modelWindow, sword.modelWindow + 4), std::vector<float>({0.25f, 0, 0.5f, 1}));
    EXPECT_EQ(Name(sword.selShader), "i_sel");
    EXPECT_TRUE(sword.selOnTop);
    // The line before it, checkammo 1, had turned the flag on, so the bare form really clears it.
    EXPECT_FALSE(sword.checkAmmo);  // the bare checkammo reads its missing argument as 0
    EXPECT_EQ(sword.bgShader, nullptr);
    EXPECT_EQ(sword.barShader, nullptr);

    InventoryItem &bow = ItemOf(1, 2);
    EXPECT_EQ(bow.equip, EQUIP_USE);  // no equip line
    // Width 50 and vertical bar offset 9 come from Bow's own lines; height 60 and horizontal bar
    // offset 3 are the type's defaults. An item's line replaces just the value it names.
    EXPECT_EQ(std::vector<int>({bow.width, bow.height, bow.barOffsetY, bow.barOffsetX}),
              std::vector<int>({50, 60, 9, 3}));
    EXPECT_STREQ(bow.ammo.c_str(), "Arrows");
    // Written as checkammo 2, so a number other than 1 turns the flag on as well.
    EXPECT_TRUE(bow.checkAmmo);
    EXPECT_EQ(Name(bow.bgShader) + " " + Name(bow.barShader), "i_bg i_bar");
    EXPECT_STREQ(bow.hudView.model.c_str(), "models/bow_hud.tik");
    EXPECT_STREQ(bow.hudView.anim.c_str(), "aim");
    EXPECT_FLOAT_EQ(bow.hudView.scale, 0.5f);
    EXPECT_EQ(Vec(bow.hudView.angleDeltas), std::vector<float>({0, 0, 9}));
    EXPECT_EQ(Vec(bow.hudView.rotateOffset), std::vector<float>({7, 8, 9}));
    EXPECT_EQ(Vec(bow.hudView.offset), std::vector<float>({1, 1, 1}));
    // The quotes make the whole command one argument. The extra word after it is dropped without
    // an error, unlike the keywords with a fixed argument count.
    EXPECT_STREQ(bow.command.c_str(), "use Bow special");
    EXPECT_FALSE(bow.selOnTop);

    InventoryType &items = Type(2);
    EXPECT_TRUE(items.bgTile);
    EXPECT_EQ(Name(items.bgShader), "t_bg");
    InventoryItem &medkit = ItemOf(2, 1);
    // none is a bit of its own and does not clear the others, so use none dual leaves three bits
    // set.
    EXPECT_EQ(medkit.equip, EQUIP_USE | EQUIP_NONE | EQUIP_DUAL);
    // The second typedef started its defaults again from 0.
    EXPECT_EQ(std::vector<int>({medkit.barWidth, medkit.barHeight, medkit.barOffsetX}), std::vector<int>({0, 0, 0}));
}

TEST_F(InventoryScriptTest, ErrorsNameTheLineAndLeaveNoTypes) {
    struct Case {
        std::string script;
        const char *printed;
    };
    const std::string good = kGoodType;  // lines 1-8
    const Case cases[] = {
        {"inv_width 64\n\n// comment\ncolour 1 2 3\n", "inv: error on line 4: invalid token\n"},
        // The two Events every listener answers are not keywords of the script.
        {good + "immediateremove\n", "inv: error on line 9: invalid token\n"},
        {good + "remove\n", "inv: error on line 9: invalid token\n"},
        {"inv_width 64 32\n", "inv: error on line 1: bad arg count\n"},
        {"inv_selectsound\n", "inv: error on line 1: bad arg count\n"},
        {"inv_align left right\n", "inv: error on line 1: bad arg count\n"},
        {"typedef\n", "inv: error on line 1: bad arg count\n"},
        {"typedef two words\n", "inv: error on line 1: bad arg count\n"},
        {"inv_width 64\nbutton_shader w_btn\n", "inv: error on line 2: no current type\n"},
        {"item Sword\n", "inv: error on line 1: no current type\n"},
        {"item\n", "inv: error on line 1: bad arg count\n"},  // the count comes before the type
        {"typedef weapons\nwidth 40\nmodel sword.tik\n", "inv: error on line 3: no current item\n"},
        {"typedef weapons\nhudoffset \"1 2 3\"\n", "inv: error on line 2: no current item\n"},
        {good + "angles 0 90 0\n", "inv: error on line 9: bad arg count\n"},
        {good + "bg_tile\n", "inv: error on line 9: bad arg count\n"},
        {"bg_tile w_bg\n", "inv: error on line 1: no current type\n"},
        {good + "equip\n", "inv: error on line 9: equip needs one or more args\n"},
        {"typedef weapons\nequip\n", "inv: error on line 2: no current item\n"},  // the item comes first
        {good + "equip left Left\n", "inv: error on line 9: bad equip arguments\n"},
        {good + "command\n", "inv: error on line 9: command needs one or more args\n"},
        {"typedef weapons\ncommand\n", "inv: error on line 2: no current item\n"},
        {good + "move wobble\n", "inv: error on line 9: bad move arguments\n"},
        {good + "hudmove Spin\n", "inv: error on line 9: bad move arguments\n"},
        {good + "move\n", "inv: error on line 9: bad arg count\n"},
        {good + "modelwindow 0 0 1\n", "inv: error on line 9: ModelWindow: bad arg count\n"},
        {"typedef weapons\nmodelwindow 0 0 1\n", "inv: error on line 2: ModelWindow: bad arg count\n"},
        {"typedef weapons\nmodelwindow 0 0 1 1\n", "inv: error on line 2: no current item\n"},
        {"typedef weapons\nselitem_shaderontop\n", "inv: error on line 2: no current item\n"},
        {"typedef weapons\ncheckammo 1\n", "inv: error on line 2: no current item\n"},
        // Reading stops at the first error: the later bad line is never reached.
        {good + "width 1 2\ncolour\n", "inv: error on line 9: bad arg count\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // A new record, so that the count of 0 below cannot be left over from the case before.
        config = std::make_unique<InventoryConfig>();
        EXPECT_FALSE(Load(c.script));
        EXPECT_EQ(printed, c.printed);
        // Holds even where the eight good lines had already built a complete type: an error takes
        // away the whole list.
        EXPECT_EQ(config->types.NumObjects(), 0);
    }
}

// These checks run over the finished record, so their messages name the type and item instead of a
// line. Each script here reads without an error and fails afterwards.
TEST_F(InventoryScriptTest, ChecksAfterLoadingComeInOrderWithComposedTexts) {
    struct Case {
        std::string script;
        const char *error;
    };
    // Gives a valid type size, so that a case gets past the size check to the one it is about.
    const std::string head = "inv_width 64\ninv_height 48\n";
    const std::string shaders = "button_shader b\nhover_shader h\nsel_shader s\n";
    const std::string sizes = "width 40\nheight 30\n";
    // A new record's type size already passes: the empty script gets as far as the missing types,
    // so a case must write a 0 to fail it. With hover and selected shader both missing, hover is
    // reported. The item with width 40, height 0 and no model reports its size, so size is tested
    // before model.
    const Case cases[] = {
        {"", "no inventory types specified"},
        {"inv_width 0\n", "type width/height not specified"},  // the size is tested before the types
        {"inv_height 0\n" + std::string(kGoodType), "type width/height not specified"},
        {head + "typedef weapons\nbutton_shader b\nsel_shader s\n", "type weapons: no hover shader"},
        {head + "typedef weapons\nbutton_shader b\n", "type weapons: no hover shader"},
        {head + "typedef weapons\nbutton_shader b\nhover_shader h\n", "type weapons: no selected shader"},
        {head + "typedef weapons\nhover_shader h\nsel_shader s\n", "type weapons: no button shader"},
        {head + "typedef \"\"\n" + shaders, "type : no name"},
        {head + "typedef weapons\n" + shaders, "type weapons: no items"},
        {head + "typedef weapons\n" + shaders + "item sword\nwidth 40\n",
         "type weapons: item sword: bad item width/height"},
        {head + "typedef weapons\n" + shaders + sizes + "item sword\n", "type weapons: item sword: no model"},
        {head + "typedef weapons\n" + shaders + sizes + "item \"\"\nmodel m\n", "type weapons: item : no name"},
        // Defaults hold for the type they follow; the next typedef starts from 0 again.
        {head + "typedef weapons\n" + shaders + sizes + "item sword\nmodel m\ntypedef items\n" + shaders +
             "item medkit\nmodel k\n",
         "type items: item medkit: bad item width/height"},
        // Defaults written before the first typedef are lost at it.
        {head + sizes + "typedef weapons\n" + shaders + "item sword\nmodel m\n",
         "type weapons: item sword: bad item width/height"},
        // The first failing type is reported, and only it.
        {head + kGoodType + "typedef second\n" + shaders + "typedef third\n", "type second: no items"},
        // Within a type the items come after the type's own checks.
        {head + "typedef weapons\nbutton_shader b\nsel_shader s\nitem sword\n", "type weapons: no hover shader"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        config = std::make_unique<InventoryConfig>();
        EXPECT_FALSE(Load(c.script));
        // The whole text is compared, so a second message after the first would fail the case.
        EXPECT_EQ(printed, std::string("inv: error after load: ") + c.error + "\n");
        EXPECT_EQ(config->types.NumObjects(), 0);
    }
}

TEST_F(InventoryScriptTest, AnUnknownSideKeepsTheValueWithADeveloperWarning) {
    struct Case {
        const char *line;
        int align, cascade;
        const char *warning;
    };
    // Both values start at 1, so Right shows as align 2 and cascade LEFT as 0, while the two
    // unknown words must leave the 1 in place. The unknown word is repeated in the warning as it
    // was written.
    const Case cases[] = {
        {"inv_align LEFT", 1, 1, ""},
        {"inv_align Right", 2, 1, ""},
        {"inv_align middle", 1, 1, "invlistener::invlistener::Align : Invalid align side 'middle'\n\n"},
        {"inv_cascade LEFT", 1, 0, ""},
        {"inv_cascade up", 1, 1, "invlistener::invlistener::Cascade : Invalid cascade side 'up'\n\n"},
    };
    // The warning is a developer print, so the cvar is switched on for the loop and set back to 0
    // after it.
    Cvar_Set2("developer", "1", true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Both sides start from the other value, so an unchanged one shows.
        config->align = 1;
        config->cascade = 1;
        // Made anew for each case, before the reading, so it holds that case's warning alone. The
        // loading line does not land here; Load takes it from the fixture's own prints.
        test_support::PrintCapture capture;
        // The warning does not stop the reading: the type after it still loads.
        EXPECT_TRUE(Load(std::string(c.line) + "\ninv_width 64\n" + kGoodType)) << printed;
        EXPECT_EQ(config->align, c.align);
        EXPECT_EQ(config->cascade, c.cascade);
        EXPECT_EQ(capture.Take(), c.warning);
    }
    // The loop uses non-fatal checks only, so a failing case does not skip this line.
    Cvar_Set2("developer", "0", true);
}

// The same record is read into three times. A reading replaces the types but does not reset the
// other values first.
TEST_F(InventoryScriptTest, ReloadsKeepNumbersAndSoundsTheScriptNoLongerSets) {
    ASSERT_TRUE(Load("inv_width 64\ninv_vert_offset 12\ninv_selectsound snd_sel\ninv_changesound snd_chg\n" +
                     std::string(kGoodType)));
    // This script sets one sound and a type. The width, offset and select sound checked below can
    // therefore only come from the first reading.
    ASSERT_TRUE(Load("inv_changesound snd_new\n" + std::string(kGoodType)));
    EXPECT_EQ(config->typeWidth, 64);
    EXPECT_EQ(config->vertOffset, 12);
    EXPECT_STREQ(config->selectSound.c_str(), "snd_sel");
    EXPECT_STREQ(config->changeSound.c_str(), "snd_new");
    // One type and not two: the second reading replaced the list instead of adding to it.
    EXPECT_EQ(config->types.NumObjects(), 1);
    // A failed reading leaves no types but keeps what it set before its error.
    EXPECT_FALSE(Load("inv_rejectsound snd_rej\ninv_width 80\ncolour\n"));
    // The script fails on its third line, after the reject sound and width 80 were stored, so
    // those two stay while the types go.
    EXPECT_EQ(config->types.NumObjects(), 0);
    EXPECT_EQ(config->typeWidth, 80);
    EXPECT_STREQ(config->rejectSound.c_str(), "snd_rej");
}

TEST_F(InventoryScriptTest, MissingOrMalformedScriptsPrintAndStartUpGoesOn) {
    struct Case {
        const char *name;
        std::string text;  // not written when name is not the script's
        const char *printed;
    };
    const Case cases[] = {
        {"global/none.scr", "", "inv: error on line 0: Script::LoadFile : Couldn't load global/none.scr\n"},
        {kFile, std::string(kGoodType) + "command \"use\nBow\"\n",
         "inv: error on line 9: Line 9 is incomplete while reading string in file global/inventory.scr\n"},
        {kFile, std::string(kGoodType) + "model " + std::string(300, 'm') + "\n",
         "inv: error on line 9: Token too large on line 9 in file global/inventory.scr\n"},
        {kFile, std::string(kGoodType) + "equip left,\n",
         "inv: error on line 9: Line 9 is incomplete in file global/inventory.scr\n"},
        {kFile, std::string(kGoodType) + "ammo \"Arrows",
         "inv: error on line 9: End of token file reached prematurely while reading string on\nline 9 in file "
         "global/inventory.scr\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printed);
        // Fatal, because the count of 0 at the end of the loop means something only if types were
        // there before.
        ASSERT_TRUE(Load(kGoodType));  // types a failed reading must take away
        h().WriteFile(kFile, c.text);
        h().TakePrints();
        // Starts as true so that the check below proves the function returned false; had a drop
        // error cut the call short, the value would still be true.
        bool ok = true;
        // An empty text means that no drop error left the call. The loader has to turn the
        // tokenizer's errors into a printed line and a false result.
        EXPECT_EQ(DropErrorOf([&] { ok = UI_LoadInventoryFile(c.name, *config); }), "");
        EXPECT_FALSE(ok);
        EXPECT_EQ(h().TakePrints(), std::string("Loading inventory...\n") + c.printed);
        EXPECT_EQ(config->types.NumObjects(), 0);
    }
}

// Runs the reading loop without UI_LoadInventoryFile around it. The error that the loader would
// print must come out of the loop as the drop error it was raised as.
TEST_F(InventoryScriptTest, TheReadingLoopLeavesTokenizerErrorsToItsCaller) {
    // A script that raises its errors as drop errors: the loop must not turn them into its own.
    const std::string text = std::string(kGoodType) + "equip left,\n";
    Script script;
    script.ParseBuffer(text.c_str(), static_cast<int>(text.size()), "inline");
    // The listener is given a bare pointer to the record, which config keeps alive for the whole
    // test.
    invlistener listener(config.get());
    h().TakePrints();
    // Searches for part of the message, so the test does not depend on how the rest of it names
    // the buffer.
    EXPECT_NE(DropErrorOf([&] { UI_ParseInventoryScript(&listener, &script); }).find("Line 9 is incomplete"),
              std::string::npos);
    // The loop prints no error line of its own; otherwise a caller that reports the error would
    // show it twice.
    EXPECT_EQ(h().TakePrints(), "");
}

// Follows two items through a copy, a reload and the closing of the copy. An item's count is the
// number of types listing it, and the item is deleted when the last of them goes.
TEST_F(InventoryScriptTest, ItemsLiveWhileAnyTypeListsThem) {
    ASSERT_TRUE(Load(std::string(kGoodType) + "item Bow\nmodel bow.tik\n", &uiInventoryConfig));
    // A WatchRef does not keep its item alive: its Target turns null once the item is deleted. It
    // does not add to the count either, which is why bow, watched and listed twice, shows 2 below.
    WatchRef<InventoryItem> sword = uiInventoryConfig.types.ObjectAt(1)->items.ObjectAt(1);
    WatchRef<InventoryItem> bow = uiInventoryConfig.types.ObjectAt(1)->items.ObjectAt(2);

    // The shown inventory is a copy listing the same items.
    InventoryConfig shown;
    shown.CopyFrom(uiInventoryConfig);
    ASSERT_EQ(shown.types.NumObjects(), 1);
    // The type is a new object while the item on the next line is the same one: the copy goes one
    // level deep.
    EXPECT_NE(shown.types.ObjectAt(1), uiInventoryConfig.types.ObjectAt(1));
    EXPECT_EQ(shown.types.ObjectAt(1)->items.ObjectAt(2), bow.Get());
    // One for the type in the read record and one for its copy in shown.
    EXPECT_EQ(bow->references, 2);
    EXPECT_EQ(shown.typeWidth, uiInventoryConfig.typeWidth);

    // inv_restart reads the script again while the copy is still shown: the old items stay
    // valid for it, and the new reading has items of its own.
    ASSERT_TRUE(Load(kGoodType, &uiInventoryConfig));
    // Fatal, since the next line reads through bow and would crash if the reload had deleted it.
    ASSERT_TRUE(sword.Target() && bow.Target());
    // The reload dropped the global record's type and with it one listing, so the count went from
    // 2 to 1.
    EXPECT_EQ(bow->references, 1);
    EXPECT_STREQ(shown.types.ObjectAt(1)->items.ObjectAt(2)->view.model.c_str(), "bow.tik");
    // The old Sword is still alive through the copy, so its address cannot have been reused and a
    // different pointer proves a new item.
    EXPECT_NE(uiInventoryConfig.types.ObjectAt(1)->items.ObjectAt(1), sword.Get());

    // Closing the copy frees the items no type lists any more.
    shown.ClearTypes();
    EXPECT_FALSE(sword.Target());
    EXPECT_FALSE(bow.Target());

    // Without a copy a reload frees the replaced items at once.
    WatchRef<InventoryItem> current = uiInventoryConfig.types.ObjectAt(1)->items.ObjectAt(1);
    // Even a reading that fails at its first line frees the item, because the old types go in a
    // failed reading too.
    EXPECT_FALSE(Load("colour\n", &uiInventoryConfig));
    EXPECT_FALSE(current.Target());
}

TEST_F(InventoryScriptTest, LookupsByPositionAndName) {
    // Bow and the second sword need just a model, as they take 40 by 30 from their type. Medkit
    // follows a new typedef and must give its own size.
    ASSERT_TRUE(Load(std::string(kGoodType) + "item Bow\nmodel bow.tik\nitem sword\nmodel second.tik\n" +
                     "typedef items\nbutton_shader b\nhover_shader h\nsel_shader s\nitem Medkit\n"
                     "width 1\nheight 1\nmodel kit.tik\n"));
    InventoryType &weapons = Type(1);
    EXPECT_EQ(weapons.IndexOfItem(&ItemOf(1, 2)), 2);
    // Positions start at 1, which leaves 0 free to mean not listed. Medkit is an item of the other
    // type, and null on the next line gives 0 as well.
    EXPECT_EQ(weapons.IndexOfItem(&ItemOf(2, 1)), 0);
    EXPECT_EQ(weapons.IndexOfItem(nullptr), 0);

    struct Case {
        const char *name;
        const char *model;  // null: not found
    };
    // The model tells which item was found: a search for SWORD matches both Sword and sword by
    // name, and only sword.tik shows that the first one was taken.
    const Case cases[] = {
        {"SWORD", "sword.tik"},  // without case, and the first of two of that name
        {"medkit", "kit.tik"},   // in a later type
        {"Shield", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InventoryItem *found = UI_FindInventoryItem(config.get(), c.name);
        // EXPECT_STREQ accepts null pointers: two nulls are equal and a null differs from every
        // string, so found and not found share one check.
        EXPECT_STREQ(found ? found->view.model.c_str() : nullptr, c.model);
    }
    // A null record is a valid argument and finds nothing.
    EXPECT_EQ(UI_FindInventoryItem(nullptr, "Sword"), nullptr);
}

}  // namespace
}  // namespace gameui_test
