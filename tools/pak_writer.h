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
// empty or repeated names).
void WritePak(const std::string &path, const std::vector<PakMember> &members);

}  // namespace tools
