/*
 * Provides gtest printers for OwnedValue and SarvikDocument, so failed comparisons show the values
 * instead of raw bytes. Both printers rely on test_debug, which renders one value and recurses
 * into arrays and objects.
 */
#pragma once
// Readable failure output for document values in tests.

#include <bit>
#include <cstdio>
#include <ostream>
#include <string>

#include "sarvik/schema/document/owned_value.hpp"
#include "sarvik/schema/document/sarvik_document.hpp"

namespace sarvik {

// Pre-tokenized strings show their text and token count only, and byte values show only their
// length, to keep failure output short.
inline std::string test_debug(const OwnedValue& value) {
  using K = OwnedValue::Kind;
  switch (value.kind()) {
    case K::Null: return "Null";
    case K::Str: return "Str(\"" + *value.get_if<std::string>() + "\")";
    case K::PreTokStr: return "PreTokStr(\"" + value.get_if<PreTokenizedString>()->text + "\", " +
                              std::to_string(value.get_if<PreTokenizedString>()->tokens.size()) + " tokens)";
    case K::U64: return "U64(" + std::to_string(*value.get_if<std::uint64_t>()) + ")";
    case K::I64: return "I64(" + std::to_string(*value.get_if<std::int64_t>()) + ")";
    case K::F64: {
      // 17 significant digits tell apart any two different doubles, and the raw bits also tell
      // apart NaNs with different payloads.
      char buf[64];
      std::snprintf(buf, sizeof buf, "F64(%.17g bits=%016llx)", *value.get_if<double>(),
                    static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(*value.get_if<double>())));
      return buf;
    }
    case K::Bool: return *value.get_if<bool>() ? "Bool(true)" : "Bool(false)";
    case K::Date: return "Date(" + value.get_if<common::DateTime>()->debug_string() + ")";
    case K::Facet: return value.get_if<Facet>()->debug_text();
    case K::Bytes: return "Bytes(" + std::to_string(value.get_if<OwnedValue::Bytes>()->size()) + " bytes)";
    case K::IpAddr: return "IpAddr(" + value.get_if<common::Ipv6Addr>()->to_string() + ")";
    case K::Array: {
      // Every element, the last one included, is followed by ", ".
      std::string out = "[";
      for (const auto& element : *value.get_if<OwnedValue::Array>()) {
        out += test_debug(element) + ", ";
      }
      return out + "]";
    }
    case K::Object: {
      std::string out = "{";
      for (const auto& [key, member] : value.get_if<ObjectMap>()->entries()) {
        out += key + ": " + test_debug(member) + ", ";
      }
      return out + "}";
    }
  }
  // Reached only for a kind outside the listed cases, so the function always returns a string.
  return "?";
}

// gtest finds PrintTo by argument-dependent lookup, so it must sit in the same namespace as the
// types.
inline void PrintTo(const OwnedValue& value, std::ostream* os) { *os << test_debug(value); }

inline void PrintTo(const SarvikDocument& document, std::ostream* os) {
  *os << "Document[";
  for (const auto& entry : document) {
    *os << entry.field.field_id() << "=" << test_debug(entry.value) << "; ";
  }
  *os << "]";
}

}  // namespace sarvik
