#include "realtimeEvents/position.h"

namespace vmwp::realtimeEvents {

std::optional<vim::types::Time> Position::Mark() const {
  std::lock_guard lock(mu_);
  return mark_;
}

bool Position::Behind(const vim::events::Event& e) const {
  std::lock_guard lock(mu_);
  if (!mark_) return false;
  if (e.createdTime != *mark_) return e.createdTime < *mark_;
  return keysAtMark_.count(e.key) != 0;
}

void Position::Begin(const vim::events::Event* newest, vim::types::Time now) {
  std::lock_guard lock(mu_);
  if (mark_) return;
  if (newest == nullptr) {
    mark_ = now;
    return;
  }
  mark_ = newest->createdTime;
  keysAtMark_ = {newest->key};
}

void Position::Handled(const vim::events::Event& e) {
  std::lock_guard lock(mu_);
  if (!mark_ || e.createdTime > *mark_) {
    mark_ = e.createdTime;
    keysAtMark_ = {e.key};
  } else if (e.createdTime == *mark_) {
    keysAtMark_.insert(e.key);
  }
  // An older event handled late (one the stream had missed and the history
  // gave) leaves the mark where it is.
}

std::shared_ptr<Position> Positions::Of(const std::string& key) {
  std::lock_guard lock(mu_);
  std::shared_ptr<Position>& p = positions_[key];
  if (!p) p = std::make_shared<Position>();
  return p;
}

}  // namespace vmwp::realtimeEvents
