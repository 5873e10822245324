/*
 * Turns a stream of bytes into JSON tokens and decodes a history document from them. next() checks
 * what the grammar allows at this point and passes control to a reader for a key, string, number
 * or literal. Those readers take bytes from a buffer that fill() tops up, and leave decoded text
 * in text_. readHistoryDocument() pulls tokens through readObject() and readEntries(), which give
 * up at the first token they cannot accept. A token's text is overwritten by later tokens, so it
 * must be used or copied before next() runs again.
 */
#include "history/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/text.h"

namespace heftscan {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::size_t kLongestLookahead = 12;  // a surrogate pair: \uXXXX\uXXXX

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Deliberately loose: it finds where a number ends, and isJsonNumber() then judges the order of
// the characters.
constexpr bool isNumberChar(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The four hex digits at p, or -1.
long hex4(const char* p) {
  // from_chars takes no sign or 0x prefix for an unsigned value, and stops early at a bad digit:
  // "12G4" ends after two characters, so the pointer check refuses it. All four bytes must already
  // be in the buffer.
  unsigned v = 0;
  const auto r = std::from_chars(p, p + 4, v, 16);
  return r.ec == std::errc() && r.ptr == p + 4 ? static_cast<long>(v) : -1;
}

// Walks sign, integer, fraction and exponent, and accepts only if that uses up the whole text:
// "-2.5e+3" ends at index 7, its length.
bool isJsonNumber(std::string_view s) {
  std::size_t i = s.starts_with('-') ? 1 : 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i > from;
  };
  // A leading zero stands alone, so "01" stops at index 1 and fails the final length check.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  // Once the point is consumed at least one digit must follow, which refuses "1.".
  if (i < s.size() && s[i] == '.' && (++i, !digits())) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// `key` equals the lower-case ASCII `name` under Unicode simple case
// folding, where besides A-Z only U+017F (long s) and U+212A (Kelvin sign)
// fold to ASCII letters. Not lowerToAscii: a key matches without regard to
// case, which is folding (long s is s), where names are lower-cased (U+0130
// is i).
bool keyMatches(std::string_view key, std::string_view name) {
  if (key == name) return true;
  std::size_t i = 0, j = 0;
  while (i < key.size()) {
    // The key still has characters after the name has run out, as "entriesx" does against
    // "entries".
    if (j == name.size()) return false;
    char32_t cp;
    if (!decodeUtf8(key, i, cp)) return false;
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    if (cp == 0x017F) cp = 's';
    if (cp == 0x212A) cp = 'k';
    if (cp != static_cast<unsigned char>(name[j++])) return false;
  }
  return j == name.size();
}

// Takes integer literals in the signed 64-bit range. 1.0 and 1e3 are refused although their values
// are whole, and 9223372036854775808 is refused as out of range.
bool parseSize(std::string_view literal, std::int64_t& v) {
  if (literal.find_first_of(".eE") != std::string_view::npos) return false;
  const auto r = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  return r.ec == std::errc() && r.ptr == literal.data() + literal.size();
}

// The members of the object whose ObjectStart was just read: `member(k, t)`
// takes the value of the member named `first` (k 0) or `second` (k 1), `t`
// being its first token; the others are skipped. False on any error.
template <class Member>
bool readObject(JsonReader& r, std::string_view first, std::string_view second, Member&& member) {
  for (JsonToken t = r.next(); t != JsonToken::ObjectEnd; t = r.next()) {
    if (t != JsonToken::Key) return false;
    // The key is compared before the next token is read, because a string or number value replaces
    // text().
    const int k = keyMatches(r.text(), first) ? 0 : keyMatches(r.text(), second) ? 1 : 2;
    t = r.next();
    // An Error token is not filtered out here, so `member` must return false for it, as
    // skipValue() does. A callback that accepts a container must also consume it to its end.
    if (k == 2 ? !r.skipValue(t) : !member(k, t)) return false;
  }
  return true;
}

// The elements of the entries array, after its ArrayStart.
bool readEntries(JsonReader& r, PrevData& sizes) {
  std::string path;
  std::int64_t size = 0;
  const auto member = [&](int k, JsonToken t) {
    if (k == 1) {
      // Cleared first so that a later null replaces an earlier number in the same entry.
      size = 0;
      return t == JsonToken::Null || (t == JsonToken::Number && parseSize(r.text(), size));
    }
    path.assign(t == JsonToken::String ? r.text() : std::string_view());
    return t == JsonToken::String || t == JsonToken::Null;
  };
  for (JsonToken t = r.next(); t != JsonToken::ArrayEnd; t = r.next()) {
    // Without this reset, an entry lacking a member would inherit it from the entry before.
    path.clear();
    size = 0;
    // A null element decodes as an entry with every member missing.
    if (t != JsonToken::Null &&
        (t != JsonToken::ObjectStart || !readObject(r, "path", "size", member)))
      return false;
    sizes.set(path, size);
  }
  return true;
}

}  // namespace

JsonReader::JsonReader(ReadBytes read, std::size_t chunkBytes)
    : read_(std::move(read)), buf_(std::max<std::size_t>(chunkBytes, 1) + kLongestLookahead) {}

// Makes at least `need` unread bytes available at pos_, or returns false at the end of input or on
// a failed read. Unread bytes may move to the front of buf_, so pointers and offsets taken earlier
// are stale afterwards. `need` must fit in buf_; the callers here ask for at most 6.
bool JsonReader::fill(std::size_t need) {
  if (end_ - pos_ >= need) return true;
  if (eof_ || failed_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < need) {
    Result<std::size_t> n = read_(buf_.data() + end_, buf_.size() - end_);
    // A failed read and a clean end both stop the loop, but callers that tolerate a short input
    // must still check failed_.
    if (!n || n.value() == 0) {
      (n ? eof_ : failed_) = true;
      return false;
    }
    end_ += n.value();
  }
  return true;
}

bool JsonReader::skipSpace() {
  for (;;) {
    while (pos_ < end_ && isSpace(buf_[pos_])) ++pos_;
    if (pos_ < end_) return true;
    if (!fill(1)) return false;
  }
}

JsonToken JsonReader::fail() {
  failed_ = true;
  return JsonToken::Error;
}

JsonToken JsonReader::next() {
  if (failed_) return JsonToken::Error;
  if (expect_ == Expect::Done) return JsonToken::End;
  if (!skipSpace()) return fail();
  if (expect_ == Expect::Value) return readValue();
  const char c = buf_[pos_];
  // A closer is tested before the comma, so it is accepted after an opener or a value. After a
  // comma control goes straight to readKey() or readValue(), which is why "[1,]" fails.
  if (c == '}' || c == ']') {
    if ((c == '}') != inObject_.back()) return fail();
    ++pos_;
    inObject_.pop_back();
    return valueDone(c == '}' ? JsonToken::ObjectEnd : JsonToken::ArrayEnd);
  }
  if (expect_ == Expect::CommaOrEnd) {
    if (c != ',') return fail();
    ++pos_;
    if (!skipSpace()) return fail();
  }
  return inObject_.back() ? readKey() : readValue();
}

bool JsonReader::skipValue(JsonToken first) {
  if (first != JsonToken::ObjectStart && first != JsonToken::ArrayStart) {
    return first == JsonToken::String || first == JsonToken::Number || first == JsonToken::True ||
           first == JsonToken::False || first == JsonToken::Null;
  }
  // Until the container that `first` opened is closed.
  for (const std::size_t depth = inObject_.size(); inObject_.size() >= depth;) {
    if (next() == JsonToken::Error) return false;
  }
  return true;
}

JsonToken JsonReader::readKey() {
  if (buf_[pos_] != '"' || !readString() || !skipSpace() || buf_[pos_] != ':') return fail();
  ++pos_;
  expect_ = Expect::Value;
  return JsonToken::Key;
}

JsonToken JsonReader::readValue() {
  const char c = buf_[pos_];
  switch (c) {
    case '{':
      ++pos_;
      inObject_.push_back(true);
      expect_ = Expect::FirstOrEnd;
      return JsonToken::ObjectStart;
    case '[':
      ++pos_;
      inObject_.push_back(false);
      expect_ = Expect::FirstOrEnd;
      return JsonToken::ArrayStart;
    case '"':
      return readString() ? valueDone(JsonToken::String) : fail();
    case 't':
      return readLiteral("true") ? valueDone(JsonToken::True) : fail();
    case 'f':
      return readLiteral("false") ? valueDone(JsonToken::False) : fail();
    case 'n':
      return readLiteral("null") ? valueDone(JsonToken::Null) : fail();
    default:
      return (c == '-' || isDigit(c)) && readNumber() ? valueDone(JsonToken::Number) : fail();
  }
}

JsonToken JsonReader::valueDone(JsonToken t) {
  // A closing bracket is popped before this runs, so an empty stack means that the top-level value
  // is complete.
  expect_ = inObject_.empty() ? Expect::Done : Expect::CommaOrEnd;
  return t;
}

bool JsonReader::readString() {
  ++pos_;  // the opening quote
  text_.clear();
  for (;;) {
    if (pos_ == end_ && !fill(1)) return false;
    const char* b = buf_.data();
    const std::size_t i = plainRunEnd<'"', '\\'>(b, pos_, end_);
    text_.append(b + pos_, i - pos_);
    pos_ = i;
    // The run reached the end of the buffered bytes, not of the string; the next round refills and
    // appends the rest.
    if (i == end_) continue;
    const auto c = static_cast<unsigned char>(b[i]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (!readEscape()) return false;
      continue;
    }
    if (c < 0x20) return false;
    // A multi-byte sequence may straddle the chunk's end.
    (void)fill(4);
    if (failed_) return false;
    // Taken after fill(), which may have moved the bytes and changed pos_. Near the end of input
    // the window may hold fewer than four bytes.
    const std::string_view window(buf_.data(), end_);
    std::size_t p = pos_;
    char32_t cp;
    text_.append(decodeUtf8(window, p, cp) ? std::string_view(buf_.data() + pos_, p - pos_)
                                           : kReplacement);
    // decodeUtf8() must advance p on failure too, or a bad byte would keep this loop from ending.
    pos_ = p;
  }
}

bool JsonReader::readEscape() {
  // The two strings pair up by index: 'n' is at 5 in the first and the newline is at 5 in the
  // second.
  static constexpr std::string_view kEscaped = "\"\\/bfnrt", kPlain = "\"\\/\b\f\n\r\t";
  if (!fill(2)) return false;
  const char e = buf_[pos_ + 1];
  if (const std::size_t k = kEscaped.find(e); k != std::string_view::npos) {
    text_ += kPlain[k];
    pos_ += 2;
    return true;
  }
  if (e != 'u' || !fill(6)) return false;
  const long unit = hex4(buf_.data() + pos_ + 2);
  if (unit < 0) return false;
  pos_ += 6;
  auto cp = static_cast<char32_t>(unit);
  if (cp >= 0xD800 && cp < 0xE000) {
    // Only a high surrogate with a low-surrogate escape right after it makes
    // a character; anything else is read on its own.
    const bool more = cp < 0xDC00 && fill(6);
    // fill() also returns false at a normal end of input, which merely rules out a pair; a failed
    // read must stop here.
    if (failed_) return false;
    long low = -1;
    if (more && buf_[pos_] == '\\' && buf_[pos_ + 1] == 'u') low = hex4(buf_.data() + pos_ + 2);
    if (low >= 0xDC00 && low < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
      pos_ += 6;
    } else {
      cp = 0xFFFD;
    }
  }
  appendCodePointUtf8(cp, text_);
  return true;
}

bool JsonReader::readNumber() {
  text_.clear();
  // The input may end with the number.
  while (pos_ < end_ || fill(1)) {
    char* stop = std::find_if_not(buf_.data() + pos_, buf_.data() + end_, isNumberChar);
    text_.append(buf_.data() + pos_, stop);
    pos_ = static_cast<std::size_t>(stop - buf_.data());
    if (pos_ < end_) break;
  }
  // A failed read could have cut 123 down to 12, which would still pass the grammar check.
  return !failed_ && isJsonNumber(text_);
}

bool JsonReader::readLiteral(std::string_view word) {
  // The byte after the word is left for next(): "nulls" inside an object fails there as a missing
  // comma, while a top-level "nullx" has already ended.
  if (!fill(word.size()) || std::string_view(buf_.data() + pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

std::optional<HistoryDocument> readHistoryDocument(const ReadBytes& read, std::size_t chunkBytes) {
  JsonReader r(read, chunkBytes);
  HistoryDocument doc;
  const JsonToken t = r.next();
  if (t == JsonToken::Null) return doc;
  const auto member = [&](int k, JsonToken v) {
    if (k == 0) {
      // Assigned even for null, so a repeated "timestamp" of null clears an earlier time.
      doc.Timestamp = v == JsonToken::String ? parseTimestamp(r.text()) : std::nullopt;
      return v == JsonToken::Null || doc.Timestamp.has_value();
    }
    // A second "entries" member starts afresh instead of adding to the first.
    doc.Sizes = PrevData{};
    return v == JsonToken::Null || (v == JsonToken::ArrayStart && readEntries(r, doc.Sizes));
  };
  if (t != JsonToken::ObjectStart || !readObject(r, "timestamp", "entries", member))
    return std::nullopt;
  return doc;
}

}  // namespace heftscan
