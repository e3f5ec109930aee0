/*
 * Wraps the Snowball stemming library. A StemmerLanguage indexes a table of algorithm names, and
 * create opens a UTF-8 stemmer for that name, aborting the process if the library has none.
 * SnowballStemmer owns its native handle through a deleter that frees it, and copy assignment
 * opens a fresh handle rather than sharing one. stem rewrites a string in place with the stemmed
 * form.
 */
#include "sarvik/tokenizer/stemmer.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <libstemmer.h>

namespace sarvik {
namespace {

// Indexed by StemmerLanguage.
constexpr std::array<std::string_view, 18> kAlgorithms = {
    "arabic",  "danish",    "dutch",      "english",  "finnish", "french",  "german",  "greek",   "hungarian",
    "italian", "norwegian", "portuguese", "romanian", "russian", "spanish", "swedish", "tamil",   "turkish",
};

[[noreturn]] void fail(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

// Aborts rather than returning null, so every SnowballStemmer holds a usable handle.
sb_stemmer* create(StemmerLanguage language) {
  const std::string name(snowball_algorithm(language));
  sb_stemmer* stemmer = sb_stemmer_new(name.c_str(), "UTF_8");
  if (stemmer == nullptr) {
    // The installed Snowball library lacks an algorithm the engine names.
    fail("Snowball stemmer unavailable: " + name);
  }
  return stemmer;
}

}  // namespace

// at() throws std::out_of_range for a language value past the 18 table entries.
std::string_view snowball_algorithm(StemmerLanguage language) {
  return kAlgorithms.at(static_cast<std::size_t>(language));
}

void SnowballStemmer::Deleter::operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }

SnowballStemmer::SnowballStemmer(StemmerLanguage language) : language_(language), stemmer_(create(language)) {}

// Each object gets its own native stemmer for the copied language; the old handle is freed by
// reset.
SnowballStemmer& SnowballStemmer::operator=(const SnowballStemmer& other) {
  if (this != &other) {
    language_ = other.language_;
    stemmer_.reset(create(language_));
  }
  return *this;
}

SnowballStemmer::~SnowballStemmer() = default;

// The library returns a buffer it owns, which the next stem call on the same handle reuses, so the
// result is copied into text at once, taking its byte length from sb_stemmer_length.
void SnowballStemmer::stem(std::string& text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return;  // beyond what the Snowball interface can take; left as it is
  }
  const sb_symbol* stemmed = sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(text.data()),
                                             static_cast<int>(text.size()));
  if (stemmed == nullptr) {
    fail("Snowball stemmer out of memory");
  }
  const int length = sb_stemmer_length(stemmer_.get());
  text.assign(reinterpret_cast<const char*>(stemmed), static_cast<std::size_t>(length));
}

}  // namespace sarvik
