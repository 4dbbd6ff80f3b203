// The inventory's item column: its size, the current item, the item boxes with ammo bar, frame
// pictures and each held item's model in a scene of its own, and using an item by a console
// command.
#include "gameui/ui_item_list.h"

#include "abi/key_numbers.h"
#include "abi/r_public.h"
#include "abi/ref_scene.h"
#include "core/text/shared_math.h"
#include "gameui/ui_client.h"
#include "gameui/ui_held_items.h"
#include "gameui/ui_inventory.h"
#include "gameui/ui_local.h"
#include "tiki/tiki_public.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// left_mouse_up, right_mouse_up and mouse_exited have no entry: the column ignores them. Its
// own widget_destroyed is not answered either: the destructor clears the current item.
CLASS_DECLARATION(UIWidget, OxilItemList, nullptr){
    {&EV_Mouse_LeftDown, &OxilItemList::UseLeft},
    {&EV_Mouse_RightDown, &OxilItemList::UseRight},
    {&EV_Mouse_Moved, &OxilItemList::OnMouseMoved},
    {&EV_Mouse_Entered, &OxilItemList::OnMouseEntered},
    {nullptr, nullptr},
};

namespace {

constexpr const char *ITEM_LIST_FONT = "verdana-12";
constexpr float MODEL_FOV = 30;                      // degrees, both axes
constexpr float MODEL_DISTANCE_FACTOR = 1.8656716f;  // the largest extent at this distance fills 30 degrees
constexpr float MODEL_MOTION_RATE = 0.003003003f;    // bob and spin phase per UI millisecond (1/333)
constexpr int VIEW_NO_WORLD = 1;                     // RefViewDef flags: a scene without the world

// UI_RenderItemModel on a renderer and a scene time the caller has already asked for.
void RenderModelScene(RendererExports *re, int time, float x, float y, float width, float height, int model,
                      const vec3_t origin, const vec3_t rotateOffset, const vec3_t offset, const vec3_t angles,
                      const char *anim);

}  // namespace

// [SECTION] the item column

OxilItemList::OxilItemList() { ApplyBackgroundColor(UIColorClear, true); }

OxilItemList::~OxilItemList() { currentItem = nullptr; }

void OxilItemList::Create(float x, float y, OxilInventory *ownerInventory) {
    float width = 0, height = 0;
    if (type)
        for (int i = 1; i <= type->items.NumObjects(); i++) {
            const InventoryItem *item = type->items.ObjectAt(i);
            width = std::max(width, static_cast<float>(item->width));
            height += static_cast<float>(item->height);
        }
    nameHashes.clear();
    if (type)
        for (int i = 1; i <= type->items.NumObjects(); i++)
            nameHashes.push_back(UIHeldItems::NameHash(type->items.ObjectAt(i)->name));
    if (uiInventoryConfig.cascade != 1) x -= width;
    SetupFrame(nullptr, x, y, width, height, BORDER_NONE, ITEM_LIST_FONT);
    if (ownerInventory) owner = ownerInventory;
}

void OxilItemList::OnMouseEntered(Event *) { highlighted = true; }

void OxilItemList::OnMouseMoved(Event *ev) {
    if (!type) return;
    UIPointF local = MouseEventToLocal(ev);
    float y0 = 0;
    for (int i = 1; i <= type->items.NumObjects(); i++) {
        InventoryItem *item = type->items.ObjectAt(i);
        float w = static_cast<float>(item->width), h = static_cast<float>(item->height);
        if (local.x >= 0 && local.x < w && local.y >= y0 && local.y < y0 + h) {
            if (item != currentItem) SetCurrentItem(item, false);
            return;
        }
        y0 += h;
    }
}

void OxilItemList::UseLeft(Event *ev) { Use(ev, false); }
void OxilItemList::UseRight(Event *ev) { Use(ev, true); }

