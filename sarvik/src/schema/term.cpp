/*
 * Encodes and decodes terms: a byte buffer whose header holds the field id as four big-endian
 * bytes and a type code at offset 4, followed by the value bytes. Term writes the header, and its
 * setters replace everything after it: fixed-width values as 8 big-endian bytes, IP addresses as
 * 16 octets, and text, bytes and facets as raw bytes. ValueBytes views a type code followed by a
 * value. Each of its as_* accessors yields nullopt unless the code matches and the value has the
 * expected length or valid UTF-8. A JSON value nests a path, an end marker and another ValueBytes,
 * and the debug texts are built on these accessors.
 */
#include "sarvik/schema/term.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "corvel/debug_quote.hpp"
#include "corvel/utf8.hpp"
#include "sarvik/common/endian.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik {
namespace {

// Fixed-width values must be exactly eight bytes; any other length yields nullopt, which the
// accessors pass on.
std::optional<std::uint64_t> read_u64_be(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 8) {
    return std::nullopt;
  }
  return common::load_be<std::uint64_t>(bytes.data());
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// The shortest text that reads back to the same double, written as the
/// engine's debug texts show floats: "1.0", "-3.5", "0.0001", "1e16", "1e-5",
/// "NaN", "inf".
std::string debug_f64(double v) {
  // Only NaN compares unequal to itself.
  if (v != v) {
    return "NaN";
  }
  if (v == std::numeric_limits<double>::infinity()) {
    return "inf";
  }
  if (v == -std::numeric_limits<double>::infinity()) {
    return "-inf";
  }
  char buf[64];
  // With a format but no precision, to_chars writes the shortest form that reads back to v, e.g.
  // "-3.5e+00". That form is then split into sign, digits without the point, and exponent.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e_pos)) {
    if (c != '.') {
      digits.push_back(c);
    }
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars rejects a leading '+', so it is removed; a '-' is parsed as part of the exponent.
  if (!exp_text.empty() && exp_text.front() == '+') {
    exp_text.remove_prefix(1);
  }
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const double magnitude = v < 0 ? -v : v;
  // Zero always takes the fixed branch, giving "0.0" or "-0.0". The value 1e-4 stays fixed as
  // "0.0001", while 1e-5 becomes "1e-5" and 1e16 becomes "1e16".
  if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
    out.push_back(digits.front());
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
    return out;
  }
  // Exponent e means e + 1 integer digits. For 1.0 the digits are "1" and e is 0, giving "1" then
  // ".0". For 1e15, zeros pad to 16 digits before ".0". For -3.5, the digits "35" split into "3"
  // and "5".
  if (exponent >= 0) {
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_len);
      out.push_back('.');
      out.append(digits, int_len);
    }
  } else {
    // An exponent of -k puts k - 1 zeros after "0.": 0.0001 has digits "1" and exponent -4, giving
    // "0." + "000" + "1".
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

[[noreturn]] void invalid_type_code() { common::panic("The term has an invalid type code"); }

}  // namespace

// ---- ValueBytes ----

Type ValueBytes::typ() const {
  // typ panics instead of returning nullopt, so every accessor below panics on an empty buffer or
  // an unknown type code rather than reporting a mismatch.
  if (bytes_.empty()) {
    invalid_type_code();
  }
  const auto type = type_from_code(bytes_[0]);
  if (!type) {
    invalid_type_code();
  }
  return *type;
}

