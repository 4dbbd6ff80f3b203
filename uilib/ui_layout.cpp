// The layout reader: keywords, resource blocks, Event lines, includes and the error codes.
#include "uilib/ui_layout.h"

#include "uilib/ui_container.h"
#include "uilib/ui_script.h"
#include "uilib/ui_window_manager.h"

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

Event EV_Layout_Menu("menu", -1, "sffsF", "name width height direction motion_time", "Sets up the layout of the menu.");

CLASS_DECLARATION(Listener, UILayout, nullptr){
    {&EV_Layout_Menu, &UILayout::OnMenu},
    {nullptr, nullptr},
};

namespace {

// Error codes of a layout file.
struct LayoutError {
    int code;
};

const char *LayoutErrorText(int code) {
    switch (code) {
    case 0: return "Invalid token in file\n";
    case 1: return "Tried to instantiate a widget that doesn't exist\n";
    case 2: return "Lost script in an include file";
    default: return "Unknown error\n";
    }
}

}  // namespace

namespace {
// Number 0 means the name is no registered Event. The lookup is made in Listener's own class
// record, not in that of the object the line would run on.
bool ListenerOnly(int number) { return number > 0 && Listener::classRecord.HandlerFor(number) != nullptr; }
}  // namespace

bool UI_IsListenerOnlyEvent(const char *name) { return ListenerOnly(LookupEventNumber(name)); }

UILayout::UILayout() = default;

UILayout::UILayout(const char *fileName) { LoadFile(fileName); }

UILayout::~UILayout() {
    while (!includeStack.Empty()) delete includeStack.Pop();
    delete script;
}

// Reads one file and calls itself through Parse for includes. Each call allocates its own Script
// and makes it the current one; Parse keeps the including script on includeStack meanwhile. Layout
// and script errors are printed and end here, so a broken include stops only itself and the
// including file reads on.
void UILayout::LoadFile(const char *fileName) {
    if (!fileName) return;
    Script *own = new Script;
    own->SetReportErrors(true);
    script = own;
    // Parse pushes the including script before it calls LoadFile, so the stack is empty only for
    // the first file of a chain.
    const bool outermost = includeStack.Empty();
    openFiles.emplace_back(fileName);
    try {
        own->LoadFile(fileName);
        Parse();
    } catch (const AbortFrame &) {
        // A drop error from a widget's Event goes on to the caller; the outermost file frees
        // every script of the include chain on its way (the object may never be destroyed
        // normally: the error can leave its constructor).
        openFiles.pop_back();
        // Inner levels free nothing and just rethrow. If A includes B and B aborts, the stack
        // holds A and script is still B; the call for A then deletes both. Freeing at an inner
        // level as well would delete a script twice.
        if (outermost) {
            while (!includeStack.Empty()) delete includeStack.Pop();
            delete script;
            script = nullptr;
        }
        throw;
    } catch (const LayoutError &e) {
        const char *name = script ? script->SourceName() : fileName;
        int line = script ? script->CurrentLine() : 0;
        uiImports.Com_Print("UI: File '%s' around line '%d': ", name, line);
        uiImports.Com_Print("%s", LayoutErrorText(e.code));
    } catch (const ScriptError &e) {
        uiImports.Com_Print("UI: File '%s' around line '%d': ", own->SourceName()[0] ? own->SourceName() : fileName,
                            own->CurrentLine());
        uiImports.Com_Print("%s", e.message.c_str());
    }
    openFiles.pop_back();
    delete own;
    // Leaves no pointer to the deleted script. For an include, Parse puts the including script
    // back right after this returns.
    if (script == own) script = nullptr;
}

const Event *UILayout::LineEvent(const char *word) {
    // A name once registered keeps its number for the whole run, so an Event made stays right;
    // a name not found is looked up again, as a later registration may add it.
    auto known = lineEvents.find(word);
    if (known != lineEvents.end()) return &known->second;
    if (LookupEventNumber(word) == 0) return nullptr;
    // Builds the Event in place from the word. Elements of an unordered_map keep their address
    // when the table grows, so pointers returned earlier stay valid.
    auto made = lineEvents.emplace(std::piecewise_construct, std::forward_as_tuple(word), std::forward_as_tuple(word));
    return &made.first->second;
}

void UILayout::PrintInvalidToken(const char *word) {
    uiImports.Com_Print("UI: Invalid token '");
    uiImports.Com_Print("%s", word);
    uiImports.Com_Print("' on line %d of %s", script->CurrentLine(), script->SourceName());
}

bool UILayout::RunLine(Listener *object, const Event *line) {
    if (!object || !line) return false;
    // The handler is checked before any token is read, so after a false return the arguments are
    // still unread and Parse can offer the same line to another object.
    const Response *handler = object->GetClassRecord()->HandlerFor(line->Number());
    if (!handler || !*handler) return false;
    // The Event in lineEvents is shared by every line with this word and must stay without
    // arguments; the arguments go into a copy.
    Event *ev = new Event(*line);
    while (script->HasMoreTokens(false)) ev->AppendString(script->NextToken(false));
    object->ProcessEvent(ev);
    return true;
}

