// Random bytes as a wav image: the header parse, then the load of both drivers (the library's
// whole image and the software mixer's conversion to the output rate).
#include "core/console/zone.h"
#include "sound/snd_local.h"
#include "sound_fuzz_common.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sound_fuzz::StartFiles();
    static ConsoleVar *eightBit = Cvar_Get("s_loadas8bit", "0", 0);
    s_loadas8bit = eightBit;
    wavformat_t info = S_ParseWavHeader("fuzz.wav", data, static_cast<int>(size));
    if (info.dataOffset < 0 || (info.dataOffset > 0 && info.dataOffset + static_cast<long>(info.samples) * info.width >
                                                           static_cast<long>(size)))
        __builtin_trap();
    sound_fuzz::WriteGameFile("sound/fuzz.wav", data, size);
    for (bool miles : {true, false}) {
        soundDriverSeam.IsMiles = miles;
        dma.speed = size && (data[0] & 1) ? 44100 : 11025;
        Cvar_Set2("s_loadas8bit", size > 1 && (data[1] & 1) ? "1" : "0", true);
        sfx_t sfx{};
        if (S_LoadSoundData("sound/fuzz.wav", &sfx) && sfx.data)
            Z_Free(sfx.data);
    }
    return 0;
}
