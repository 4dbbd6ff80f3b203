// Container, Stack and WatchRef: growth, 1-based addressing and its errors, removal, sorting,
// clearing, and watchers that clear themselves when their target dies.
#include "object/container.h"
#include "object/stack.h"
#include "object/watchref.h"
#include "object_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using object_test::ObjectTest;

// Checks the containers through their public calls, mostly with int elements for addressing and
// str elements where copying matters. Misuse shows up in two ways: a bad index raises a drop
// error, caught by DropErrorOf, while an empty list or an absent object only prints a message,
// read by TakePrinted. The watcher tests further down delete a target and look at which WatchRefs
// turned null.
class ObjectContainerTest : public ObjectTest {};

TEST_F(ObjectContainerTest, GrowsByTenThenDoubling) {
    Container<int> c;
    EXPECT_EQ(c.MaxObjects(), 0);
    struct Step {
        int appends;
        int capacity;
    };
    // Each row holds the total number of appends so far, not a further amount: the loop carries on
    // from the previous row's count.
    const Step steps[] = {
        {1, 10},   // first array
        {10, 10},  // full
        {11, 20},  // doubled on the 11th
        {21, 40},  // and on the 21st
    };
    int done = 0;
    for (const Step &s : steps) {
        while (done < s.appends) EXPECT_EQ(c.Append(done++ * 3), done);
        EXPECT_EQ(c.MaxObjects(), s.capacity) << "after " << s.appends;
    }
    // Index i holds the (i - 1)th multiple of 3, so index 21 holds 60. Checking them all at the
    // end shows that the values survived both moves to a larger array.
    for (int i = 1; i <= c.NumObjects(); i++) EXPECT_EQ(c.ObjectAt(i), (i - 1) * 3);
}

TEST_F(ObjectContainerTest, SetCapacityNeverDropsElements) {
    Container<int> c;
    for (int i = 1; i <= 8; i++) c.Append(i);
    // A request below the count is raised to the count: 5 is asked for, 8 elements are held, and
    // the capacity becomes 8.
    c.SetCapacity(5);
    EXPECT_EQ(c.MaxObjects(), 8);
    EXPECT_EQ(c.NumObjects(), 8);
    EXPECT_EQ(c.ObjectAt(8), 8);
    // Zero is the exception to that rule: it empties the list and gives up the array.
    c.SetCapacity(0);
    EXPECT_EQ(c.MaxObjects(), 0);
    EXPECT_EQ(c.NumObjects(), 0);
}

TEST_F(ObjectContainerTest, ObjectAtRangeErrors) {
    Container<int> c;
    c.Append(7);
    c.Append(9);
    EXPECT_EQ(c.ObjectAt(2), 9);
    // With two elements, 3 is the first bad index above the range. The first append already made
    // room for ten, so the check is against the count and not the capacity.
    for (int bad : {0, -1, 3}) {
        EXPECT_EQ(DropErrorOf([&] { c.ObjectAt(bad); }), "Container::ObjectAt : index out of range") << bad;
    }
}

TEST_F(ObjectContainerTest, AddressOfObjectAtGrowsCountAndRefusesIndexBelowOne) {
    Container<int> c;
    c.SetCapacity(4);
    *c.AddressOfObjectAt(3) = 5;
    // Asking for the address of slot 3 in an empty list raises the count to 3, so slots 1 and 2
    // now count as elements too, although nothing was stored in them. The upper limit for this
    // call is the capacity of 4, which makes 5 the first index refused.
    EXPECT_EQ(c.NumObjects(), 3);
    EXPECT_EQ(c.ObjectAt(3), 5);
    // Below 1 is the same error as past the capacity (it would write before the array).
    for (int bad : {5, 0, -2}) {
        EXPECT_EQ(DropErrorOf([&] { c.AddressOfObjectAt(bad); }),
                  "Container::AddressOfObjectAt : index is greater than maxobjects")
            << bad;
    }
}

