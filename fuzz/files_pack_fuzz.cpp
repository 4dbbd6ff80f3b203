// Opens random bytes as a .pk3, then lists, opens, reads and seeks every member, on the shared
// reader and on a private one.
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/files/pack.h"
#include "core/seams/seam_sys.h"
#include "core/console/zone.h"
#include "support/quiet_kernel.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes the input to a per-process file, loads it as a pack and walks up to kMaxMembers entries,
// even ones through the pack's own reader and odd ones through a second one. Each entry must be
// found again by its name. Read and seek results are not checked, so those calls only have to
// survive.
constexpr int kMaxReadPerMember = 1 << 20;   // keeps each input quick
constexpr int kMaxMembers = 256;

const std::string &PackPath() {
    // The process id keeps fuzzers running side by side from overwriting each other's pack.
    static const std::string path = "/tmp/oxil_fuzz_pack_" + std::to_string(getpid()) + ".pk3";
    return path;
}

void Start() { test_support::StartQuietKernel(); }

void ReadMember(ZipReader *reader, PackArchive *pack, PackEntry *entry, std::vector<char> &buffer) {
    if (!Zip_OpenMember(reader, pack, entry)) return;
    int total = 0;
    for (;;) {
        int got = Zip_ReadMember(reader, buffer.data(), int(buffer.size()));
        // The cap is tested after adding: with full 16384-byte reads, a long member stops after 64
        // of them.
        if (got <= 0 || (total += got) >= kMaxReadPerMember) break;
    }
    Zip_SeekMember(reader, 0, SEEK_SET);
    Zip_CloseMember(reader);
    // Opened afresh so that the seeks below start from an unread member.
    if (Zip_OpenMember(reader, pack, entry)) {
        Zip_SeekMember(reader, 100, SEEK_CUR);
        Zip_SeekMember(reader, entry->length > kMaxReadPerMember ? entry->length - 10 : 0, SEEK_END);
        Zip_ReadMember(reader, buffer.data(), 64);
        Zip_CloseMember(reader);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Start();
    std::FILE *f = std::fopen(PackPath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    PackArchive *pack = FS_LoadPackFile(PackPath().c_str());
    if (pack) {
        std::vector<char> buffer(16384);
        ZipReader *priv = Zip_ReopenPrivate(pack->filename, pack->reader);
        for (int i = 0; i < pack->memberCount && i < kMaxMembers; ++i) {
            PackEntry *entry = &pack->entries[i];
            // Only null traps: with duplicate names, a lookup that returns another entry still
            // passes.
            if (Pack_FindMember(pack, entry->name, GenerateNameHash(entry->name)) == nullptr) __builtin_trap();
            ReadMember(i % 2 ? priv : pack->reader, pack, entry, buffer);
        }
        Zip_CloseReader(priv);
        FS_FreePackFile(pack);
    }
    unlink(PackPath().c_str());
    return 0;
}
