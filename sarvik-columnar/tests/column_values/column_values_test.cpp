// The column values contract: default batch reads, range scan and iteration
// (exercised through the in-memory column), and repeatable iterables.

#include "sarvik/columnar/column_values/column_values.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace sarvik::columnar {
namespace {

using testing::collect;

TEST(VecColumnTest, MinMaxAndBlockRange) {
  const VecColumn<std::uint64_t> column({5, 2, 9});
  EXPECT_EQ(column.min_value(), 2u);
  EXPECT_EQ(column.max_value(), 9u);
  EXPECT_EQ(column.num_vals(), 3u);
  std::vector<std::uint64_t> out(2);
  column.get_range(1, out);
  EXPECT_EQ(out, (std::vector<std::uint64_t>{2, 9}));
  auto iter = column.iter();
  EXPECT_EQ(collect(*iter), (std::vector<std::uint64_t>{5, 2, 9}));
}

TEST(ColumnValuesDefaultsTest, BatchReads) {
  const VecColumn<std::uint64_t> column({10, 11, 12, 13, 14, 15, 16, 17, 18});
  // Empty arrays read nothing.
  column.get_vals({}, std::span<std::uint64_t>());
  // Positions follow the indexes, repeats included; 6 entries cover the
  // four-at-a-time loop and its tail.
  const std::vector<RowId> rows{3, 3, 0, 8, 1, 3};
  std::vector<std::uint64_t> out(rows.size());
  column.get_vals(rows, out);
  EXPECT_EQ(out, (std::vector<std::uint64_t>{13, 13, 10, 18, 11, 13}));
  std::vector<std::optional<std::uint64_t>> opt(rows.size());
  column.get_vals_opt(rows, opt);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(opt[i], out[i]);
  // get_range through the default (the column's own copy is overridden).
  const ColumnValuesDefaults<VecColumn<std::uint64_t>, std::uint64_t>& base = column;
  std::vector<std::uint64_t> range(3);
  base.ColumnValuesDefaults::get_range(5, range);
  EXPECT_EQ(range, (std::vector<std::uint64_t>{15, 16, 17}));
  base.ColumnValuesDefaults::get_range(5, std::span<std::uint64_t>());
}

TEST(ColumnValuesDefaultsTest, RangeSearchAppendsAndClampsRows) {
  const VecColumn<std::uint64_t> column({4, 7, 5, 5, 9, 1});
  struct Case {
    std::uint64_t low, high;
    RowRange rows;
    std::vector<RowId> expected;
  };
  const Case cases[] = {
      {5, 5, {0, 6}, {2, 3}},        // both bounds inclusive
      {5, 4, {0, 6}, {}},            // low > high
      {1, 9, {6, 10}, {}},           // start at num_vals
      {1, 9, {3, 3}, {}},            // empty row range
      {1, 9, {4, 2}, {}},            // start above end
      {0, 100, {4, 1000}, {4, 5}},   // end past num_vals is clamped
      {7, 9, {0, 6}, {1, 4}},
  };
  for (const Case& c : cases) {
    std::vector<RowId> hits{77};
    column.get_row_ids_for_value_range({c.low, c.high}, c.rows, hits);
    std::vector<RowId> expected{77};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(hits, expected) << c.low << ".." << c.high << " rows " << c.rows.start << ".." << c.rows.end;
  }
}

TEST(ColumnValuesDefaultsTest, EmptyColumnIteratesNothing) {
  const VecColumn<std::uint64_t> column({});
  auto iter = column.iter();
  EXPECT_FALSE(iter->next().has_value());
}

TEST(IterableTest, EveryPassGivesTheSameValues) {
  const std::vector<RowId> values{3, 1, 4};
  const SliceIterable<RowId> iterable(values);
  auto a = iterable.boxed_iter();
  auto b = iterable.boxed_iter();
  EXPECT_EQ(collect(*a), values);
  EXPECT_EQ(collect(*b), values);
  const SliceIterable<RowId> empty{std::span<const RowId>()};
  EXPECT_FALSE(empty.boxed_iter()->next().has_value());
}

}  // namespace
}  // namespace sarvik::columnar
