// Process entry of the operator station: the arguments with forward slashes, then the core.

#include <string>
#include <vector>

#include "mirn_ui/mirn_ui.h"

int main(int argc, char** argv) {
    std::vector<std::string> words;
    words.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        for (char& c : word) {
            if (c == '\\') c = '/';
        }
        words.push_back(std::move(word));
    }
    std::vector<const char*> pointers;
    pointers.reserve(words.size());
    for (const std::string& w : words) pointers.push_back(w.c_str());
    return mirn_main(argc, pointers.data());
}
