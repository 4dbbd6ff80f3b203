// The Win32 stand-in's registry store and clipboard as the platform layer uses them: the one
// binary "config" value under the game's key written and read back per root, the answers for a
// missing value, a short buffer and a name that would leave the store, and the clipboard's 8-bit
// text kept in the process where no display exists.
#include "compat/win32/win32_clipboard.h"
#include "compat/win32/win32_registry.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char *kKey = "Software\\Zelvar\\OXIL2";

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        const char *old = std::getenv("XDG_CONFIG_HOME");
        saved = old ? old : "";
        hadSaved = old != nullptr;
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadSaved)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    test_support::ScratchDir home;
    std::string saved;
    bool hadSaved = false;
};

TEST_F(Registry, ValuesRoundTripPerRootInTheUsersStore) {
    const char user[] = "user's config";
    const char machine[] = "machine";
    ASSERT_TRUE(W32Reg_SetBinaryValue(W32REG_CURRENT_USER, kKey, "config", user, sizeof(user)));
    ASSERT_TRUE(W32Reg_SetBinaryValue(W32REG_LOCAL_MACHINE, kKey, "config", machine, sizeof(machine)));
    EXPECT_EQ(W32Reg_StoreFolder(W32REG_CURRENT_USER).rfind(home.path().string(), 0), 0u);
    char buffer[128];
    int size = sizeof(buffer);
    ASSERT_TRUE(W32Reg_QueryBinaryValue(W32REG_CURRENT_USER, kKey, "config", buffer, &size));
    EXPECT_EQ(size, int(sizeof(user)));
    EXPECT_STREQ(buffer, user);
    size = sizeof(buffer);
    ASSERT_TRUE(W32Reg_QueryBinaryValue(W32REG_LOCAL_MACHINE, kKey, "config", buffer, &size));
    EXPECT_STREQ(buffer, machine);
    // A rewrite replaces the value whole.
    ASSERT_TRUE(W32Reg_SetBinaryValue(W32REG_CURRENT_USER, kKey, "config", "ab", 2));
    size = sizeof(buffer);
    ASSERT_TRUE(W32Reg_QueryBinaryValue(W32REG_CURRENT_USER, kKey, "config", buffer, &size));
    EXPECT_EQ(size, 2);
}

TEST_F(Registry, MissingValuesShortBuffersAndUnsafeNamesAreRefused) {
    const char value[] = "0123456789";
    ASSERT_TRUE(W32Reg_SetBinaryValue(W32REG_CURRENT_USER, kKey, "config", value, sizeof(value)));
    char buffer[4];
    int size = sizeof(buffer);
    EXPECT_FALSE(W32Reg_QueryBinaryValue(W32REG_CURRENT_USER, kKey, "config", buffer, &size));
    EXPECT_EQ(size, int(sizeof(value)));  // the size needed
    size = sizeof(buffer);
    EXPECT_FALSE(W32Reg_QueryBinaryValue(W32REG_CURRENT_USER, kKey, "other", buffer, &size));
    EXPECT_FALSE(W32Reg_QueryBinaryValue(W32REG_CURRENT_USER, "Software\\Nobody", "config", buffer, &size));
    struct Case {
        const char *key, *name;
    };
    const Case unsafe[] = {{"Software\\..\\..", "config"}, {kKey, ".."}, {kKey, "a/b"}, {"Software\\\\OXIL2", "config"}};
    for (const Case &c : unsafe)
        EXPECT_FALSE(W32Reg_SetBinaryValue(W32REG_CURRENT_USER, c.key, c.name, value, sizeof(value)))
            << c.key << " " << c.name;
    std::string tooLarge(W32REG_MAX_VALUE_SIZE + 1, 'x');
    EXPECT_FALSE(W32Reg_SetBinaryValue(W32REG_CURRENT_USER, kKey, "big", tooLarge.data(), int(tooLarge.size())));
}

TEST(Clipboard, EightBitTextRoundTripsWithoutADisplay) {
    const char *texts[] = {"bind x \"say hi\"", "caf\xe9 \xff", ""};
    for (const char *text : texts) {
        ASSERT_TRUE(W32_SetClipboardText(text)) << text;
        std::string back;
        if (text[0]) {
            ASSERT_TRUE(W32_GetClipboardText(&back));
            EXPECT_EQ(back, text);
        }
    }
}

}  // namespace
