// Documentation of events and classes: the event list with its markers and legend, the text
// dumps of events and of one class, the HTML dump, the commands and their argument checks.
#include "object/event_docs.h"
#include "object/listener.h"
#include "object_test_helpers.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using object_test::ObjectTest;

// These five events share a prefix so that a test can filter out everything the program registers
// elsewhere. They differ on purpose: Alpha has flags and an optional argument, Size has open and
// single-number ranges, Move has no documentation, Hidden may only show up in the suppressed
// counts, and Plain takes no arguments. A sixth event with this prefix would change the expected
// counts below.
Event EV_DocFix_Alpha("docfix_alpha", EVF_CONSOLE | EVF_CHEAT, "F[0,1]", "alpha", "Sets the alpha.\nSecond line.");
Event EV_DocFix_Size("docfix_size", 0, "i[,10]s[3]", "count label", "Sizes it.");
Event EV_DocFix_Move("docfix_move", EVF_CACHE, "v[0,1][0,1][0,]", "origin", nullptr);
Event EV_DocFix_Hidden("docfix_hidden", EVF_HIDDEN, nullptr, nullptr, "Hidden one.");
Event EV_DocFix_Plain("docfix_plain", 0, nullptr, nullptr, "Plain.");

class DocBase : public Listener {
    CLASS_PROTOTYPE(DocBase);

public:
    void Handle(Event *) {}
};

class DocDerived : public DocBase {
    CLASS_PROTOTYPE(DocDerived);
};

class DocWithId : public Listener {
    CLASS_PROTOTYPE(DocWithId);
};

CLASS_DECLARATION(Listener, DocBase, nullptr){
    {&EV_DocFix_Alpha, &DocBase::Handle},
    {&EV_DocFix_Size, &DocBase::Handle},
    {&EV_DocFix_Plain, &DocBase::Handle},
    {nullptr, nullptr},
};

// Redeclaring Alpha here moves it: the class dump lists it under DocDerived and no longer under
// DocBase. Plain vanishes from both, so Size is the one event left at the DocBase level.
CLASS_DECLARATION(DocBase, DocDerived, nullptr){
    {&EV_DocFix_Alpha, &DocBase::Handle},
    {&EV_DocFix_Plain, nullptr},  // blocked: shown at no level
    {&EV_DocFix_Hidden, &DocBase::Handle},
    {nullptr, nullptr},
};

CLASS_DECLARATION(Listener, DocWithId, "DocId"){
    {&EV_DocFix_Move, &DocBase::Handle},
    {nullptr, nullptr},
};

// The lone percent sign is harmless because the tests pass this text to snprintf as a %s argument.
// Pasted into a format string it would have to be doubled.
const char *const LEGEND = "\n* = console command.\nC = cheat command.\n% = cache command.\n\n";
const char *const STARS = "********************************************************\n";

// The outer square brackets come from the capital F, which marks the argument optional, and float
// limits print with two decimals. Flag markers and colon fill four columns, the same width as the
// four blanks before an unflagged name, so names line up.
const char *const ALPHA_TEXT =
    "\n*C :docfix_alpha( [ Float alpha<0.00...1.00> ] )\n"
    "\t\t- Sets the alpha.\n\t\tSecond line.\n";
// A bound left out of the format prints as a word: [,10] gives min_integer...10. The single number
// after s prints alone, as <3>.
const char *const SIZE_TEXT =
    "\n    docfix_size( Integer count<min_integer...10>, String label<3> )\n"
    "\t\t- Sizes it.\n";
const char *const PLAIN_TEXT = "\n    docfix_plain\n\t\t- Plain.\n";
const char *const ALPHA_HTML =
    "\n<P><tt><B>docfix_alpha</B>( <i>[ Float alpha<0.00...1.00> ] </i>)</tt><BR>\n"
    "<ul>Sets the alpha.<BR>\nSecond line.</ul>\n";

