/*
 * Reads and writes JSON-RPC messages. read_message parses one object, keeps "jsonrpc" apart and
 * collects every other member in order. It then tries the request shape and, only if that fails,
 * the response shape. write_message writes the members in a fixed order as compact JSON. The reply
 * builders make "2.0" responses that carry either a result or an error object.
 */
#include "mcp/envelope.hpp"

#include <utility>
#include <vector>

#include "corvel/json_record.hpp"

namespace mcp {
namespace {

using Member = std::pair<std::string, corvel::json::Value>;

/// The request form over the members other than "jsonrpc"; nullopt when they
/// do not make a request.
std::optional<MessageBody::Request> as_request(std::vector<Member>& members) {
  // These pointers point into `members`. Values are moved out only after every check has passed,
  // so a failed match leaves the members whole for as_response.
  corvel::json::Value* id = nullptr;
  corvel::json::Value* method = nullptr;
  corvel::json::Value* params = nullptr;
  for (auto& [key, value] : members) {
    // Keys other than these three are ignored, so extra members do not stop a match.
    corvel::json::Value** slot = key == "id" ? &id : key == "method" ? &method : key == "params" ? &params : nullptr;
    if (slot == nullptr) continue;
    if (*slot != nullptr) return std::nullopt;  // repeated member
    *slot = &value;
  }
  // The id may be any value, null included, while the method must be a string. Absent params
  // become a default-constructed value.
  if (id == nullptr || method == nullptr || !method->is_string()) return std::nullopt;
  return MessageBody::Request{std::move(*id), method->get<std::string>(),
                              params != nullptr ? std::move(*params) : corvel::json::Value()};
}

/// The response form over the same members; nullopt when they do not make one.
std::optional<MessageBody::Response> as_response(std::vector<Member>& members) {
  corvel::json::Value* id = nullptr;
  corvel::json::Value* result = nullptr;
  corvel::json::Value* error = nullptr;
  for (auto& [key, value] : members) {
    corvel::json::Value** slot = key == "id" ? &id : key == "result" ? &result : key == "error" ? &error : nullptr;
    if (slot == nullptr) continue;
    if (*slot != nullptr) return std::nullopt;  // repeated member
    *slot = &value;
  }
  // Only the id is required. {"jsonrpc":..,"id":1} is therefore a response with neither a result
  // nor an error.
  if (id == nullptr) return std::nullopt;
  MessageBody::Response response{std::move(*id), std::nullopt, std::nullopt};
  // A null result or error counts as absent.
  if (result != nullptr && !result->is_null()) response.result = std::move(*result);
  if (error != nullptr && !error->is_null()) response.error = std::move(*error);
  return response;
}

/// The message object: "jsonrpc" and the members of its request or response form.
std::expected<Message, corvel::json::Error> read_message_object(corvel::json::Reader& reader) {
  std::optional<std::string> jsonrpc;
  std::vector<Member> members;  // everything but "jsonrpc", in order of appearance
  // "jsonrpc" must be a string and may appear only once. Every other member's value is read whole
  // and kept for the shape checks.
  const auto on_member = [&](std::string key) -> std::expected<void, corvel::json::Error> {
    if (key == "jsonrpc") {
      if (jsonrpc.has_value()) return std::unexpected(reader.fail(corvel::json::duplicate_field("jsonrpc")));
      auto text = reader.read_string("a string");
      if (!text) return std::unexpected(text.error());
      jsonrpc = std::move(*text);
      return {};
    }
    auto value = reader.read_value();
    if (!value) return std::unexpected(value.error());
    members.emplace_back(std::move(key), std::move(*value));
    return {};
  };
  // Anything that is not an object fails here, with "struct Message" as the expected type.
  if (auto read = corvel::json::read_members(reader, "struct Message", on_member); !read) {
    return std::unexpected(read.error());
  }
  // This is checked after the whole object is read, so a member error is reported before a missing
  // "jsonrpc".
  if (!jsonrpc) return std::unexpected(reader.fail(corvel::json::missing_field("jsonrpc")));

  Message message{std::move(*jsonrpc), {}};
  // The request shape is tried first. An object with an id, a string method and a result is
  // therefore a request.
  if (auto request = as_request(members)) {
    message.body.value = std::move(*request);
  } else if (auto response = as_response(members)) {
    message.body.value = std::move(*response);
  } else {
    // For example, an object with a method but no id, or with only "jsonrpc", ends here.
    return std::unexpected(reader.fail("data did not match any variant of untagged enum MessageBody"));
  }
  return message;
}

}  // namespace

std::expected<Message, corvel::json::Error> read_message(std::string_view bytes) {
  return corvel::json::read_text(bytes, corvel::json::NullWord::Null, read_message_object);
}

// A request is written as jsonrpc, id, method, params, and params is written even when it was
// absent on input. A response is written as jsonrpc, id, result, error, leaving out whichever of
// the last two is absent.
std::string write_message(const Message& message) {
  std::string out = "{\"jsonrpc\":";
  out += corvel::json::write_string(message.jsonrpc);
  if (const auto* request = message.body.request()) {
    out += ",\"id\":";
    out += corvel::json::write_compact(request->id);
    out += ",\"method\":";
    out += corvel::json::write_string(request->method);
    out += ",\"params\":";
    out += corvel::json::write_compact(request->params);
  } else if (const auto* response = message.body.response()) {
    out += ",\"id\":";
    out += corvel::json::write_compact(response->id);
    if (response->result) {
      out += ",\"result\":";
      out += corvel::json::write_compact(*response->result);
    }
    if (response->error) {
      out += ",\"error\":";
      out += corvel::json::write_compact(*response->error);
    }
  }
  out += '}';
  return out;
}

Message result_reply(corvel::json::Value id, corvel::json::Value result) {
  return Message{"2.0", {MessageBody::Response{std::move(id), std::move(result), std::nullopt}}};
}

Message error_reply(corvel::json::Value id, corvel::json::Value error) {
  return Message{"2.0", {MessageBody::Response{std::move(id), std::nullopt, std::move(error)}}};
}

Message error_reply(corvel::json::Value id, std::int64_t code, std::string message) {
  return error_reply(std::move(id), error_object(code, std::move(message)));
}

// The object has exactly two members, "code" and "message".
corvel::json::Value error_object(std::int64_t code, std::string message) {
  corvel::json::Value error = corvel::json::Value::object();
  error["code"] = code;
  error["message"] = std::move(message);
  return error;
}

}  // namespace mcp
