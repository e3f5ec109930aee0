// Seeds of the vault tools target: the path and pattern values the tools' own
// tests send, each for the calls that take it, through the vault's own path
// and through a link to it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "seeds.hpp"
#include "vault_tools_input.hpp"

namespace {

namespace vt = corvel::fuzz::vault_tools;

void make(corvel::fuzz::SeedSink& sink) {
  // Each path names an entry of the scratch vault the target builds, so it reaches a planted file
  // or link. "nul" is built with an explicit length of 7, so the NUL byte inside it is kept.
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"file", "notes/a.md"},         {"dot_slash", "./notes/a.md"},   {"folder", "notes"},
      {"root_empty", ""},             {"root_dot", "."},               {"doubled", "notes//sub/./b.md"},
      {"parent_inside", "notes/sub/../a.md"},
      {"parent_out", "../outside"},   {"parent_deep", "notes/../../vault-old"},
      {"link_in", "in_file"},         {"link_dir", "in_dir/sub"},      {"link_self", "self/self/notes"},
      {"link_up", "notes/up/notes"},  {"link_chain", "notes/sub/chain/a.md"},
      {"link_out", "out_file"},       {"link_out_dir", "out_dir/dir"}, {"link_abs", "notes/out_abs"},
      {"link_deep", "notes/sub/out_deep"},
      {"sibling", "sibling"},         {"link_parent", "parent/outside"}, {"dangling", "dangling"},
      {"loop", "loop"},               {"through", "through"},          {"absolute_new", "/tmp/new.md"},
      {"hidden", ".hidden"},          {"not_utf8", "bad.bin"},         {"empty_file", "empty.md"},
      {"nul", std::string("notes\0x", 7)},
  };
  // Each path gives three seeds: a read with no flags, a list with include_hidden set (control 5),
  // and a search for "*.md" (control 2). 28 paths give 84 seeds.
  for (const auto& [name, path] : paths) {
    sink.add("read_" + name, vt::encode(vt::kReadFile, path));
    sink.add("list_" + name, vt::encode(vt::kListFiles | vt::kIncludeHidden, path));
    sink.add("search_" + name, vt::encode(vt::kSearchFiles, path, "*.md"));
  }
  // kLinkedRoot serves the call from the handler rooted at the link to the vault. From there,
  // "parent" checks whether a link leading up from the vault escapes when the root itself was
  // reached through a link.
  sink.add("read_linked_root", vt::encode(vt::kReadFile | vt::kLinkedRoot, "in_file"));
  sink.add("list_linked_root", vt::encode(vt::kListFiles | vt::kLinkedRoot, "parent"));
  // kPathAsNumber makes the target send 7 instead of the path text, so the tool takes its default
  // path; the empty path is not used.
  sink.add("list_default", vt::encode(vt::kListFiles | vt::kPathAsNumber, ""));
  // These seeds use control 18 (kSearchFiles | kPathAsNumber) with an empty path, varying only the
  // pattern: wildcards, an alternation, an unclosed bracket, empty text and anchors.
  for (const auto& [name, pattern] : std::vector<std::pair<std::string, std::string>>{
           {"wildcards", "file?.txt"}, {"alternative", "a|b"}, {"bracket", "["}, {"everything", ""},
           {"anchored", "^notes$"}}) {
    sink.add("pattern_" + name, vt::encode(vt::kSearchFiles | vt::kPathAsNumber, "", pattern));
  }
  // Vault info reads no path or pattern; only the kLinkedRoot bit changes which handler answers.
  sink.add("vault_info", vt::encode(vt::kVaultInfo, ""));
  sink.add("vault_info_linked", vt::encode(vt::kVaultInfo | vt::kLinkedRoot, ""));
}

const corvel::fuzz::SeedRegistration kSeeds("vault_tools", make);

}  // namespace