// A file that can't be opened reads as an empty string, which the refusal test uses to show that
// nothing was written. Binary mode keeps line ends exactly as they were dumped.
std::string ReadFile(const char *name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test works in a fresh scratch directory, as the dumps go to the working directory.
class ObjectDocsTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ASSERT_FALSE(dir_.str().empty());
        // The old directory has to be stored before the change, since TearDown returns to it. A
        // failed assertion here also keeps the test body from running and dumping files into the
        // wrong place.
        ASSERT_NE(getcwd(previous_, sizeof(previous_)), nullptr);
        ASSERT_EQ(chdir(dir_.str().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(previous_), 0);
        ObjectTest::TearDown();
    }
    // Documented events outside the fixture count in the totals: figures from the registry.
    static void DocumentedTotals(int *total, int *suppressed) {
        // The container counts from 1, hence the inclusive upper bound. Hidden events are taken
        // out of the total and counted apart, matching the two closing lines of a dump.
        Container<Event *> *list = EventDocumentedList();
        *suppressed = 0;
        for (int i = 1; i <= list->NumObjects(); i++)
            if (EventFlagsOf(list->ObjectAt(i)->Number()) & EVF_HIDDEN) (*suppressed)++;
        *total = list->NumObjects() - *suppressed;
    }
    test_support::ScratchDir dir_;
    char previous_[4096];
};

TEST_F(ObjectDocsTest, EventListWithMarkersAndLegend) {
    // Event numbers start at 1, so the last one is the name count less one. This listing covers
    // every registered name, while DocumentedTotals looks at documented events only; the two
    // totals aren't interchangeable.
    int names = EventNameCount() - 1;
    int hidden = 0;
    for (int n = 1; n <= names; n++)
        if (EventFlagsOf(n) & EVF_HIDDEN) hidden++;
    TakePrinted();
    // The capitals show that the prefix matches without regard to case. The expected lines are in
    // name order, not number order: Size was defined before Move but comes last.
    PrintEventList("DOCFIX");
    char expected[1024];
    std::snprintf(expected, sizeof(expected),
                  "%4d : *C docfix_alpha\n%4d : %%  docfix_move\n%4d :    docfix_plain\n%4d :    docfix_size\n"
                  "%sPrinted 4 of %d total commands.\nSuppressed %d commands.\n",
                  EV_DocFix_Alpha.Number(), EV_DocFix_Move.Number(), EV_DocFix_Plain.Number(), EV_DocFix_Size.Number(),
                  LEGEND, names - hidden, hidden);
    EXPECT_EQ(TakePrinted(), expected);

    // The fixture turns developer on. With it off, the line about suppressed commands must
    // disappear, while the printed total still leaves the hidden events out.
    Cvar_Set2("developer", "0", true);
    PrintEventList("docfix_s");
    std::snprintf(expected, sizeof(expected), "%4d :    docfix_size\n%sPrinted 1 of %d total commands.\n",
                  EV_DocFix_Size.Number(), LEGEND, names - hidden);
    EXPECT_EQ(TakePrinted(), expected);
}

TEST_F(ObjectDocsTest, DumpEventsWritesThePrefixFile) {
    int total, suppressed;
    DocumentedTotals(&total, &suppressed);
    TakePrinted();
    // Three events are expected here against four in the listing, because Move has no
    // documentation. They come in the order of their definitions, Size before Plain, and not by
    // name.
    WriteEventDocs("docfix", true);
    EXPECT_EQ(TakePrinted(), "Printed event info to file docfix.txt\n");
    char tail[256];
    std::snprintf(tail, sizeof(tail), "Printed 3 of %d total commands.\nSuppressed %d commands.\n", total, suppressed);
    std::string expected = std::string("\nCommand Documentation\n=====================\n") + ALPHA_TEXT + SIZE_TEXT +
                           PLAIN_TEXT + LEGEND + tail;
    EXPECT_EQ(ReadFile("docfix.txt"), expected);
}

