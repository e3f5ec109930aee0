#pragma once
// Helpers shared by the sarvik-common tests.

#include <cstdint>
#include <string>
#include <vector>

#include "sarvik/common/write.hpp"

namespace sarvik::common::testing {

/// Hex text "2C 82" of bytes.
inline std::string hex(ByteSpan bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

/// Bytes of a hex text such as "2C 82".
inline std::vector<std::uint8_t> unhex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

/// A sink that accepts at most `limit` bytes in total, then fails (or accepts nothing).
class LimitedWriter final : public TerminatingWrite {
 public:
  explicit LimitedWriter(std::size_t limit, bool fail_hard = true) : limit_(limit), fail_hard_(fail_hard) {}
  IoResult<std::size_t> write(ByteSpan bytes) override {
    const std::size_t room = limit_ - data.size();
    if (room == 0 && !bytes.empty()) {
      if (fail_hard_) return std::unexpected(IoError::from_os_error(28));  // ENOSPC
      return 0;
    }
    const std::size_t n = bytes.size() < room ? bytes.size() : room;
    data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  IoResult<void> flush() override {
    ++flushes;
    return {};
  }
  IoResult<void> terminate_ref() override {
    ++terminations;
    return {};
  }

  std::vector<std::uint8_t> data;
  int flushes = 0;
  int terminations = 0;

 private:
  std::size_t limit_;
  bool fail_hard_;
};

/// What an `ExternalSink` saw; outlives the sink.
struct SinkState {
  std::vector<std::uint8_t> data;
  int flushes = 0;
  int terminations = 0;
};

/// A sink that records into a `SinkState` owned by the test.
class ExternalSink final : public TerminatingWrite {
 public:
  explicit ExternalSink(SinkState& state) : state_(state) {}
  IoResult<std::size_t> write(ByteSpan b) override {
    state_.data.insert(state_.data.end(), b.begin(), b.end());
    return b.size();
  }
  IoResult<void> flush() override {
    ++state_.flushes;
    return {};
  }
  IoResult<void> terminate_ref() override {
    ++state_.terminations;
    return {};
  }

 private:
  SinkState& state_;
};

}  // namespace sarvik::common::testing
