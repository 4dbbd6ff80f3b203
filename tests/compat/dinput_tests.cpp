// The DirectInput stand-in's system mouse as the platform's mouse code sets it up: the version it
// asks for, the standard format, the one cooperative level it offers, and the answers the mouse
// code falls back on: a host without relative mouse mode (the offscreen and dummy drivers, as
// here) cannot acquire, and an unacquired device gives no data.
#include "compat/dinput/dinput_mouse.h"

#include <gtest/gtest.h>

namespace {

class SystemMouse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DI_Create(DI_VERSION_5, &object), DI_OK);
        ASSERT_EQ(DI_CreateSystemMouse(object, &device), DI_OK);
    }
    void TearDown() override {
        DI_ReleaseDevice(device);
        DI_ReleaseObject(object);
    }
    DIObject *object = nullptr;
    DIDevice *device = nullptr;
};

TEST(DirectInput, OnlyVersionFiveOrLaterAndAnObjectGiveAMouse) {
    DIObject *object = reinterpret_cast<DIObject *>(1);
    EXPECT_EQ(DI_Create(0x0300, &object), DIERR_INVALIDPARAM);
    EXPECT_EQ(object, nullptr);
    DIDevice *device = reinterpret_cast<DIDevice *>(1);
    EXPECT_EQ(DI_CreateSystemMouse(nullptr, &device), DIERR_NOTINITIALIZED);
    EXPECT_EQ(device, nullptr);
}

TEST_F(SystemMouse, SetUpCallsCheckTheirArguments) {
    struct Case {
        const char *call;
        DIResult answer, expected;
    };
    const Case cases[] = {
        {"acquire before the format", DI_Acquire(device), DIERR_INVALIDPARAM},
        {"format", DI_SetMouseDataFormat(device), DI_OK},
        {"format without device", DI_SetMouseDataFormat(nullptr), DIERR_INVALIDPARAM},
        {"level exclusive foreground", DI_SetCooperativeLevel(device, nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK},
        {"level exclusive only", DI_SetCooperativeLevel(device, nullptr, DISCL_EXCLUSIVE), DIERR_INVALIDPARAM},
        {"level foreground only", DI_SetCooperativeLevel(device, nullptr, DISCL_FOREGROUND), DIERR_INVALIDPARAM},
        {"buffer of 16 items", DI_SetBufferSize(device, 16), DI_OK},
        {"negative buffer", DI_SetBufferSize(device, -1), DIERR_INVALIDPARAM},
        {"unacquire while not acquired", DI_Unacquire(device), DI_OK},
        {"unacquire without device", DI_Unacquire(nullptr), DIERR_INVALIDPARAM},
    };
    for (const Case &c : cases) EXPECT_EQ(c.answer, c.expected) << c.call;
}

TEST_F(SystemMouse, WithoutRelativeModeItIsNeverAcquiredAndGivesNoData) {
    ASSERT_EQ(DI_SetMouseDataFormat(device), DI_OK);
    ASSERT_EQ(DI_SetCooperativeLevel(device, nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    EXPECT_EQ(DI_Acquire(device), DIERR_OTHERERROR);
    EXPECT_FALSE(DI_IsAcquired(device));
    DIDeviceItem items[4];
    int count = 4;
    EXPECT_EQ(DI_GetDeviceData(device, items, &count), DIERR_NOTACQUIRED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DI_GetDeviceData(device, items, nullptr), DIERR_INVALIDPARAM);
    DIMouseState state{};
    EXPECT_EQ(DI_GetDeviceState(device, &state), DIERR_NOTACQUIRED);
    EXPECT_EQ(DI_GetDeviceState(device, nullptr), DIERR_INVALIDPARAM);
}

}  // namespace
