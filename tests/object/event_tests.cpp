// Events: the name registry, the constructors, argument conversions, argument formats and their
// printed form, and the recycled pool.
#include "object/event.h"
#include "object/event_names_local.h"
#include "object/listener.h"
#include "alloc_count.h"
#include "object_test_helpers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using object_test::ObjectTest;

// Built at program load, most likely before the library's own null Event.
Event EV_EvFix_Early("evfix_early", 0, nullptr, nullptr, nullptr);
// Two spellings of one name with different flags: both must end up with a single number whose
// flags are the union of the two.
Event EV_EvFix_Twice1("evfix_twice", EVF_CONSOLE, nullptr, nullptr, nullptr);
Event EV_EvFix_Twice2("EvFix_Twice", EVF_CHEAT, nullptr, nullptr, nullptr);
Event EV_EvFix_Documented("evfix_documented", 0, "sI", "a b", "Has docs.");
Event EV_EvFix_Underscore("_evfix_internal", 0, nullptr, nullptr, "Kept out of the documented list.");

class ObjectEventTest : public ObjectTest {};

TEST_F(ObjectEventTest, NullEventIsNumberOneWhateverTheOrder) {
    EXPECT_EQ(LookupEventNumber("NULL"), 1);
    EXPECT_EQ(NullEvent.Number(), 1);
    EXPECT_STREQ(EventNameOf(1), "NULL");
    EXPECT_GT(EV_EvFix_Early.Number(), 1);
    // A table seeds the null name itself, so the first name registered by anyone is number 2.
    EventNameTable table;
    // A separate table is used because the global one already holds the program's names, so its
    // first free number can't be predicted.
    EXPECT_EQ(table.Register("first_of_all", 0), 2);
    EXPECT_EQ(table.Lookup("null"), 1);
}

TEST_F(ObjectEventTest, OneNumberPerNameAndTheUnionOfFlags) {
    EXPECT_EQ(EV_EvFix_Twice1.Number(), EV_EvFix_Twice2.Number());
    EXPECT_EQ(EventFlagsOf(EV_EvFix_Twice1.Number()), EVF_CONSOLE | EVF_CHEAT);
    // An event made by name takes its flags from the registry, so it sees both static definitions,
    // even though neither of them carried both flags.
    Event runtime("evfix_twice");
    EXPECT_EQ(runtime.Flags(), EVF_CONSOLE | EVF_CHEAT);
    EXPECT_STREQ(runtime.NameOrNull(), "evfix_twice");  // the registry's text, as first defined
}

TEST_F(ObjectEventTest, LookupIgnoresCase) {
    EXPECT_EQ(LookupEventNumber("ImmediateRemove"), EV_Listener_DeleteSelf.Number());
    EXPECT_EQ(LookupEventNumber("REMOVE"), EV_Listener_Remove.Number());
    EXPECT_EQ(LookupEventNumber("no_such_event_here"), 0);
    // Zero means not found, for a null pointer as well as an unknown name. It can't be mistaken
    // for the null event, whose number is 1.
    EXPECT_EQ(LookupEventNumber(nullptr), 0);
}

TEST_F(ObjectEventTest, LookupCountsAndUsesTheLastHit) {
    EventLookup_ResetStatistics();
    LookupEventNumber("evfix_early");
    // This has to be a copy. The statistics go on counting, and a reference would show the values
    // after the second lookup, making the comparison below meaningless.
    const EventLookupStats first = EventLookupStatistics();
    LookupEventNumber("EVFIX_EARLY");
    const EventLookupStats &second = EventLookupStatistics();
    EXPECT_EQ(second.lookups, 2);
    EXPECT_EQ(second.lastHitHits, 1);
    // The second lookup costs exactly one comparison, the one against the remembered last hit,
    // although the text differs in case.
    EXPECT_EQ(second.comparisons, first.comparisons + 1);
}

