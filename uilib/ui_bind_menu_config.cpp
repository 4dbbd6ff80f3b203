// The bind-menu script reader: a Listener whose 26 Events fill a BindMenuConfig, and the loop that
// turns every script line into one of them.
#include "uilib/ui_bind_menu_config.h"

#include "uilib/ui_script.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_testing.h"

#include <functional>

// Reads a bind-menu script into a BindMenuConfig. Both load functions go through ParseBindScript,
// which makes a reader on the stack, takes the first word of a line as an Event name and the rest
// of that line as its arguments, and lets the class table pick the handler. The handlers write
// straight into the caller's record, so the settings take effect line by line in script order.
// Bind items are heap objects owned by the record: they are cleared before a load and again when
// it fails, while sizes, colours and other settings keep whatever was last written.
class bindlistener : public Listener {
    CLASS_PROTOTYPE(bindlistener);

public:
    // The handlers use config without a null check, so a reader built without a record must be
    // given one before it processes a script line.
    explicit bindlistener(BindMenuConfig *record = nullptr) : config(record) {}

    void Header(Event *ev);
    // The size handlers store the number as given: zero or a negative value is not rejected here,
    // and a later line for the same setting replaces the earlier one.
    void Width(Event *ev) { config->width = ev->GetInteger(1); }
    void Height(Event *ev) { config->height = ev->GetInteger(1); }
    void FillWidth(Event *ev);
    void CommandWidth(Event *ev) { config->commandWidth = ev->GetInteger(1); }
    void CommandHeight(Event *ev) { config->commandHeight = ev->GetInteger(1); }
    void PrimaryKeyWidth(Event *ev) { config->primaryKeyWidth = ev->GetInteger(1); }
    void PrimaryKeyHeight(Event *ev) { config->primaryKeyHeight = ev->GetInteger(1); }
    void AlternateKeyWidth(Event *ev) { config->alternateKeyWidth = ev->GetInteger(1); }
    void AlternateKeyHeight(Event *ev) { config->alternateKeyHeight = ev->GetInteger(1); }
    void BindItemLine(Event *ev);
    void Align(Event *ev);
    void TitleFg(Event *ev) { Read(ev, config->titleForeground); }
    void TitleBg(Event *ev) { Read(ev, config->titleBackground); }
    void InactiveFg(Event *ev) { Read(ev, config->inactiveForeground); }
    void InactiveBg(Event *ev) { Read(ev, config->inactiveBackground); }
    void ActiveFg(Event *ev) { Read(ev, config->activeForeground); }
    void ActiveBg(Event *ev) { Read(ev, config->activeBackground); }
    void ActiveBorder(Event *ev) { Read(ev, config->activeBorder); }
    void HighlightFg(Event *ev) { Read(ev, config->highlightForeground); }
    void HighlightBg(Event *ev) { Read(ev, config->highlightBackground); }
    void SelectFg(Event *ev) { Read(ev, config->selectForeground); }
    void SelectBg(Event *ev) { Read(ev, config->selectBackground); }
    // Only the sound's name is kept; nothing is loaded or checked at this point.
    void ChangeSound(Event *ev) { config->changeSound = ev->GetString(1); }
    void ActiveSound(Event *ev) { config->activeSound = ev->GetString(1); }
    void EnterSound(Event *ev) { config->enterSound = ev->GetString(1); }

    // Borrowed, not owned: the reader never deletes it, and the record must outlive the reader.
    BindMenuConfig *config;

private:
    // Takes arguments 1 to 4 as red, green, blue and alpha, without clamping. It replaces the
    // whole colour, including the default alpha of 1.
    static void Read(Event *ev, UIColorRGBA &color) {
        color = {ev->GetFloat(1), ev->GetFloat(2), ev->GetFloat(3), ev->GetFloat(4)};
    }
};

