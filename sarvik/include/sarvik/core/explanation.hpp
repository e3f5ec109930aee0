#pragma once
// `Explanation`: the tree a query's `explain` returns: a score, what it is,
// the scores it is made of and free context texts. In memory only.

#include <optional>
#include <string>
#include <vector>

namespace sarvik {

/// One node of a score's explanation. Children and context lists stay absent
/// until their first entry.
class Explanation {
 public:
  Explanation(std::string description, float value) : value_(value), description_(std::move(description)) {}

  /// Appends a child.
  void add_detail(Explanation child) {
    if (!details_) details_.emplace();
    details_->push_back(std::move(child));
  }
  /// Appends a child of (name, value) without children.
  void add_const(std::string name, float value) { add_detail(Explanation(std::move(name), value)); }
  /// Appends a context text.
  void add_context(std::string text) {
    if (!context_) context_.emplace();
    context_->push_back(std::move(text));
  }

  [[nodiscard]] float value() const { return value_; }
  [[nodiscard]] const std::string& description() const { return description_; }
  [[nodiscard]] const std::optional<std::vector<Explanation>>& details() const { return details_; }
  [[nodiscard]] const std::optional<std::vector<std::string>>& context() const { return context_; }

 private:
  float value_;
  std::string description_;
  std::optional<std::vector<Explanation>> details_;
  std::optional<std::vector<std::string>> context_;
};

}  // namespace sarvik
