/*
 * Turns a stream of JSON bytes into a HistoryDocument in two layers. JsonReader yields one token
 * per next(), with expect_ holding what the grammar allows next and inObject_ the kinds of the
 * open containers. readHistoryDocument(), readEntries() and readEntry() pull those tokens and pick
 * out the members they know. Input enters through fill(), which may shift the buffer, so pointers
 * and indexes into buf_ must be taken again after it. text_ is reused from token to token, so a
 * key has to be compared before the next token is read.
 */
#include "history/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "common/text.h"

namespace heftscan {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// The buffer is always larger than this, so a fill() for one escape or literal, at most 6 bytes,
// has room to succeed.
constexpr std::size_t kLongestLookahead = 12;  // a surrogate pair: \uXXXX\uXXXX

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Deliberately looser than the grammar: it only finds where a number's run of characters stops,
// and isJsonNumber() judges the run.
constexpr bool isNumberChar(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p, or -1.
long hex4(const char* p) {
  // "20AC" runs through 2, 32, 522 and 8364, which is 0x20AC. The caller must have four bytes
  // buffered at p.
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hexValue(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// U+20AC takes the three-byte branch and gives E2 82 AC. Callers replace surrogates beforehand,
// since this function would encode them as they are.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isJsonNumber(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i == n) return false;
  // A leading zero stands alone, so "01" stops at index 1 and fails the final length check.
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < n && isDigit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    // At least one digit must follow the point: for "1." the index does not move past start and
    // the literal is refused.
    const std::size_t start = ++i;
    while (i < n && isDigit(s[i])) ++i;
    if (i == start) return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < n && isDigit(s[i])) ++i;
    if (i == start) return false;
  }
  return i == n;
}

// `key` equals the lower-case ASCII `name` under Unicode simple case
// folding, where besides A-Z only U+017F (long s) and U+212A (Kelvin sign)
// fold to ASCII letters.
bool keyMatches(std::string_view key, std::string_view name) {
  if (key == name) return true;
  std::size_t i = 0, j = 0;
  while (i < key.size()) {
    if (j == name.size()) return false;
    char32_t cp;
    // i moves by bytes and j by characters, so the five bytes of a key spelled with a long s can
    // still match the four letters of "size".
    if (!decodeUtf8(key, i, cp)) return false;
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    if (cp == 0x017F) cp = 's';
    if (cp == 0x212A) cp = 'k';
    if (cp != static_cast<unsigned char>(name[j++])) return false;
  }
  // A key that is only the beginning of the name, such as "siz", ends here with j short of the
  // end.
  return j == name.size();
}

std::optional<std::int64_t> parseSize(std::string_view literal) {
  // Refuses by spelling, not value: 1.0 and 1e3 are whole numbers but not accepted as sizes.
  if (literal.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  std::int64_t v = 0;
  const auto r = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  // ec reports values outside 64 bits, such as 9223372036854775808; the pointer check demands that
  // the whole literal was used.
  if (r.ec != std::errc() || r.ptr != literal.data() + literal.size()) return std::nullopt;
  return v;
}

// The members of one entry object, after its ObjectStart.
bool readEntry(JsonReader& r, std::string& path, std::int64_t& size) {
  // readEntries() passes the same two variables for each element, so without this reset an entry
  // lacking a member would inherit the previous entry's value.
  path.clear();
  size = 0;
  for (;;) {
    JsonToken t = r.next();
    if (t == JsonToken::ObjectEnd) return true;
    if (t != JsonToken::Key) return false;
    // Both comparisons must come before next(), which overwrites the key's text.
    const bool isPath = keyMatches(r.text(), "path");
    const bool isSize = !isPath && keyMatches(r.text(), "size");
    t = r.next();
    if (isPath) {
      if (t == JsonToken::String) {
        path.assign(r.text());
      } else if (t == JsonToken::Null) {
        // A null after an earlier "path" in the same entry clears it, as the later member wins.
        path.clear();
      } else {
        return false;
      }
    } else if (isSize) {
      if (t == JsonToken::Number) {
        const auto v = parseSize(r.text());
        if (!v) return false;
        size = *v;
      } else if (t == JsonToken::Null) {
        size = 0;
      } else {
        return false;
      }
    } else if (!r.skipValue(t)) {
      return false;
    }
  }
}

// The elements of the entries array, after its ArrayStart.
bool readEntries(JsonReader& r, PrevData& sizes) {
  std::string path;
  std::int64_t size = 0;
  for (;;) {
    const JsonToken t = r.next();
    if (t == JsonToken::ArrayEnd) return true;
    if (t == JsonToken::Null) {
      // A null element decodes as an entry with every member missing.
      sizes.set("", 0);
    } else if (t == JsonToken::ObjectStart && readEntry(r, path, size)) {
      // A path seen before gets the newer size.
      sizes.set(path, size);
    } else {
      return false;
    }
  }
}

}  // namespace

// A chunkBytes of 0 counts as 1, giving a 13 byte buffer.
JsonReader::JsonReader(ReadBytes read, std::size_t chunkBytes)
    : read_(std::move(read)), buf_(std::max<std::size_t>(chunkBytes, 1) + kLongestLookahead) {}

// Makes `need` unread bytes available from pos_. On false, fewer are there, though some may
// remain; failed_ tells a read error from the end of input.
bool JsonReader::fill(std::size_t need) {
  if (end_ - pos_ >= need) return true;
  if (eof_ || failed_) return false;
  // Moves the unread tail to the front to make room, which changes pos_ and end_ and leaves
  // earlier pointers into the buffer stale.
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // A read may return fewer bytes than asked for, so it is repeated until the need is met.
  while (end_ < need) {
    Result<std::size_t> n = read_(buf_.data() + end_, buf_.size() - end_);
    if (!n) {
      failed_ = true;
      return false;
    }
    if (n.value() == 0) {
      eof_ = true;
      return false;
    }
    end_ += n.value();
  }
  return true;
}

// On true, buf_[pos_] is a buffered byte that is not whitespace; next(), readKey() and readValue()
// rely on this.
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
  // Tested before skipSpace(), so no input is requested once the first value is complete.
  if (expect_ == Expect::Done) return JsonToken::End;
  // Even a plain end of input is an error here, because the value is still unfinished.
  if (!skipSpace()) return fail();
  const char c = buf_[pos_];
  switch (expect_) {
    case Expect::Value:
      return readValue();
    case Expect::FirstValueOrEnd:
      if (c == ']') {
        ++pos_;
        return endContainer(JsonToken::ArrayEnd);
      }
      return readValue();
    case Expect::FirstKeyOrEnd:
      if (c == '}') {
        ++pos_;
        return endContainer(JsonToken::ObjectEnd);
      }
      return readKey();
    case Expect::CommaOrEnd: {
      // The stack is not empty in this state, since valueDone() chooses it only while a container
      // is open.
      const bool inObject = inObject_.back();
      if (c == ',') {
        ++pos_;
        if (!skipSpace()) return fail();
        // After a comma the closing bracket is no longer an option, so "[1,]" fails in readValue()
        // while "[]" is accepted.
        return inObject ? readKey() : readValue();
      }
      if (c == (inObject ? '}' : ']')) {
        ++pos_;
        return endContainer(inObject ? JsonToken::ObjectEnd : JsonToken::ArrayEnd);
      }
      return fail();
    }
    case Expect::Done:
      break;
  }
  return JsonToken::End;
}

