// Fixtures of the file-system tests (see files_fixture.h).
#include "files_fixture.h"

#include "core/files/md4.h"
#include "tests/support/posix_file_services.h"
#include "tests/support/quiet_kernel.h"

#include <dirent.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace files_test {

// The static is made on first use and handed out by reference, so the console hook and the fixture
// work on one text.
std::string &Printed() {
    static std::string text;
    return text;
}

namespace {

void CaptureConsole(const char *text) { Printed() += text; }

}  // namespace

// The assertions return from this function alone: a failure is recorded, but the caller carries
// on.
void WritePack(const std::string &osPath, const std::vector<PackMember> &members) {
    std::filesystem::create_directories(std::filesystem::path(osPath).parent_path());
    zipFile zf = zipOpen64(osPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr) << osPath;
    for (const PackMember &m : members) {
        zip_fileinfo info{};
        int method = m.deflate ? Z_DEFLATED : 0;
        int level = m.deflate ? Z_DEFAULT_COMPRESSION : 0;
        ASSERT_EQ(zipOpenNewFileInZip(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level), ZIP_OK);
        // An empty member is opened and closed without a write and still gets its entry, with size
        // 0.
        if (!m.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zf, m.data.data(), unsigned(m.data.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// Generates a Python script, runs it and returns true only when it exits with 0, so a machine
// without python3 gives false. Names are put into single-quoted Python strings and must hold no
// quote or backslash.
bool WritePackWithPython(const std::string &osPath, const std::vector<PackMember> &members) {
    std::filesystem::create_directories(std::filesystem::path(osPath).parent_path());
    // Member data travel as files next to the script, so any bytes pass.
    std::string dir = osPath + ".src";
    std::filesystem::create_directories(dir);
    std::ostringstream script;
    script << "import zipfile, sys\n"
           << "z = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (size_t i = 0; i < members.size(); ++i) {
        std::string src = dir + "/" + std::to_string(i);
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before Python reads them.
        std::ofstream(src, std::ios::binary).write(members[i].data.data(), std::streamsize(members[i].data.size()));
        script << "z.write(" << "'" << src << "', " << "'" << members[i].name << "', "
               << (members[i].deflate ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") << ")\n";
    }
    script << "z.close()\n";
    std::string scriptPath = dir + "/make.py";
    std::ofstream(scriptPath) << script.str();
    std::string command = "python3 '" + scriptPath + "' '" + osPath + "'";
    int rc = std::system(command.c_str());
    std::filesystem::remove_all(dir);
    return rc == 0;
}

int ReferencePackChecksum(const std::vector<PackMember> &membersInOrder) {
    std::string crcs;
    for (const PackMember &m : membersInOrder) {
        if (m.data.empty()) continue;
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(m.data.data()), uInt(m.data.size())));
        // The lowest byte goes first whatever the machine: 0x11223344 is added as 44 33 22 11.
        for (int i = 0; i < 4; ++i) crcs.push_back(char((crc >> (8 * i)) & 0xff));
    }
    unsigned char digest[MD4_DIGEST_SIZE];
    Md4_Digest(crcs.data(), crcs.size(), digest);
    uint32_t folded = 0;
    // The digest is read as four little-endian words, which are XORed. With no input the words
    // e0cfd631, 31e96ad1, d7593cb7 and c089c0e0 give c6f640b7.
    for (int w = 0; w < 4; ++w)
        folded ^= uint32_t(digest[4 * w]) | (uint32_t(digest[4 * w + 1]) << 8) | (uint32_t(digest[4 * w + 2]) << 16) |
                  (uint32_t(digest[4 * w + 3]) << 24);
    return int(folded);
}

// The seams are reset before the POSIX services are installed, and the captured text is cleared
// last, so nothing printed here reaches a test. The file system is not started yet, which lets a
// test lay out its files first.
void FsTest::SetUp() {
    test_support::RestartKernel({CaptureConsole, test_support::ThrowFatal});
    SysFilesSeam_Reset();
    FilesStartupSeam_Reset();
    FS_SetPurePaks("");
    test_support::InstallPosixFileServices(Base());
    tmp.Write("base/oxil/default.cfg", "// defaults\n");
    Printed().clear();
}

void FsTest::TearDown() {
    // The file system stops while its file services are still in place.
    StopFs();
    FS_SetPurePaks("");
    SysFilesSeam_Reset();
    SysSeam_Reset();
}

void FsTest::StartFs(const std::map<std::string, std::string> &vars) {
    for (const auto &[name, value] : vars) Cvar_SetForced(name.c_str(), value.c_str());
    FS_Startup("oxil");
}

// Does nothing when the file system is not running, so TearDown may follow a test that stopped it
// or never started it.
void FsTest::StopFs() {
    if (FS_IsStarted()) FS_StopFileSystem();
}

std::string FsTest::TakePrinted() {
    std::string text = Printed();
    Printed().clear();
    return text;
}

// Queues the text and runs it at once, so the output is ready for TakePrinted on return. Callers
// end the text with a newline.
void FsTest::Run(const std::string &text) {
    Cbuf_AddText(text.c_str());
    Cbuf_Run(0);
}

void FsTest::WriteGameFile(const std::string &gamedir, const std::string &name, const std::string &data) const {
    tmp.Write("base/" + gamedir + "/" + name, data);
}

void FsTest::MakePack(const std::string &gamedir, const std::string &pack, const std::vector<PackMember> &members) const {
    WritePack(GamePath(gamedir, pack), members);
}

std::string FsTest::ReadAll(const char *name) {
    void *buffer = nullptr;
    int length = FS_ReadFile(name, &buffer, true);
    if (length < 0) return "<missing>";
    // The length, not a terminating zero, bounds the copy, so binary data come back whole. An
    // empty file gives an empty string, not "<missing>".
    std::string text(static_cast<const char *>(buffer), size_t(length));
    FS_FreeFile(buffer);
    return text;
}

}  // namespace files_test
