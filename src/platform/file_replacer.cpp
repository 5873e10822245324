#include <utility>

#include "platform/files.h"

// The moves are the same on every system; closing and removing the
// temporary file (abandon) are each variant's own.
namespace heftscan {

FileReplacer::FileReplacer(FileReplacer&& o) noexcept
    : fd_(o.fd_),
      target_(std::move(o.target_)),
      tempPath_(std::move(o.tempPath_)),
      writePath_(std::move(o.writePath_)),
      committed_(o.committed_),
      unstarted_(o.unstarted_) {
  o.fd_ = -1;
  o.tempPath_.clear();
}

FileReplacer& FileReplacer::operator=(FileReplacer&& o) noexcept {
  if (this != &o) {
    abandon();
    fd_ = o.fd_;
    target_ = std::move(o.target_);
    tempPath_ = std::move(o.tempPath_);
    writePath_ = std::move(o.writePath_);
    committed_ = o.committed_;
    unstarted_ = o.unstarted_;
    o.fd_ = -1;
    o.tempPath_.clear();
  }
  return *this;
}

FileReplacer::~FileReplacer() { abandon(); }

}  // namespace heftscan
