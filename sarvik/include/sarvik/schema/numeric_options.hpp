#pragma once
// The options of numeric, boolean and date fields.

#include "sarvik/common/datetime.hpp"

namespace sarvik {

/// Options of u64, i64, f64 and bool fields.
struct NumericOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  /// Carried and saved; nothing reads it.
  bool coerce = false;

  friend bool operator==(const NumericOptions&, const NumericOptions&) = default;
};

/// Options of date fields. `precision` is the precision of the fast-field column.
struct DateOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  common::DateTimePrecision precision = common::DateTimePrecision::Seconds;

  friend bool operator==(const DateOptions&, const DateOptions&) = default;
};

/// Options of facet fields, which are always indexed and always get a column.
struct FacetOptions {
  bool stored = false;

  friend bool operator==(const FacetOptions&, const FacetOptions&) = default;
};

/// Options of bytes fields.
struct BytesOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;

  friend bool operator==(const BytesOptions&, const BytesOptions&) = default;
};

/// Options of IP-address fields.
struct IpAddrOptions {
  bool fast = false;
  bool stored = false;
  bool indexed = false;
  bool fieldnorms = false;

  friend bool operator==(const IpAddrOptions&, const IpAddrOptions&) = default;
};

}  // namespace sarvik