bool JsonReader::skipValue(JsonToken first) {
  switch (first) {
    case JsonToken::String:
    case JsonToken::Number:
    case JsonToken::True:
    case JsonToken::False:
    case JsonToken::Null:
      return true;
    case JsonToken::ObjectStart:
    case JsonToken::ArrayStart:
      break;
    default:
      return false;
  }
  // Counts open containers instead of recursing, so deep nesting costs no call stack.
  for (std::size_t depth = 1; depth > 0;) {
    switch (next()) {
      case JsonToken::ObjectStart:
      case JsonToken::ArrayStart:
        ++depth;
        break;
      case JsonToken::ObjectEnd:
      case JsonToken::ArrayEnd:
        --depth;
        break;
      case JsonToken::End:
      case JsonToken::Error:
        return false;
      default:
        break;
    }
  }
  return true;
}

JsonToken JsonReader::readKey() {
  // Each test depends on the one before: skipSpace() must succeed before the colon can be looked
  // at.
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
      expect_ = Expect::FirstKeyOrEnd;
      return JsonToken::ObjectStart;
    case '[':
      ++pos_;
      inObject_.push_back(false);
      expect_ = Expect::FirstValueOrEnd;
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
      if (c == '-' || isDigit(c)) return readNumber() ? valueDone(JsonToken::Number) : fail();
      return fail();
  }
}

JsonToken JsonReader::endContainer(JsonToken t) {
  // Popped first, because valueDone() has to see the parent. In {"a":1} the brace empties the
  // stack and the state becomes Done.
  inObject_.pop_back();
  return valueDone(t);
}

JsonToken JsonReader::valueDone(JsonToken t) {
  expect_ = inObject_.empty() ? Expect::Done : Expect::CommaOrEnd;
  return t;
}

