// The term dictionary: building, opening, lookups, streams with bounds and
// automata, the empty dictionary, damaged entries and the composite term file.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/termdict/term_dictionary.hpp"
#include "sarvik/termdict/term_merger.hpp"

namespace sarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a byte span into a std::string so stream keys compare directly with the string keys the
// tests build.
std::string str_of(common::ByteSpan b) { return std::string(b.begin(), b.end()); }

// Derives a fixed TermInfo from an ordinal, so any lookup can be checked without stored
// expectations. doc_freq cycles through 1 to 7, postings cover [10·ord, 10·ord+10) and positions
// cover [3·ord, 3·ord+3). For example, ordinal 4 gives doc_freq 5, postings {40, 50} and positions
// {12, 15}.
TermInfo info_for(std::size_t ord) {
  const std::uint64_t p = ord * 10;
  return TermInfo{static_cast<std::uint32_t>(ord % 7 + 1), {p, p + 10}, {ord * 3, ord * 3 + 3}};
}

// A whole entry, dictionary type included.
Bytes build_entry(const std::vector<std::string>& keys) {
  common::VecWriter out;
  auto builder = TermDictionaryBuilder::create(out);
  EXPECT_TRUE(builder.has_value());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Each key is followed by its own TermInfo, so the term at position i carries info_for(i).
    EXPECT_TRUE(builder->insert_term(keys[i]).has_value());
    EXPECT_TRUE(builder->insert_term_info(info_for(i)).has_value());
  }
  // finish takes the builder as an rvalue, so the builder is not used after it.
  EXPECT_TRUE(std::move(*builder).finish().has_value());
  Bytes bytes = out.take();
  // Appends the four-byte dictionary type, 1 in little-endian order. TermDictionary::open reads it
  // from the entry's last four bytes, and DamagedEntries shows that a 2 there is refused.
  bytes.insert(bytes.end(), {1, 0, 0, 0});
  return bytes;
}

// Opens a full entry, type trailer included; if opening fails, the expectation prints the error
// text.
TermDictionary open_entry(const common::FileSlice& slice) {
  auto dict = TermDictionary::open(slice);
  EXPECT_TRUE(dict.has_value()) << dict.error().to_string();
  return std::move(*dict);
}

std::vector<std::string> words(std::size_t n) {
  std::vector<std::string> out;
  char buf[32];
  for (std::size_t i = 0; i < n; ++i) {
    // Keys are zero-padded to five digits, so byte order matches numeric order. Key i is "w"
    // followed by 3·i, so i = 100 gives w00300. Values that are not multiples of 3, such as
    // w00001, are never stored.
    std::snprintf(buf, sizeof buf, "w%05zu", i * 3);
    out.emplace_back(buf);
  }
  return out;
}

// Turns a streamer builder, plain or with an automaton A, into a stream and reads it to the end.
// It checks every value against info_for of its ordinal and returns the (key, ordinal) pairs in
// stream order.
template <class A>
std::vector<std::pair<std::string, TermOrdinal>> drain(TermStreamerBuilder<A> builder) {
  auto stream = builder.into_stream();
  EXPECT_TRUE(stream.has_value());
  std::vector<std::pair<std::string, TermOrdinal>> out;
  // advance returns false both at the end and on failure; the error check after the loop tells the
  // two apart.
  while (stream->advance()) {
    EXPECT_EQ(stream->value(), info_for(stream->term_ord()));
    out.emplace_back(str_of(stream->key()), stream->term_ord());
  }
  EXPECT_FALSE(stream->error().has_value());
  return out;
}

