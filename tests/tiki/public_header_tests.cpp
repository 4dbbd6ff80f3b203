// The public header stands alone (it is included first): other subsystems include only it.
#include "tiki/tiki_public.h"

#include "tiki_fixture.h"

namespace tiki_test {
namespace {

using TikiPublicHeader = TikiTest;

TEST_F(TikiPublicHeader, AliasListsAndLayoutsThroughThePublicHeaderAlone) {
    EXPECT_EQ(sizeof(TagOrientation), 48u);
    EXPECT_EQ(sizeof(tikidef_t), 360u);
    AliasList *list = Alias_ListCreate("standalone");
    EXPECT_EQ(Alias_ListAdd(list, "a", "b", nullptr), 1);
    EXPECT_STREQ(Alias_ListPickWeighted(list, "a"), "b");
    Alias_ListDestroy(list);
    EXPECT_EQ(Alias_ListAdd(nullptr, "a", "b", ""), 0);
}

}  // namespace
}  // namespace tiki_test
