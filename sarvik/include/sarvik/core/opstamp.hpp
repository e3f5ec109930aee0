#pragma once
// `Opstamp`: the sequence number the index writer gives every operation and commit.

#include <cstdint>

namespace sarvik {

/// Sequence number of an index operation or commit; "meta.json" keeps the last commit's.
using Opstamp = std::uint64_t;

}  // namespace sarvik
