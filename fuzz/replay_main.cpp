// Replays inputs through a fuzz target's entry point as a plain program, so the
// usual compiler and sanitizers can run a target's kept inputs as a test:
//   fuzz_<name>_replay <file or folder>...
// Every file named, and every file under a folder named (in path order), is
// fed once to LLVMFuzzerTestOneInput. A path that does not exist is passed
// over (a target may have no regressions yet); finding no input at all fails.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_under(const fs::path& path) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.')) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
  } else if (fs::exists(path, ec)) {
    found.push_back(path);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    auto found = inputs_under(argv[i]);
    inputs.insert(inputs.end(), found.begin(), found.end());
  }
  if (inputs.empty()) {
    std::cerr << "fuzz replay: no input found\n";
    return 1;
  }
  for (const fs::path& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "fuzz replay: cannot read " << path << "\n";
      return 1;
    }
    // Exactly as long as the input, so a read past its end is caught.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    std::cerr << "fuzz replay: " << path.string() << " (" << data.size() << " bytes)\n";
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::cerr << "fuzz replay: " << inputs.size() << " inputs passed\n";
  return 0;
}
