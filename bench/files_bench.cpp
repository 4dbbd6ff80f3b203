// File-system benchmarks. Each pair runs the engine path beside a baseline doing the same job the
// plain way, with the same result:
//   ReadDeflated16M   FS_ReadFile of a 16 MiB deflated member / pread of the member's compressed
//                     bytes from the pack and raw inflate of them into one output block kept
//                     across runs (the zone keeps the engine's block too, so neither side pays
//                     fresh pages each time), in alternating batches. Target: "ratio" at most
//                     1.18 (0.85 of the plain read's throughput).
//   OpenReadSmall     open + read + close of a small member with 20 packs of 1000 members on the
//                     search path / an unordered_map lookup of the member plus pread and inflate
//                     of its data. Target: at most 3x.
//   OpenMiss          open of a name that is nowhere / an unordered_map miss plus the one fopen
//                     probe of the game directory the search path asks for. Target: at most 3x.
//   Gather4000        FS_GatherFiles (and release) of "maps" / ".bsp" over 4000 members in 20
//                     packs / the same listing from the packs' member names held in memory: each
//                     name's folder and extension tested, the folder cut off, repeats skipped
//                     through a hash set, the names copied out in order of arrival, and the probe
//                     of the game directory's own folder. Below the list's limit, so both sides
//                     take them all. Target: at most 5x.
//   OpenReadOnePack   open + read + close of a member of one pack of 1,000 / 10,000 / 50,000
//                     members: the growth of the member lookup with the pack's size (at most 1.5x
//                     from 1,000 to 50,000).
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/console/zone.h"
#include "platform/win32/sys_dirs.h"
#include "support/quiet_kernel.h"

#include "bench_alternate.h"
#include "bench_scratch.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kPacks = 20;
constexpr int kMembersPerPack = 1000;
constexpr int kGatherPerPack = 200;
constexpr size_t kBigSize = 16u << 20;

std::string Root() { return bench::ScratchPath("oxil_files_bench_"); }

std::string Compressible(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    static const char *words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta ", "theta "};
    std::string s;
    s.reserve(n + 16);
    while (s.size() < n) {
        s += words[rng() % 8];
        if (rng() % 4 == 0) s += char('0' + rng() % 10);
    }
    s.resize(n);
    return s;
}

void WriteZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &members) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto &[name, data] : members) {
        zip_fileinfo info{};
        zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zf, data.data(), unsigned(data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
}

void StartKernelOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    test_support::StartQuietKernel();
    Sys_FillSysFilesSeam();
}

// Starts the file system on base directory <root>/<tree>, built by make() the first time.
void StartOn(const std::string &tree, void (*make)(const std::string &gameDir)) {
    StartKernelOnce();
    if (FS_IsStarted()) FS_StopFileSystem();
    std::string base = Root() + "/" + tree;
    std::string game = base + "/oxil";
    if (!std::filesystem::exists(game + "/default.cfg")) {
        std::filesystem::create_directories(game);
        std::FILE *f = std::fopen((game + "/default.cfg").c_str(), "wb");
        std::fputs("// defaults\n", f);
        std::fclose(f);
        make(game);
        // As an installed game directory: written a while ago. (A directory changed within the
        // last seconds has its listing read afresh at every use, since a change within the same
        // timestamp tick would not show; a run started at once would time that instead.)
        auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(game, past);
        std::filesystem::last_write_time(base, past);
    }
    Cvar_SetForced("fs_basepath", base.c_str());
    FS_Startup("oxil");
}

std::string BigData() {
    static std::string data = Compressible(kBigSize, 1);
    return data;
}

void MakeBig(const std::string &game) { WriteZip(game + "/big.pk3", {{"big.dat", BigData()}}); }

std::string SmallData(int pack, int member) { return Compressible(600 + (member % 7) * 50, unsigned(pack * 100000 + member)); }

std::string MemberName(int pack, int member) {
    return "models/p" + std::to_string(pack) + "/m" + std::to_string(member) + ".tik";
}

void MakeMany(const std::string &game) {
    for (int p = 0; p < kPacks; ++p) {
        std::vector<std::pair<std::string, std::string>> members;
        for (int m = 0; m < kMembersPerPack; ++m) members.push_back({MemberName(p, m), SmallData(p, m)});
        char name[32];
        std::snprintf(name, sizeof(name), "/pak%02d.pk3", p);
        WriteZip(game + name, members);
    }
}

std::string GatherName(int pack, int member) {
    return "maps/p" + std::to_string(pack) + "_" + std::to_string(member) + ".bsp";
}

void MakeGather(const std::string &game) {
    for (int p = 0; p < kPacks; ++p) {
        std::vector<std::pair<std::string, std::string>> members;
        for (int m = 0; m < kGatherPerPack; ++m) members.push_back({GatherName(p, m), "x"});
        char name[32];
        std::snprintf(name, sizeof(name), "/pak%02d.pk3", p);
        WriteZip(game + name, members);
    }
}

