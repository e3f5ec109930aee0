/*
 * Defines OwnedValue, an owning tree of document values, along with its sorted key map, its
 * conversion from parsed JSON, a borrowed ReferenceValue view used for writing, and its
 * construction from any ValueDeserializer through a visitor. ObjectMap keeps its entries sorted by
 * key with unique keys, and both lookup and equality rely on that. Decoding runs deserialize_any
 * with an OwnedValueVisitor, whose visit methods build the value and recurse through the array and
 * object access objects.
 */
#include "sarvik/schema/document/owned_value.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "sarvik/common/rfc3339.hpp"
#include "sarvik/schema/document/deserializer.hpp"

namespace sarvik {

// --- ObjectMap -------------------------------------------------------------

void ObjectMap::insert(std::string key, OwnedValue value) {
  // Keys usually arrive in order (JSON objects, decoded objects): append.
  if (entries_.empty() || entries_.back().first < key) {
    // Appending is correct only when the key is strictly greater than the last one, so an equal
    // key falls through to the replacement path below.
    entries_.emplace_back(std::move(key), std::move(value));
    return;
  }
  // Example: with keys a and c, inserting b finds c by lower_bound and goes in before it;
  // inserting c again finds c and replaces its value, so the last duplicate wins.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& entry, const std::string& k) { return entry.first < k; });
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(value);
    return;
  }
  entries_.emplace(it, std::move(key), std::move(value));
}

// Binary search, valid only because insert keeps entries sorted; an absent key gives nullptr.
const OwnedValue* ObjectMap::get(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& entry, std::string_view k) { return entry.first < k; });
  if (it != entries_.end() && it->first == key) {
    return &it->second;
  }
  return nullptr;
}

// Because entries are sorted and unique, two maps built from the same pairs in different orders
// compare equal.
bool operator==(const ObjectMap& a, const ObjectMap& b) { return a.entries_ == b.entries_; }

// --- OwnedValue --------------------------------------------------------------

bool operator==(const OwnedValue& a, const OwnedValue& b) { return a.value_ == b.value_; }

// Names each kind for messages; the return after the switch is reached only for a value outside
// the enum.
std::string_view owned_value_kind_name(OwnedValue::Kind kind) {
  switch (kind) {
    case OwnedValue::Kind::Null: return "Null";
    case OwnedValue::Kind::Str: return "Str";
    case OwnedValue::Kind::PreTokStr: return "PreTokStr";
    case OwnedValue::Kind::U64: return "U64";
    case OwnedValue::Kind::I64: return "I64";
    case OwnedValue::Kind::F64: return "F64";
    case OwnedValue::Kind::Bool: return "Bool";
    case OwnedValue::Kind::Date: return "Date";
    case OwnedValue::Kind::Facet: return "Facet";
    case OwnedValue::Kind::Bytes: return "Bytes";
    case OwnedValue::Kind::Array: return "Array";
    case OwnedValue::Kind::Object: return "Object";
    case OwnedValue::Kind::IpAddr: return "IpAddr";
  }
  return "Null";
}

namespace {

OwnedValue from_json_string(const std::string& text) {
  // Only strings whose first character is a digit are tried as RFC 3339 dates; text that fails
  // that parse, such as "12 apples", stays a string.
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    if (auto date = common::parse_rfc3339(text)) {
      return OwnedValue::from_date(*date);
    }
  }
  return OwnedValue::from(text);
}

}  // namespace

OwnedValue OwnedValue::from_json(const corvel::json::Value& value) {
  using Kind = corvel::json::Value::value_t;
  switch (value.type()) {
    case Kind::null:
    case Kind::discarded:
      // Discarded values map to null, like JSON null.
      return OwnedValue::null();
    case Kind::boolean:
      return OwnedValue::from_bool(value.get<bool>());
    case Kind::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      // Unsigned numbers that fit int64 become I64, so only values above int64's maximum become
      // U64; e.g. 5 gives I64(5) while 2^63 gives U64.
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return OwnedValue::from_i64(static_cast<std::int64_t>(n));
      }
      return OwnedValue::from_u64(n);
    }
    case Kind::number_integer:
      return OwnedValue::from_i64(value.get<std::int64_t>());
    case Kind::number_float:
      return OwnedValue::from_f64(value.get<double>());
    case Kind::string:
      return from_json_string(value.get_ref<const std::string&>());
    case Kind::array: {
      Array elements;
      elements.reserve(value.size());
      // Elements are converted recursively and keep their order.
      for (const auto& element : value) {
        elements.push_back(from_json(element));
      }
      return OwnedValue::from_array(std::move(elements));
    }
    case Kind::object:
      return from_json_object(value.get_ref<const corvel::json::Value::object_t&>());
    case Kind::binary: {
      const auto& binary = value.get_binary();
      // Binary JSON values become a Bytes copy of their content.
      return OwnedValue::from_bytes(Bytes(binary.begin(), binary.end()));
    }
  }
  return OwnedValue::null();
}

OwnedValue OwnedValue::from_json_object(const corvel::json::Value::object_t& object) {
  ObjectMap map;
  map.reserve(object.size());
  for (const auto& [key, member] : object) {
    // insert sorts the keys, and a repeated key keeps the later member.
    map.insert(key, from_json(member));
  }
  return OwnedValue::from_object(std::move(map));
}