TEST_F(ObjectDocsTest, DumpEventsWithoutPrefixAndHelpOnConsole) {
    WriteEventDocs(nullptr, true);
    std::string all = ReadFile("cl_events.txt");
    EXPECT_NE(all.find(ALPHA_TEXT), std::string::npos);
    EXPECT_NE(all.find("\n    immediateremove\n\t\t- Removes this listener immediately.\n"), std::string::npos);
    EXPECT_EQ(all.find("docfix_hidden"), std::string::npos);

    TakePrinted();
    WriteEventDocs("docfix_p", false);
    std::string console = TakePrinted();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The totals after the legend are deliberately left unchecked here.
    EXPECT_EQ(console.rfind(std::string("\nCommand Documentation\n=====================\n") + PLAIN_TEXT + LEGEND, 0), 0u);
}

TEST_F(ObjectDocsTest, DumpFileNamesMustBePlainNames) {
    struct Case {
        const char *name;
        bool plain;
    };
    const Case cases[] = {
        {"ui", true},
        {"Menu_2", true},
        {"../evil", false},
        {"/tmp/x", false},
        {"a.b", false},
        {"", false},
        {"dir/name", false},
    };
    for (const Case &c : cases) EXPECT_EQ(EventDocs_IsPlainName(c.name), c.plain) << c.name;

    TakePrinted();
    WriteEventDocs("../docfix", true);
    EXPECT_EQ(TakePrinted(), "Refusing dump file name '../docfix': use only letters, digits and '_'.\n");
    EXPECT_EQ(ReadFile("../docfix.txt"), "");
    PrintClassEvents("DocBase", true);  // a real class name is fine
    EXPECT_FALSE(ReadFile("DocBase.txt").empty());
}

TEST_F(ObjectDocsTest, ClassEventsFromTheRootDown) {
    TakePrinted();
    // The class is looked up without regard to case, but the file name takes the registered
    // spelling, so the read below must ask for DocDerived.txt.
    PrintClassEvents("docderived", true);
    EXPECT_EQ(TakePrinted(), "Printed class info to file DocDerived.txt\n");
    std::string expected = std::string(STARS) + STARS + "* All Events For Class: DocDerived\n" + STARS + STARS + "\n";
    // Builds the banner of one level. A level gets its banner even when it has no events to show,
    // as the root Class does.
    auto level = [&](const char *name) { expected += std::string("\n") + STARS + "* Class: " + name + "\n" + STARS + "\n"; };
    level("Class");
    level("Listener");
    expected += "\n    immediateremove\n\t\t- Removes this listener immediately.\n";
    expected += "\n    remove\n\t\t- Removes this listener the next time events are processed.\n";
    level("DocBase");
    expected += SIZE_TEXT;
    level("DocDerived");
    expected += ALPHA_TEXT;
    EXPECT_EQ(ReadFile("DocDerived.txt"), expected);

    PrintClassEvents("NoSuchClass", false);
    EXPECT_EQ(TakePrinted(), "Unknown class: NoSuchClass\n");
}

TEST_F(ObjectDocsTest, ClassHtml) {
    FILE *f = std::fopen("one.html", "w");
    ASSERT_NE(f, nullptr);
    WriteClassHtml(f, "DocDerived");
    WriteClassHtml(f, "DocWithId");
    std::fclose(f);
    // The heading starts with an anchor for the class itself and goes on with links to its
    // ancestors up to the root. A class with an id, such as DocWithId, shows it in italics behind
    // the name.
    std::string expected = std::string("\n<h2> <a name=\"DocDerived\">DocDerived</a> -> <a href=\"#DocBase\">DocBase</a> -> ") +
                           "<a href=\"#Listener\">Listener</a> -> <a href=\"#Class\">Class</a></h2>\n<BLOCKQUOTE>\n" +
                           ALPHA_HTML + "</BLOCKQUOTE>\n" +
                           "\n<h2> <a name=\"DocWithId\">DocWithId (<i>DocId</i>)</a> -> <a href=\"#Listener\">Listener</a> -> " +
                           "<a href=\"#Class\">Class</a></h2>\n<BLOCKQUOTE>\n" +
                           // Argument definitions are built for documented Events only.
                           "\n<P><tt><B>docfix_move</B></tt><BR>\n</BLOCKQUOTE>\n";
    EXPECT_EQ(ReadFile("one.html"), expected);
}

