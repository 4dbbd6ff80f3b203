// UILayout: reads one .urc layout file and builds the widgets it describes. A "menu" line makes a
// top-level container, a "resource" block one widget of a named class inside it, and every other
// line is an Event named by its first word. Errors are printed with the file and line and end the
// reading of that file; the widgets made so far stay in the tree.
#pragma once

#include "object/listener.h"
#include "object/stack.h"

#include <string>
#include <unordered_map>
#include <vector>

class Script;
class UIWidget;
class UIWidgetContainer;

extern Event EV_Layout_Menu;

constexpr int LAYOUT_MAX_INCLUDE_DEPTH = 16;  // deeper includes are refused

class UILayout : public Listener {
    CLASS_PROTOTYPE(UILayout);

public:
    UILayout();
    explicit UILayout(const char *fileName);
    ~UILayout() override;

    void LoadFile(const char *fileName);
    void Parse();
    void OnMenu(Event *ev);

private:
    void ReadResource();
    // Builds a copy of the line's Event with the rest of the line as its arguments and runs it on
    // the object; false when the object does not answer it (or the word names no Event).
    bool RunLine(Listener *object, const Event *line);
    void PrintInvalidToken(const char *word);
    // The Event a line's first word names, without arguments, or null for no Event. Made once
    // per word for this reading: a layout names the same few Events on thousands of lines.
    const Event *LineEvent(const char *word);

    Script *script = nullptr;
    Stack<Script *> includeStack;
    WatchRef<UIWidgetContainer> currentMenu;
    WatchRef<UIWidget> currentTarget;
    std::vector<std::string> openFiles;  // the including chain, to refuse includes of a file already open
    std::unordered_map<std::string, Event> lineEvents;  // by the word's exact spelling
};

// Whether an Event name is one that only Listener itself answers (remove, immediateremove): such
// lines would delete the object they run on while it is in use, so layouts and widget commands
// refuse them.
bool UI_IsListenerOnlyEvent(const char *name);
