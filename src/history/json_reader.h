#pragma once
// A strict JSON reader that pulls its input in chunks, so it never holds
// more than a chunk of the file plus the current token, and that keeps its
// nesting on a heap stack, so no input can exhaust the call stack. Reading
// stops at the end of the first value; the bytes after it are never asked
// for. On top of it, readHistoryDocument() decodes the history file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "history/prev_data.h"
#include "history/timestamp.h"

namespace heftscan {

// How much of the input is asked for at once, unless told otherwise.
inline constexpr std::size_t kReadChunkBytes = std::size_t{64} * 1024;

// Fills up to `cap` bytes of `buf` with the next input; 0 at the end.
using ReadBytes = std::function<Result<std::size_t>(char* buf, std::size_t cap)>;

enum class JsonToken : std::uint8_t {
  ObjectStart,
  ObjectEnd,
  ArrayStart,
  ArrayEnd,
  Key,     // text() is the decoded key
  String,  // text() is the decoded value
  Number,  // text() is the literal as written, already checked against JSON's grammar
  True,
  False,
  Null,
  End,    // the first value is complete
  Error,  // bad syntax, cut-off input or a failed read; sticky
};

class JsonReader {
 public:
  explicit JsonReader(ReadBytes read, std::size_t chunkBytes = kReadChunkBytes);

  // The next token. Strings come back with escapes decoded, lone surrogate
  // escapes and bytes that are not valid UTF-8 replaced by U+FFFD; a raw
  // control character in a string is an error. Leading whitespace is
  // allowed; a byte-order mark is not.
  JsonToken next();
  // The text of the last Key, String or Number; valid until next().
  std::string_view text() const { return text_; }
  // Consumes the rest of the value that `first` began, checking it as it
  // goes. False when it holds an error or `first` starts no value.
  bool skipValue(JsonToken first);

 private:
  // FirstOrEnd and CommaOrEnd are only ever expected inside a container.
  enum class Expect : std::uint8_t { Value, FirstOrEnd, CommaOrEnd, Done };

  bool fill(std::size_t need);
  bool skipSpace();
  JsonToken fail();
  JsonToken readValue();
  JsonToken readKey();
  JsonToken valueDone(JsonToken t);
  bool readString();
  bool readEscape();
  bool readNumber();
  bool readLiteral(std::string_view word);

  ReadBytes read_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  std::size_t chunk_;
  bool eof_ = false;
  bool failed_ = false;
  Expect expect_ = Expect::Value;
  std::vector<bool> inObject_;  // one per open container
  std::string text_;
};

struct HistoryDocument {
  std::optional<WallTime> Timestamp;  // absent when missing or null
  PrevData Sizes;
};

// Decodes a history file: an object whose "timestamp" is an RFC 3339 string
// and whose "entries" is an array of objects with a string "path" and an
// integer "size" in the signed 64-bit range. Keys match exactly or without
// regard to letter case; other keys are skipped; null or missing members
// leave the zero value; a later duplicate path or member replaces the
// earlier one; a top-level null is an empty history. Anything else, and any
// error in the JSON itself, is nullopt.
std::optional<HistoryDocument> readHistoryDocument(const ReadBytes& read,
                                                   std::size_t chunkBytes = kReadChunkBytes);

}  // namespace heftscan