// clang-format off
Event EV_Bind_Header("header", -1, "iss", "column_num name material", "Set the header of each column");
Event EV_Bind_Width("bind_width", -1, "i", "width", "Width of the bind menu");
Event EV_Bind_Height("bind_height", -1, "i", "height", "Height of the bind menu");
Event EV_Bind_FillWidth("bind_fillwidth", -1, "iS", "width material", "Width of the filling between widgets");
Event EV_Bind_CommandWidth("bind_commandwidth", -1, "i", "width", "Width of the command item");
Event EV_Bind_CommandHeight("bind_commandheight", -1, "i", "height", "Height of the command item");
Event EV_Bind_PrimaryKeyWidth("bind_primarykeywidth", -1, "i", "width", "Width of the primary key item");
Event EV_Bind_PrimaryKeyHeight("bind_primarykeyheight", -1, "i", "height", "Height of the primary key item");
Event EV_Bind_AlternateKeyWidth("bind_alternatekeywidth", -1, "i", "width", "Width of the alternate key item");
Event EV_Bind_AlternateKeyHeight("bind_alternatekeyheight", -1, "i", "height", "Height of the alternate key item");
Event EV_Bind_BindItem("binditem", -1, "ss", "name command", "Create a new bind item in the interface");
Event EV_Bind_Align("align", -1, "sSSSSS", "arg1 arg2 arg3 arg4 arg5 arg6", "Set the alignment on the bind menu");
Event EV_Bind_TitleFg("titleforegroundcolor", -1, "ffff", "r g b a", "Set the color for the title foreground");
Event EV_Bind_TitleBg("titlebackgroundcolor", -1, "ffff", "r g b a", "Set the color for the title background");
Event EV_Bind_InactiveFg("inactiveforegroundcolor", -1, "ffff", "r g b a", "Set the color for the inactive button foreground");
Event EV_Bind_InactiveBg("inactivebackgroundcolor", -1, "ffff", "r g b a", "Set the color for the inactive button background");
Event EV_Bind_ActiveFg("activeforegroundcolor", -1, "ffff", "r g b a", "Set the color for the active button foreground");
Event EV_Bind_ActiveBg("activebackgroundcolor", -1, "ffff", "r g b a", "Set the color for the active button background");
Event EV_Bind_ActiveBorder("activebordercolor", -1, "ffff", "r g b a", "Set the color for the active button border");
Event EV_Bind_HighlightFg("highlightforegroundcolor", -1, "ffff", "r g b a", "Set the color for the highlighted button foreground");
Event EV_Bind_HighlightBg("highlightbackgroundcolor", -1, "ffff", "r g b a", "Set the color for the highlighted button background");
Event EV_Bind_SelectFg("selectforegroundcolor", -1, "ffff", "r g b a", "Set the color for the selected button foreground");
Event EV_Bind_SelectBg("selectbackgroundcolor", -1, "ffff", "r g b a", "Set the color for the selected button background");
Event EV_Bind_ChangeSound("changesound", -1, "s", "soundname", "Set the name of the sound to play when the highlighted item changes");
Event EV_Bind_ActiveSound("activesound", -1, "s", "soundname", "Set the name of the sound to play when the item is made active");
Event EV_Bind_EnterSound("entersound", -1, "s", "soundname", "Set the name of the sound to play when the key is entered");
// clang-format on

CLASS_DECLARATION(Listener, bindlistener, nullptr){
    {&EV_Bind_Header, &bindlistener::Header},
    {&EV_Bind_Width, &bindlistener::Width},
    {&EV_Bind_Height, &bindlistener::Height},
    {&EV_Bind_FillWidth, &bindlistener::FillWidth},
    {&EV_Bind_CommandWidth, &bindlistener::CommandWidth},
    {&EV_Bind_CommandHeight, &bindlistener::CommandHeight},
    {&EV_Bind_PrimaryKeyWidth, &bindlistener::PrimaryKeyWidth},
    {&EV_Bind_PrimaryKeyHeight, &bindlistener::PrimaryKeyHeight},
    {&EV_Bind_AlternateKeyWidth, &bindlistener::AlternateKeyWidth},
    {&EV_Bind_AlternateKeyHeight, &bindlistener::AlternateKeyHeight},
    {&EV_Bind_BindItem, &bindlistener::BindItemLine},
    {&EV_Bind_Align, &bindlistener::Align},
    {&EV_Bind_TitleFg, &bindlistener::TitleFg},
    {&EV_Bind_TitleBg, &bindlistener::TitleBg},
    {&EV_Bind_InactiveFg, &bindlistener::InactiveFg},
    {&EV_Bind_InactiveBg, &bindlistener::InactiveBg},
    {&EV_Bind_ActiveFg, &bindlistener::ActiveFg},
    {&EV_Bind_ActiveBg, &bindlistener::ActiveBg},
    {&EV_Bind_ActiveBorder, &bindlistener::ActiveBorder},
    {&EV_Bind_HighlightFg, &bindlistener::HighlightFg},
    {&EV_Bind_HighlightBg, &bindlistener::HighlightBg},
    {&EV_Bind_SelectFg, &bindlistener::SelectFg},
    {&EV_Bind_SelectBg, &bindlistener::SelectBg},
    {&EV_Bind_ChangeSound, &bindlistener::ChangeSound},
    {&EV_Bind_ActiveSound, &bindlistener::ActiveSound},
    {&EV_Bind_EnterSound, &bindlistener::EnterSound},
    // A script line must not reach the two Events every Listener answers: "immediateremove"
    // would delete the reader in the middle of its own loop.
    {&EV_Listener_DeleteSelf, nullptr},
    {&EV_Listener_Remove, nullptr},
    {nullptr, nullptr},
};

// The record owns its items, so this is the place that frees them. It can run repeatedly, as it
// does when a failed load is followed by the record's destructor.
void BindMenuConfig::ClearItems() {
    // Container positions run from 1 to NumObjects(), not from 0.
    for (int i = items.NumObjects(); i >= 1; i--) delete items.ObjectAt(i);
    // The pointers are dangling after the loop, so the list must be emptied before anything reads
    // it or clears it again.
    items.ClearObjectList();
}

