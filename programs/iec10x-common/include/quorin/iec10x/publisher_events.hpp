#pragma once

#include <deque>
#include <optional>

#include "quorin/iec10x/publisher_station.hpp"

// The way from a record to an ASDU. Nothing here touches Redis or a line.
namespace quorin::publisher {

// Turns what is published on one signal's topic into the records of the station's event list.
class EventIntake {
 public:
  EventIntake(const Station& station, const Signal& signal) : station_(station), signal_(signal) {}

  // Appends the text of the record to store, or returns false for an interrogation answer that repeats the last
  // record. Throws for a text that does not convert.
  bool Convert(const std::string& text, std::string& stored);

  void Remember(RedisRecord record);

 private:
  template <typename Record>
  bool Convert(const Record& record, const std::string& text, std::string& stored);

  const Station& station_;
  const Signal& signal_;
  std::optional<std::string> last_text_;  // of the last record converted, if there was one since Remember
  RedisRecord last_;                      // remembered, without its cause
};

// An entry of an event list.
struct Event {
  const Signal* signal;
  InformationObject object;
};

// Nothing, with a warning, for a text that does not convert or names no signal of the station.
std::optional<Event> ReadEvent(const Station& station, const std::string& text, bool time_synchronised);

// False, with a log line, for a cause that the event's kind of signal is never sent with.
bool PassesCauseFilter(const Station& station, const Event& event);

// The signal's part of an interrogation answer. Throws for a record that does not convert.
InformationObject InterrogatedObject(const Station& station, const Signal& signal, RedisRecord record);

// Groups the objects into ASDUs of one type, common address, cause and P/N, with `room` octets for objects but at least
// one object each. The objects of one address keep their order. Those that cannot be encoded are logged and left out.
std::vector<Asdu> Pack(const Station& station, std::vector<InformationObject> objects, int room);

// Events overtake an interrogation answer that is still waiting. Giving it their values keeps the master from ending
// on the older ones.
void RefreshInterrogation(std::deque<Asdu>& waiting, const std::vector<InformationObject>& events);

void TimeQualityhandle(Asdu& asdu, bool time_synchronised);

// A request is echoed with an address before each object. If it came as a sequence, not all of them may fit.
template <typename Encoder>
Bytes EncodeWhatFits(Asdu& asdu, Encoder encode) {
  while (true) {
    try {
      return encode();
    } catch (const std::length_error&) {
      asdu.objects.pop_back();
    }
  }
}

}  // namespace quorin::publisher
