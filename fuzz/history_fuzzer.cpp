// Any bytes as the history file: the reader never crashes, hangs or
// allocates without bound; it gives the same answer however the input is cut
// into reads; and whatever it accepts, written out with the history writer
// and read again, gives the same sizes and timestamp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "fuzz_check.h"
#include "history/json_reader.h"
#include "history/timestamp.h"
#include "support/history_text.h"
#include "support/lookups.h"

using heftscan::fuzz::check;
using heftscan::testing::entryCount;

namespace {

// Every string in the document, keys included, and "" for an entry without
// a path: each accepted path is one of them.
std::set<std::string> stringsIn(std::string_view bytes) {
  std::set<std::string> out = {""};
  heftscan::JsonReader reader(heftscan::testing::readFromMemory(bytes));
  for (int i = 0; i < 1 << 16; ++i) {
    const heftscan::JsonToken t = reader.next();
    if (t == heftscan::JsonToken::End || t == heftscan::JsonToken::Error) break;
    if (t == heftscan::JsonToken::String || t == heftscan::JsonToken::Key) {
      out.emplace(reader.text());
    }
  }
  return out;
}

void checkSame(const heftscan::HistoryDocument& a, const heftscan::HistoryDocument& b,
               const std::set<std::string>& paths, const char* what) {
  check(a.Timestamp == b.Timestamp, what);
  check(entryCount(a.Sizes) == entryCount(b.Sizes), what);
  for (const std::string& p : paths) check(a.Sizes.find(p) == b.Sizes.find(p), what, p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<heftscan::HistoryDocument> whole =
      heftscan::readHistoryDocument(heftscan::testing::readFromMemory(bytes));

  // Tiny reads and a tiny buffer move every token across read boundaries.
  const std::size_t perRead = 1 + size % 7;
  const std::size_t chunk = 1 + size % 13;
  const std::optional<heftscan::HistoryDocument> cut =
      heftscan::readHistoryDocument(heftscan::testing::readFromMemory(bytes, perRead), chunk);
  check(whole.has_value() == cut.has_value(), "acceptance depends on how the input is read");
  if (!whole) return 0;

  const std::set<std::string> strings = stringsIn(bytes);
  checkSame(*whole, *cut, strings, "the result depends on how the input is read");

  std::vector<heftscan::FolderSize> folders;
  for (const std::string& s : strings) {
    if (const std::optional<std::int64_t> v = whole->Sizes.find(s)) {
      heftscan::FolderSize f;
      f.Path = s;
      f.Size = *v;
      folders.push_back(std::move(f));
    }
  }
  check(folders.size() == entryCount(whole->Sizes), "a stored path is no string of the document");

  // A timestamp the writer cannot express in UTC is replaced by the zero time.
  std::string stamp = "0001-01-01T00:00:00Z";
  if (whole->Timestamp) {
    const std::string utc = heftscan::formatTimestamp(*whole->Timestamp, 0);
    if (heftscan::parseTimestamp(utc) == whole->Timestamp) stamp = utc;
  }
  const std::string written = heftscan::testing::historyDocument(stamp, folders);
  std::optional<heftscan::HistoryDocument> again =
      heftscan::readHistoryDocument(heftscan::testing::readFromMemory(written));
  check(again.has_value(), "the writer's document is rejected", written);
  heftscan::HistoryDocument expected;
  expected.Timestamp = heftscan::parseTimestamp(stamp);
  for (const heftscan::FolderSize& f : folders) expected.Sizes.set(f.Path, f.Size);
  checkSame(*again, expected, strings, "written and read again, the history changed");
  check(entryCount(again->Sizes) == entryCount(whole->Sizes), "written and read again, entries changed");
  return 0;
}