// Builds a non-owning view: strings, bytes, facets, pre-tokenized strings, arrays and objects
// point into this value, so the view must not outlive it or outlast a change to it.
ReferenceValue OwnedValue::as_value() const {
  using Payload = ReferenceValueLeaf::Payload;
  auto leaf = [](Payload payload) { return ReferenceValue(ReferenceValueLeaf(payload)); };
  switch (kind()) {
    // Each in_place_index selects the Payload alternative that holds the type passed with it.
    case Kind::Null: return leaf(Payload(std::in_place_index<0>));
    case Kind::Str: return leaf(Payload(std::in_place_index<1>, std::string_view(std::get<std::string>(value_))));
    case Kind::PreTokStr: return leaf(Payload(std::in_place_index<10>, &std::get<PreTokenizedString>(value_)));
    case Kind::U64: return leaf(Payload(std::in_place_index<2>, std::get<std::uint64_t>(value_)));
    case Kind::I64: return leaf(Payload(std::in_place_index<3>, std::get<std::int64_t>(value_)));
    case Kind::F64: return leaf(Payload(std::in_place_index<4>, std::get<double>(value_)));
    case Kind::Bool: return leaf(Payload(std::in_place_index<9>, std::get<bool>(value_)));
    case Kind::Date: return leaf(Payload(std::in_place_index<5>, std::get<common::DateTime>(value_)));
    case Kind::Facet: return leaf(Payload(std::in_place_index<6>, &std::get<Facet>(value_)));
    case Kind::Bytes:
      return leaf(Payload(std::in_place_index<7>, std::span<const std::uint8_t>(std::get<Bytes>(value_))));
    case Kind::IpAddr: return leaf(Payload(std::in_place_index<8>, std::get<common::Ipv6Addr>(value_)));
    case Kind::Array: {
      const auto& array = std::get<Array>(value_);
      // Arrays and objects become iterators over this value's own storage; objects yield their
      // entries in sorted key order.
      return ReferenceValue(ArrayIter(array.data(), array.size()));
    }
    case Kind::Object: {
      const auto& entries = std::get<ObjectMap>(value_).entries();
      return ReferenceValue(ObjectMapIter(entries.data(), entries.size()));
    }
  }
  return leaf(Payload(std::in_place_index<0>));
}

// --- The value visitor ---------------------------------------------------------

namespace {

/// Room reserved up front for an array's announced elements; longer arrays
/// grow as they are read. A decoder bounds each count by the bytes left, but
/// nested arrays all see the same bytes, so an uncapped reservation would let
/// a small crafted input claim memory once per nesting level.
constexpr std::size_t kMaxUpfrontElements = 4096;

/// Turns each decoded value into the `OwnedValue` of the same kind.
class OwnedValueVisitor final : public ValueVisitor {
 public:
  // Holds the most recent value set by a visit method, which is the decoded value once
  // deserialize_any returns.
  OwnedValue result;

  DeserializeResult<void> visit_null() override { return set(OwnedValue::null()); }
  DeserializeResult<void> visit_string(std::string value) override { return set(OwnedValue::from(std::move(value))); }
  DeserializeResult<void> visit_u64(std::uint64_t value) override { return set(OwnedValue::from_u64(value)); }
  DeserializeResult<void> visit_i64(std::int64_t value) override { return set(OwnedValue::from_i64(value)); }
  DeserializeResult<void> visit_f64(double value) override { return set(OwnedValue::from_f64(value)); }
  DeserializeResult<void> visit_bool(bool value) override { return set(OwnedValue::from_bool(value)); }
  DeserializeResult<void> visit_datetime(common::DateTime value) override { return set(OwnedValue::from_date(value)); }
  DeserializeResult<void> visit_facet(Facet value) override { return set(OwnedValue::from_facet(std::move(value))); }
  DeserializeResult<void> visit_bytes(std::vector<std::uint8_t> value) override {
    return set(OwnedValue::from_bytes(std::move(value)));
  }
  DeserializeResult<void> visit_ip_address(common::Ipv6Addr value) override { return set(OwnedValue::from_ip_addr(value)); }
  DeserializeResult<void> visit_pre_tokenized_string(PreTokenizedString value) override {
    return set(OwnedValue::from_pre_tokenized(std::move(value)));
  }

  DeserializeResult<void> visit_array(ElementAccess& access) override {
    // The count is used only to bound the loop; the reservation is capped, and each element read
    // fails on its own if the bytes run out.
    const std::size_t count = access.size_hint();
    OwnedValue::Array elements;
    elements.reserve(std::min(count, kMaxUpfrontElements));
    for (std::size_t i = 0; i < count; ++i) {
      auto element = access.next_value();
      if (!element) {
        return std::unexpected(std::move(element.error()));
      }
      elements.push_back(std::move(*element));
    }
    return set(OwnedValue::from_array(std::move(elements)));
  }

  DeserializeResult<void> visit_object(ObjectAccess& access) override {
    ObjectMap map;
    while (true) {
      auto entry = access.next_entry();
      if (!entry) {
        return std::unexpected(std::move(entry.error()));
      }
      if (!*entry) {
        break;
      }
      // Objects decoded from bytes may repeat a key; insert keeps the later value.
      map.insert(std::move((*entry)->first), std::move((*entry)->second));
    }
    return set(OwnedValue::from_object(std::move(map)));
  }

 private:
  // Every visit ends here, so a visitor keeps one value, the last one set.
  DeserializeResult<void> set(OwnedValue value) {
    result = std::move(value);
    return {};
  }
};

}  // namespace

std::expected<OwnedValue, DeserializeError> OwnedValue::deserialize(ValueDeserializer& deserializer) {
  OwnedValueVisitor visitor;
  // Errors from any depth pass through unchanged; on success result holds the whole tree.
  if (auto done = deserializer.deserialize_any(visitor); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return std::move(visitor.result);
}

}  // namespace sarvik
