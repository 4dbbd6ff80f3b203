// Pack writing with minizip's zip writer.
#include "tools/pak_writer.h"

#include <zip.h>

#include <cstdio>
#include <ctime>
#include <set>

#include "tools/tool_error.h"

namespace tools {

namespace {
// Builds a zip archive in a temporary file and moves it into place once it is complete. WritePak
// passes every member through the name check before it creates anything, so a refused name leaves
// no file behind. After that a single success flag carries any zip error to the clean-up at the
// end, where the temporary file is removed.
void CheckMemberName(const std::string &n) {
    if (n.empty()) Refuse("a pack member has an empty name");
    if (n.size() > MAX_PAK_MEMBER_NAME)
        Refuse("pack member name \"%s\" is longer than %zu characters", n.c_str(), MAX_PAK_MEMBER_NAME);
    for (char c : n) {
        if (c >= 'A' && c <= 'Z') Refuse("pack member name \"%s\" is not lower case", n.c_str());
        if (c == '\\') Refuse("pack member name \"%s\" holds a backslash", n.c_str());
        if (static_cast<unsigned char>(c) < 32 || c == 127) Refuse("pack member name \"%s\" holds a control character", n.c_str());
    }
    // Indexing the first and last character relies on the empty name having been refused above.
    if (n[0] == '/' || n.back() == '/') Refuse("pack member name \"%s\" must be a relative file name", n.c_str());
    // The two dots are refused anywhere in the name, so "a..b" fails as well as "../a".
    if (n.find("..") != std::string::npos || n.find("::") != std::string::npos)
        Refuse("pack member name \"%s\" holds \"..\" or \"::\"", n.c_str());
}
}  // namespace

void WritePak(const std::string &path, const std::vector<PakMember> &members, bool folderEntries) {
    std::set<std::string> names;
    for (const PakMember &m : members) {
        CheckMemberName(m.name);
        // An exact comparison is enough, since upper case has already been refused.
        if (!names.insert(m.name).second) Refuse("pack member \"%s\" is listed twice", m.name.c_str());
    }
    const std::string tmp = path + ".tmp";
    zipFile zf = zipOpen64(tmp.c_str(), APPEND_STATUS_CREATE);
    if (!zf) Refuse("cannot create the pack \"%s\"", tmp.c_str());
    bool ok = true;
    // A fixed date keeps the archive the same from build to build.
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2000;
    // Months count from 0 here, so this is January.
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    std::set<std::string> folders;
    for (const PakMember &m : members) {
        // For "sound/level/a.wav" the loop yields "sound/" and then "sound/level/", parents first.
        for (size_t slash = m.name.find('/'); folderEntries && ok && slash != std::string::npos;
             slash = m.name.find('/', slash + 1)) {
            std::string folder = m.name.substr(0, slash + 1);
            // A folder shared by several members gets its entry just once, before the first of
            // them.
            if (!folders.insert(folder).second) continue;
            ok = zipOpenNewFileInZip64(zf, folder.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) == ZIP_OK &&
                 zipCloseFileInZip(zf) == ZIP_OK;
        }
        if (!ok) break;
        int method = m.deflate ? Z_DEFLATED : 0;
        // The last argument asks for zip64 size fields when the data reaches the 32-bit limit. An
        // empty member is opened and closed without a write call.
        if (zipOpenNewFileInZip64(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                  m.deflate ? Z_DEFAULT_COMPRESSION : 0, m.data.size() >= 0xffffffffu) != ZIP_OK ||
            (!m.data.empty() && zipWriteInFileInZip(zf, m.data.data(), static_cast<unsigned>(m.data.size())) != ZIP_OK) ||
            zipCloseFileInZip(zf) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    // The archive is closed even after an earlier error, to release the handle before the file is
    // removed. Closing also writes the central directory, so a failure here spoils the archive
    // too.
    if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        Refuse("writing the pack \"%s\" failed", path.c_str());
    }
    // The target path is touched only now, so a failed write leaves an existing pack as it was.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        Refuse("cannot rename \"%s\" to \"%s\"", tmp.c_str(), path.c_str());
    }
}

}  // namespace tools
