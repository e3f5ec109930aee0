#pragma once
// `IPFastFieldRangeWeight`: a range of IPv6 addresses (IPv4 ones mapped)
// scanned in an address field's fast-field column; every match scores the
// boost.

#include <string>

#include "sarvik/common/ip_addr.hpp"
#include "sarvik/query/bound.hpp"
#include "sarvik/query/weight.hpp"

namespace sarvik {

class IPFastFieldRangeWeight final : public Weight {
 public:
  IPFastFieldRangeWeight(std::string field, Bound<common::Ipv6Addr> lower, Bound<common::Ipv6Addr> upper)
      : field_(std::move(field)), lower_(std::move(lower)), upper_(std::move(upper)) {}

  /// Empty when the segment has no such column.
  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override;
  /// "Const" of value 1.0 for a match.
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override;

 private:
  std::string field_;
  Bound<common::Ipv6Addr> lower_;
  Bound<common::Ipv6Addr> upper_;
};

}  // namespace sarvik
