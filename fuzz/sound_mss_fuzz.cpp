// Random bytes as a sample file of the library stand-in (a wav image for a 3-D sample or an mp3
// for a 2-D sample, chosen by the first byte), then a short render of both.
#include "compat/mss/mss.h"
#include "compat/mss/mss_testing.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static MssDriver *driver = nullptr;
    static Mss3DObject *sample3d = nullptr;
    static MssSample *sample2d = nullptr;
    if (!driver) {
        MSS_SetTestSwitches(MSS_TEST_NO_DEVICE);
        AIL_startup();
        MssWaveFormat f{1, 2, 22050, 88200, 4, 16};
        AIL_waveOutOpen(&driver, nullptr, -1, &f);
        AIL_open_3D_provider(1);
        AIL_open_3D_listener(1);
        sample3d = AIL_allocate_3D_sample_handle(1);
        sample2d = AIL_allocate_sample_handle(driver);
    }
    if (size < 2)
        return 0;
    std::vector<uint8_t> copy(data + 1, data + size);  // the library reads the caller's bytes in place
    std::vector<int16_t> out(256 * 2);
    if (data[0] & 1) {
        if (AIL_set_3D_sample_file(sample3d, copy.data(), static_cast<int>(copy.size()))) {
            AIL_set_3D_sample_loop_block(sample3d, data[0] * 7, data[0] * 13 - 200);
            AIL_set_3D_sample_loop_count(sample3d, data[0] & 2 ? 0 : 1);
            AIL_set_3D_sample_offset(sample3d, data[0] * 31u);
            AIL_start_3D_sample(sample3d);
            MSS_Render(out.data(), 256);
            AIL_end_3D_sample(sample3d);
        }
    } else {
        AIL_init_sample(sample2d);
        if (AIL_set_named_sample_file(sample2d, ".mp3", copy.data(), static_cast<int>(copy.size()), 0)) {
            AIL_set_sample_position(sample2d, data[0] * 97u);
            AIL_set_sample_loop_count(sample2d, 0);
            AIL_set_sample_loop_block(sample2d, data[0], -1);
            AIL_start_sample(sample2d);
            MSS_Render(out.data(), 256);
            int total = 0, current = 0;
            AIL_sample_ms_position(sample2d, &total, &current);
            AIL_end_sample(sample2d);
        }
    }
    return 0;
}
