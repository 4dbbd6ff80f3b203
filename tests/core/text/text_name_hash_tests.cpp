// The one name hash: the pack index, the image and shader tables and the shader script index all
// bucket and key names by it, so a name must hash alike whatever its case or separator.
#include "core/text/name_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct HashCase {
    const char *name;
    int64_t hash;  // worked by hand: sum of (signed byte) x (place + 119)
};

TEST(NameHash, WeighsEachFoldedCharacterByItsPlace) {
    const HashCase cases[] = {
        {"", 0},
        {"a", 97 * 119},
        {"ab", 97 * 119 + 98 * 120},
        {"AB", 97 * 119 + 98 * 120},                  // letters fold to lower case
        {"a\\b", 97 * 119 + '/' * 120 + 98 * 121},    // '\' counts as '/'
        {"\xe9", -23 * 119},                          // bytes above 127 count as negative
        {"[", '[' * 119},                             // only A-Z fold, not the bytes beside them
    };
    for (const HashCase &c : cases)
        EXPECT_EQ(Com_NameHash(c.name, std::char_traits<char>::length(c.name)), c.hash) << c.name;
}

TEST(NameHash, ToDotStopsAtTheFirstDotOfAll) {
    EXPECT_EQ(Com_NameHashToDot("Textures/Wall.tga"), Com_NameHash("textures/wall", 13));
    EXPECT_EQ(Com_NameHashToDot("a.b/c.d"), Com_NameHash("a", 1));
    EXPECT_EQ(Com_NameHashToDot("noext"), Com_NameHash("noext", 5));
}

TEST(NameHash, LongNamesKeepEveryTerm) {
    // A name far longer than a path: the sum needs more than 32 bits of weight.
    const std::string name(70000, 'z');
    int64_t expected = 0;
    for (size_t i = 0; i < name.size(); i++) expected += 'z' * int64_t(i + 119);
    EXPECT_EQ(Com_NameHash(name.c_str(), name.size()), expected);
}

}  // namespace
