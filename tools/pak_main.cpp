// oxil_pak: packs files into a .pk3 archive.
//   oxil_pak <archive> [-stored] <member name>=<file> ...
// Members are deflated unless -stored comes before them.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/file_util.h"
#include "tools/pak_writer.h"
#include "tools/tool_error.h"

// Turns the command line into a list of pack members, loading each named file into memory, and
// hands the list to WritePak in one call. Arguments are taken in order, so an option affects just
// the members after it. The exit code is 2 for too few arguments, 1 for a ToolError and 0 on
// success.
int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: oxil_pak <archive> [-stored] <member name>=<file> ...\n");
        return 2;
    }
    try {
        std::vector<tools::PakMember> members;
        bool deflate = true;
        for (int i = 2; i < argc; ++i) {
            // In "a=x -stored b=y", a is deflated and b is stored.
            if (std::strcmp(argv[i], "-stored") == 0) {
                deflate = false;
                continue;
            }
            std::string arg = argv[i];
            // The split is at the first '=', so a file path may contain one but a member name
            // cannot.
            size_t eq = arg.find('=');
            if (eq == std::string::npos) tools::Refuse("\"%s\" is not <member name>=<file>", argv[i]);
            std::string text = tools::ReadTextFile(arg.substr(eq + 1));
            members.push_back({arg.substr(0, eq), std::vector<uint8_t>(text.begin(), text.end()), deflate});
        }
        tools::WritePak(argv[1], members);
    } catch (const tools::ToolError &e) {
        fprintf(stderr, "oxil_pak: %s\n", e.what());
        return 1;
    }
    return 0;
}
