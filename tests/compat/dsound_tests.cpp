// The DirectSound stand-in as the software mixer drives it: the library and its one entry point,
// the device, one looping secondary buffer locked whole, and the error answers the mixer's
// fallbacks depend on (a device in use, hardware buffers refused, a lost or failing lock).
#include "compat/dsound/dsound.h"
#include "compat/dsound/dsound_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// 16-bit stereo PCM: a frame is 2 channels of 2 bytes, so 4 bytes, and 22050 frames make 88200
// bytes a second.
constexpr DsWaveFormat kPcm16Stereo = {1, 2, 22050, 22050 * 4, 4, 16};

// Both pointers stay null until Open fills the device and MakeBuffer the buffer, and whatever a
// test obtained through them is released in TearDown.
class DirectSound : public ::testing::Test {
protected:
    void SetUp() override {
        // With the manual clock the play cursor follows DS_AdvancePlayCursor and not elapsed time,
        // which makes exact cursor positions testable.
        DS_SetManualClock(true);
        DS_SetTestFailures(0);
        DS_ClearCallLog();
    }
    void TearDown() override {
        // The buffer goes before the device that created it. The failure flags and the clock
        // belong to the library and not to the fixture, so they are put back for the next test.
        if (buffer) buffer->Release();
        if (device) device->Release();
        DS_SetTestFailures(0);
        DS_SetManualClock(false);
    }
    // The library's entry point, as the mixer finds it.
    static DirectSoundCreateProc Entry() {
        // A refused load gives null, which is passed on as a null entry point for the caller to
        // assert on.
        void *library = DS_LoadLibrary("dsound.dll");
        return library ? reinterpret_cast<DirectSoundCreateProc>(DS_GetProcAddress(library, "DirectSoundCreate"))
                       : nullptr;
    }
    // Needs a device from Open. A second success would overwrite the only pointer to the first
    // buffer, so a test should create at most one.
    int MakeBuffer(int flags, int bytes, const DsWaveFormat *format = &kPcm16Stereo) {
        DsBufferDesc desc{flags, bytes, format};
        return device->CreateSoundBuffer(&desc, &buffer, nullptr);
    }
    void Open() {
        DirectSoundCreateProc create = Entry();
        ASSERT_NE(create, nullptr);
        ASSERT_EQ(create(nullptr, &device, nullptr), DS_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    }
    DsDevice *device = nullptr;
    DsBuffer *buffer = nullptr;
};

TEST_F(DirectSound, TheLibraryIsFoundByItsFileNameAndOffersOneEntry) {
    struct Case {
        const char *name;
        bool loads;
    };
    // The directory part and the letter case do not matter, but the file name must match whole:
    // sound.dll is refused although it is the tail of dsound.dll.
    const Case cases[] = {{"dsound.dll", true}, {"C:\\WINDOWS\\SYSTEM\\DSOUND.DLL", true},
                          {"dsound.so", false}, {"sound.dll", false}, {"", false}};
    for (const Case &c : cases) EXPECT_EQ(DS_LoadLibrary(c.name) != nullptr, c.loads) << c.name;
    void *library = DS_LoadLibrary("dsound.dll");
    EXPECT_NE(DS_GetProcAddress(library, "DirectSoundCreate"), nullptr);
    EXPECT_EQ(DS_GetProcAddress(library, "DirectSoundCreate8"), nullptr);
    EXPECT_EQ(DS_GetProcAddress(nullptr, "DirectSoundCreate"), nullptr);
    DS_SetTestFailures(DS_FAIL_LOAD);
    EXPECT_EQ(DS_LoadLibrary("dsound.dll"), nullptr);
}

TEST_F(DirectSound, ADeviceInUseIsReportedAsAllocated) {
    DirectSoundCreateProc create = Entry();
    ASSERT_NE(create, nullptr);
    // This flag keeps failing until it is changed, hence two refusals in a row; the ONCE flag
    // below is used up by the first call.
    DS_SetTestFailures(DS_FAIL_CREATE_BUSY);
    EXPECT_EQ(create(nullptr, &device, nullptr), DSERR_ALLOCATED);
    EXPECT_EQ(create(nullptr, &device, nullptr), DSERR_ALLOCATED);
    // Busy once: the mixer's retry gets the device.
    DS_SetTestFailures(DS_FAIL_CREATE_BUSY_ONCE);
    EXPECT_EQ(create(nullptr, &device, nullptr), DSERR_ALLOCATED);
    EXPECT_EQ(create(nullptr, &device, nullptr), DS_OK);
    EXPECT_NE(device, nullptr);
}

TEST_F(DirectSound, BuffersNeedAPcmFormatAndASizeAndHardwareOnesMayBeRefused) {
    Open();
    // Differs from kPcm16Stereo only in the format tag, so the refusal can come from nothing else.
    const DsWaveFormat notPcm = {2, 2, 22050, 22050 * 4, 4, 16};
    EXPECT_EQ(MakeBuffer(DSBCAPS_LOCSOFTWARE, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(MakeBuffer(DSBCAPS_LOCSOFTWARE, 65536, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(MakeBuffer(DSBCAPS_LOCSOFTWARE, 65536, &notPcm), DSERR_INVALIDPARAM);
    // The flag stays set for both calls: the hardware request fails and the software request after
    // it succeeds, which is the mixer's fallback path.
    DS_SetTestFailures(DS_FAIL_HARDWARE);
    EXPECT_EQ(MakeBuffer(DSBCAPS_LOCHARDWARE | DSBCAPS_GETCURRENTPOSITION2, 65536), DSERR_INVALIDCALL);
    ASSERT_EQ(MakeBuffer(DSBCAPS_LOCSOFTWARE | DSBCAPS_GETCURRENTPOSITION2, 65536), DS_OK);
    int bytes = 0;
    EXPECT_EQ(buffer->GetCaps(&bytes), DS_OK);
    EXPECT_EQ(bytes, 65536);
    // The refused hardware attempt is logged too, so the log shows that it was made before the
    // software one.
    EXPECT_NE(std::string(DS_CallLog()).find("CreateSoundBuffer hardware\n"), std::string::npos);
}

TEST_F(DirectSound, TheWholeBufferIsLockedWrittenAndPlayedInALoop) {
    Open();
    ASSERT_EQ(MakeBuffer(DSBCAPS_LOCSOFTWARE, 4096), DS_OK);
    // The second part starts with values that are neither null nor zero, so the checks below prove
    // that Lock itself writes them.
    void *p1 = nullptr, *p2 = reinterpret_cast<void *>(1);
    int n1 = 0, n2 = -1;
    // A lock of all 4096 bytes from offset 0 does not wrap, so the first part covers everything
    // and the second is empty.
    ASSERT_EQ(buffer->Lock(0, 4096, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 4096);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0);
    std::memset(p1, 0x2a, static_cast<size_t>(n1));
    EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    int size = 0;
    // Looks at the buffer's memory without another lock; the first and last bytes show that the
    // write reached both ends.
    const unsigned char *bytes = DS_BufferBytes(&size);
    ASSERT_EQ(size, 4096);
    EXPECT_EQ(bytes[0], 0x2a);
    EXPECT_EQ(bytes[4095], 0x2a);

    int status = -1;
    EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    // The play cursor wraps at the buffer's end; the write cursor is the play cursor.
    struct Step {
        int advance, cursor;
    };
    // Advances add up modulo 4096: 1000 + 3000 gives 4000, 200 more gives 4200 - 4096 = 104, and a
    // full turn of 4096 comes back to 104.
    const Step steps[] = {{0, 0}, {1000, 1000}, {3000, 4000}, {200, 104}, {4096, 104}};
    for (const Step &s : steps) {
        DS_AdvancePlayCursor(s.advance);
        int play = -1, write = -1;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        EXPECT_EQ(play, s.cursor) << "after " << s.advance;
        EXPECT_EQ(write, s.cursor);
    }
    EXPECT_EQ(buffer->Stop(), DS_OK);
    EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0);
}

TEST_F(DirectSound, LocksAnswerTheErrorsTheMixerRecoversFrom) {
    Open();
    ASSERT_EQ(MakeBuffer(DSBCAPS_LOCSOFTWARE, 4096), DS_OK);
    struct Case {
        unsigned failures;
        int offset, bytes, answer;
    };
    // The first two cases pass good arguments and inject a failure; the last two inject none and
    // pass bad arguments. 1024 bytes at offset 16 would fit in the 4096 but are still refused, and
    // 8192 is longer than the buffer.
    const Case cases[] = {
        {DS_FAIL_LOCK_LOST, 0, 4096, DSERR_BUFFERLOST}, {DS_FAIL_LOCK, 0, 4096, DSERR_INVALIDCALL},
        {0, 16, 1024, DSERR_INVALIDPARAM},              {0, 0, 8192, DSERR_INVALIDPARAM},
    };
    for (const Case &c : cases) {
        DS_SetTestFailures(c.failures);
        void *p1 = nullptr, *p2 = nullptr;
        int n1 = 0, n2 = 0;
        EXPECT_EQ(buffer->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2, 0), c.answer)
            << "failures " << c.failures << " offset " << c.offset << " bytes " << c.bytes;
    }
    // The last case already leaves no failure set; clearing again keeps the Restore check
    // independent of the table's order.
    DS_SetTestFailures(0);
    EXPECT_EQ(buffer->Restore(), DS_OK);
}

}  // namespace
