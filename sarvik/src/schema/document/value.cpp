/*
 * Typed accessors over variant-backed value views. Each as_* checks whether the variant currently
 * holds the requested alternative and returns it; when another alternative is held, it returns an
 * empty optional or a null pointer. Facets and pre-tokenized text are held as pointers, so their
 * accessors hand back that pointer rather than a value.
 */
#include "sarvik/schema/document/value.hpp"

namespace sarvik {

namespace {

// Copies the held alternative out of the variant. A payload of another type yields nullopt instead
// of throwing as std::get would.
template <class T, class V>
std::optional<T> get_opt(const V& payload) {
  if (const T* value = std::get_if<T>(&payload)) {
    return *value;
  }
  return std::nullopt;
}

// These kinds are stored as const T*, so get_if yields a pointer to that pointer, which is
// dereferenced once. Any other alternative gives nullptr.
template <class T>
const T* get_ptr(const ReferenceValueLeaf::Payload& payload) {
  if (const T* const* value = std::get_if<const T*>(&payload)) {
    return *value;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string_view> ReferenceValueLeaf::as_str() const { return get_opt<std::string_view>(payload_); }
std::optional<std::uint64_t> ReferenceValueLeaf::as_u64() const { return get_opt<std::uint64_t>(payload_); }
std::optional<std::int64_t> ReferenceValueLeaf::as_i64() const { return get_opt<std::int64_t>(payload_); }
std::optional<double> ReferenceValueLeaf::as_f64() const { return get_opt<double>(payload_); }
std::optional<bool> ReferenceValueLeaf::as_bool() const { return get_opt<bool>(payload_); }
std::optional<common::DateTime> ReferenceValueLeaf::as_date() const { return get_opt<common::DateTime>(payload_); }
const Facet* ReferenceValueLeaf::as_facet() const { return get_ptr<Facet>(payload_); }
std::optional<std::span<const std::uint8_t>> ReferenceValueLeaf::as_bytes() const {
  return get_opt<std::span<const std::uint8_t>>(payload_);
}
std::optional<common::Ipv6Addr> ReferenceValueLeaf::as_ip_addr() const { return get_opt<common::Ipv6Addr>(payload_); }
const PreTokenizedString* ReferenceValueLeaf::as_pre_tokenized_text() const {
  return get_ptr<PreTokenizedString>(payload_);
}

std::optional<ArrayIter> ReferenceValue::as_array() const { return get_opt<ArrayIter>(view_); }
std::optional<ObjectMapIter> ReferenceValue::as_object() const { return get_opt<ObjectMapIter>(view_); }

// Only a leaf can hold a string. When as_leaf reports no leaf, as for an array or an object view,
// the result is nullopt.
std::optional<std::string_view> ReferenceValue::as_str() const {
  if (const auto* leaf = as_leaf()) {
    return leaf->as_str();
  }
  return std::nullopt;
}

}  // namespace sarvik
