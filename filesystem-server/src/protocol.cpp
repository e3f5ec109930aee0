/*
 * Turns request text into a JsonRpcRequest, reads the parameter records of initialize, tool calls
 * and resource reads from already parsed values, and turns responses and results back into JSON. A
 * request is read while the text is parsed, through a Reader that keeps positions, so its errors
 * carry a place; parameter records are checked afterwards on finished values, so their errors are
 * bare message texts. Both kinds of record accept an object read by key or an array read by
 * position. Responses are written by hand as compact JSON with the members in a fixed order.
 */
#include "protocol.hpp"

#include <cstddef>
#include <functional>
#include <utility>

#include "corvel/json_record.hpp"

namespace pelmora::protocol {

using corvel::json::Error;
using corvel::json::NullWord;
using corvel::json::Reader;

namespace {

// The first name is the type named in errors from begin_array and read_members; the second is the
// expected text when an array request has fewer than three elements.
constexpr std::string_view kRequestName = "struct JsonRpcRequest";
constexpr std::string_view kRequestLength = "struct JsonRpcRequest with 4 elements";

// Message texts of the parameter records, which carry no position.

std::string missing_field(std::string_view key) { return corvel::json::missing_field(key).message; }

// Only the message is kept: a parameter record is checked on a finished value, so no position
// exists to report.
std::string invalid_type(const Value& value, std::string_view expected) {
  return corvel::json::invalid_type(value, NullWord::UnitValue, expected).message;
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return corvel::json::invalid_length(n, expected).message;
}

// The request record. Its own failures (a repeated or missing field, too few
// elements) are placed by Reader::fail, where the peers' reader places them.

std::expected<JsonRpcRequest, Error> read_request_object(Reader& reader) {
  // The id and params of the request stay empty unless a member fills them.
  JsonRpcRequest request;
  bool has_jsonrpc = false;
  bool has_id = false;
  bool has_method = false;
  bool has_params = false;
  // This runs once for each member name. A known key seen a second time fails at the reader's
  // position, and the value of an unknown key is skipped, so extra members are accepted.
  const auto on_member = [&](std::string name) -> std::expected<void, Error> {
    if (name == "jsonrpc") {
      if (has_jsonrpc) return std::unexpected(reader.fail(corvel::json::duplicate_field(name)));
      auto value = reader.read_string("a string");
      if (!value) return std::unexpected(value.error());
      request.jsonrpc = std::move(*value);
      has_jsonrpc = true;
    } else if (name == "id") {
      if (has_id) return std::unexpected(reader.fail(corvel::json::duplicate_field(name)));
      auto value = reader.read_value();
      if (!value) return std::unexpected(value.error());
      // A null id leaves request.id empty, the same as an id that was never sent.
      if (!value->is_null()) request.id = std::move(*value);
      has_id = true;
    } else if (name == "method") {
      if (has_method) return std::unexpected(reader.fail(corvel::json::duplicate_field(name)));
      auto value = reader.read_string("a string");
      if (!value) return std::unexpected(value.error());
      request.method = std::move(*value);
      has_method = true;
    } else if (name == "params") {
      if (has_params) return std::unexpected(reader.fail(corvel::json::duplicate_field(name)));
      auto value = reader.read_value();
      if (!value) return std::unexpected(value.error());
      request.params = std::move(*value);
      has_params = true;
    } else {
      return reader.skip_value();
    }
    return {};
  };
  if (auto members = corvel::json::read_members(reader, kRequestName, on_member); !members) {
    return std::unexpected(members.error());
  }
  // Only "jsonrpc" and "method" are required. When both are missing, the error names "jsonrpc",
  // because it is checked first.
  if (!has_jsonrpc) return std::unexpected(reader.fail(corvel::json::missing_field("jsonrpc")));
  if (!has_method) return std::unexpected(reader.fail(corvel::json::missing_field("method")));
  return request;
}

std::expected<JsonRpcRequest, Error> read_request_array(Reader& reader) {
  if (auto begun = reader.begin_array(kRequestName); !begun) return std::unexpected(begun.error());
  JsonRpcRequest request;
  std::size_t count = 0;
  // Elements by position: "jsonrpc", "id", "method", then the optional "params".
  for (; count < 4; ++count) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    // The array closed early; count holds the number of elements seen.
    if (!*more) break;
    // Elements 0 and 2 must be strings; elements 1 and 3 may be any value.
    if (count == 0 || count == 2) {
      auto value = reader.read_string("a string");
      if (!value) return std::unexpected(value.error());
      (count == 0 ? request.jsonrpc : request.method) = std::move(*value);
    } else {
      auto value = reader.read_value();
      if (!value) return std::unexpected(value.error());
      if (count == 1) {
        if (!value->is_null()) request.id = std::move(*value);
      } else {
        request.params = std::move(*value);
      }
    }
  }
  // For example, ["2.0", 1] leaves the loop with count 2 and fails with invalid_length(2, "struct
  // JsonRpcRequest with 4 elements").
  if (count < 3) return std::unexpected(reader.fail(corvel::json::invalid_length(count, kRequestLength)));
  // A fifth element is "trailing characters" (a ',' before the ']' a trailing comma).
  if (count == 4) {
    // After four elements the loop never saw the array end, so end_array must consume the ']'
    // itself. With fewer elements, the break already met the end.
    if (auto closed = reader.end_array(); !closed) return std::unexpected(closed.error());
  }
  return request;
}

// ---------------------------------------------------------------------------
// Parameter records, converted from values.

template <class T>
using Result = std::expected<T, std::string>;

Result<std::string> read_string_value(const Value& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool_value(const Value& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

/// Stores a string value into `target`.
std::function<Result<void>(const Value&)> string_into(std::string& target) {
  // The returned function writes through a reference, so `target` must outlive every call to it;
  // each use below calls it within the same read_record.
  return [&target](const Value& v) -> Result<void> {
    auto s = read_string_value(v);
    if (!s) return std::unexpected(s.error());
    target = std::move(*s);
    return {};
  };
}

/// One field of a record: its key, whether a missing key is an error, and how
/// to store a value read for it.
struct FieldReader {
  std::string_view key;
  bool required;
  std::function<Result<void>(const Value&)> read;
};

/// The shared record rules: an object by key in ascending key order, an array
/// by position, any other kind "invalid type".
Result<void> read_record(const Value& value, std::string_view name_text,
                         std::string_view length_text, const std::vector<FieldReader>& fields) {
  if (value.is_object()) {
    // seen[i] records whether field i appeared, so required fields can be checked after every
    // member has been read.
    std::vector<bool> seen(fields.size(), false);
    // Keys that no field names are ignored. The first field whose value fails to read ends the
    // whole record with that field's error.
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        if (auto read = fields[i].read(member); !read) return read;
        seen[i] = true;
      }
    }
    // When several required keys are missing, the first one in field order is reported.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required) return std::unexpected(missing_field(fields[i].key));
    }
    return {};
  }
  if (value.is_array()) {
    // Fields are read by position. For example, ClientInfo given ["a"] reads "name", then finds i
    // = 1 not below the size 1 and fails with invalid_length(1, "struct ClientInfo with 2
    // elements").
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size()) return std::unexpected(invalid_length(i, length_text));
      if (auto read = fields[i].read(value[i]); !read) return read;
    }
    // Too many elements also fail: ["a","b","c"] for ClientInfo gives invalid_length(3, "fewer
    // elements in array").
    if (value.size() > fields.size()) {
      return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
    }
    return {};
  }
  // A string, number, boolean or null where a record is expected fails with the record's type name
  // as the expected text.
  return std::unexpected(invalid_type(value, name_text));
}

