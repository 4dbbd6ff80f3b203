// Signals: link order, pruning of dead receivers, appended arguments, the sender as target, and
// dispatch that survives receivers changing the route or deleting the sender.
#include "uilib_test_fixture.h"

namespace uilib_test {
namespace {

Event EV_SigTest_Signal("sigtest_signal", -1, "i", "index", "A test signal.");
Event EV_SigTest_A("sigtest_a", -1, nullptr, nullptr, "Receiver event A.");
Event EV_SigTest_B("sigtest_b", -1, nullptr, nullptr, "Receiver event B.");

std::string &Log() {
    static std::string text;
    return text;
}

class SigReceiver : public Listener {
    CLASS_PROTOTYPE(SigReceiver);

public:
    std::string tag;
    std::function<void()> onReceive;
    Listener *lastSender = nullptr;
    void Receive(Event *ev) {
        Log() += tag + ":" + ev->NameOrNull();
        for (int i = 1; i <= ev->NumArgs(); i++) Log() += std::string(" ") + ev->GetString(i).c_str();
        Log() += ";";
        lastSender = ev->Target().Get();
        if (onReceive) onReceive();
    }
};

CLASS_DECLARATION(Listener, SigReceiver, nullptr){
    {&EV_SigTest_A, &SigReceiver::Receive},
    {&EV_SigTest_B, &SigReceiver::Receive},
    {nullptr, nullptr},
};

class USignalTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Log().clear();
        sender = new USignal;
        a = new SigReceiver;
        a->tag = "a";
        b = new SigReceiver;
        b->tag = "b";
    }
    void TearDown() override {
        delete sender;
        delete a;
        delete b;
        UiTest::TearDown();
    }
    Event Signal(int index) {
        Event ev(EV_SigTest_Signal);
        ev.AppendInteger(index);
        return ev;
    }
    USignal *sender;
    SigReceiver *a, *b;
};

TEST_F(USignalTest, LastLinkedFirstWithArgumentsAppendedAndTheSenderAsTarget) {
    Event withArg(EV_SigTest_A);
    withArg.AppendString("own");
    EXPECT_TRUE(sender->Link(a, EV_SigTest_Signal, withArg));
    EXPECT_TRUE(sender->Link(b, EV_SigTest_Signal, EV_SigTest_B));
    EXPECT_TRUE(sender->Emit(Signal(7)));
    EXPECT_EQ(Log(), "b:sigtest_b 7;a:sigtest_a own 7;");
    EXPECT_EQ(a->lastSender, sender);
    EXPECT_EQ(b->lastSender, sender);
}

TEST_F(USignalTest, LinkRulesAndUnlink) {
    EXPECT_FALSE(sender->Link(nullptr, EV_SigTest_Signal, EV_SigTest_A));
    EXPECT_FALSE(sender->Unlink(a, EV_SigTest_Signal));  // no route yet
    EXPECT_FALSE(sender->Emit(Signal(1)));               // nobody linked
    EXPECT_TRUE(sender->Link(a, EV_SigTest_Signal, EV_SigTest_A));
    EXPECT_FALSE(sender->Link(a, EV_SigTest_Signal, EV_SigTest_B));  // one event per receiver
    sender->Emit(Signal(1));
    EXPECT_EQ(Log(), "a:sigtest_a 1;");
    EXPECT_FALSE(sender->Unlink(b, EV_SigTest_Signal));
    EXPECT_TRUE(sender->Unlink(a, EV_SigTest_Signal));
    EXPECT_FALSE(sender->Emit(Signal(1)));  // the route stays, empty
}

TEST_F(USignalTest, DeadReceiversArePrunedSilently) {
    sender->Link(a, EV_SigTest_Signal, EV_SigTest_A);
    delete a;
    a = nullptr;
    EXPECT_FALSE(sender->Emit(Signal(3)));
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(sender->Link(b, EV_SigTest_Signal, EV_SigTest_B));
    EXPECT_TRUE(sender->Emit(Signal(4)));
    EXPECT_EQ(Log(), "b:sigtest_b 4;");
}

TEST_F(USignalTest, DispatchSurvivesReceiversThatChangeTheRouteOrDeleteTheSender) {
    sender->Link(a, EV_SigTest_Signal, EV_SigTest_A);
    sender->Link(b, EV_SigTest_Signal, EV_SigTest_B);
    // b runs first: it unlinks a and links itself again; a still gets the dispatch it was due.
    b->onReceive = [&] {
        sender->Unlink(a, EV_SigTest_Signal);
        sender->Link(a, EV_SigTest_Signal, EV_SigTest_A);
    };
    EXPECT_TRUE(sender->Emit(Signal(1)));
    EXPECT_EQ(Log(), "b:sigtest_b 1;a:sigtest_a 1;");
    Log().clear();
    // Now b deletes the sender in its handler: a (linked last, so first) ran already; b's
    // dispatch ends without touching the freed route.
    b->onReceive = [&] {
        delete sender;
        sender = nullptr;
    };
    a->onReceive = nullptr;
    sender->Emit(Signal(2));
    EXPECT_EQ(Log(), "a:sigtest_a 2;b:sigtest_b 2;");
    EXPECT_EQ(sender, nullptr);
    // A receiver that deletes the other receiver before its turn: the other gets nothing.
    Log().clear();
    sender = new USignal;
    sender->Link(a, EV_SigTest_Signal, EV_SigTest_A);
    sender->Link(b, EV_SigTest_Signal, EV_SigTest_B);
    b->onReceive = [&] {
        delete a;
        a = nullptr;
    };
    EXPECT_TRUE(sender->Emit(Signal(3)));
    EXPECT_EQ(Log(), "b:sigtest_b 3;");
}

TEST_F(USignalTest, ManyReceiversRunLastLinkedFirstAndOneDeletedOnTheWayGetsNothing) {
    // More receivers than a dispatch keeps on its stack: the later deliveries are kept elsewhere.
    std::vector<SigReceiver *> many;
    for (int i = 0; i < 40; i++) {
        many.push_back(new SigReceiver);
        many.back()->tag = std::to_string(i);
        sender->Link(many.back(), EV_SigTest_Signal, i % 2 ? EV_SigTest_A : EV_SigTest_B);
    }
    // The first to run (the last linked) deletes the one that would run last.
    many[39]->onReceive = [&] {
        delete many[0];
        many[0] = nullptr;
    };
    EXPECT_TRUE(sender->Emit(Signal(5)));
    std::string expected;
    for (int i = 39; i >= 1; i--) expected += std::to_string(i) + (i % 2 ? ":sigtest_a 5;" : ":sigtest_b 5;");
    EXPECT_EQ(Log(), expected);
    for (SigReceiver *r : many) delete r;
}

TEST_F(USignalTest, WidgetsSendNothingOnceTheWindowManagerIsBeingDestroyed) {
    UIWidget *w = Make(nullptr, 0, 0, 10, 10);
    w->Link(a, EV_Widget_SizeChanged, EV_SigTest_A);
    w->SetSize(20, 20);
    EXPECT_EQ(Log(), "a:sigtest_a;");
    uiWindowManager.destroying = true;
    EXPECT_FALSE(w->EmitSignal(EV_Widget_SizeChanged));
    uiWindowManager.destroying = false;
    EXPECT_EQ(Log(), "a:sigtest_a;");
}

}  // namespace
}  // namespace uilib_test
