#pragma once
// `Facet`: a hierarchical category path, parsed from text and held encoded.

#include <expected>
#include <string>
#include <string_view>

namespace sarvik {

/// A facet text that does not start with '/'. Keeps the whole input text.
struct FacetParseError {
  std::string text;

  /// "Failed to parse the facet string: '{text}'".
  [[nodiscard]] std::string message() const;

  friend bool operator==(const FacetParseError&, const FacetParseError&) = default;
};

/// A hierarchical category path such as /electronics/phones. Holds its encoded
/// form: the path's segments joined by the byte 0x00 (the root facet / has the
/// empty encoding). Two facets are equal when their encodings are equal.
class Facet {
 public:
  /// The root facet.
  Facet() = default;

  /// Parses the text form: a leading '/', segments separated by '/', and '\'
  /// taking the next character literally (a final '\' is dropped).
  [[nodiscard]] static std::expected<Facet, FacetParseError> from_text(std::string_view text);
  /// Rebuilds a facet from its encoded form, as read back from storage.
  [[nodiscard]] static Facet from_encoded(std::string encoded);
  /// The root facet.
  [[nodiscard]] static Facet root() { return Facet(); }

  /// The encoded form: segments joined by 0x00.
  [[nodiscard]] const std::string& encoded_str() const { return encoded_; }
  [[nodiscard]] bool is_root() const { return encoded_.empty(); }

  /// The text form: each segment after a '/', with '/' and '\' inside a segment
  /// written as "\/" and "\\", so the text parses back to the same facet.
  [[nodiscard]] std::string to_string() const;
  /// "Facet(" + text form + ")".
  [[nodiscard]] std::string debug_text() const;

  friend bool operator==(const Facet&, const Facet&) = default;
  friend auto operator<=>(const Facet&, const Facet&) = default;

 private:
  explicit Facet(std::string encoded) : encoded_(std::move(encoded)) {}
  std::string encoded_;
};

/// Writes `segment` with every '/' and '\' preceded by a '\'.
void escape_slashes(std::string_view segment, std::string& out);

}  // namespace sarvik