void OxilItemList::Use(Event *ev, bool right) {
    // Any close from here waits until this handler has returned: the column is the owner's.
    if (UI_CinematicRunning()) {
        if (OxilInventory *open = uiInventoryWidget.Get()) open->CloseLater();
        return;
    }
    InventoryItem *item = currentItem;
    if (!item) return;
    OxilInventory *inventory = owner.Get();
    if (inventory) inventory->RestartTimeout();
    if (ev) {
        // A mouse button bound to the other hand uses the item with that hand.
        str word = BindingWord(gameUiClientSeam.KeyBinding(right ? K_MOUSE1 + 1 : K_MOUSE1), 0);
        if (word.length() > 0) {
            if (str::icmp(word, right ? "+attackleft" : "+attackright") == 0) {
                Use(nullptr, !right);
                return;
            }
            if (str::icmp(word, right ? "+attackright" : "+attackleft") != 0) return;
        }
    }
    auto reject = [inventory] {
        if (inventory) inventory->PlaySound(1);
    };
    if (!UI_PlayerHasItem(item->name) || (item->equip & EQUIP_NONE)) return reject();
    if (item->checkAmmo) {
        int amount = 0, maximum = 0;
        UI_PlayerAmmo(item->ammo, &amount, &maximum);
        if (amount == 0) return reject();
    }
    str text;
    const int hand = right ? EQUIP_RIGHT : EQUIP_LEFT;
    if (item->command.length() > 0) {
        text = item->command + "\n";
    } else if (!(item->equip & (EQUIP_DUAL | hand | EQUIP_USE))) {
        return reject();
    } else if (!item->name.length() || !UI_IsQuotableItemName(item->name)) {
        uiImports.Com_Print("Inventory: item name \"%s\" is not usable in a command (it holds a quote, ';' or a "
                            "control character)\n",
                            item->name.c_str());
        return reject();
    } else {
        // Built whole (a formatting buffer would cut a long name before its closing quote).
        const char *how = "\"\n";
        if (item->equip & EQUIP_DUAL)
            how = "\" dualhand\n";
        else if (item->equip & hand)
            how = right ? "\" righthand\n" : "\" lefthand\n";
        text = str("use \"") + item->name + how;
    }
    uiImports.Cbuf_AddText(text);
    if (!inventory) return;
    inventory->PlaySound(0);
    if (inventory->openedByCommand == 0) inventory->CloseLater();
}

void OxilItemList::DrawContent() {
    if (!type) return;
    RendererExports *re = gameUiClientSeam.Renderer();
    if (type->bgShader) {
        if (type->bgTile)
            uiImports.RE_DrawPicTiled(0, 0, frame.width, frame.height, type->bgShader->handle);
        else
            DrawStretched(type->bgShader, 0, 0, frame.width, frame.height);
    }
    if (nameHashes.size() != static_cast<size_t>(type->items.NumObjects())) {
        nameHashes.clear();
        for (int i = 1; i <= type->items.NumObjects(); i++)
            nameHashes.push_back(UIHeldItems::NameHash(type->items.ObjectAt(i)->name));
    }
    UIHeldItems held;
    held.Gather();
    const int serverTime = gameUiClientSeam.ServerTime();
    float y = 0;
    for (int i = 1; i <= type->items.NumObjects(); i++) {
        InventoryItem *item = type->items.ObjectAt(i);
        const float w = static_cast<float>(item->width), h = static_cast<float>(item->height);
        const bool current = item == currentItem;

        if (re && item->barShader && item->ammo.length() > 0) {
            int amount = 0, maximum = 0;
            UI_PlayerAmmo(item->ammo, &amount, &maximum);
            float f = maximum == 0 ? 0 : static_cast<float>(amount) / static_cast<float>(maximum);
            f = std::clamp(f, 0.0f, 1.0f);
            if (item->barWidth == 0 && item->barHeight == 0) {
                re->DrawPicTiledOffset(0, y + (1 - f) * h, w, f * h, item->barShader->handle, item->barOffsetX,
                                       item->barOffsetY);
            } else {
                float barH = static_cast<float>(item->barHeight);
                re->DrawPicTiledOffset(0, y + h - f * barH, static_cast<float>(item->barWidth), f * barH,
                                       item->barShader->handle, item->barOffsetX, item->barOffsetY);
            }
        }
        DrawStretched(item->bgShader, 0, y, w, h);
        if (current && !item->selOnTop) DrawStretched(item->selShader, 0, y, w, h);

        if (re && held.Has(item->name, nameHashes[i - 1])) {
            const ItemModelView &view = item->view;
            int model = re->RegisterModel(view.model);
            vec3_t angles = {view.angles[0], view.angles[1], view.angles[2]};
            if (current && (view.move == 1 || view.move == 2)) {
                float t = static_cast<float>(uiFrameState.time) * MODEL_MOTION_RATE;
                float k = view.move == 1 ? std::sin(t) : t;
                for (int a = 0; a < 3; a++) angles[a] += k * view.angleDeltas[a];
            }
            vec3_t mins, maxs;
            re->ModelBoundingBox(model, mins, maxs);
            vec3_t origin;
            UI_ItemModelOrigin(mins, maxs, view.scale, origin);
            const float *mw = item->modelWindow;
            RenderModelScene(re, serverTime, globalOrigin.x + w * mw[0], globalOrigin.y + y + h * mw[1], w * mw[2],
                             h * mw[3], model, origin, view.rotateOffset, view.offset, angles, view.anim);
        }
        // A rendered scene leaves the renderer's viewport on its own rectangle.
        SetDrawRegion();
        if (current && item->selOnTop) DrawStretched(item->selShader, 0, y, w, h);
        y += h;
    }
}