// 1000 keys fill four blocks of 256 term infos, so lookups by ordinal cross block boundaries.
TEST(TermDictionary, LookupsByKeyAndOrdinalAcrossStoreBlocks) {
  const auto keys = words(1000);
  const TermDictionary dict = open_entry(common::FileSlice(build_entry(keys)));
  EXPECT_EQ(dict.num_terms(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(dict.term_ord(keys[i]), i);
    ASSERT_EQ(dict.term_info_from_ord(i), info_for(i));
    // get returns a result that holds an optional. The dereference unwraps the result, and an
    // absent key comes back as an empty optional, not an error.
    ASSERT_EQ(*dict.get(keys[i]), std::optional<TermInfo>(info_for(i)));
  }
  EXPECT_EQ(dict.term_ord("w"), std::nullopt);      // a prefix of stored keys
  EXPECT_EQ(dict.term_ord("w00001"), std::nullopt);  // between stored keys
  EXPECT_EQ(*dict.get("zzz"), std::optional<TermInfo>());
  // The ordinal equal to num_terms is one past the last term.
  EXPECT_FALSE(dict.term_info_from_ord(keys.size()).has_value());
}

TEST(TermDictionary, RangeStreamsWithBounds) {
  const auto keys = words(600);  // w00000, w00003, ...
  const TermDictionary dict = open_entry(common::FileSlice(build_entry(keys)));
  EXPECT_EQ(drain(dict.range()).size(), keys.size());
  // Both helpers return an empty string for an empty range, so a wrong bound shows up as a
  // mismatch.
  const auto first = [&](auto b) { auto v = drain(std::move(b)); return v.empty() ? std::string() : v.front().first; };
  const auto last = [&](auto b) { auto v = drain(std::move(b)); return v.empty() ? std::string() : v.back().first; };
  EXPECT_EQ(first(dict.range().ge("w00300")), "w00300");
  // gt skips the exact match and starts at the next stored key, w00303.
  EXPECT_EQ(first(dict.range().gt("w00300")), "w00303");
  EXPECT_EQ(last(dict.range().lt("w00300")), "w00297");
  EXPECT_EQ(last(dict.range().le("w00300")), "w00300");
  const auto mid = drain(dict.range().ge("w00301").lt("w00310"));
  // Neither bound is a stored key. The range starts at w00303 (ordinal 303 / 3 = 101) and ends at
  // w00309, because w00310 falls between w00309 and w00312.
  EXPECT_EQ(mid, (std::vector<std::pair<std::string, TermOrdinal>>{{"w00303", 101}, {"w00306", 102}, {"w00309", 103}}));
  // Bounds are replaced, not combined.
  EXPECT_EQ(drain(dict.range().ge("w01000").ge("w01794")).size(), 2u);
  // The last of 600 keys is w01797 (599 · 3), so no key is greater.
  EXPECT_TRUE(drain(dict.range().gt("w01797")).empty());
}

// Accepts keys whose bytes contain `byte`; a state is whether it was seen.
struct ContainsByte {
  using State = bool;
  std::uint8_t byte;
  [[nodiscard]] State start() const { return false; }
  [[nodiscard]] bool is_match(State s) const { return s; }
  // Once the state is true it stays true, so a key matches if any of its bytes equals byte. Unlike
  // StartsWith, this automaton has no can_match.
  [[nodiscard]] State accept(State s, std::uint8_t b) const { return s || b == byte; }
};

// Accepts keys starting with `prefix`; a dead state once they cannot.
struct StartsWith {
  struct State {
    // Number of prefix bytes matched so far.
    std::size_t matched = 0;
    // Set when a byte differs from the prefix; once set, accept never changes the state again.
    bool dead = false;
  };
  std::string prefix;
  [[nodiscard]] State start() const { return {}; }
  [[nodiscard]] bool is_match(const State& s) const { return !s.dead && s.matched == prefix.size(); }
  // A dead state is the only state reported as unable to match.
  [[nodiscard]] bool can_match(const State& s) const { return !s.dead; }
  [[nodiscard]] State accept(const State& s, std::uint8_t b) const {
    // Once the whole prefix has matched, further bytes keep the match, so every longer key with
    // the prefix matches too.
    if (s.dead || s.matched == prefix.size()) return s;
    if (static_cast<std::uint8_t>(prefix[s.matched]) == b) return {s.matched + 1, false};
    // A mismatch kills the state. For prefix w012 and key w01500, the bytes w, 0 and 1 match, then
    // 5 differs from 2.
    return {0, true};
  }
};

TEST(TermDictionary, AutomatonStreams) {
  const auto keys = words(600);
  const TermDictionary dict = open_entry(common::FileSlice(build_entry(keys)));
  const ContainsByte has7{'7'};
  const auto sevens = drain(dict.search(has7));
  std::vector<std::pair<std::string, TermOrdinal>> expected;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The expected list comes from checking every key directly, with its index as its ordinal.
    if (keys[i].find('7') != std::string::npos) expected.emplace_back(keys[i], i);
  }
  EXPECT_EQ(sevens, expected);
  // With bounds too.
  const auto bounded = drain(dict.search(has7).ge("w00100").lt("w00200"));
  ASSERT_FALSE(bounded.empty());
  for (const auto& [k, ord] : bounded) EXPECT_TRUE(k >= "w00100" && k < "w00200" && k.find('7') != std::string::npos);
  const StartsWith prefix{"w012"};
  const auto with_prefix = drain(dict.search(prefix));
  // The multiples of 3 from 1200 to 1299 run from w01200 (ordinal 400) to w01299 (ordinal 433),
  // which makes 34 keys.
  ASSERT_EQ(with_prefix.size(), 34u);  // w01200 .. w01299 in steps of 3
  EXPECT_EQ(with_prefix.front(), std::make_pair(std::string("w01200"), TermOrdinal{400}));
}