Result<RootsCapability> read_roots(const Value& value) {
  RootsCapability roots;
  auto read = read_record(value, "struct RootsCapability", "struct RootsCapability with 1 element",
                          {{"listChanged", true, [&](const Value& v) -> Result<void> {
                              auto b = read_bool_value(v);
                              if (!b) return std::unexpected(b.error());
                              roots.list_changed = *b;
                              return {};
                            }}});
  if (!read) return std::unexpected(read.error());
  return roots;
}

Result<ClientCapabilities> read_capabilities(const Value& value) {
  ClientCapabilities capabilities;
  auto read = read_record(
      value, "struct ClientCapabilities", "struct ClientCapabilities with 1 element",
      {{"roots", false, [&](const Value& v) -> Result<void> {
          // A null "roots" counts as absent and leaves capabilities.roots at its default.
          if (v.is_null()) return {};
          auto roots = read_roots(v);
          if (!roots) return std::unexpected(roots.error());
          capabilities.roots = *roots;
          return {};
        }}});
  if (!read) return std::unexpected(read.error());
  return capabilities;
}

Result<ClientInfo> read_client_info(const Value& value) {
  ClientInfo info;
  auto read = read_record(value, "struct ClientInfo", "struct ClientInfo with 2 elements",
                          {{"name", true, string_into(info.name)},
                           {"version", true, string_into(info.version)}});
  if (!read) return std::unexpected(read.error());
  return info;
}

}  // namespace

