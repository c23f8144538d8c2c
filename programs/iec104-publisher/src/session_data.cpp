#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "quorin/iec10x/publisher_services.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/log.hpp"
#include "session.hpp"

namespace quorin::iec104 {
namespace {

using namespace log::colour;
using namespace publisher;

constexpr std::chrono::seconds kScanPeriod(1);

// A collector may refuse a command without echoing it first, and then keeps the command's cause.
bool Confirms(const InformationObject& object) {
  return object.cause == iec10x::ACTIVATION_CON || (object.negative && object.cause != iec10x::ACTIVATION_TERM);
}

}  // namespace

void Iec104Session::GiHandle(const Asdu& request) {
  if (!station_.HasCommonAddress(request.common_address)) return SendNack(request);
  if (request.objects.empty()) return;
  if (request.objects.front().conversion.qoi != iec10x::kStationInterrogation) return SendNack(request);

  Asdu confirmation = request;
  confirmation.pn = false;
  confirmation.objects = {request.objects.front()};
  link_.Send(confirmation);

  for (Asdu& data : Pack(station_, ReadGiData(client_, station_, request.common_address), station_.ObjectRoom())) {
    data.originator = request.originator;
    gi_scheduler_.Schedule(std::move(data));
  }
  confirmation.cause = iec10x::ACTIVATION_TERM;
  gi_scheduler_.Schedule(std::move(confirmation));
}

void Iec104Session::ScanLists() {
  if (std::exchange(scanning_, true)) return;
  ContinueScan();
}

// With many keys a look takes many steps; the other handlers of the loop run in between.
void Iec104Session::ContinueScan() {
  if (!lists_.ScanStep()) {
    boost::asio::post(io_, lifetime_.Guard([this] { ContinueScan(); }));
    return;
  }
  scanning_ = false;
  next_scan_ = Now() + kScanPeriod;
  EventAction();
}

void Iec104Session::EventAction() {
  if (!started()) return;
  SendEvents();
  // With a full window the next round is the acknowledgement's to start.
  if (lists_.drained() || link_.WindowFull() || queue_.FreePlaces() == 0 || round_posted_) return;
  round_posted_ = true;
  boost::asio::post(io_, lifetime_.Guard([this] {
    round_posted_ = false;
    EventAction();
  }));
}

void Iec104Session::SendEvents() {
  if (queue_.FreePlaces() == 0) {
    QLOG_DEBUG(kLog) << kRed << "Send queue of \"" << station_.alias << "\" is full, telegram count: " << queue_.size()
                     << "; Limit: " << queue_.limit() << kReset;
  }
  const std::vector<std::string> texts = lists_.Pop(queue_.FreePlaces());
  std::vector<InformationObject> objects;
  objects.reserve(texts.size());
  for (const std::string& text : texts) {
    std::optional<Event> event = ReadEvent(station_, text, time_synchronised_);
    if (!event) continue;
    InformationObject& object = event->object;
    if (Confirms(object)) command_timeout_.AbortTimeout(AddressOf(object));
    if (object.cause == iec10x::ACTIVATION || object.cause == iec10x::ACTIVATION_CON) PopTimeTag(object);
    if (object.cause == iec10x::SPONTANEOUS) object.originator = 0;
    if (PassesCauseFilter(station_, *event)) objects.push_back(std::move(object));
  }

  gi_scheduler_.Refresh(objects);
  std::vector<Asdu> asdus = Pack(station_, std::move(objects), station_.ObjectRoom());
  for (const Asdu& asdu : asdus) QLOG_DEBUG(kLog) << name_ << "Sending " << asdu.objects.size() << " events";
  link_.Send(std::move(asdus));
}

}  // namespace quorin::iec104