bool JsonReader::readString() {
  ++pos_;  // the opening quote
  text_.clear();
  for (;;) {
    if (pos_ == end_ && !fill(1)) return false;
    const char* b = buf_.data();
    // Copies ordinary bytes a run at a time. A stop before end_ is sorted out below as a quote, an
    // escape, a control byte or a UTF-8 sequence.
    const std::size_t i = plainRunEnd<'"', '\\'>(b, pos_, end_);
    text_.append(b + pos_, i - pos_);
    pos_ = i;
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
    // Fewer than four bytes is normal near the end of input; only a failed read stops the string.
    if (failed_) return false;
    // Built after fill(), which may have moved the bytes; b and i no longer apply.
    const std::string_view window(buf_.data(), end_);
    std::size_t p = pos_;
    char32_t cp;
    if (decodeUtf8(window, p, cp)) {
      text_.append(buf_.data() + pos_, p - pos_);
    } else {
      text_.append(kReplacement);
    }
    // p has to move forward for bad bytes too, or the loop would not end.
    pos_ = p;
  }
}

bool JsonReader::readEscape() {
  if (!fill(2)) return false;
  const char e = buf_[pos_ + 1];
  char plain = 0;
  switch (e) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return false;
  }
  if (e != 'u') {
    text_ += plain;
    pos_ += 2;
    return true;
  }
  if (!fill(6)) return false;
  const long unit = hex4(buf_.data() + pos_ + 2);
  if (unit < 0) return false;
  // The first escape is consumed before the second is examined, so both are read at the same
  // offsets from pos_.
  pos_ += 6;
  auto cp = static_cast<char32_t>(unit);
  if (cp >= 0xD800 && cp < 0xDC00) {
    // Only a following low-surrogate escape completes it; anything else is
    // read on its own.
    const bool more = fill(6);
    if (failed_) return false;
    long low = -1;
    if (more && buf_[pos_] == '\\' && buf_[pos_ + 1] == 'u') low = hex4(buf_.data() + pos_ + 2);
    if (low >= 0xDC00 && low < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
      pos_ += 6;
    } else {
      cp = 0xFFFD;
    }
  } else if (cp >= 0xDC00 && cp < 0xE000) {
    cp = 0xFFFD;
  }
  appendUtf8(text_, cp);
  return true;
}

bool JsonReader::readNumber() {
  text_.clear();
  for (;;) {
    // A number has no closing mark, so the end of input may finish it; a failed read may not.
    if (pos_ == end_ && !fill(1)) {
      if (failed_) return false;
      break;  // the input ends with the number
    }
    std::size_t i = pos_;
    while (i < end_ && isNumberChar(buf_[i])) ++i;
    text_.append(buf_.data() + pos_, i - pos_);
    pos_ = i;
    if (i < end_) break;
  }
  return isJsonNumber(text_);
}

bool JsonReader::readLiteral(std::string_view word) {
  // Checks only the word itself. In "nulls" inside a container, the extra letter is refused by the
  // next call to next().
  if (!fill(word.size()) || std::string_view(buf_.data() + pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

std::optional<HistoryDocument> readHistoryDocument(const ReadBytes& read, std::size_t chunkBytes) {
  JsonReader r(read, chunkBytes);
  HistoryDocument doc;
  JsonToken t = r.next();
  // A top-level null returns the untouched document: no sizes and no timestamp.
  if (t == JsonToken::Null) return doc;
  if (t != JsonToken::ObjectStart) return std::nullopt;
  for (;;) {
    t = r.next();
    if (t == JsonToken::ObjectEnd) return doc;
    if (t != JsonToken::Key) return std::nullopt;
    const bool isTimestamp = keyMatches(r.text(), "timestamp");
    const bool isEntries = !isTimestamp && keyMatches(r.text(), "entries");
    t = r.next();
    if (isTimestamp) {
      if (t == JsonToken::Null) {
        doc.Timestamp.reset();
      } else if (t != JsonToken::String || !(doc.Timestamp = parseTimestamp(r.text()))) {
        return std::nullopt;
      }
    } else if (isEntries) {
      // Cleared before decoding, so a repeated "entries" replaces the earlier list, and a null one
      // leaves it empty.
      doc.Sizes = PrevData{};
      if (t == JsonToken::Null) continue;
      if (t != JsonToken::ArrayStart || !readEntries(r, doc.Sizes)) return std::nullopt;
    } else if (!r.skipValue(t)) {
      return std::nullopt;
    }
  }
}

}  // namespace heftscan
