/*
 * Gives every ValueVisitor callback a default that rejects the value with an UnsupportedType error
 * naming its kind. A visitor therefore overrides only the kinds it accepts, and any other decoded
 * kind fails instead of being dropped.
 */
#include "sarvik/schema/document/deserializer.hpp"

namespace sarvik {

namespace {

// Each default reports the ValueType of the callback that was reached, e.g. a visit_bool that is
// not overridden reports Bool.
std::unexpected<DeserializeError> unsupported(ValueType type) {
  return std::unexpected(DeserializeError{DeserializeError::UnsupportedType{type}});
}

}  // namespace

DeserializeResult<void> ValueVisitor::visit_null() { return unsupported(ValueType::Null); }
DeserializeResult<void> ValueVisitor::visit_string(std::string) { return unsupported(ValueType::String); }
DeserializeResult<void> ValueVisitor::visit_u64(std::uint64_t) { return unsupported(ValueType::U64); }
DeserializeResult<void> ValueVisitor::visit_i64(std::int64_t) { return unsupported(ValueType::I64); }
DeserializeResult<void> ValueVisitor::visit_f64(double) { return unsupported(ValueType::F64); }
DeserializeResult<void> ValueVisitor::visit_bool(bool) { return unsupported(ValueType::Bool); }
DeserializeResult<void> ValueVisitor::visit_datetime(common::DateTime) { return unsupported(ValueType::DateTime); }
DeserializeResult<void> ValueVisitor::visit_facet(Facet) { return unsupported(ValueType::Facet); }
DeserializeResult<void> ValueVisitor::visit_bytes(std::vector<std::uint8_t>) { return unsupported(ValueType::Bytes); }
DeserializeResult<void> ValueVisitor::visit_ip_address(common::Ipv6Addr) { return unsupported(ValueType::IpAddr); }
DeserializeResult<void> ValueVisitor::visit_pre_tokenized_string(PreTokenizedString) {
  return unsupported(ValueType::PreTokStr);
}
// Containers are refused without touching the access object, so none of their elements are read
// from the input.
DeserializeResult<void> ValueVisitor::visit_array(ElementAccess&) { return unsupported(ValueType::Array); }
DeserializeResult<void> ValueVisitor::visit_object(ObjectAccess&) { return unsupported(ValueType::Object); }

}  // namespace sarvik
