// Runs a fuzz target over the files of its corpus, without libFuzzer: the regular build's
// regression test of every target (a crash or a sanitizer report fails it).
// Usage: fuzz_<name> FILE|FOLDER...
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

// Expands the arguments into one flat list of files, then reads each file whole and hands it to
// the target's entry point in this same process, so state the target keeps carries over between
// inputs. The initialiser is a weak symbol: its address is null when the target defines none, and
// main tests that before calling it once, ahead of the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

void Collect(const std::string& path, std::vector<std::string>* files) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Following "." or ".." would send the recursion back into folders already being walked.
        if (name != "." && name != "..") names.push_back(name);
    }
    // Closed before the recursion, so one folder stream at most is open at any depth.
    closedir(dir);
    // readdir promises no order; sorting keeps the replay order repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        Collect(path + "/" + name, files);
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        Collect(argv[i], &files);
    // An empty list fails the run, so a corpus that yields no files cannot pass as tested.
    if (files.empty()) {
        std::fprintf(stderr, "replay: no input files\n");
        return 1;
    }
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("replay: %zu inputs\n", files.size());
    return 0;
}
