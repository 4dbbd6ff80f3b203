// For fuzzing, benchmarks and tests: switches that keep the output closed or make the library
// fail, the mixer pulled directly, and counts of what the library holds.
#pragma once

enum MssTestSwitch : unsigned {
    MSS_TEST_NO_DEVICE = 1,       // the output is not opened; MSS_Render pulls the mixer
    MSS_TEST_FAIL_LOAD = 2,       // the library does not load
    MSS_TEST_ALL_PROVIDERS = 4,   // dolby, EAX, EAX 2 and A3D beside the software provider
    MSS_TEST_PRIMARY_24 = 8,      // providers other than software support 24 samples
    MSS_TEST_EMULATED = 16,       // the device description contains "Emulated"
    MSS_TEST_FAIL_WAVEOUT = 32,   // the Wave Out open fails (the DirectSound one succeeds)
    MSS_TEST_FAIL_OPEN = 64,      // every output open fails
};
void MSS_SetTestSwitches(unsigned switches);
// Mixes frames of the opened format (interleaved stereo) into out.
void MSS_Render(void *out, int frames);
// Counts of live handles (tests of the shut-down).
int MSS_LiveHandles();
// Bytes of decoded sound the 2-D samples hold (tests of the memory a stream takes).
long long MSS_DecodedBytesHeld();