TEST_F(ObjectEventTest, ByNameConstructor) {
    Event known("Remove");
    EXPECT_EQ(known.Number(), EV_Listener_Remove.Number());
    EXPECT_EQ(known.NumArgs(), 0);
    EXPECT_EQ(known.Reserved(), -1);
    EXPECT_EQ(known.Documentation(), nullptr);

    // A blank event has number 0, unlike the registered null event with number 1, yet both go by
    // the name "NULL".
    Event blank;  // the default form: the null Event's sentinels and placeholders
    EXPECT_EQ(blank.Number(), 0);
    EXPECT_EQ(blank.Reserved(), -1);
    EXPECT_EQ(blank.Flags(), 0);
    EXPECT_STREQ(blank.Name().c_str(), "NULL");

    TakePrinted();
    Event unknown(str("evfix_missing"));
    EXPECT_EQ(TakePrinted(), "Event 'evfix_missing' does not exist.\n");
    EXPECT_EQ(unknown.Number(), 0);
    EXPECT_STREQ(unknown.Name().c_str(), "NULL");
    // Reports about an unknown Event name it "NULL", never a null pointer.
    unknown.GetString(1);
    EXPECT_EQ(TakePrinted(), "Client: 'NULL' : Index 1 out of range.\n");
}

TEST_F(ObjectEventTest, CopiesTakeNumberFlagsAndArgumentsButNoTargetOrDocs) {
    Listener owner;
    // The original lives on the heap so that it can be deleted while the copy is still in use; the
    // last read then proves that the arguments aren't shared.
    Event *original = new Event(EV_EvFix_Documented);
    original->AppendString("text");
    original->AppendInteger(5);
    original->SetSource(EVENT_SOURCE_CONSOLE);
    original->Target() = &owner;

    Event copy(original);
    EXPECT_EQ(copy.Number(), EV_EvFix_Documented.Number());
    EXPECT_EQ(copy.Source(), EVENT_SOURCE_CONSOLE);
    EXPECT_EQ(copy.NumArgs(), 2);
    EXPECT_STREQ(copy.GetString(1).c_str(), "text");
    EXPECT_EQ(copy.GetInteger(2), 5);
    EXPECT_EQ(copy.Target().Get(), nullptr);
    EXPECT_EQ(copy.Documentation(), nullptr);
    EXPECT_EQ(copy.NumParamSpecs(), 0);
    delete original;
    EXPECT_STREQ(copy.GetString(1).c_str(), "text");  // deep copy

    // The cast picks the constructor that copies from an event pointer, as a bare null could also
    // mean a name. That constructor must raise a drop error instead of reading through the
    // pointer.
    EXPECT_EQ(DropErrorOf([] { Event bad(static_cast<Event *>(nullptr)); }), "NULL Event\n");
}

TEST_F(ObjectEventTest, DocumentedListSkipsUnderscoreNames) {
    Container<Event *> *list = EventDocumentedList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->ObjectInList(&EV_EvFix_Documented));
    EXPECT_FALSE(list->ObjectInList(&EV_EvFix_Underscore));
    EXPECT_FALSE(list->ObjectInList(&EV_EvFix_Early));  // no documentation
}