void OxilItemList::SetCurrentItem(InventoryItem *item, bool moveCursor) {
    OxilInventory *inventory = owner.Get();
    if (inventory) inventory->RestartTimeout();
    currentItem = item;
    if (inventory) inventory->PlaySound(2);
    if (!moveCursor || !item || !type) return;
    float above = 0;
    for (int i = 1; i <= type->items.NumObjects() && type->items.ObjectAt(i) != item; i++)
        above += static_cast<float>(type->items.ObjectAt(i)->height);
    int x = UI_FloatToInt(globalOrigin.x + static_cast<float>(item->width / 2));
    int y = UI_FloatToInt(globalOrigin.y + above + static_cast<float>(item->height / 2));
    gameUiClientSeam.SetUIMousePosition(x, y);
}


// [SECTION] one model in a scene of its own

namespace {

void RenderModelScene(RendererExports *re, int time, float x, float y, float width, float height, int model,
                      const vec3_t origin, const vec3_t rotateOffset, const vec3_t offset, const vec3_t angles,
                      const char *anim) {
    RefEntity entity;
    std::memset(&entity, 0, sizeof entity);
    entity.reType = 0;  // a model
    entity.hModel = model;
    axis_t axis;
    Angles_ToAxis(angles, axis);
    std::memcpy(entity.axis, axis, sizeof entity.axis);
    // The rotate offset is along the model's own axes, so it turns with the model.
    for (int i = 0; i < 3; i++)
        entity.origin[i] = origin[i] + offset[i] + rotateOffset[0] * axis[0][i] + rotateOffset[1] * axis[1][i] +
                           rotateOffset[2] * axis[2][i];
    if (anim && anim[0]) {
        // A model without a TIKI definition has none of its animations (and asking the TIKI
        // library about it would print an error every frame).
        int tiki = re->GetModelTiki(model);
        entity.anim = entity.oldAnim = tiki < 0 ? -1 : TIKI_Anim_IndexOfName(tiki, anim);
    }
    entity.scale = 1;
    entity.crossblendLerp = -1;  // no blended further animation
    entity.hasLegsAnim = 1;      // the renderer poses the model from the animation fields

    RefViewDef view;
    std::memset(&view, 0, sizeof view);
    view.x = UI_FloatToInt(x);
    view.y = UI_FloatToInt(y);
    view.width = UI_FloatToInt(width);
    view.height = UI_FloatToInt(height);
    view.fovX = view.fovY = MODEL_FOV;
    axis_t identity;
    Axis_SetIdentity(identity);
    std::memcpy(view.viewAxis, identity, sizeof view.viewAxis);
    view.time = time;
    view.flags = VIEW_NO_WORLD;

    re->ResetScene();
    re->AddRefEntityToScene(&entity);
    re->RenderScene(&view);
}

}  // namespace

void UI_ItemModelOrigin(const vec3_t mins, const vec3_t maxs, float scale, vec3_t origin) {
    const float size = std::max({maxs[0] - mins[0], maxs[1] - mins[1], maxs[2] - mins[2]});
    origin[0] = size * scale * MODEL_DISTANCE_FACTOR;
    // Up, the box's centre comes onto the view axis. Across, the centre's offset is added, not
    // taken away: a model turned to face the camera (yaw 180, the camera looking along +x) has
    // its own y axis reversed, and for it the added offset is what centres an off-centre box.
    // Item definitions' angles and offsets are written against this placement.
    origin[1] = (mins[1] + maxs[1]) * 0.5f;
    origin[2] = (mins[2] + maxs[2]) * -0.5f;
}

void UI_RenderItemModel(float x, float y, float width, float height, int model, const vec3_t origin,
                        const vec3_t rotateOffset, const vec3_t offset, const vec3_t angles, const char *anim) {
    if (RendererExports *re = gameUiClientSeam.Renderer())
        RenderModelScene(re, gameUiClientSeam.ServerTime(), x, y, width, height, model, origin, rotateOffset, offset,
                         angles, anim);
}
