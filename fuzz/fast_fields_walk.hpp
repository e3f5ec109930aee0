#pragma once
// Reads every fast-field column of a segment the way sorting, ranges and
// aggregations read them: each document's values where the column holds
// them (and the bytes of each ordinal of a text or bytes column), then each
// field's lenient u64 column. Shared by the targets that open segments.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "sarvik/core/doc_address.hpp"
#include "sarvik/fastfield/fast_field_readers.hpp"
#include "sarvik/schema/schema.hpp"

namespace corvel::fuzz {

/// Walks the columns of `fast_fields` for the documents below `max_doc`.
inline void walk_fast_fields(const sarvik::FastFieldReaders& fast_fields, const sarvik::Schema& schema,
                             sarvik::DocId max_doc) {
  if (auto columns = fast_fields.columnar().iter_columns()) {
    for (const auto& [name, handle] : *columns) {
      auto column = handle.open();
      if (!column) continue;
      // The values of each document's value rows that the column holds.
      const auto values_of = [&](const auto& typed, sarvik::DocId doc) {
        using Value = std::decay_t<decltype(typed.values->get_val(0))>;
        std::vector<Value> values;
        const std::uint32_t held = typed.values ? typed.values->num_vals() : 0;
        const auto rows = typed.index.value_row_ids(doc);
        for (auto row = rows.start; row < rows.end && row < held; ++row) values.push_back(typed.values->get_val(row));
        return values;
      };
      std::visit(
          [&](const auto& typed) {
            for (sarvik::DocId doc = 0; doc < max_doc; ++doc) {
              if constexpr (requires { typed.ordinals; }) {
                for (const std::uint64_t ord : values_of(typed.ordinals, doc)) (void)typed.ord_to_bytes(ord);
              } else {
                (void)values_of(typed, doc);
              }
            }
          },
          column->variant());
    }
  }
  for (const auto& entry : schema.fields()) (void)fast_fields.u64_lenient_for_type(std::nullopt, entry.name());
}

}  // namespace corvel::fuzz