std::optional<std::string_view> ValueBytes::as_str() const {
  if (typ() != Type::Str) {
    return std::nullopt;
  }
  const std::string_view text = as_chars(value_bytes());
  if (!corvel::is_valid_utf8(text)) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::uint64_t> ValueBytes::as_u64() const {
  if (typ() != Type::U64) {
    return std::nullopt;
  }
  return read_u64_be(value_bytes());
}

std::optional<std::int64_t> ValueBytes::as_i64() const {
  if (typ() != Type::I64) {
    return std::nullopt;
  }
  const auto v = read_u64_be(value_bytes());
  return v ? std::optional(common::u64_to_i64(*v)) : std::nullopt;
}

std::optional<double> ValueBytes::as_f64() const {
  if (typ() != Type::F64) {
    return std::nullopt;
  }
  const auto v = read_u64_be(value_bytes());
  return v ? std::optional(common::u64_to_f64(*v)) : std::nullopt;
}

std::optional<bool> ValueBytes::as_bool() const {
  if (typ() != Type::Bool) {
    return std::nullopt;
  }
  const auto v = read_u64_be(value_bytes());
  // Any nonzero stored value reads as true, not only the 1 that Term::set_bool writes.
  return v ? std::optional(*v != 0) : std::nullopt;
}

std::optional<common::DateTime> ValueBytes::as_date() const {
  if (typ() != Type::Date) {
    return std::nullopt;
  }
  const auto v = read_u64_be(value_bytes());
  // The eight bytes are read as a signed nanosecond timestamp, the form Term::set_date writes.
  return v ? std::optional(common::DateTime::from_timestamp_nanos(common::u64_to_i64(*v))) : std::nullopt;
}

std::optional<std::string_view> ValueBytes::as_facet() const {
  if (typ() != Type::Facet) {
    return std::nullopt;
  }
  const std::string_view text = as_chars(value_bytes());
  if (!corvel::is_valid_utf8(text)) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::span<const std::uint8_t>> ValueBytes::as_bytes() const {
  if (typ() != Type::Bytes) {
    return std::nullopt;
  }
  return value_bytes();
}

std::optional<common::Ipv6Addr> ValueBytes::as_ip_addr() const {
  // Only a value of exactly 16 octets is an address; any other length reads as nullopt.
  if (typ() != Type::IpAddr || value_bytes().size() != 16) {
    return std::nullopt;
  }
  common::Ipv6Addr addr;
  std::copy_n(value_bytes().begin(), 16, addr.octets.begin());
  return addr;
}

std::optional<std::pair<std::span<const std::uint8_t>, ValueBytes>> ValueBytes::as_json() const {
  if (typ() != Type::Json) {
    return std::nullopt;
  }
  const auto value = value_bytes();
  // The path runs up to the first JSON_PATH_END byte. What follows that byte carries its own type
  // code and value, so it is wrapped as a nested ValueBytes.
  const auto end = std::find(value.begin(), value.end(), JSON_PATH_END);
  if (end == value.end()) {
    return std::nullopt;
  }
  const auto path_len = static_cast<std::size_t>(end - value.begin());
  return std::pair(value.first(path_len), ValueBytes(value.subspan(path_len + 1)));
}

std::optional<Type> ValueBytes::json_path_type() const {
  const auto json = as_json();
  // The emptiness check comes before typ because typ panics on an empty buffer.
  if (!json || json->second.as_serialized().empty()) {
    // Not a JSON term, no end of path, or an end of path with nothing after it.
    return std::nullopt;
  }
  return json->second.typ();
}

// Yields nullopt only for a JSON term whose path is not valid UTF-8 or whose nested value fails.
// For other types, a value of the wrong shape leaves nothing after "type=..., ".
std::optional<std::string> ValueBytes::debug_value_bytes() const {
  const Type type = typ();
  std::string out = "type=";
  out += type_name(type);
  out += ", ";
  switch (type) {
    case Type::Str:
      if (const auto text = as_str()) {
        out += corvel::debug_quote(*text);
      }
      break;
    case Type::U64:
      if (const auto v = as_u64()) {
        out += std::to_string(*v);
      }
      break;
    case Type::I64:
      if (const auto v = as_i64()) {
        out += std::to_string(*v);
      }
      break;
    case Type::F64:
      if (const auto v = as_f64()) {
        out += debug_f64(*v);
      }
      break;
    case Type::Bool:
      if (const auto v = as_bool()) {
        out += *v ? "true" : "false";
      }
      break;
    case Type::Date:
      if (const auto v = as_date()) {
        out += v->debug_string();
      }
      break;
    case Type::Facet:
      if (const auto v = as_facet()) {
        out += Facet::from_encoded(std::string(*v)).debug_text();
      }
      break;
    case Type::Bytes: {
      // Bytes print as decimal numbers, e.g. values 1 and 255 as "[1, 255]".
      out.push_back('[');
      bool first = true;
      for (const std::uint8_t b : value_bytes()) {
        if (!first) {
          out += ", ";
        }
        first = false;
        out += std::to_string(b);
      }
      out.push_back(']');
      break;
    }
    case Type::IpAddr:
      if (const auto v = as_ip_addr()) {
        out += v->to_string();
      }
      break;
    case Type::Json:
      if (const auto json = as_json()) {
        std::string path(as_chars(json->first));
        if (!corvel::is_valid_utf8(path)) {
          return std::nullopt;
        }
        // In storage, path segments are joined by JSON_PATH_SEPARATOR; here they are shown joined
        // by '.'.
        std::replace(path.begin(), path.end(), common::JSON_PATH_SEPARATOR, '.');
        out += "path=" + path + ", ";
        // A JSON term may end right after its path, and then only the path is shown.
        if (!json->second.as_serialized().empty()) {
          const auto inner = json->second.debug_value_bytes();
          if (!inner) {
            return std::nullopt;
          }
          out += *inner;
        }
      }
      break;
  }
  return out;
}

// ---- Term ----

Term Term::with_capacity(std::size_t value_capacity) {
  // The header is zero-filled so the field id and type code can be read at once, and the reserve
  // lets the value be appended without regrowing.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kHeaderLen + value_capacity);
  bytes.resize(kHeaderLen, 0);
  return Term(std::move(bytes));
}

std::optional<Term> Term::wrap(std::vector<std::uint8_t> bytes) {
  // Buffers shorter than the header are rejected, so field() and the type code byte can be read
  // from any wrapped term.
  if (bytes.size() < kHeaderLen) {
    return std::nullopt;
  }
  return Term(std::move(bytes));
}

Term Term::with_type_and_field(Type type, Field field, std::size_t value_len) {
  Term term = with_capacity(value_len);
  term.clear_with_field_and_type(type, field);
  return term;
}

void Term::clear_with_field_and_type(Type type, Field field) {
  // Any value bytes are dropped and the header rewritten; the id is stored big-endian, the order
  // field() reads it back in.
  common::check(bytes_.size() >= kHeaderLen, "self.is_empty()");
  bytes_.resize(kHeaderLen);
  const std::uint32_t id = field.field_id();
  common::store_be(bytes_.data(), id);
  bytes_[4] = to_code(type);
}

// Setters touch only the bytes after the header and leave the type code as it is, so the caller
// must already have set a matching type.
void Term::set_fast_value(std::uint64_t encoded) {
  bytes_.resize(kHeaderLen);
  common::append_be(bytes_, encoded);
}

void Term::set_u64(std::uint64_t value) { set_fast_value(value); }
void Term::set_i64(std::int64_t value) { set_fast_value(common::i64_to_u64(value)); }
void Term::set_date(common::DateTime value) { set_i64(value.into_timestamp_nanos()); }
void Term::set_f64(double value) { set_fast_value(common::f64_to_u64(value)); }
void Term::set_bool(bool value) { set_fast_value(value ? 1 : 0); }

void Term::set_ip_addr(const common::Ipv6Addr& value) {
  bytes_.resize(kHeaderLen);
  bytes_.insert(bytes_.end(), value.octets.begin(), value.octets.end());
}

void Term::set_bytes(std::span<const std::uint8_t> bytes) {
  bytes_.resize(kHeaderLen);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void Term::set_text(std::string_view text) {
  bytes_.resize(kHeaderLen);
  append_bytes(text);
}

void Term::append_bytes(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

void Term::append_bytes(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  bytes_.insert(bytes_.end(), data, data + bytes.size());
}

// Only shrinks the value: a len at or beyond the current value length leaves the term unchanged.
void Term::truncate_value_bytes(std::size_t len) {
  if (kHeaderLen + len < bytes_.size()) {
    bytes_.resize(kHeaderLen + len);
  }
}

Term Term::from_field_u64(Field field, std::uint64_t value) {
  Term term = with_type_and_field(Type::U64, field, 8);
  term.set_u64(value);
  return term;
}

Term Term::from_field_i64(Field field, std::int64_t value) {
  Term term = with_type_and_field(Type::I64, field, 8);
  term.set_i64(value);
  return term;
}

Term Term::from_field_f64(Field field, double value) {
  Term term = with_type_and_field(Type::F64, field, 8);
  term.set_f64(value);
  return term;
}

Term Term::from_field_bool(Field field, bool value) {
  Term term = with_type_and_field(Type::Bool, field, 8);
  term.set_bool(value);
  return term;
}

Term Term::from_field_date(Field field, common::DateTime value) {
  Term term = with_type_and_field(Type::Date, field, 8);
  // The time is truncated to seconds before encoding, so two times that differ only below a second
  // give equal terms.
  term.set_date(value.truncate(common::DateTimePrecision::Seconds));
  return term;
}

Term Term::from_field_ip_addr(Field field, const common::Ipv6Addr& value) {
  Term term = with_type_and_field(Type::IpAddr, field, 16);
  term.set_ip_addr(value);
  return term;
}

Term Term::from_field_text(Field field, std::string_view text) {
  Term term = with_type_and_field(Type::Str, field, text.size());
  common::check(term.is_empty(), "self.is_empty()");
  term.append_bytes(text);
  return term;
}

Term Term::from_field_bytes(Field field, std::span<const std::uint8_t> bytes) {
  Term term = with_type_and_field(Type::Bytes, field, bytes.size());
  common::check(term.is_empty(), "self.is_empty()");
  term.append_bytes(bytes);
  return term;
}

Term Term::from_facet(Field field, const Facet& facet) {
  Term term = with_type_and_field(Type::Facet, field, facet.encoded_str().size());
  common::check(term.is_empty(), "self.is_empty()");
  term.append_bytes(facet.encoded_str());
  return term;
}

Field Term::field() const {
  // The first four header bytes are read big-endian: bytes 0, 0, 1, 2 give field id 258.
  const std::uint32_t id = (static_cast<std::uint32_t>(bytes_[0]) << 24) | (static_cast<std::uint32_t>(bytes_[1]) << 16) |
                           (static_cast<std::uint32_t>(bytes_[2]) << 8) | bytes_[3];
  return Field::from_field_id(id);
}

// A nullopt from debug_value_bytes is passed on, for a JSON path or nested value that cannot be
// shown.
std::optional<std::string> Term::debug_text() const {
  const auto value_text = value().debug_value_bytes();
  if (!value_text) {
    return std::nullopt;
  }
  return "Term(field=" + std::to_string(field().field_id()) + ", " + *value_text + ")";
}

}  // namespace sarvik