TEST(TermDictionary, EmptyDictionary) {
  // A builder that gets no key writes the same 63 bytes as the shared empty entry.
  Bytes built = build_entry({});
  // The 67 bytes are the 63-byte body plus the four-byte type that build_entry appends.
  ASSERT_EQ(built.size(), 67u);
  // This is the trailer, laid out as in endless_keys_entry. It holds an eight-byte store length of
  // 16 (the empty store is just its header), then the version 1, then the dictionary type 1, each
  // as four bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(built.end() - 16, built.end()),
            (Bytes{16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  // The shared empty dictionary and the built one must answer alike.
  for (const TermDictionary& dict : {TermDictionary::empty(), open_entry(common::FileSlice(built))}) {
    EXPECT_EQ(dict.num_terms(), 0u);
    // Even the empty key is absent.
    EXPECT_EQ(dict.term_ord(""), std::nullopt);
    EXPECT_EQ(*dict.get("a"), std::optional<TermInfo>());
    EXPECT_TRUE(drain(dict.range()).empty());
  }
}

// A key equal to or smaller than the previous one is refused with IoErrorKind::Other. A refused
// key leaves "b" as the last key, so "a" is refused as well.
TEST(TermDictionary, KeysOutOfOrderAreRefused) {
  common::VecWriter out;
  auto builder = TermDictionaryBuilder::create(out);
  ASSERT_TRUE(builder.has_value());
  ASSERT_TRUE(builder->insert_term("b").has_value());
  for (const char* k : {"b", "a"}) {
    auto r = builder->insert_term(k);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::Other);
  }
}

TEST(TermDictionary, DamagedEntries) {
  const Bytes good = build_entry(words(300));
  {
    Bytes b = good;
    // This is the lowest byte of the dictionary type, which occupies the entry's last four bytes.
    b[b.size() - 4] = 2;
    auto r = TermDictionary::open(common::FileSlice(b));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::Other);
    // The message is checked word for word, with its spelling as written.
    EXPECT_EQ(r.error().to_string(), "Unsuported dictionary type, expected 1, found 2");
  }
  {
    Bytes b = good;
    // This is the lowest byte of the four-byte version, which comes just before the type.
    b[b.size() - 8] = 3;
    auto r = TermDictionary::open(common::FileSlice(b));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "Unsuported fst version, expected 1, found 3");
  }
  {
    Bytes b = good;  // FST header damaged: the FST does not open
    std::memset(b.data(), 0x77, 8);
    auto r = TermDictionary::open(common::FileSlice(b));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidData);
    // rfind from position 0 can only match at the start, so this checks a prefix of the message.
    EXPECT_EQ(r.error().to_string().rfind("Fst data is corrupted: ", 0), 0u) << r.error().to_string();
  }
  // Three bytes cannot hold the four-byte type; eight bytes hold a valid version and type but
  // nothing before them.
  std::vector<Bytes> invalid = {Bytes{1, 0, 0}, Bytes{1, 0, 0, 0, 1, 0, 0, 0}};
  {
    Bytes b = good;  // store length past the entry
    const std::uint64_t v = b.size();
    // The eight-byte store length before the version is set to the size of the whole entry, so the
    // store cannot fit in front of the trailer.
    std::memcpy(b.data() + b.size() - 16, &v, 8);
    invalid.push_back(b);
  }
  for (const Bytes& b : invalid) {
    auto r = TermDictionary::open(common::FileSlice(b));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidData) << r.error().to_string();
  }
}