TEST_F(ObjectEventTest, ArgumentConversions) {
    struct Case {
        // The first letter selects the append call and the text after the colon is its value,
        // reached by skipping two characters. A lone v stands for the fixed vector 1 2 3.
        const char *given;  // how the argument is appended
        const char *text;
        int integer;
        float number;
        float vector[3];
    };
    // Floats lose their fraction towards zero, so -2.5 gives -2. Text that starts with a
    // parenthesis reads as 0, since no number stands at its front. An integer or float argument
    // gives a zero vector, whereas the string "3.7" is scanned and fills the first component.
    const Case cases[] = {
        {"s:3.7", "3.7", 3, 3.7f, {3.7f, 0, 0}},
        {"i:5", "5", 5, 5.0f, {0, 0, 0}},
        {"f:2.5", "2.500000", 2, 2.5f, {0, 0, 0}},
        {"f:-2.5", "-2.500000", -2, -2.5f, {0, 0, 0}},
        {"v", "(1.000000 2.000000 3.000000)", 0, 0.0f, {1, 2, 3}},
        {"s:(1 2 3)", "(1 2 3)", 0, 0.0f, {1, 2, 3}},
        {"s:1 2 3", "1 2 3", 1, 1.0f, {1, 2, 3}},
        {"s:4 5", "4 5", 4, 4.0f, {4, 5, 0}},  // missing components read as zero
    };
    for (const Case &c : cases) {
        Event ev(EV_EvFix_Early);
        if (c.given[0] == 's') ev.AppendString(c.given + 2);
        if (c.given[0] == 'i') ev.AppendInteger(std::atoi(c.given + 2));
        if (c.given[0] == 'f') ev.AppendFloat(static_cast<float>(std::atof(c.given + 2)));
        if (c.given[0] == 'v') {
            vec3_t v = {1, 2, 3};
            ev.AppendVector(v);
        }
        EXPECT_STREQ(ev.GetString(1).c_str(), c.text) << c.given;
        EXPECT_EQ(ev.GetInteger(1), c.integer) << c.given;
        EXPECT_FLOAT_EQ(ev.GetFloat(1), c.number) << c.given;
        vec3_t v;
        ev.GetVector(1, v);
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(v[k], c.vector[k]) << c.given << " component " << k;
    }
}

// A vector argument reads as sscanf's "%f %f %f" reads the text after an optional '(', also
// where a number runs on into letters, points or signs that sscanf would take as its own.
TEST_F(ObjectEventTest, VectorTextsReadAsThreeScannedFloats) {
    // Numbers may touch: "1-2-3" reads as 1, -2 and -3, and "1.5.3 4" as 1.5, 0.3 and 4. With
    // "1,2,3" the scan stops at the comma, leaving the last two components zero.
    const char *texts[] = {
        "1 2 3", "(1 2 3)", "  -1.5\t2e3\n+4 ", "1,2,3", "1 2", "", "x 1 2", "1e 2 3", "1e+ 2 3", "1e5 2 3",
        "0x 1 2", "0x1p3 1 2", "inf 1 nan", "infinity 2 3", "infin 2 3", "1.5.3 4", "1-2-3", "1 2 3e", "1 2 3)",
        "nan(123) 4 5", "1e999 -1e999 1e-999", "7 8 9 10",
    };
    for (const char *text : texts) {
        Event ev(EV_EvFix_Early);
        ev.AppendString(text);
        vec3_t got;
        ev.GetVector(1, got);
        // Components that sscanf doesn't reach keep this zero, which is also what GetVector must
        // give for them. Taking the expected values from sscanf at run time avoids fixing the
        // results of odd texts by hand.
        vec3_t want = {0, 0, 0};
        std::sscanf(text[0] == '(' ? text + 1 : text, "%f %f %f", &want[0], &want[1], &want[2]);
        for (int k = 0; k < 3; k++) {
            // NaN is unequal to itself, so it needs its own check. All other values must match
            // exactly, not just approximately.
            if (std::isnan(want[k]))
                EXPECT_TRUE(std::isnan(got[k])) << '"' << text << "\" component " << k;
            else
                EXPECT_EQ(got[k], want[k]) << '"' << text << "\" component " << k;
        }
    }
}

// The text of a number or vector argument is never cut short, however large its values.
TEST_F(ObjectEventTest, LargestValuesKeepTheirWholeText) {
    // The largest float prints with 39 digits, a point and six decimals, 46 characters, or 47 with
    // a sign. This vector therefore takes 47 + 46 + 47, two spaces and two parentheses: 144
    // characters, which a buffer sized for everyday values would cut.
    const vec3_t big = {-FLT_MAX, FLT_MAX, -FLT_MAX};
    char expected[512];
    std::snprintf(expected, sizeof(expected), "(%f %f %f)", big[0], big[1], big[2]);
    Event ev(EV_EvFix_Early);
    ev.AppendVector(big);
    ev.AppendFloat(-FLT_MAX);
    ev.AppendInteger(INT_MIN);
    EXPECT_STREQ(ev.GetString(1).c_str(), expected);
    std::snprintf(expected, sizeof(expected), "%f", -FLT_MAX);
    EXPECT_STREQ(ev.GetString(2).c_str(), expected);
    EXPECT_STREQ(ev.GetString(3).c_str(), "-2147483648");
}

