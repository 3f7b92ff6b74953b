/*
 * Counts service requests per link and hands them to a waiter or a callback. SrqBook maps a unit's
 * address and handle bytes to a shared SrqBox. In a box one mutex guards all changing state: add()
 * raises the count, wait() or runCallback() lowers it, and close() waits out a callback on another
 * thread.
 */
#include "vxi11/srq_book.h"

#include <algorithm>
#include <limits>

#include "vxi11/vxi11.h"

namespace vxi11 {

bool SrqBox::add(std::uint64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  pending_ += n;
  changed_.notify_all();
  // False while a callback runs, because the loop in runCallback() looks at the count again after
  // each call and picks up these requests.
  return callback_ != nullptr && !running_;
}

int SrqBox::wait(proto::Clock::time_point deadline, std::int32_t& taken) {
  taken = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_until(lock, deadline, [this] {
        return pending_ > 0 && callback_ == nullptr;
      }))
    return VXI11_E_TIMEOUT;
  // The rest stays counted: of 3000000000 pending, 2147483647 are taken and 852516353 remain.
  const std::uint64_t n = std::min<std::uint64_t>(
      pending_, std::numeric_limits<std::int32_t>::max());
  pending_ -= n;
  taken = static_cast<std::int32_t>(n);
  return VXI11_OK;
}

void SrqBox::setCallback(SrqCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = callback;
  user_ = user;
  changed_.notify_all();
}

void SrqBox::runCallback() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!closed_ && callback_ != nullptr && pending_ > 0 && !running_) {
    const std::uint64_t n = std::min<std::uint64_t>(
        pending_, std::numeric_limits<std::int32_t>::max());
    pending_ -= n;
    const SrqCallback callback = callback_;
    void* const user = user_;
    running_ = true;
    runner_ = std::this_thread::get_id();
    lock.unlock();
    callback(link_, static_cast<std::int32_t>(n), user);
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

void SrqBox::close() {
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  callback_ = nullptr;
  // A callback that closes its own link would otherwise wait here for itself to finish.
  if (running_ && runner_ == std::this_thread::get_id()) return;
  changed_.wait(lock, [this] { return !running_; });
}

SrqBook::Key SrqBook::key(in_addr unit,
                          const std::vector<std::uint8_t>& handle) {
  return {unit.s_addr, std::string(handle.begin(), handle.end())};
}

bool SrqBook::add(in_addr unit, const std::vector<std::uint8_t>& handle,
                  std::shared_ptr<SrqBox> box) {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_.emplace(key(unit, handle), std::move(box)).second;
}

void SrqBook::remove(in_addr unit, const std::vector<std::uint8_t>& handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_.erase(key(unit, handle));
}

std::shared_ptr<SrqBox> SrqBook::find(
    in_addr unit, const std::vector<std::uint8_t>& handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = boxes_.find(key(unit, handle));
  return it == boxes_.end() ? nullptr : it->second;
}

}  // namespace vxi11
