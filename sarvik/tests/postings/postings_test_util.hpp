/*
 * Builds in-memory segments for the postings tests. MemoryFile appends every write to a shared
 * byte vector. SegmentFiles hands three such sinks to an InvertedIndexSerializer and keeps the
 * same vectors, so it can read them back later. Once the serializer is closed, sub_file opens a
 * vector as a composite file and picks one field's slice. From that slice the dictionary, raw
 * bytes or a full InvertedIndexReader are opened. The vectors hold only what the serializer has
 * written so far, so reading must come after closing.
 */
#pragma once
// Helpers of the postings tests: in-memory segment files, schemas of one
// field per record option, and opening what the serializer wrote.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/postings/inverted_index_reader.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/termdict/term_dictionary.hpp"

namespace sarvik::testing {

using Bytes = std::vector<std::uint8_t>;

/// A terminating sink into a shared byte vector.
class MemoryFile final : public common::TerminatingWrite {
 public:
  // The sink shares ownership of the vector, so the bytes stay readable through the caller's
  // pointer after the writer that owns this sink is destroyed.
  explicit MemoryFile(std::shared_ptr<Bytes> out) : out_(std::move(out)) {}
  [[nodiscard]] common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    // Appends at the end and always reports the whole span as written; this sink has no failure
    // path.
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  // Flush and terminate have nothing to do, since every write already landed in the vector.
  [[nodiscard]] common::IoResult<void> flush() override { return {}; }
  [[nodiscard]] common::IoResult<void> terminate_ref() override { return {}; }

 private:
  std::shared_ptr<Bytes> out_;
};

inline WritePtr memory_write(std::shared_ptr<Bytes> out) {
  return make_write_ptr(std::make_unique<MemoryFile>(std::move(out)));
}

// Field norms are on unless asked otherwise; text_schema relies on that default.
inline TextOptions text_options(IndexRecordOption option, bool fieldnorms = true) {
  TextOptions options;
  options.indexing = TextFieldIndexing{option, fieldnorms, "default"};
  return options;
}

/// A schema of one text field "body" with the given record option.
inline Schema text_schema(IndexRecordOption option) {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("body", text_options(option)));
  // The builder is consumed by build, so it is moved from here.
  return std::move(builder).build();
}

/// The ".term", ".idx" and ".pos" bytes of a segment written in memory.
struct SegmentFiles {
  // Each file is its own shared vector, so copies of SegmentFiles share the same bytes rather than
  // owning separate ones.
  std::shared_ptr<Bytes> terms = std::make_shared<Bytes>();
  std::shared_ptr<Bytes> postings = std::make_shared<Bytes>();
  std::shared_ptr<Bytes> positions = std::make_shared<Bytes>();

  [[nodiscard]] InvertedIndexSerializer serializer(const Schema& schema) const {
    // Each call makes new sinks onto the same vectors, so a second serializer would append after
    // the first one's bytes.
    return InvertedIndexSerializer(memory_write(terms), memory_write(postings), memory_write(positions), schema);
  }

  /// The sub-file of `field` in one of the three files; empty when absent.
  [[nodiscard]] static std::optional<common::FileSlice> sub_file(const std::shared_ptr<Bytes>& file, Field field) {
    // A failed open is recorded as a test failure but does not stop the test; the caller then sees
    // an empty optional.
    auto composite = CompositeFile::open(common::FileSlice(*file));
    EXPECT_TRUE(composite.has_value());
    if (!composite) return std::nullopt;
    return composite->open_read(field);
  }

  [[nodiscard]] Bytes postings_bytes(Field field) const { return read(sub_file(postings, field)); }
  [[nodiscard]] Bytes positions_bytes(Field field) const { return read(sub_file(positions, field)); }

  // Opens the terms sub-file of the field; the test fails if the field has no terms sub-file or
  // the dictionary does not open.
  [[nodiscard]] TermDictionary dictionary(Field field) const {
    auto slice = sub_file(terms, field);
    EXPECT_TRUE(slice.has_value());
    auto dict = TermDictionary::open(*slice);
    EXPECT_TRUE(dict.has_value());
    return *dict;
  }

  [[nodiscard]] InvertedIndexReader reader(Field field, IndexRecordOption option) const {
    // Both sub-files are dereferenced directly. The dictionary, postings and positions all come
    // from the same field.
    auto reader = InvertedIndexReader::open(dictionary(field), *sub_file(postings, field), *sub_file(positions, field),
                                            option);
    EXPECT_TRUE(reader.has_value());
    return *reader;
  }

  static Bytes read(const std::optional<common::FileSlice>& slice) {
    EXPECT_TRUE(slice.has_value());
    if (!slice) return {};
    // The slice's bytes are copied into a fresh vector, so the result stays valid on its own.
    auto bytes = slice->read_bytes();
    return Bytes(bytes->as_slice().begin(), bytes->as_slice().end());
  }
};

// Views the text's bytes without copying, so the span is only valid while the string it came from
// lives.
inline common::ByteSpan key(std::string_view text) {
  return common::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace sarvik::testing