TEST_F(ObjectEventTest, EntityAndBooleanForms) {
    EventParam entity;
    // An entity number turns into text with a star in front, but still converts to a float as the
    // bare number.
    entity.SetEntity(7);
    EXPECT_STREQ(entity.AsString().c_str(), "*7");
    EXPECT_FLOAT_EQ(entity.AsFloat(), 7.0f);
    Event ev(EV_EvFix_Early);
    ev.AppendInteger(0);
    ev.AppendString("2");
    EXPECT_FALSE(ev.GetBoolean(1));
    EXPECT_TRUE(ev.GetBoolean(2));
}

TEST_F(ObjectEventTest, StaleBitsAndConversionCaching) {
    EventParam fresh;
    // A set bit means that form of the value is out of date. Nothing has been stored yet, so all
    // fifteen bits are set.
    EXPECT_EQ(fresh.StaleBits(), 0x7FFF);
    EXPECT_EQ(fresh.Type(), PARAM_INTEGER);
    EventParam text("12");
    // Each setter clears the bit of the form it stores: text clears 1, an integer clears 4 and a
    // float clears 8, so 0x7FFF becomes 0x7FFE, 0x7FFB or 0x7FF7.
    EXPECT_EQ(text.StaleBits(), 0x7FFE);
    EventParam empty(static_cast<const char *>(nullptr));
    EXPECT_STREQ(empty.AsString().c_str(), "");
    EventParam i;
    i.SetInteger(4);
    EXPECT_EQ(i.StaleBits(), 0x7FFB);
    EventParam f;
    f.SetFloat(1.5f);
    EXPECT_EQ(f.StaleBits(), 0x7FF7);
    // Reading converts the text and keeps the result, clearing the integer bit as well: 0x7FFE
    // less 4 is 0x7FFA. The text bit stays clear because the text is still valid.
    EXPECT_EQ(text.AsInteger(), 12);
    EXPECT_EQ(text.StaleBits(), 0x7FFA);  // the integer form is now current too
}

TEST_F(ObjectEventTest, MissingArgumentsReportAndGiveDefaults) {
    Event ev(EV_EvFix_Early);
    ev.AppendString("only");
    TakePrinted();
    // Arguments count from 1, so with one argument present the indexes 2, 0, 3 and -1 are all out
    // of range. The reports pile up and are compared together at the end, in call order.
    EXPECT_STREQ(ev.GetString(2).c_str(), "");
    EXPECT_EQ(ev.GetInteger(0), 0);
    EXPECT_FLOAT_EQ(ev.GetFloat(3), 0.0f);
    // Starting from nines shows that GetVector writes zeros on a bad index and doesn't leave the
    // caller's values in place.
    vec3_t v = {9, 9, 9};
    ev.GetVector(-1, v);
    EXPECT_EQ(v[0] + v[1] + v[2], 0.0f);
    EXPECT_EQ(TakePrinted(),
              "Client: 'evfix_early' : Index 2 out of range.\n"
              "Client: 'evfix_early' : Index 0 out of range.\n"
              "Client: 'evfix_early' : Index 3 out of range.\n"
              "Client: 'evfix_early' : Index -1 out of range.\n");
}