void UILayout::Parse() {
    while (script->HasMoreTokens(true)) {
        const char *word = script->NextToken(true);
        // Ends this file only; an including file continues after its include line.
        if (!strcmp(word, "end.")) return;
        if (!strcmp(word, "include")) {
            if (!script->HasMoreTokens(false)) continue;
            str name = script->NextToken(false);
            if (!name.length()) {
                uiImports.Com_Print("UI: File '%s' around line '%d': include without a file name refused\n",
                                    script->SourceName(), script->CurrentLine());
                continue;
            }
            bool open = false;
            // openFiles holds just the chain now being read, so a file may be included twice in a
            // row but not from within itself, whatever the letter case.
            for (const std::string &f : openFiles)
                if (!str::icmp(f.c_str(), name)) open = true;
            // The outermost file counts in openFiles too. With a limit of 16, an include is still
            // accepted at size 16, giving 16 nested includes below the first file, and refused at
            // size 17.
            if (open || static_cast<int>(openFiles.size()) > LAYOUT_MAX_INCLUDE_DEPTH) {
                uiImports.Com_Print("UI: File '%s' around line '%d': ", script->SourceName(), script->CurrentLine());
                uiImports.Com_Print(open ? "include of '%s' refused: the file is already being read\n"
                                         : "include of '%s' refused: includes nested too deeply\n",
                                    name.c_str());
                continue;
            }
            // LoadFile replaces script and leaves it null, so the including script must be saved
            // before the call and restored after it.
            includeStack.Push(script);
            LoadFile(name);
            script = includeStack.Pop();
            if (!script) throw LayoutError{2};
            continue;
        }
        if (!strcmp(word, "resource")) {
            ReadResource();
            continue;
        }
        const Event *line = LineEvent(word);
        if (line && ListenerOnly(line->Number())) {
            PrintInvalidToken(word);
            continue;
        }
        // The layout itself comes first, which is how "menu" reaches OnMenu. Other lines go to the
        // container of the latest menu; before the first menu the target is null and RunLine
        // returns false.
        if (RunLine(this, line)) continue;
        RunLine(currentTarget.Get(), line);
    }
}

void UILayout::ReadResource() {
    // The class name is built in a local buffer: a layout makes one widget per block, and the
    // usual names fit without an allocation.
    std::string fullName = "UI";
    const char *className = script->NextToken(true);
    // The remapped name replaces the word before the prefix is joined, so it too must come without
    // "UI". A block for "Label" looks up "UILabel".
    if (const char *remapped = uiImports.UI_RemapWidgetClass(className)) className = remapped;
    fullName += className;
    ClassRecord *record = FindClassRecord(fullName.c_str());
    // Only widget classes may be made here, and never a second window manager.
    if (!record || !ClassRecordDerivesFrom(&UIWidget::classRecord, record) ||
        ClassRecordDerivesFrom(&UIWindowManager::classRecord, record))
        throw LayoutError{1};
    Class *instance = record->newInstance ? record->newInstance() : nullptr;
    if (!instance) throw LayoutError{3};
    auto *made = static_cast<UIWidget *>(instance);
    if (str::cmp(script->NextToken(true), "{")) {
        delete made;  // never attached: nothing else would free it
        throw LayoutError{0};
    }
    // Gives the widget its parent and a default frame and font before the block's lines run, so
    // that those lines can change them.
    made->SetupFrame(currentMenu.Get(), 10, 10, 100, 64, -1, "verdana-12");
    // A line's Event may destroy the widget. The watched reference then gives null, and RunLine
    // refuses the remaining lines instead of using a dead pointer.
    WatchRef<UIWidget> widget(made);
    while (script->HasMoreTokens(true)) {
        const char *word = script->NextToken(true);
        if (!strcmp(word, "}")) break;
        if (!word[0]) continue;
        const Event *line = LineEvent(word);
        if (line && !ListenerOnly(line->Number()) && RunLine(widget.Get(), line)) continue;
        PrintInvalidToken(word);
    }
}

void UILayout::OnMenu(Event *ev) {
    str menuName = ev->GetString(1);
    float width = ev->GetFloat(2);
    float height = ev->GetFloat(3);
    str directionWord = ev->GetString(4);
    auto *container = new UIWidgetContainer;
    container->SetName(menuName);
    container->SetDirection(UI_MotionDirectionOf(directionWord));
    // The motion time is optional. Without it, or when it is not finite, the container keeps the
    // time it already has.
    if (ev->NumArgs() == 5) {
        float t = ev->GetFloat(5);
        if (std::isfinite(t)) container->SetMotionTime(t);
    }
    container->SetKeepBehind(true);
    // A NaN or infinite size would spread into the layout arithmetic, so the container's present
    // size is used instead.
    if (!std::isfinite(width)) width = container->GetFrame().width;
    if (!std::isfinite(height)) height = container->GetFrame().height;
    container->SetupFrame(nullptr, 0, 0, width, height, -1, "verdana-12");
    // From here resource blocks are parented to this container and plain lines run on it, until
    // another menu line replaces both.
    currentMenu = container;
    currentTarget = container;
}