TEST_F(ObjectContainerTest, RemoveObjectAtAndRemoveObject) {
    Container<int> empty;
    // Discards earlier output, so the next comparison sees this message alone.
    TakePrinted();
    empty.RemoveObjectAt(1);
    EXPECT_EQ(TakePrinted(), "Container::RemoveObjectAt : Empty list\n");

    Container<int> c;
    for (int v : {4, 5, 6, 5}) c.Append(v);
    c.RemoveObjectAt(1);
    ASSERT_EQ(c.NumObjects(), 3);
    // Removal closes the gap and keeps the order: 4 5 6 5 becomes 5 6 5.
    EXPECT_EQ(c.ObjectAt(1), 5);
    EXPECT_EQ(c.ObjectAt(3), 5);
    for (int bad : {0, 4}) {
        EXPECT_EQ(DropErrorOf([&] { c.RemoveObjectAt(bad); }), "Container::RemoveObjectAt : index out of range");
    }
    c.RemoveObject(5);  // the first equal one
    ASSERT_EQ(c.NumObjects(), 2);
    // Only the first 5 went, leaving 6 5. Had the last one been taken, index 1 would still hold 5.
    EXPECT_EQ(c.ObjectAt(1), 6);
    EXPECT_EQ(c.ObjectAt(2), 5);
    TakePrinted();
    c.RemoveObject(42);
    EXPECT_EQ(TakePrinted(), "Container::RemoveObject : Object not in list\n");
}

// The sign of the difference gives the order. This holds while the difference fits an int, as it
// does for the values 1 to 3 used here.
int CompareInts(const void *a, const void *b) { return *static_cast<const int *>(a) - *static_cast<const int *>(b); }

// Sort passes the addresses of elements, so these pointers lead to str objects and not to
// characters.
int CompareStrs(const void *a, const void *b) {
    return str::icmp(static_cast<const str *>(a)->c_str(), static_cast<const str *>(b)->c_str());
}

TEST_F(ObjectContainerTest, SortAndItsEmptyMessage) {
    Container<int> empty;
    TakePrinted();
    empty.Sort(CompareInts);
    EXPECT_EQ(TakePrinted(), "Container::Sort : Empty list\n");

    Container<int> c;
    for (int v : {3, 1, 2}) c.Append(v);
    c.Sort(CompareInts);
    EXPECT_EQ(c.ObjectAt(1), 1);
    EXPECT_EQ(c.ObjectAt(3), 3);

    // Class elements sort safely (the text buffers are shared, not copied byte-wise).
    Container<str> s;
    for (const char *t : {"pear", "Apple", "fig"}) s.Append(str(t));
    s.Sort(CompareStrs);
    EXPECT_STREQ(s.ObjectAt(1).c_str(), "Apple");
    EXPECT_STREQ(s.ObjectAt(3).c_str(), "pear");
}

TEST_F(ObjectContainerTest, ClearKeepsCapacity) {
    Container<str> c;
    for (int i = 0; i < 12; i++) c.Append(str("x"));
    c.ClearObjectList();
    EXPECT_EQ(c.NumObjects(), 0);
    // Twelve appends grew the array from 10 to 20, and clearing leaves it at 20, unlike
    // SetCapacity(0), which releases it.
    EXPECT_EQ(c.MaxObjects(), 20);
    c.Append(str("y"));
    EXPECT_STREQ(c.ObjectAt(1).c_str(), "y");
}

TEST_F(ObjectContainerTest, AppendingOwnElementSurvivesGrowth) {
    Container<str> c;
    for (int i = 0; i < 10; i++) c.Append(str(i));
    // The list must be exactly full here, otherwise the next Append would not grow the array and
    // the case would go untested.
    ASSERT_EQ(c.NumObjects(), c.MaxObjects());
    c.Append(c.ObjectAt(1));  // the array moves while the value is read
    EXPECT_STREQ(c.ObjectAt(11).c_str(), "0");
    Container<int> n;
    for (int i = 0; i < 10; i++) n.Append(100 + i);
    // The same with a plain type and the last element: index 10 holds 100 + 9, so 109 must arrive
    // at index 11.
    n.Append(n.ObjectAt(10));
    EXPECT_EQ(n.ObjectAt(11), 109);
}