TEST_F(ObjectDocsTest, AllClassesHtml) {
    int classes = 0;
    // The registry is a ring whose head is not a class. Starting at its successor and stopping on
    // return to the head counts each class once.
    for (ClassRecord *r = ClassRegistry()->next; r != ClassRegistry(); r = r->next) classes++;
    TakePrinted();
    WriteAllClassesHtml();
    EXPECT_EQ(TakePrinted(), "Dumped all classes to file cl_allclasses.html\n");
    std::string html = ReadFile("cl_allclasses.html");
    const std::string head =
        "<HTML>\n<HEAD>\n<Title>Client Module Classes</Title>\n</HEAD>\n<BODY>\n<H1>\n<center>Client Module "
        "Classes</center>\n</H1>\n";
    EXPECT_EQ(html.rfind(head, 0), 0u);
    // Classes in case-insensitive name order.
    size_t docBase = html.find("<a name=\"DocBase\">");
    size_t docDerived = html.find("<a name=\"DocDerived\">");
    size_t listener = html.find("<a name=\"Listener\">");
    EXPECT_LT(docBase, docDerived);
    EXPECT_LT(docDerived, listener);
    char counts[128];
    std::snprintf(counts, sizeof(counts), "<H2>\n%d Client Module Classes.<BR>", classes);
    EXPECT_NE(html.find(counts), std::string::npos);
    const std::string tail = " Client Module Events.\n</H2>\n</BODY>\n</HTML>\n";
    // This must stop the test if it fails: the sizes are unsigned, so a shorter file would make
    // the subtraction below wrap round.
    ASSERT_GT(html.size(), tail.size());
    EXPECT_EQ(html.substr(html.size() - tail.size()), tail);
}

// Holding the map inside a function creates it on first use. It outlives a single test, so the
// test clears it before recording.
std::map<std::string, CommandHandler> &Registered() {
    static std::map<std::string, CommandHandler> commands;
    return commands;
}
void RecordCommand(const char *name, CommandHandler handler) { Registered()[name] = handler; }

TEST_F(ObjectDocsTest, TheNineCommands) {
    Registered().clear();
    // The seam is swapped before registration so that the names land in the map instead of the
    // command table. The base fixture resets the seam in TearDown, so the swap doesn't reach later
    // tests.
    objectClientSeam.AddCommand = RecordCommand;
    EventDocs_RegisterCommands();
    const char *names[] = {"cl_eventlist",  "cl_eventhelp",       "cl_dumpevents",     "cl_pendingevents", "cl_classlist",
                           "cl_classtree", "cl_classevents", "cl_dumpclassevents", "cl_dumpallclasses"};
    // The size and the lookups belong together: nine entries with all nine names present leave no
    // room for an extra or misspelt command.
    EXPECT_EQ(Registered().size(), 9u);
    for (const char *n : names) EXPECT_EQ(Registered().count(n), 1u) << n;

    // Through the real command table: syntax lines without an argument, the routine with one.
    objectClientSeam.AddCommand = Cmd_AddCommand;
    EventDocs_RegisterCommands();
    struct Case {
        const char *line;
        const char *printed;
    };
    const Case cases[] = {
        {"cl_classtree", "Syntax: cl_classtree [classname].\n"},
        {"cl_classevents", "Syntax: cl_classevents [classname].\n"},
        {"cl_dumpclassevents", "Syntax: cl_dumpclassevents [classname].\n"},
        {"cl_classtree docderived", "DocDerived\nDocBase\nListener\nClass\n"},
        {"cl_dumpevents docfix_plain", "Printed event info to file docfix_plain.txt\n"},
    };
    for (const Case &c : cases) {
        TakePrinted();
        Run(std::string(c.line) + "\n");
        EXPECT_EQ(TakePrinted(), c.printed) << c.line;
    }
    EXPECT_NE(ReadFile("docfix_plain.txt").find(PLAIN_TEXT), std::string::npos);
    // Unlike the class commands above, this one accepts a missing argument and falls back to the
    // file for all events.
    Run("cl_dumpevents\n");
    EXPECT_FALSE(ReadFile("cl_events.txt").empty());
}

}  // namespace