TEST(TermDictionary, OrdinalsPastTheStoreAreInvalidData) {
  // An FST of ten keys over a store of five terms.
  common::VecWriter out;
  auto builder = TermDictionaryBuilder::create(out);
  ASSERT_TRUE(builder.has_value());
  const auto keys = words(10);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(builder->insert_term(keys[i]).has_value());
    // Only the first five keys get a term info, yet finish still succeeds, so the FST holds
    // ordinals 5 to 9 that the store lacks.
    if (i < 5) {
      ASSERT_TRUE(builder->insert_term_info(info_for(i)).has_value());
    }
  }
  ASSERT_TRUE(std::move(*builder).finish().has_value());
  // open_body reads an entry without the four-byte type, which this entry never received.
  auto dict = TermDictionary::open_body(common::FileSlice(out.take()));
  ASSERT_TRUE(dict.has_value());
  // Ordinal 4 is the store's last term and still reads normally.
  EXPECT_EQ(*dict->get(keys[4]), std::optional<TermInfo>(info_for(4)));
  auto past = dict->get(keys[5]);
  // A key whose ordinal is past the store gives an error, not an absent key.
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().kind(), common::IoErrorKind::InvalidData);
  auto stream = dict->range().into_stream();
  ASSERT_TRUE(stream.has_value());
  std::size_t n = 0;
  while (stream->advance()) ++n;
  // The stream yields the five stored terms, then stops with an error instead of simply ending.
  EXPECT_EQ(n, 5u);
  ASSERT_TRUE(stream->error().has_value());
  EXPECT_EQ(stream->error()->kind(), common::IoErrorKind::InvalidData);
}

// An entry whose FST is a chain of `levels` nodes, each with transitions 'a'
// and 'b' (output 0) to the node below: 2^levels keys, all of ordinal 0, from
// a few hundred bytes; its footer claims every u64 key. The store holds `terms` terms.
Bytes endless_keys_entry(std::size_t levels, std::size_t terms) {
  // The layout is a sixteen-byte header with the version in its first byte, then one six-byte node
  // per level, then a sixteen-byte footer.
  Bytes fst(16, 0);
  fst[0] = 2;  // version
  for (std::size_t i = 0; i < levels; ++i) {
    const std::uint8_t delta = i == 0 ? 0 : 1;  // 0: the empty final node; 1: the node just below
    fst.insert(fst.end(), {delta, delta, 'b', 'a', 0x10, 0x02});
  }
  // The footer's key count is the largest u64.
  const std::uint64_t count = ~std::uint64_t{0};
  // The root address is the last byte written so far, which is the final byte of the topmost node.
  const std::uint64_t root = fst.size() - 1;
  fst.resize(fst.size() + 16);
  std::memcpy(fst.data() + fst.size() - 16, &count, 8);
  std::memcpy(fst.data() + fst.size() - 8, &root, 8);
  TermInfoStoreWriter store;
  for (std::size_t i = 0; i < terms; ++i) EXPECT_TRUE(store.push(info_for(i)).has_value());
  // The writer starts out holding the FST bytes, so the store is serialized directly after them.
  common::VecWriter out(std::move(fst));
  auto store_len = store.serialize(out);
  EXPECT_TRUE(store_len.has_value());
  Bytes entry = out.take();
  entry.resize(entry.size() + 8);
  // The store length that serialize returns goes in the eight bytes before the version and type,
  // where open looks for it.
  std::memcpy(entry.data() + entry.size() - 8, &*store_len, 8);
  entry.insert(entry.end(), {1, 0, 0, 0, 1, 0, 0, 0});  // version, dictionary type
  return entry;
}