TEST_F(ObjectContainerTest, StackPushPopTop) {
    Stack<const char *> s;
    // An empty stack answers null from both Top and Pop instead of raising an error.
    EXPECT_EQ(s.Top(), nullptr);
    EXPECT_EQ(s.Pop(), nullptr);
    s.Push("a");
    s.Push("b");
    EXPECT_STREQ(s.Top(), "b");
    EXPECT_STREQ(s.Pop(), "b");
    EXPECT_STREQ(s.Pop(), "a");
    EXPECT_EQ(s.Pop(), nullptr);
    // One entry stays on the stack, so its destructor runs with something left to release.
    s.Push("left for the destructor");
}

class ObjectWatchRefTest : public ObjectTest {};

TEST_F(ObjectWatchRefTest, AllWatchersClearWhenTargetDies) {
    Listener *target = new Listener;
    WatchRef<Listener> a(target);
    WatchRef<Listener> b(target);
    // Made on the heap so that its own deletion can come after the target's, when it no longer has
    // a ring to leave.
    WatchRef<Listener> *c = new WatchRef<Listener>(target);
    EXPECT_EQ(a.Get(), target);
    EXPECT_TRUE(WatchRefEquals(b, target));
    delete target;
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b.Get(), nullptr);
    EXPECT_EQ(c->Get(), nullptr);
    delete c;  // nothing further happens
}

TEST_F(ObjectWatchRefTest, ReaimingLeavesOtherWatchersInOldRing) {
    Listener *x = new Listener;
    Listener *y = new Listener;
    WatchRef<Listener> first(x);
    WatchRef<Listener> second(x);
    WatchRef<Listener> third(x);
    second = y;  // re-aimed from the middle of x's ring
    first = y;   // and from the head
    EXPECT_EQ(first.Get(), y);
    // Only third still watches x. If a re-aimed watcher had stayed linked in the old ring, this
    // delete would clear it as well.
    delete x;
    EXPECT_EQ(third.Get(), nullptr);
    EXPECT_EQ(first.Get(), y);
    EXPECT_EQ(second.Get(), y);
    delete y;
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
}

TEST_F(ObjectWatchRefTest, CopiesAttachAndNeverShareLinks) {
    Listener *x = new Listener;
    WatchRef<Listener> original(x);
    {
        // Copy construction and assignment are separate ways into the ring, so both are tried.
        WatchRef<Listener> copy(original);
        WatchRef<Listener> assigned;
        assigned = original;
        EXPECT_EQ(copy.Get(), x);
        EXPECT_EQ(assigned.Get(), x);
    }  // the copies leave x's ring without disturbing the original
    // A container of watchers copies each one on growth: every copy is a watcher of its own.
    Container<WatchRef<Listener>> list;
    // The 11th append outgrows the first array of ten, so ten attached watchers are copied and
    // their old copies destroyed while x is alive.
    for (int i = 0; i < 15; i++) list.Append(original);
    delete x;
    EXPECT_EQ(original.Get(), nullptr);
    // An entry can only turn null here if its copy was attached to x in its own right.
    for (int i = 1; i <= list.NumObjects(); i++) EXPECT_EQ(list.ObjectAt(i).Get(), nullptr);
}

TEST_F(ObjectWatchRefTest, CopiedObjectHasNoWatchers) {
    EventParam a("text");
    WatchRef<EventParam> w(&a);
    {
        EventParam b(a);  // the copy must not take a's watcher ring
        (void)b;
    }
    // Had b taken over the ring, its destruction at the end of the block would have cleared w.
    EXPECT_EQ(w.Get(), &a);
}

}  // namespace