// Print writes to a stream, so the text goes through a temporary file. The position after printing
// is its length, and the rewind is required between writing and reading. A short read gives an
// empty string, which matches none of the expected texts.
std::string PrintedSpec(char letter, const char *ranges, const char *name) {
    EventParamSpec paramSpec;
    paramSpec.Parse("evfix", name, letter, ranges);
    std::string out;
    FILE *f = tmpfile();
    paramSpec.Print(f);
    long size = ftell(f);
    rewind(f);
    out.resize(static_cast<size_t>(size));
    if (size > 0 && fread(out.data(), 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) out.clear();
    fclose(f);
    return out;
}

TEST_F(ObjectEventTest, FormatLettersAndRangesPrint) {
    struct Case {
        char letter;
        const char *ranges;
        const char *name;
        const char *printed;
    };
    // A capital letter adds the brackets of an optional argument. A single number is the minimum
    // for an integer, so [-3] runs up to max_integer, but stands alone for a string. A vector
    // takes one range per component.
    const Case cases[] = {
        {'F', "[0,1]", "alpha", "[ Float alpha<0.00...1.00> ]"},
        {'i', "[,10]", "count", "Integer count<min_integer...10>"},
        {'i', "[2,]", "count", "Integer count<2...max_integer>"},
        {'i', "[-3]", "count", "Integer count<-3...max_integer>"},
        {'v', "[0,1][0,1][0,]", "origin", "Vector origin<0.00...1.00><0.00...1.00><0.00...max_float>"},
        {'f', "[,2.5]", "scale", "Float scale<min_float...2.50>"},
        {'s', "[3]", "label", "String label<3>"},
        {'S', "", "label", "[ String label ]"},
        {'b', "[0,1]", "on", "Boolean on<0...1>"},
        {'E', "", "who", "[ Entity who ]"},
        {'x', "", "odd", "Integer odd"},  // an unknown letter keeps the starting type
    };
    for (const Case &c : cases) EXPECT_EQ(PrintedSpec(c.letter, c.ranges, c.name), c.printed) << c.letter << c.ranges;
}

TEST_F(ObjectEventTest, ParsedRangeFields) {
    EventParamSpec paramSpec;
    paramSpec.Parse("evfix", "origin", 'v', "[0,1][0,1][0,]");
    EXPECT_EQ(paramSpec.type, PARAM_VECTOR);
    EXPECT_EQ(paramSpec.optional, 0);
    EXPECT_FLOAT_EQ(paramSpec.maximum[1], 1.0f);
    // Zero means the bound was given. The third range, [0,], has a minimum but no maximum, so just
    // one of its two marks is set.
    EXPECT_EQ(paramSpec.noMinimum[2], 0);
    EXPECT_NE(paramSpec.noMaximum[2], 0);

    TakePrinted();
    EventParamSpec broken;
    // An unclosed range is reported and dropped whole: the minimum still counts as missing,
    // although the 0 before the comma was readable.
    broken.Parse("evfix_ev", "width", 'f', "[0,1");
    EXPECT_EQ(TakePrinted(), "Argument defintion width, no matching ']' found for range spec in event evfix_ev.\n");
    EXPECT_NE(broken.noMinimum[0], 0);
}

// These two are mismatched on purpose, three letters against two names and then one letter against
// two names, so that each direction has its own report.
Event EV_EvFix_MoreLetters("evfix_moreletters", 0, "sif", "one two", "Doc.");
Event EV_EvFix_MoreNames("evfix_morenames", 0, "F[0,1]", "one two", "Doc.");

TEST_F(ObjectEventTest, BuildParamSpecsPairsLettersWithNames) {
    EXPECT_EQ(EV_EvFix_Documented.NumParamSpecs(), 2);
    EXPECT_EQ(EV_EvFix_Documented.ParamSpecAt(2).optional, 1);
    EXPECT_STREQ(EV_EvFix_Documented.ParamSpecAt(2).name.c_str(), "b");

    // Emptying the capture first ties the next report to the explicit build alone.
    TakePrinted();
    EV_EvFix_MoreLetters.BuildParamSpecs();
    EXPECT_EQ(TakePrinted(), "Client: 'evfix_moreletters' : More format specifiers than argument names for event evfix_moreletters\n\n");
    EXPECT_EQ(EV_EvFix_MoreLetters.NumParamSpecs(), 2);  // the pairs that exist are defined
    EV_EvFix_MoreNames.BuildParamSpecs();
    EXPECT_EQ(TakePrinted(), "Client: 'evfix_morenames' : More argument names than format specifiers for event evfix_morenames\n\n");
    ASSERT_EQ(EV_EvFix_MoreNames.NumParamSpecs(), 1);
    EXPECT_FLOAT_EQ(EV_EvFix_MoreNames.ParamSpecAt(1).maximum[0], 1.0f);
}

TEST_F(ObjectEventTest, PoolRecyclesItsBlocks) {
    EXPECT_EQ(EventPool_Counts().free, EVENT_POOL_SIZE);
    for (int round = 0; round < 1000; round++) {
        Event *a = new Event(EV_EvFix_Early);
        // Both constructors, from an event and from a name, must draw on the same pool.
        Event *b = new Event("evfix_early");
        EXPECT_EQ(EventPool_Counts().active, 2);
        delete a;
        delete b;
    }
    EXPECT_EQ(EventPool_Counts().free, EVENT_POOL_SIZE);
    EXPECT_EQ(EventPool_Counts().allocatedFromHeap, 0);

    // Past the pool, blocks come from the heap and are recycled afterwards.
    std::vector<Event *> many;
    // Five more events than the pool holds forces exactly five heap blocks. After deletion these
    // join the free blocks, so the free count ends five above the pool size and doesn't return to
    // it.
    for (int i = 0; i < EVENT_POOL_SIZE + 5; i++) many.push_back(new Event(EV_EvFix_Early));
    EXPECT_EQ(EventPool_Counts().allocatedFromHeap, 5);
    for (Event *e : many) delete e;
    EXPECT_EQ(EventPool_Counts().free, EVENT_POOL_SIZE + 5);
}

class ArgSink : public Listener {
    CLASS_PROTOTYPE(ArgSink);

public:
    int total = 0;
    // Each event adds the length of its text and its number. With "hello" and 2 that is 5 + 2 = 7,
    // the factor in the expected total.
    void Take(Event *ev) { total += ev->GetString(1).length() + ev->GetInteger(2); }
};

CLASS_DECLARATION(Listener, ArgSink, nullptr){
    {&EV_EvFix_Documented, &ArgSink::Take},
    {nullptr, nullptr},
};

TEST_F(ObjectEventTest, SteadyStateEventsWithArgumentsAllocateNothing) {
    ArgSink sink;
    // The events are never deleted here: ProcessEvent takes over the event and gives its block
    // back, otherwise the pool would soon run dry and the heap count at the end would not be zero.
    auto cycle = [&] {
        Event *ev = new Event(EV_EvFix_Documented);
        ev->AppendString("hello");
        ev->AppendInteger(2);
        sink.ProcessEvent(ev);
    };
    for (int i = 0; i < 2 * EVENT_POOL_SIZE; i++) cycle();  // every block has its argument array
    // The count is taken after the warm-up, so first-time allocations don't enter the difference.
    long before = AllocationCount();
    for (int i = 0; i < 1000; i++) cycle();
    EXPECT_EQ(AllocationCount() - before, 0);
    EXPECT_EQ(sink.total, (2 * EVENT_POOL_SIZE + 1000) * 7);
    EXPECT_EQ(EventPool_Counts().allocatedFromHeap, 0);
}

TEST_F(ObjectEventTest, PooledEventsAreStampedWithTheClientTime) {
    object_test::RealTime() = 12345;
    Event *ev = new Event(EV_EvFix_Early);
    // The clock runs in milliseconds and event times in seconds, so 12345 becomes 12.345.
    EXPECT_DOUBLE_EQ(ev->Time(), 12.345);
    EXPECT_EQ(ev->PostingArgument(), 0);
    // This event was never processed or scheduled, so the test still owns it and must return its
    // block.
    delete ev;
}

}  // namespace
