// Layout files: keywords, resource blocks with the class remap, Event lines, includes, the
// error codes with their exact messages, and the refusals that keep a bad file from harming
// the reader or the tree.
#include "uilib_test_fixture.h"

#include "uilib/ui_container.h"
#include "uilib/ui_layout.h"

namespace uilib_test {
namespace {

// Stand-ins for widget classes of the layouts: the remapped label of the game and a box.
class UIOxilLabel : public UIWidget {
    CLASS_PROTOTYPE(UIOxilLabel);
};
CLASS_DECLARATION(UIWidget, UIOxilLabel, nullptr){
    {nullptr, nullptr},
};

class UITestBox : public UIWidget {
    CLASS_PROTOTYPE(UITestBox);
};
CLASS_DECLARATION(UIWidget, UITestBox, nullptr){
    {nullptr, nullptr},
};

class UILayoutTest : public UiTest {
protected:
    // Writes the file, reads it and returns what was printed.
    std::string Read(const std::string &name, const std::string &text) {
        h().WriteFile(name, text);
        h().TakePrints();
        UILayout layout(name.c_str());
        return h().TakePrints();
    }
    UIWidget *Top() { return uiWindowManager.ChildAt(uiWindowManager.NumChildren()); }
    UIWidget *Named(const char *name) {
        for (int i = 1; i <= uiWindowManager.NumChildren(); i++) {
            UIWidget *w = uiWindowManager.ChildAt(i);
            if (!str::cmp(w->Name(), name)) return w;
            for (int j = 1; j <= w->NumChildren(); j++)
                if (!str::cmp(w->ChildAt(j)->Name(), name)) return w->ChildAt(j);
        }
        return nullptr;
    }
};

TEST_F(UILayoutTest, MenuAndResources) {
    EXPECT_EQ(Read("ui/main.urc",
                   "menu main 300 200 From_Left 0.5\n"
                   "bgfill 0 0 0 0.5\n"
                   "resource Label { name title\n"
                   "  rect 10 20 30 40\n"
                   "}\n"
                   "resource\n  TestBox\n{\nname box\n}\n"),
              "");
    auto *menu = static_cast<UIWidgetContainer *>(Named("main"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetClassRecord(), &UIWidgetContainer::classRecord);
    EXPECT_EQ(menu->direction, MOTION_FROM_LEFT);
    EXPECT_FLOAT_EQ(menu->MotionTime(), 0.5f);
    EXPECT_TRUE(menu->flags & WF_KEEP_BEHIND);
    EXPECT_FLOAT_EQ(menu->GetFrame().width, 300);
    EXPECT_FLOAT_EQ(menu->bgfill.a, 0.5f);
    ASSERT_EQ(menu->NumChildren(), 2);
    UIWidget *label = menu->ChildAt(1);
    EXPECT_STREQ(label->ClassName(), "UIOxilLabel");
    EXPECT_STREQ(label->Name(), "title");
    EXPECT_FLOAT_EQ(label->GetFrame().y, 20);
    EXPECT_STREQ(menu->ChildAt(2)->ClassName(), "UITestBox");
    EXPECT_STREQ(menu->ChildAt(2)->Name(), "box");
}

TEST_F(UILayoutTest, MenuArgumentsAndWidgetsBeforeAnyMenu) {
    EXPECT_EQ(Read("ui/a.urc", "resource testbox { name early\n}\nmenu six 10 10 from_top 1 extra\nmenu bad nan inf from_top\n"), "");
    ASSERT_NE(Named("early"), nullptr);
    EXPECT_EQ(Named("early")->Parent(), &uiWindowManager);
    EXPECT_FLOAT_EQ(Named("six")->MotionTime(), 0);
    EXPECT_FLOAT_EQ(Named("bad")->GetFrame().width, 100);  // non-finite: the default stays
}

TEST_F(UILayoutTest, EndAndInclude) {
    int before = uiWindowManager.NumChildren();
    EXPECT_EQ(Read("ui/end.urc", "end.\nmenu never 1 1\n\"unclosed"), "");
    EXPECT_EQ(uiWindowManager.NumChildren(), before);
    h().WriteFile("ui/part.inc", "resource TestBox { name included\n}\nmenu second 50 50\n");
    Read("ui/top.urc", "menu first 100 100\ninclude\ninclude ui/part.inc\nresource TestBox { name after\n}\n");
    EXPECT_EQ(Named("included")->Parent(), Named("first"));
    EXPECT_EQ(Named("after")->Parent(), Named("second"));
}

TEST_F(UILayoutTest, ErrorCodesPrintAndAbandonTheFile) {
    EXPECT_EQ(Read("ui/e1.urc", "menu m 1 1\nresource NoSuchWidget {\n}\nresource TestBox { name skipped\n}\n"),
              "UI: File 'ui/e1.urc' around line '2': Tried to instantiate a widget that doesn't exist\n");
    EXPECT_EQ(Named("skipped"), nullptr);
    int before = uiWindowManager.NumChildren();
    EXPECT_EQ(Read("ui/e0.urc", "resource TestBox\nname x\n"),
              "UI: File 'ui/e0.urc' around line '2': Invalid token in file\n");
    EXPECT_EQ(uiWindowManager.NumChildren(), before);  // the widget made was deleted (LeakSanitizer)
    // Classes that are no widget, or the window manager, are refused as unknown.
    for (const char *cls : {"Layout", "WindowManager"})
        EXPECT_EQ(Read("ui/e.urc", std::string("resource ") + cls + " {\n}\n"),
                  "UI: File 'ui/e.urc' around line '1': Tried to instantiate a widget that doesn't exist\n")
            << cls;
}

TEST_F(UILayoutTest, InvalidTokensAndRefusedLines) {
    EXPECT_EQ(Read("ui/t.urc", "resource TestBox {\nbogus 1 name\n%s%n\n}\n"),
              "UI: Invalid token 'bogus' on line 2 of ui/t.urcUI: Invalid token '1' on line 2 of ui/t.urc"
              "UI: Invalid token '%s%n' on line 3 of ui/t.urc");
    // The rest of a property line belongs to the property, a closing brace included.
    Read("ui/b.urc", "resource TestBox { name swallowed }\nname still_in_block\n}\n");
    EXPECT_STREQ(Top()->Name(), "still_in_block");
    UIWidget *box = Top();
    EXPECT_STREQ(box->ClassName(), "UITestBox");
    // Lines that only Listener answers would delete the reader or the widget in use.
    EXPECT_EQ(Read("ui/r.urc", "immediateremove\nmenu m 1 1\nremove\nresource TestBox { immediateremove\nname kept\n}\n"),
              "UI: Invalid token 'immediateremove' on line 1 of ui/r.urc"
              "UI: Invalid token 'remove' on line 3 of ui/r.urc"
              "UI: Invalid token 'immediateremove' on line 4 of ui/r.urc");
    RunScheduledEvents();
    ASSERT_NE(Named("kept"), nullptr);
    EXPECT_NE(Named("m"), nullptr);
    // Words outside blocks that nobody answers are skipped without a message.
    EXPECT_EQ(Read("ui/q.urc", "menu q 1 1\nnothing here\nname q2\n"), "");
    EXPECT_NE(Named("q2"), nullptr);
}

// Each line's Event is made afresh from its word, whatever the spelling and however often the
// word came before: no line takes arguments from an earlier one, and refusals repeat.
TEST_F(UILayoutTest, RepeatedWordsRunEachLineWithItsOwnArguments) {
    EXPECT_EQ(Read("ui/rep.urc", "menu rep 640 480\n"
                                 "resource TestBox { name a\nrect 1 2 3 4\nbogus\n}\n"
                                 "resource TestBox { Name b\nrect 5 6 7 8\nbogus\n}\n"
                                 "resource TestBox { name c\nRECT 9 10 11 12\n}\n"
                                 "resource TestBox { name d\n}\n"),
              "UI: Invalid token 'bogus' on line 4 of ui/rep.urcUI: Invalid token 'bogus' on line 8 of ui/rep.urc");
    struct Case {
        const char *name;
        UIFrameRect frame;
    } cases[] = {{"a", {1, 2, 3, 4}}, {"b", {5, 6, 7, 8}}, {"c", {9, 10, 11, 12}}, {"d", {10, 10, 100, 64}}};
    for (const Case &c : cases) {
        UIWidget *w = Named(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->Parent(), Named("rep")) << c.name;
        EXPECT_FLOAT_EQ(w->GetFrame().x, c.frame.x) << c.name;
        EXPECT_FLOAT_EQ(w->GetFrame().y, c.frame.y) << c.name;
        EXPECT_FLOAT_EQ(w->GetFrame().width, c.frame.width) << c.name;
        EXPECT_FLOAT_EQ(w->GetFrame().height, c.frame.height) << c.name;
    }
}

TEST_F(UILayoutTest, TokenizerErrorsPrintWithLineAndFileInsteadOfDropping) {
    EXPECT_EQ(Read("ui/long.urc", "menu m 1 1\nname " + std::string(300, 'x') + "\n"),
              "UI: File 'ui/long.urc' around line '2': Token too large on line 2 in file ui/long.urc\n");
    EXPECT_NE(Named("m"), nullptr);  // what was built stays
    EXPECT_EQ(Read("ui/eof.urc", "resource"),
              "UI: File 'ui/eof.urc' around line '1': End of token file reached prematurely reading ui/eof.urc\n");
    EXPECT_EQ(Read("ui/inc.urc", "include ui/missing.inc\nmenu after_missing 1 1\n"),
              "UI: File 'ui/missing.inc' around line '0': Script::LoadFile : Couldn't load ui/missing.inc\n");
    EXPECT_NE(Named("after_missing"), nullptr);  // the includer goes on
    EXPECT_EQ(Read("ui/noname.urc", "include \"\"\nmenu after_noname 1 1\n"),
              "UI: File 'ui/noname.urc' around line '1': include without a file name refused\n");
    EXPECT_NE(Named("after_noname"), nullptr);
}

TEST_F(UILayoutTest, SelfIncludesStopAtOnceAndDeepIncludesAtSixteen) {
    EXPECT_EQ(Read("ui/self.urc", "include ui/self.urc\nmenu self_done 1 1\n"),
              "UI: File 'ui/self.urc' around line '1': include of 'ui/self.urc' refused: the file is already being read\n");
    EXPECT_NE(Named("self_done"), nullptr);
    for (int i = 0; i < 20; i++)
        h().WriteFile("ui/d" + std::to_string(i) + ".inc",
                      "include ui/d" + std::to_string(i + 1) + ".inc\nmenu depth" + std::to_string(i) + " 1 1\n");
    EXPECT_EQ(Read("ui/deep.urc", "include ui/d0.inc\n"),
              "UI: File 'ui/d15.inc' around line '1': include of 'ui/d16.inc' refused: includes nested too deeply\n");
    EXPECT_NE(Named("depth15"), nullptr);  // the sixteenth level of includes
    EXPECT_EQ(Named("depth16"), nullptr);
}

}  // namespace
}  // namespace uilib_test
