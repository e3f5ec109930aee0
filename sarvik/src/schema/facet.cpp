/*
 * Converts facet paths between the text form "/a/b" and an encoding whose segments are joined by a
 * NUL byte. Backslash escapes let a segment hold '/' or '\'. For example, "/a\/b/c" encodes to
 * "a/b", NUL, "c", and to_string turns that back into "/a\/b/c".
 */
#include "sarvik/schema/facet.hpp"

namespace sarvik {

/// Joins the segments of the encoded form.
constexpr char kFacetSep = '\0';

std::string FacetParseError::message() const { return "Failed to parse the facet string: '" + text + "'"; }

std::expected<Facet, FacetParseError> Facet::from_text(std::string_view text) {
  // The text must start with '/'. That leading slash is consumed here and is not stored in the
  // encoding.
  if (text.empty() || text.front() != '/') {
    return std::unexpected(FacetParseError{std::string(text)});
  }
  std::string encoded;
  encoded.reserve(text.size());
  bool escaped = false;
  for (const char c : text.substr(1)) {
    if (escaped) {
      encoded.push_back(c);
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '/') {
      encoded.push_back(kFacetSep);
    } else {
      encoded.push_back(c);
    }
  }
  return Facet(std::move(encoded));
}

Facet Facet::from_encoded(std::string encoded) { return Facet(std::move(encoded)); }

void escape_slashes(std::string_view segment, std::string& out) {
  for (const char c : segment) {
    if (c == '/' || c == '\\') {
      out.push_back('\\');
    }
    out.push_back(c);
  }
}

std::string Facet::to_string() const {
  std::string out;
  out.reserve(encoded_.size() + 1);
  std::string_view rest = encoded_;
  // Each segment gets a leading '/', including the single empty segment of an empty encoding, so
  // an empty facet prints as "/".
  while (true) {
    const std::size_t sep = rest.find(kFacetSep);
    out.push_back('/');
    escape_slashes(rest.substr(0, sep), out);
    // npos means this was the last segment. substr with npos has already taken the rest of the
    // string.
    if (sep == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(sep + 1);
  }
  return out;
}

std::string Facet::debug_text() const { return "Facet(" + to_string() + ")"; }

}  // namespace sarvik