size_t RawInflate(const void *in, size_t inLength, void *out, size_t outLength) {
    z_stream zs{};
    inflateInit2(&zs, -MAX_WBITS);
    zs.next_in = static_cast<Bytef *>(const_cast<void *>(in));
    zs.avail_in = uInt(inLength);
    zs.next_out = static_cast<Bytef *>(out);
    zs.avail_out = uInt(outLength);
    inflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    inflateEnd(&zs);
    return produced;
}

// [SECTION] ReadDeflated16M

// Where the compressed bytes of the pack's first member lie, from its local header.
struct PackedPlace {
    off_t offset = 0;
    size_t size = 0;
};

PackedPlace FirstMember(int fd) {
    unsigned char h[30];
    PackedPlace place;
    if (pread(fd, h, 30, 0) == 30) {
        place.size = h[18] | (h[19] << 8) | (h[20] << 16) | (size_t(h[21]) << 24);
        place.offset = off_t(30 + size_t(h[26] | (h[27] << 8)) + size_t(h[28] | (h[29] << 8)));
    }
    return place;
}

// Both sides in alternating batches of one read each (bench_alternate.h): a read takes tens of
// milliseconds, over which the machine's speed drifts.
void ReadDeflated16M(benchmark::State &state) {
    StartOn("big", MakeBig);
    int fd = open((Root() + "/big/oxil/big.pk3").c_str(), O_RDONLY);
    const PackedPlace place = FirstMember(fd);
    std::unique_ptr<char[]> packed(new char[place.size]);
    std::unique_ptr<char[]> out(new char[kBigSize + 1]);
    bool failed = false;
    bench::Alternate(
        state, 1,
        [&failed] {
            void *buffer = nullptr;
            int n = FS_ReadFile("big.dat", &buffer, true);
            failed |= n != int(kBigSize);
            benchmark::DoNotOptimize(buffer);
            FS_FreeFile(buffer);
        },
        [&] {
            failed |= pread(fd, packed.get(), place.size, place.offset) != ssize_t(place.size);
            failed |= RawInflate(packed.get(), place.size, out.get(), kBigSize) != kBigSize;
            benchmark::DoNotOptimize(out.get());
        });
    close(fd);
    if (failed) state.SkipWithError("short read");
    state.counters["engine_MB/s"] = double(kBigSize) * 1e3 / state.counters["engine_ns"];
}

// [SECTION] OpenReadSmall and OpenMiss

// The member read is from the oldest pack, so the engine walks a bucket in every pack first.
const int kProbePack = 0, kProbeMember = 517;