// Script columns count from 1 and the arrays from 0: "header 2 Key" fills headerNames[1].
void bindlistener::Header(Event *ev) {
    int column = ev->GetInteger(1);
    // Keeps the index inside the three-element arrays. A line for column 0 or 4 is ignored and
    // does not stop the load.
    if (column < 1 || column > 3) return;
    config->headerNames[column - 1] = ev->GetString(2);
    // Without a third argument the column keeps the material it already had.
    if (ev->NumArgs() >= 3)
        config->headerMaterials[column - 1] = uiWindowManager.FindOrLoadShader(ev->GetString(3).c_str());
}

// The material is optional: a line with only a width leaves fillMaterial as it was.
void bindlistener::FillWidth(Event *ev) {
    config->fillWidth = ev->GetInteger(1);
    if (ev->NumArgs() >= 2) config->fillMaterial = uiWindowManager.FindOrLoadShader(ev->GetString(2).c_str());
}

// Adds one item per line, in script order. Nothing looks for duplicates, so two lines with the
// same command give two items.
void bindlistener::BindItemLine(Event *ev) {
    auto *item = new BindItem;
    item->name = ev->GetString(1);
    item->command = ev->GetString(2);
    // The item's material stays null when the line names none.
    if (ev->NumArgs() >= 3) item->material = uiWindowManager.FindOrLoadShader(ev->GetString(3).c_str());
    // From here on the record owns the item, and ClearItems deletes it.
    config->items.Append(item);
}

// Turns words into bits and adds them to the mask: "align left top" gives 1 | 8 = 9. Case does not
// matter and unknown words are skipped. Bits are only ever added, so a second align line extends
// the first and cannot take a bit away.
void bindlistener::Align(Event *ev) {
    static const struct {
        const char *word;
        int bit;
    } words[] = {{"left", 1}, {"right", 2}, {"top", 8}, {"bottom", 16}, {"centerx", 32}, {"centery", 64}};
    // Event arguments count from 1, so the loop includes NumArgs() itself.
    for (int i = 1; i <= ev->NumArgs(); i++) {
        str word = ev->GetString(i);
        for (const auto &w : words)
            if (!word.icmp(w.word)) config->align |= w.bit;
    }
}

namespace {
// Runs the lines of a script that load fills; errors become the one "bind: error" line.
bool ParseBindScript(BindMenuConfig *config, const std::function<void(Script &)> &load) {
    // Makes a second load replace the items instead of adding to them. The other fields are not
    // reset, so a reused record starts from its earlier sizes, colours and align bits.
    config->ClearItems();
    bindlistener listener(config);
    Script script;
    script.SetReportErrors(true);
    std::string error;
    try {
        // Runs inside the try block so that an error thrown while opening or reading the source is
        // reported the same way as one found in a line.
        load(script);
        // The argument true lets the search for a keyword cross line ends, while false in the
        // inner loop stops at the end of the current line. That difference is what makes one line
        // one Event.
        while (script.HasMoreTokens(true)) {
            str keyword = script.NextToken(true);
            // The name is checked before an Event is made from it, so an unknown first word ends
            // the load instead of being passed over.
            if (keyword.length() == 0 || !listener.ValidEvent(keyword.c_str())) {
                error = "invalid token";
                break;
            }
            // Arguments are appended as strings; the handlers convert them through GetInteger or
            // GetFloat.
            Event *ev = new Event(keyword);
            while (script.HasMoreTokens(false)) ev->AppendString(script.NextToken(false));
            // The handler has run by the time the next line is read, so lines before an error have
            // already changed the record.
            listener.ProcessEvent(ev);
        }
    } catch (const ScriptError &e) {
        // The message may end in line ends of its own; they are cut off because the print below
        // adds one.
        error = e.message;
        while (!error.empty() && error.back() == '\n') error.pop_back();
    }
    if (error.empty()) return true;
    uiImports.Com_Print("bind: error on line %d: %s\n", script.CurrentLine(), error.c_str());
    // Drops the items read before the error, so the caller sees no items rather than part of the
    // list.
    config->ClearItems();
    return false;
}
}  // namespace

// A null name becomes an empty string before it reaches LoadFile.
bool UI_LoadBindMenuFile(const char *fileName, BindMenuConfig *config) {
    return ParseBindScript(config, [fileName](Script &script) { script.LoadFile(fileName ? fileName : ""); });
}

// Same loop and same error handling for a script already in memory. The lambda may capture by
// reference because ParseBindScript calls it before returning. Unlike the file version, the
// pointers are passed on as they are.
bool UI_LoadBindMenuBuffer(const char *text, int length, const char *name, BindMenuConfig *config) {
    return ParseBindScript(config, [&](Script &script) { script.ParseBuffer(text, length, name); });
}
