#include "event_buffer.hpp"

#include "quorin/iec10x/publisher_station.hpp"

namespace quorin::iec101 {

void EventBuffer::Push(iec10x::Asdu asdu) {
  events_ += asdus_.emplace_back(std::move(asdu)).objects.size();
  Trim();
}

void EventBuffer::PutBack(iec10x::Asdu asdu) {
  events_ += asdus_.emplace_front(std::move(asdu)).objects.size();
  Trim();
}

iec10x::Asdu EventBuffer::Pop() {
  iec10x::Asdu asdu = std::move(asdus_.front());
  asdus_.pop_front();
  events_ -= asdu.objects.size();
  return asdu;
}

void EventBuffer::DropCommandAnswers() {
  std::erase_if(asdus_, [](const iec10x::Asdu& asdu) { return publisher::IsControlType(asdu.type); });
  events_ = 0;
  for (const iec10x::Asdu& asdu : asdus_) events_ += asdu.objects.size();
}

void EventBuffer::Trim() {
  for (; events_ > limit_; --events_) {
    auto& oldest = asdus_.front().objects;
    oldest.erase(oldest.begin());
    if (oldest.empty()) asdus_.pop_front();
  }
}

}  // namespace quorin::iec101