void OpenReadSmall_Engine(benchmark::State &state) {
    StartOn("many", MakeMany);
    std::string name = MemberName(kProbePack, kProbeMember);
    std::vector<char> buffer(8192);
    for (auto _ : state) {
        FileHandle f = 0;
        int length = FS_FOpenFileRead(name.c_str(), &f, false, true);
        int got = FS_Read(buffer.data(), length, f);
        FS_CloseHandle(f);
        if (got != length || length <= 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
}

struct MemberInfo {
    int fd;
    off_t offset;
    size_t compressed;
    size_t length;
};

// The members' places in their pack files, found once by scanning the local headers.
std::unordered_map<std::string, MemberInfo> &BaselineIndex() {
    static std::unordered_map<std::string, MemberInfo> index = [] {
        std::unordered_map<std::string, MemberInfo> map;
        std::string game = Root() + "/many/oxil";
        for (int p = 0; p < kPacks; ++p) {
            char name[32];
            std::snprintf(name, sizeof(name), "/pak%02d.pk3", p);
            int fd = open((game + name).c_str(), O_RDONLY);
            off_t at = 0;
            unsigned char h[30];
            while (pread(fd, h, 30, at) == 30 && h[0] == 'P' && h[1] == 'K' && h[2] == 3 && h[3] == 4) {
                size_t csize = h[18] | (h[19] << 8) | (h[20] << 16) | (size_t(h[21]) << 24);
                size_t usize = h[22] | (h[23] << 8) | (h[24] << 16) | (size_t(h[25]) << 24);
                size_t nlen = h[26] | (h[27] << 8), xlen = h[28] | (h[29] << 8);
                std::string member(nlen, '\0');
                pread(fd, member.data(), nlen, at + 30);
                off_t data = at + 30 + off_t(nlen + xlen);
                map[member] = {fd, data, csize, usize};
                at = data + off_t(csize);
                if (h[6] & 8) at += 16;  // data descriptor (signature, crc, sizes)
            }
        }
        return map;
    }();
    return index;
}

void OpenReadSmall_Baseline(benchmark::State &state) {
    StartOn("many", MakeMany);
    auto &index = BaselineIndex();
    std::string name = MemberName(kProbePack, kProbeMember);
    std::vector<char> compressed(8192), buffer(8192);
    for (auto _ : state) {
        auto it = index.find(name);
        const MemberInfo &m = it->second;
        pread(m.fd, compressed.data(), m.compressed, m.offset);
        size_t got = RawInflate(compressed.data(), m.compressed, buffer.data(), m.length);
        if (got != m.length) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
}

const char *kMissing = "textures/missing/none.tga";

void OpenMiss_Engine(benchmark::State &state) {
    StartOn("many", MakeMany);
    for (auto _ : state) {
        FileHandle f = 0;
        int length = FS_FOpenFileRead(kMissing, &f, false, true);
        if (length != -1) state.SkipWithError("found");
        benchmark::DoNotOptimize(f);
    }
}

void OpenMiss_Baseline(benchmark::State &state) {
    StartOn("many", MakeMany);
    auto &index = BaselineIndex();
    std::string name = kMissing;
    std::string os = Root() + "/many/oxil/" + name;
    for (auto _ : state) {
        auto it = index.find(name);
        benchmark::DoNotOptimize(it);
        std::FILE *f = std::fopen(os.c_str(), "rb");
        if (f) std::fclose(f);
        benchmark::DoNotOptimize(f);
    }
}

// [SECTION] Gather4000

void Gather4000_Engine(benchmark::State &state) {
    StartOn("gather4000", MakeGather);
    for (auto _ : state) {
        int count = 0;
        char **list = FS_GatherFiles("maps", ".bsp", &count);
        if (count != kPacks * kGatherPerPack) state.SkipWithError("wrong count");
        FS_ReleaseFileList(list);
    }
}

// The listing done plainly: the packs' member names in search order (the newest pack first),
// each kept when it ends in the extension and lies in the folder or one below it, cut to its name
// below the folder, and copied out unless it came before; then the game directory's own folder
// is looked for (it is not there).
std::vector<std::string> PlainGather(const std::vector<std::vector<std::string>> &packs, const std::string &dir,
                                     const std::string &extension, const std::string &looseFolder) {
    std::vector<std::string> out;
    std::unordered_set<std::string_view> seen;
    seen.reserve(1024);
    const long dirSlashes = std::count(dir.begin(), dir.end(), '/');
    for (const std::vector<std::string> &members : packs) {
        for (const std::string &name : members) {
            if (name.size() < extension.size() ||
                name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
                continue;
            size_t lastSlash = name.rfind('/');
            if (lastSlash == std::string::npos || lastSlash < dir.size()) continue;
            if (std::count(name.begin(), name.end(), '/') > dirSlashes + 2) continue;
            if (strncasecmp(name.c_str(), dir.c_str(), dir.size()) != 0 || name[dir.size()] != '/') continue;
            std::string_view below = std::string_view(name).substr(dir.size() + 1);
            if (seen.insert(below).second) out.emplace_back(below);
        }
    }
    struct stat info;
    if (stat(looseFolder.c_str(), &info) == 0) out.emplace_back("(a loose folder)");
    return out;
}

void Gather4000_Baseline(benchmark::State &state) {
    StartOn("gather4000", MakeGather);
    std::vector<std::vector<std::string>> packs;
    for (int p = kPacks - 1; p >= 0; --p) {
        packs.emplace_back();
        for (int m = 0; m < kGatherPerPack; ++m) packs.back().push_back(GatherName(p, m));
    }
    const std::string loose = Root() + "/gather4000/oxil/maps";
    // The same names in the same order as the engine's listing.
    int count = 0;
    char **list = FS_GatherFiles("maps", ".bsp", &count);
    std::vector<std::string> engine(list, list + count);
    FS_ReleaseFileList(list);
    if (PlainGather(packs, "maps", ".bsp", loose) != engine) state.SkipWithError("not the engine's listing");
    for (auto _ : state) {
        std::vector<std::string> names = PlainGather(packs, "maps", ".bsp", loose);
        if (names.size() != size_t(kPacks * kGatherPerPack)) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(names.data());
    }
}

// [SECTION] OpenReadOnePack

int onePackMembers = 0;

void MakeOnePack(const std::string &game) {
    std::vector<std::pair<std::string, std::string>> members;
    for (int m = 0; m < onePackMembers; ++m) members.push_back({MemberName(0, m), m == kProbeMember ? SmallData(0, m) : "x"});
    WriteZip(game + "/pak00.pk3", members);
}

void OpenReadOnePack(benchmark::State &state) {
    onePackMembers = int(state.range(0));
    StartOn("one" + std::to_string(onePackMembers), MakeOnePack);
    std::string name = MemberName(0, kProbeMember);
    std::vector<char> buffer(8192);
    for (auto _ : state) {
        FileHandle f = 0;
        int length = FS_FOpenFileRead(name.c_str(), &f, false, true);
        int got = FS_Read(buffer.data(), length, f);
        FS_CloseHandle(f);
        if (got != length || length <= 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
}

}  // namespace

BENCHMARK(ReadDeflated16M)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenReadSmall_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenReadSmall_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenMiss_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenMiss_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gather4000_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gather4000_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenReadOnePack)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (FS_IsStarted()) FS_StopFileSystem();
    return 0;  // the scratch tree is removed as the program ends (bench_scratch.h)
}
