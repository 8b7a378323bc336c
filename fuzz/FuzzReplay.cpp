// The main() of a fuzz target in the kit's own build (any compiler, no libFuzzer): it feeds every
// file it is given, and every file of a folder it is given, once to LLVMFuzzerTestOneInput, in
// name order. CTest runs each target on its seeds this way, so a target that no longer builds, or
// a parser that crashes or aborts on a seed, fails the suite.
//
//   fuzz_TARGET FILE|FOLDER...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Defined only by the targets that set up something first.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

void Usage(FILE *to, const char *program)
{
    std::fprintf(to, "Usage: %s FILE|FOLDER...\n", program);
    std::fprintf(to, "Feeds each file (and each file of each folder) once to the fuzz target.\n");
}

// The files named, folders replaced by their files in name order; false when a name is neither.
bool Collect(const std::string &name, std::vector<std::filesystem::path> &files)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(name, error)) {
        files.emplace_back(name);
        return true;
    }
    if (!std::filesystem::is_directory(name, error))
        return false;
    std::vector<std::filesystem::path> inside;
    for (const auto &entry : std::filesystem::directory_iterator(name, error))
        if (entry.is_regular_file(error))
            inside.push_back(entry.path());
    std::sort(inside.begin(), inside.end());
    files.insert(files.end(), inside.begin(), inside.end());
    return !error;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            Usage(stdout, argv[0]);
            return 0;
        }
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "%s: unknown option '%s'\n\n", argv[0], argv[i]);
            Usage(stderr, argv[0]);
            return 2;
        }
        if (!Collect(arg, files)) {
            std::fprintf(stderr, "%s: no file or folder '%s'\n", argv[0], argv[i]);
            return 2;
        }
    }
    // A replay of nothing proves nothing: a seed folder that went missing is an error.
    if (files.empty()) {
        std::fprintf(stderr, "%s: no input to replay\n\n", argv[0]);
        Usage(stderr, argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
            return 1;
        }
        std::printf("%s (%zu bytes)\n", file.c_str(), bytes.size());
        // The last input named is the one that crashed.
        std::fflush(stdout);
        // An empty input still comes with a pointer, as from libFuzzer.
        static const uint8_t nothing = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &nothing : bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
