#include "platform/history_file.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <utility>

#include "common/hash_index.h"
#include "common/text.h"

// The moves and the temporaries' names are the same on every system;
// closing and removing the temporary file (abandon) are each variant's own.
namespace heftscan {

namespace {

const std::string& machineTag() {
  static const std::string tag = [] {
    std::string s;
    appendHex(s, fnv1a(kFnvOffset, processSpace()), 8);
    return s;
  }();
  return tag;
}

// What every temporary for `base` made on this machine starts with.
std::string tempPrefix(std::string_view base) {
  std::string s = ".";
  s.append(base).append(".tmp-").append(machineTag()).append("-");
  return s;
}

}  // namespace

std::string tempFileName(std::string_view base, std::uint64_t pid) {
  // Unique enough across calls; creating it exclusively settles any collision.
  static std::atomic<unsigned> counter{0};
  const auto tick =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long long mix = tick ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  std::string s = tempPrefix(base) + std::to_string(pid) + "-";
  appendHex(s, mix, 16);
  return s;
}

namespace {

// The pid of "<pid>-<16 hex digits>", the end of every temporary's name.
std::optional<std::uint64_t> ownerInTail(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || name[0] == '0') return std::nullopt;
  name.remove_prefix(static_cast<std::size_t>(end - name.data()));
  if (name.size() != 17 || name[0] != '-' ||
      name.find_first_not_of(kHexDigits, 1) != std::string_view::npos)
    return std::nullopt;
  return pid;
}

}  // namespace

std::optional<std::uint64_t> tempFileOwner(std::string_view name, std::string_view base) {
  const std::string prefix = tempPrefix(base);
  if (!name.starts_with(prefix)) return std::nullopt;
  return ownerInTail(name.substr(prefix.size()));
}

bool isTempFileFor(std::string_view name, std::string_view base) {
  std::string head = ".";
  head.append(base).append(".tmp-");
  if (!name.starts_with(head)) return false;
  name.remove_prefix(head.size());
  if (name.size() < 9 || name[8] != '-' ||
      name.substr(0, 8).find_first_not_of(kHexDigits) != std::string_view::npos)
    return false;
  return ownerInTail(name.substr(9)).has_value();
}

FileReplacer::FileReplacer(FileReplacer&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      kind_(o.kind_),
      target_(std::move(o.target_)),
      tempPath_(std::exchange(o.tempPath_, {})),
      writePath_(std::move(o.writePath_)),
      committed_(o.committed_),
      unstarted_(o.unstarted_),
      dirFd_(std::exchange(o.dirFd_, -1)),
      targetName_(std::move(o.targetName_)),
      tempName_(std::exchange(o.tempName_, {})),
      returnTo_(std::exchange(o.returnTo_, {})) {}

FileReplacer::~FileReplacer() { abandon(); }

}  // namespace heftscan
