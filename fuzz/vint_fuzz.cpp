// Fuzz target: the variable-length integer readers of file bytes (the engine's
// VInt, its u128 and checked u32 forms, the length-prefixed byte strings,
// texts and lists built on it, and the sorted-string table's LEB128), each
// reading value after value until the input ends or a read fails. A value read
// must read back the same after the writer re-encodes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/vint.hpp"
#include "sarvik-sstable/src/vint.hpp"

namespace {

using sarvik::common::ByteSpan;

template <class Read>
void read_all(ByteSpan input, Read&& read) {
  while (!input.empty()) {
    const std::size_t before = input.size();
    if (!read(input) || input.size() == before) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace common = sarvik::common;
  const ByteSpan input(data, size);

  read_all(input, [](ByteSpan& in) {
    auto v = common::VInt::deserialize(in);
    if (!v) return false;
    std::array<std::uint8_t, common::kMaxVIntLen> buf{};
    ByteSpan again(buf.data(), common::VInt::serialize_into(v->val(), buf));
    if (common::VInt::deserialize_u64(again) != v->val()) std::abort();
    return true;
  });
  read_all(input, [](ByteSpan& in) {
    auto v = common::VIntU128::deserialize(in);
    if (!v) return false;
    std::array<std::uint8_t, common::kMaxVIntU128Len> buf{};
    ByteSpan again(buf.data(), common::serialize_vint_u128_into(v->val(), buf));
    auto back = common::VIntU128::deserialize(again);
    if (!back || back->val() != v->val()) std::abort();
    return true;
  });
  read_all(input, [](ByteSpan& in) { return common::try_read_u32_vint(in).has_value(); });
  read_all(input, [](ByteSpan& in) { return common::deserialize_bytes(in).has_value(); });
  read_all(input, [](ByteSpan& in) { return common::deserialize_text(in).has_value(); });
  read_all(input, [](ByteSpan& in) { return common::deserialize_vint_list(in).has_value(); });
  read_all(input, [](ByteSpan& in) {
    auto v = sarvik::sstable::vint::deserialize_read(in);
    if (!v) return false;
    std::vector<std::uint8_t> buf;
    sarvik::sstable::vint::serialize_into_vec(*v, buf);
    std::span<const std::uint8_t> again(buf);
    if (sarvik::sstable::vint::deserialize_read(again) != *v) std::abort();
    return true;
  });
  return 0;
}