std::expected<JsonRpcRequest, Error> read_request(std::string_view text) {
  // The first significant character picks the form: '[' means an array request, and anything else
  // goes to the object reader, which reports its own type error.
  return corvel::json::read_text(text, NullWord::UnitValue, [](Reader& reader) {
    return reader.peek() == '[' ? read_request_array(reader) : read_request_object(reader);
  });
}

JsonRpcResponse error_response(std::optional<Value> id, std::int32_t code, std::string message) {
  JsonRpcResponse response;
  response.id = std::move(id);
  // An error response never carries data here.
  response.error = JsonRpcError{code, std::move(message), std::nullopt};
  return response;
}

// Members are written in the order jsonrpc, id, result, error. An absent id, result or error is
// left out, and if both a result and an error are set, both are written.
std::string write_response(const JsonRpcResponse& response) {
  std::string out = "{\"jsonrpc\":";
  out += corvel::json::write_string(response.jsonrpc);
  if (response.id) {
    out += ",\"id\":";
    out += corvel::json::write_compact(*response.id);
  }
  if (response.result) {
    out += ",\"result\":";
    out += corvel::json::write_compact(*response.result);
  }
  if (response.error) {
    out += ",\"error\":{\"code\":";
    // The code is written as a decimal integer, and the message is escaped as a JSON string.
    out += std::to_string(response.error->code);
    out += ",\"message\":";
    out += corvel::json::write_string(response.error->message);
    if (response.error->data) {
      out += ",\"data\":";
      out += corvel::json::write_compact(*response.error->data);
    }
    out += '}';
  }
  out += '}';
  return out;
}

std::expected<InitializeParams, std::string> read_initialize_params(const Value& params) {
  InitializeParams out;
  auto read = read_record(params, "struct InitializeParams", "struct InitializeParams with 3 elements",
                          {{"protocolVersion", true, string_into(out.protocol_version)},
                           {"capabilities", true,
                            [&](const Value& v) -> Result<void> {
                              auto c = read_capabilities(v);
                              if (!c) return std::unexpected(c.error());
                              out.capabilities = *c;
                              return {};
                            }},
                           {"clientInfo", true, [&](const Value& v) -> Result<void> {
                              auto c = read_client_info(v);
                              if (!c) return std::unexpected(c.error());
                              out.client_info = std::move(*c);
                              return {};
                            }}});
  if (!read) return std::unexpected(read.error());
  return out;
}

std::expected<ToolCallParams, std::string> read_tool_call_params(const Value& params) {
  ToolCallParams out;
  auto read = read_record(params, "struct ToolCallParams", "struct ToolCallParams with 2 elements",
                          {{"name", true, string_into(out.name)},
                           {"arguments", true, [&](const Value& v) -> Result<void> {
                              // "arguments" must be present but may be any kind of value; it is
                              // stored unchecked, and the tools check their own keys.
                              out.arguments = v;
                              return {};
                            }}});
  if (!read) return std::unexpected(read.error());
  return out;
}

std::expected<ReadResourceParams, std::string> read_resource_params(const Value& params) {
  ReadResourceParams out;
  auto read = read_record(params, "struct ReadResourceParams",
                          "struct ReadResourceParams with 1 element",
                          {{"uri", true, string_into(out.uri)}});
  if (!read) return std::unexpected(read.error());
  return out;
}

Value to_value(const InitializeResult& result) {
  // The capabilities always advertise tools and resources as empty objects; only the version and
  // server info come from `result`.
  return Value{{"protocolVersion", result.protocol_version},
               {"capabilities", {{"tools", Value::object()}, {"resources", Value::object()}}},
               {"serverInfo",
                {{"name", result.server_info.name}, {"version", result.server_info.version}}}};
}

Value to_value(const ToolsListResult& result) { return mcp::tools_list_result(result.tools); }

Value to_value(const ResourcesListResult& result) {
  Value resources = Value::array();
  for (const Resource& r : result.resources) {
    // Each resource is written with exactly these four keys, with no optional ones.
    resources.push_back(Value{{"uri", r.uri},
                              {"name", r.name},
                              {"description", r.description},
                              {"mimeType", r.mime_type}});
  }
  return Value{{"resources", std::move(resources)}};
}

Value to_value(const ReadResourceResult& result) {
  Value contents = Value::array();
  for (const ResourceContent& c : result.contents) {
    // Each content entry carries its text inline, with its uri and mime type.
    contents.push_back(Value{{"uri", c.uri}, {"mimeType", c.mime_type}, {"text", c.text}});
  }
  return Value{{"contents", std::move(contents)}};
}

}  // namespace pelmora::protocol
