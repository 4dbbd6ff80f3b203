// [Clipboard] Line ends and the 4096-character limit both ways, and a round trip through the
// host's clipboard.
#include "tests/platform/input_host_driver.h"

#include "platform/win32/sys_clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Clipboard, ConversionsKeepLineEndsAndTheLimit) {
    char out[CLIPBOARD_BUFFER];
    EXPECT_TRUE(Sys_ClipboardFromHost("one\r\ntwo\rthree", out));
    EXPECT_STREQ(out, "one\ntwothree");
    EXPECT_TRUE(Sys_ClipboardToHost("one\ntwo\n", out));
    EXPECT_STREQ(out, "one\r\ntwo\r\n");

    std::string longest(CLIPBOARD_BUFFER - 1, 'x');
    EXPECT_TRUE(Sys_ClipboardFromHost(longest.c_str(), out));
    EXPECT_EQ(std::string(out), longest);
    EXPECT_FALSE(Sys_ClipboardFromHost((longest + "x").c_str(), out));
    EXPECT_STREQ(out, "");

    EXPECT_TRUE(Sys_ClipboardToHost(longest.c_str(), out));
    // 4094 characters and a line feed convert to 4096: one too many.
    EXPECT_FALSE(Sys_ClipboardToHost((std::string(CLIPBOARD_BUFFER - 2, 'x') + "\n").c_str(), out));
    EXPECT_TRUE(Sys_ClipboardToHost((std::string(CLIPBOARD_BUFFER - 3, 'x') + "\n").c_str(), out));
}

TEST(Clipboard, TextRoundTripsThroughTheHost) {
    ASSERT_TRUE(input_test::StartHost());
    Sys_WriteClipboard("first line\nsecond caf\xE9");
    EXPECT_STREQ(Sys_ReadClipboard(), "first line\nsecond caf\xE9");
    // A text too long for the clipboard leaves the old text there.
    Sys_WriteClipboard(std::string(CLIPBOARD_BUFFER, 'y').c_str());
    EXPECT_STREQ(Sys_ReadClipboard(), "first line\nsecond caf\xE9");
}

}  // namespace