TEST(TermDictionary, DamagedFstSpellingEndlessKeysEndsStreamsAndMerges) {
  // With 200 levels the FST spells 2^200 keys, over a store of only three terms.
  const auto dict = open_entry(common::FileSlice(endless_keys_entry(200, 3)));
  auto stream = dict.range().into_stream();
  ASSERT_TRUE(stream.has_value());
  std::size_t n = 0;
  while (stream->advance()) ++n;
  EXPECT_EQ(n, 1u);  // the second key repeats ordinal 0
  ASSERT_TRUE(stream->error().has_value());
  EXPECT_EQ(stream->error()->kind(), common::IoErrorKind::InvalidData);
  // The message names both ordinals.
  EXPECT_EQ(stream->error()->to_string(), "term dictionary corrupted: ordinal 0 follows ordinal 0");

  std::vector<TermStreamer<>> streams;
  // Both streams read the same dictionary, so each one meets the repeated ordinal.
  for (int i = 0; i < 2; ++i) streams.push_back(std::move(*dict.range().into_stream()));
  TermMerger merger(std::move(streams));
  n = 0;
  while (merger.advance()) ++n;
  // The merger yields the first key, then stops and reports the error as InvalidData.
  EXPECT_EQ(n, 1u);
  ASSERT_TRUE(merger.error().has_value());
  EXPECT_EQ(merger.error()->kind(), common::IoErrorKind::InvalidData);
}

// A sink that keeps what is written; terminating it does nothing more.
class MemoryFile final : public common::TerminatingWrite {
 public:
  // Only the pointer is kept, so the vector must outlive the writer; every write appends to it.
  explicit MemoryFile(Bytes* out) : out_(out) {}
  [[nodiscard]] common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  // flush and terminate_ref do nothing, because the bytes already sit in the vector.
  [[nodiscard]] common::IoResult<void> flush() override { return {}; }
  [[nodiscard]] common::IoResult<void> terminate_ref() override { return {}; }

 private:
  Bytes* out_;
};

// Three fields, the middle one with no keys, are written into one composite file, then read back
// per field and compared key by key.
TEST(TermDictionary, TermFileWithOneEntryPerField) {
  Bytes file;
  CompositeWrite composite(make_write_ptr(std::make_unique<MemoryFile>(&file)));
  const std::vector<std::vector<std::string>> fields = {words(10), {}, words(700)};
  for (std::uint32_t f = 0; f < fields.size(); ++f) {
    // for_field returns the writer for one field's section, and the builder writes that field's
    // entry body into it.
    auto& writer = composite.for_field(Field::from_field_id(f));
    auto builder = TermDictionaryBuilder::create(writer);
    ASSERT_TRUE(builder.has_value());
    for (std::size_t i = 0; i < fields[f].size(); ++i) {
      ASSERT_TRUE(builder->insert_term(fields[f][i]).has_value());
      ASSERT_TRUE(builder->insert_term_info(info_for(i)).has_value());
    }
    ASSERT_TRUE(std::move(*builder).finish().has_value());
    const std::uint32_t type = kFstDictionaryType;
    // The type goes after the body, in host byte order, as the trailer that TermDictionary::open
    // needs.
    ASSERT_TRUE(writer.write_all(common::ByteSpan(reinterpret_cast<const std::uint8_t*>(&type), 4)).has_value());
  }
  // close consumes the composite; the file is read back only after close succeeds.
  ASSERT_TRUE(std::move(composite).close().has_value());
  auto term_file = CompositeFile::open(common::FileSlice(file));
  ASSERT_TRUE(term_file.has_value());
  for (std::uint32_t f = 0; f < fields.size(); ++f) {
    auto slice = term_file->open_read(Field::from_field_id(f));
    ASSERT_TRUE(slice.has_value());
    const TermDictionary dict = open_entry(*slice);
    EXPECT_EQ(dict.num_terms(), fields[f].size());
    const auto got = drain(dict.range());
    ASSERT_EQ(got.size(), fields[f].size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].first, fields[f][i]);
  }
}

}  // namespace
}  // namespace sarvik
