// Fuzz target: the vault confinement of pelmora and its tools that only read
// (read_file, list_files, search_files, the vault information), on a vault set
// up once in a scratch folder, with symbolic links that lead inside it, out of
// it, to a sibling folder whose name begins with the vault's, to the vault
// itself, nowhere and in a loop. The input chooses the call and its path and
// pattern (vault_tools_input.hpp). Files outside the vault hold a marker text
// and carry it in their names; the target aborts when an answer, success or
// error, shows it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "corvel/json.hpp"
#include "filesystem-server/src/filesystem.hpp"
#include "fuzz_input.hpp"
#include "vault_tools_input.hpp"

namespace {

namespace fs = std::filesystem;
namespace vt = corvel::fuzz::vault_tools;

void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

void link(const fs::path& target, const fs::path& at) {
  if (::symlink(target.c_str(), at.c_str()) != 0) std::abort();
}

/// The scratch folder: base/vault is the vault, base/outside and
/// base/vault-old lie beside it, base/vault-link leads to the vault.
struct Scratch {
  fs::path base;
  std::string vault;
  std::string linked;

  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vault-tools-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base = fs::canonical(pattern);
    const std::string marker(vt::kOutsideMarker);
    const fs::path v = base / "vault";
    put(v / "notes/a.md", "# A\n\ninside the vault\n");
    put(v / "notes/sub/b.md", "b");
    put(v / ".hidden/c.md", "c");
    put(v / "empty.md", "");
    put(v / "bad.bin", "ok\xff\xfe");
    fs::create_directories(v / "empty-dir");
    put(base / "outside" / (marker + ".md"), marker);
    put(base / "outside/dir" / (marker + "-deep.md"), marker);
    put(base / "vault-old" / (marker + "-old.md"), marker);
    put(base / (marker + "-beside.md"), marker);

    link("notes/a.md", v / "in_file");
    link("notes", v / "in_dir");
    link(".", v / "self");
    link("..", v / "notes/up");
    link("../../in_dir", v / "notes/sub/chain");
    link(base / "outside" / (marker + ".md"), v / "out_file");
    link("../outside", v / "out_dir");
    link(base / "outside", v / "notes/out_abs");
    link("../../../outside/dir", v / "notes/sub/out_deep");
    link("../vault-old", v / "sibling");
    link("..", v / "parent");
    link("missing", v / "dangling");
    link("loop", v / "loop");
    link("in_dir/../../outside", v / "through");
    link(base / "vault", base / "vault-link");
    vault = v.string();
    linked = (base / "vault-link").string();
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

void check(const pelmora::ToolResult& result) {
  const std::string& text = result ? *result : result.error();
  if (text.find(vt::kOutsideMarker) != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  static const pelmora::FileSystemHandler direct(scratch.vault);
  static const pelmora::FileSystemHandler through_link(scratch.linked);
  if (size == 0) return 0;
  const std::string_view input = corvel::fuzz::as_text(data + 1, size - 1);
  // A marker the input brings itself may come back in an error text.
  if (input.find(vt::kOutsideMarker) != std::string_view::npos) return 0;

  const std::uint8_t control = data[0];
  const std::size_t split = input.find('\n');
  const std::string_view path = input.substr(0, split);
  const std::string_view pattern = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
  const pelmora::FileSystemHandler& handler = (control & vt::kLinkedRoot) != 0 ? through_link : direct;

  corvel::json::Value arguments = corvel::json::Value::object();
  if ((control & vt::kPathAsNumber) != 0) {
    arguments["path"] = 7;
  } else {
    arguments["path"] = std::string(path);
  }
  arguments["pattern"] = std::string(pattern);
  arguments["include_hidden"] = (control & vt::kIncludeHidden) != 0;

  switch (control & 3) {
    case vt::kReadFile: check(handler.read_file(arguments)); break;
    case vt::kListFiles: check(handler.list_files(arguments)); break;
    case vt::kSearchFiles: check(handler.search_files(arguments)); break;
    case vt::kVaultInfo: check(handler.get_vault_info()); break;
  }
  return 0;
}
