#include "history/json_writer.h"

#include <charconv>
#include <limits>

#include "common/text.h"

namespace heftscan {

namespace {

void appendInt(std::string& out, std::int64_t v) {
  // The longest value, the int64 minimum, takes 20 characters, so to_chars cannot run out of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  // The bytes with a short escape; any other byte that stops the run below
  // becomes \u00XX.
  static constexpr std::string_view kEscaped = "\"\\\b\f\n\r\t", kLetters = "\"\\bfnrt";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Copied through unchanged: printable ASCII other than the quote, the
    // backslash and the three HTML-sensitive characters.
    const std::size_t j = plainRunEnd<'"', '\\', '<', '>', '&'>(s.data(), i, s.size());
    out.append(s.data() + i, j - i);
    i = j;
    if (i == s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      char32_t cp;
      const std::size_t start = i;
      if (!decodeUtf8(s, i, cp)) {
        out += "\\ufffd";
      } else if (cp == 0x2028 || cp == 0x2029) {
        out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out.append(s.data() + start, i - start);
      }
      continue;
    }
    ++i;
    if (const std::size_t k = kEscaped.find(static_cast<char>(b)); k != std::string_view::npos) {
      out += '\\';
      out += kLetters[k];
    } else {
      out += "\\u00";
      appendHex(out, b, 2);
    }
  }
  out += '"';
}

namespace {

// `next(e)` fills in each entry in turn and is false after the last.
template <class Next>
Status writeEntries(std::string_view timestamp, std::size_t estimate, std::size_t chunkBytes,
                    const std::function<Status(std::string_view)>& sink, Next&& next) {
  std::string buf;
  buf.reserve(estimate);

  buf += "{\n  \"timestamp\": ";
  appendJsonString(buf, timestamp);
  buf += ",\n  \"entries\": [";
  static constexpr std::string_view kOpen = "\n    {\n      \"path\": ";
  static constexpr std::string_view kSize = ",\n      \"size\": ";
  static constexpr std::string_view kClose = "\n    }";
  bool first = true;
  HistoryEntry e;
  while (next(e)) {
    if (!first) buf.push_back(',');
    first = false;
    buf.append(kOpen);
    appendJsonString(buf, e.Path);
    buf.append(kSize);
    appendInt(buf, e.Size);
    buf.append(kClose);
    if (buf.size() >= chunkBytes) {
      if (Status s = sink(buf); !s) return s;
      buf.clear();
    }
  }
  buf += first ? "]\n}\n" : "\n  ]\n}\n";
  return sink(buf);
}

}  // namespace

Status writeHistoryDocument(std::string_view timestamp, const std::vector<FolderSize>& folders,
                            std::size_t chunkBytes,
                            const std::function<Status(std::string_view)>& sink) {
  // Reserving the whole document when it is given in one piece avoids the
  // regrowth copies of a large string.
  std::size_t estimate = 64;
  if (chunkBytes == std::numeric_limits<std::size_t>::max()) {
    for (const FolderSize& f : folders) estimate += f.Path.size() + 56;
  } else {
    estimate = chunkBytes + 1024;
  }
  auto f = folders.begin();
  return writeEntries(timestamp, estimate, chunkBytes, sink, [&](HistoryEntry& e) {
    if (f == folders.end()) return false;
    e = HistoryEntry{f->Path.view(), f->Size};
    ++f;
    return true;
  });
}

Status writeHistoryDocument(std::string_view timestamp,
                            const std::function<bool(HistoryEntry&)>& next, std::size_t chunkBytes,
                            const std::function<Status(std::string_view)>& sink) {
  const std::size_t estimate =
      chunkBytes == std::numeric_limits<std::size_t>::max() ? 64 : chunkBytes + 1024;
  return writeEntries(timestamp, estimate, chunkBytes, sink, next);
}

}  // namespace heftscan
