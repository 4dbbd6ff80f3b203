// The pack packer: zip archives (.pk3) of stored or deflated members, written with minizip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr size_t MAX_PAK_MEMBER_NAME = 79;  // the pack index keeps 79 characters of a name

struct PakMember {
    std::string name;  // a game path: lower case, '/' separated, relative
    std::vector<uint8_t> data;
    bool deflate = true;
};

// Writes the archive through "<path>.tmp" and a rename. Refuses member names the pack index
// would change or cut (upper case, '\\', leading '/', "..", "::", more than 79 characters,
// empty or repeated names). With folder entries, each folder a member lies in gets an entry of
// its own ("sound/level/") before its first member, as zip tools write them: the file system
// lists a pack's sub-folders from those entries.
void WritePak(const std::string &path, const std::vector<PakMember> &members, bool folderEntries = false);

}  // namespace tools
