// The inventory records: types owned by their record, items shared by every type that lists them
// and freed with the last one, and the lookups the inventory and the HUD make on them.
#include "gameui/ui_inventory_config.h"

InventoryConfig uiInventoryConfig;

namespace {
// The one empty text the records' texts start from. A default str allocates a buffer of its own,
// and an item has seven texts, which reading a script of many items would allocate only to
// replace most of them at once.
const str &EmptyText() {
    static const str *empty = new str();  // never freed: records made at any time share it
    return *empty;
}
}  // namespace

ItemModelView::ItemModelView() : model(EmptyText()), anim(EmptyText()) {}

InventoryItem::InventoryItem() : name(EmptyText()), ammo(EmptyText()), command(EmptyText()) {}

InventoryType::~InventoryType() {
    for (int i = items.NumObjects(); i >= 1; i--) {
        InventoryItem *item = items.ObjectAt(i);
        if (--item->references <= 0) delete item;
    }
}

void InventoryType::AddItem(InventoryItem *item) {
    if (!item) return;
    items.Append(item);
    item->references++;
}

int InventoryType::IndexOfItem(const InventoryItem *item) const {
    for (int i = 1; i <= items.NumObjects(); i++)
        if (items.ObjectAt(i) == item) return i;
    return 0;
}

void InventoryConfig::ClearTypes() {
    for (int i = types.NumObjects(); i >= 1; i--) delete types.ObjectAt(i);
    types.ClearObjectList();
}

void InventoryConfig::CopyFrom(const InventoryConfig &source) {
    // Copying a record onto itself would clear the very types it is about to copy.
    if (&source == this) return;
    ClearTypes();
    typeWidth = source.typeWidth;
    typeHeight = source.typeHeight;
    horizOffset = source.horizOffset;
    vertOffset = source.vertOffset;
    align = source.align;
    cascade = source.cascade;
    selectSound = source.selectSound;
    rejectSound = source.rejectSound;
    changeSound = source.changeSound;
    for (int i = 1; i <= source.types.NumObjects(); i++) {
        const InventoryType *from = source.types.ObjectAt(i);
        auto *copy = new InventoryType;
        copy->name = from->name;
        copy->bgTile = from->bgTile;
        copy->buttonShader = from->buttonShader;
        copy->bgShader = from->bgShader;
        copy->hoverShader = from->hoverShader;
        copy->selShader = from->selShader;
        for (int j = 1; j <= from->items.NumObjects(); j++) copy->AddItem(from->items.ObjectAt(j));
        types.Append(copy);
    }
}

InventoryItem *UI_FindInventoryItem(const InventoryConfig *config, const char *name) {
    if (!config || !name) return nullptr;
    for (int i = 1; i <= config->types.NumObjects(); i++) {
        const InventoryType *type = config->types.ObjectAt(i);
        for (int j = 1; j <= type->items.NumObjects(); j++) {
            InventoryItem *item = type->items.ObjectAt(j);
            if (!item->name.icmp(name)) return item;
        }
    }
    return nullptr;
}
