// Process entry of the operator station.

#include <cstdio>
#include <string>
#include <vector>

#include "init/command_line.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        for (char& c : word) {
            if (c == '\\') c = '/';
        }
        args.push_back(std::move(word));
    }
    Mirn::CommandLineSwitches switches;
    int exit_code = 0;
    if (!Mirn::parse_command_line(Mirn::ApplicationType::Player, args, switches, exit_code)) {
        std::fflush(stdout);
        std::fflush(stderr);
        return exit_code;
    }
    std::printf("mirn_ui: the engine is not part of this build yet\n");
    return 0;
}
