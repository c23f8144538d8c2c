/*
 * Runs one end of a conversation with a master: it answers requests, sends long answers part by
 * part and reports events unasked. OnApdu sorts what arrives, and Poll acts on what has run out of
 * time or become due. Both work on talk_, in which at most one response, solicited or unsolicited,
 * waits for confirmation at a time. An event is marked in flight when it goes into a response; a
 * confirmation removes it from the database, and giving the response up clears the mark so that it
 * can be reported again.
 */
#include "quorin/dnp3/outstation.hpp"

#include <algorithm>

#include "read_request.hpp"
#include "response_builder.hpp"

namespace quorin::dnp3 {
namespace {

// Such a request is still carried out. It leaves last_response empty, so a repeat of it is neither
// run again nor answered.
bool WantsAnswer(Function function) {
  using enum Function;
  return function != DIRECT_OPERATE_NR && function != IMMEDIATE_FREEZE_NR && function != FREEZE_CLEAR_NR &&
         function != FREEZE_AT_TIME_NR && function != AUTH_REQUEST_NR;
}

// The clamp comes before the subtraction, which therefore cannot wrap: a setting of 0 still leaves
// kMinRoom bytes for objects.
std::size_t ObjectRoom(std::size_t fragment_size) {
  return std::clamp(fragment_size, kResponseHeaderSize + ResponseBuilder::kMinRoom, kMaxFragment) - kResponseHeaderSize;
}

}  // namespace

Outstation::Outstation(Channel& channel, const OutstationSettings& settings, OutstationHandler& handler, Logger logger)
    : Station(channel, Role::kOutstation, settings.link, kMaxFragment, std::move(logger)),
      select_timeout_(settings.select_timeout),
      confirm_timeout_(settings.confirm_timeout),
      object_room_(ObjectRoom(settings.max_tx_fragment)),
      configured_classes_(settings.unsolicited_classes),
      accepts_time_(settings.accepts_time),
      handler_(handler),
      database_(settings.points) {}

// The events leave with the next Poll, so that a burst of updates shares its fragments.
void Outstation::Update(PointType type, std::uint16_t index, const Measurement& measurement) {
  if (database_.Update(type, index, measurement)) Wake();
}

// Everything in talk_ starts afresh, so the empty announcement is due again. The unsolicited
// sequence number and the restart flag lie outside it and carry on.
void Outstation::OnOpened() { talk_ = {.unsolicited_classes = configured_classes_}; }

// The marks must be cleared here, because OnOpened overwrites the lists that say which events were
// in flight.
void Outstation::OnClosed() {
  AbandonResponse();
  AbandonRetry();
}

void Outstation::OnApdu(const Apdu& apdu) {
  // A request has to fit in one fragment, and only a confirmation may carry the unsolicited flag.
  if (apdu.is_response() || !apdu.first || !apdu.final || (apdu.unsolicited && apdu.function != Function::CONFIRM)) {
    return Warn("Ignoring a fragment that is no request: " + Describe(apdu));
  }
  handler_.OnRequest();
  if (apdu.function == Function::CONFIRM) return OnConfirm(apdu);
  // This comes before any state is touched, so that a repeated SELECT keeps its selection and a
  // repeated command does not run twice.
  if (AnswerRepeat(apdu)) return;

  // A new request ends a solicited answer still in progress. An unsolicited response keeps
  // waiting, as its confirmation may yet come.
  if (talk_.unconfirmed && !talk_.unconfirmed->unsolicited) AbandonResponse();
  talk_.last_request = apdu;
  talk_.last_response.reset();
  talk_.deferred_read.reset();
  // Taking the prelude out makes it good for the very next request only: anything between a SELECT
  // and its OPERATE, even a READ, cancels the selection.
  const std::optional<Prelude> prelude = std::exchange(talk_.prelude, std::nullopt);
  if (apdu.function == Function::READ) {
    // While an unsolicited response is unconfirmed the read waits here, until OnConfirm or Poll
    // has settled what becomes of those events. A newer request replaces it.
    talk_.deferred_read = apdu;
    return AnswerDeferredRead();
  }

  Answer answer;
  try {
    answer = Execute(apdu, prelude);
  } catch (const DecodeError& error) {
    Warn(std::string("Refusing a request: ") + error.what());
    answer.iin = dynamic_cast<const UnknownObject*>(&error) != nullptr ? iin::kObjectUnknown : iin::kParameterError;
  }
  if (WantsAnswer(apdu.function)) Respond({Function::RESPONSE, apdu.sequence, std::move(answer.objects), answer.iin});
}

// The master missed our answer. A READ whose answer is over and done with is read afresh: the stored one may hold
// events that have gone since, and reading twice does no harm.
bool Outstation::AnswerRepeat(const Apdu& request) {
  if (request != talk_.last_request) return false;
  if (request.function == Function::READ) {
    // Only the first fragment can be sent again for a READ. If a later one is waiting, the request
    // counts as new and OnApdu drops the rest of the old answer.
    if (!talk_.unconfirmed || talk_.unconfirmed->unsolicited || !talk_.last_response->first) return false;
    talk_.unconfirmed->deadline = Now() + confirm_timeout_;
  }
  if (talk_.last_response) Send(*talk_.last_response);
  return true;
}

void Outstation::OnConfirm(const Apdu& confirm) {
  // A confirmation that comes after its time is still good while the response waits to be tried again.
  if (!talk_.unconfirmed && talk_.retry && confirm.unsolicited && talk_.retry->waiting.sequence == confirm.sequence) {
    talk_.unconfirmed = std::exchange(talk_.retry, std::nullopt)->waiting;
  }
  if (!talk_.unconfirmed || talk_.unconfirmed->unsolicited != confirm.unsolicited ||
      talk_.unconfirmed->sequence != confirm.sequence) {
    return Warn("Ignoring an unexpected confirmation: " + Describe(confirm));
  }
  // This is the one place where reported events leave the buffer, so an answer that gets lost
  // costs none.
  database_.events().Remove(talk_.unconfirmed->events);
  talk_.unconfirmed.reset();
  if (confirm.unsolicited) talk_.announced = true;
  // Parts are left only while a solicited response waits, so this never follows an unsolicited
  // one. A READ with sequence 3 gets its parts as 3, 4, 5.
  if (!talk_.unsent.empty()) SendNextPart(NextSequence(confirm.sequence), false);
  AnswerDeferredRead();
}

void Outstation::AnswerDeferredRead() {
  if (talk_.deferred_read && !talk_.unconfirmed) AnswerRead(*std::exchange(talk_.deferred_read, std::nullopt));
}

void Outstation::AnswerRead(const Apdu& request) {
  ReadResult result = Read(database_, request, object_room_);
  // The events of all parts are marked at once, including those of parts that are not sent until
  // later.
  for (const ResponsePart& part : result.parts) database_.events().SetInFlight(part.events, true);
  talk_.unsent = std::move(result.parts);
  talk_.read_faults = result.faults;
  SendNextPart(request.sequence, true);
}

void Outstation::SendNextPart(std::uint8_t sequence, bool first) {
  ResponsePart part = std::move(talk_.unsent.front());
  talk_.unsent.pop_front();
  const bool final = talk_.unsent.empty();
  // With three parts and events in the first alone, parts one and two ask for confirmation, since
  // more follows, and part three does not. Nothing then waits after the last.
  const bool confirm = !final || !part.events.empty();
  if (confirm) talk_.unconfirmed = {false, sequence, Now() + confirm_timeout_, std::move(part.events)};
  Respond({Function::RESPONSE, sequence, std::move(part.objects), talk_.read_faults, first, final, confirm});
}

// Its events are reported again later.
void Outstation::AbandonResponse() {
  if (talk_.unconfirmed) database_.events().SetInFlight(talk_.unconfirmed->events, false);
  for (const ResponsePart& part : talk_.unsent) database_.events().SetInFlight(part.events, false);
  talk_.unconfirmed.reset();
  talk_.unsent.clear();
}

void Outstation::AbandonRetry() {
  if (talk_.retry) database_.events().SetInFlight(talk_.retry->waiting.events, false);
  talk_.retry.reset();
}

void Outstation::Poll() {
  if (talk_.unconfirmed && Now() >= talk_.unconfirmed->deadline) {
    const bool unsolicited = talk_.unconfirmed->unsolicited;
    Warn(unsolicited ? "Unsolicited response not confirmed" : "Response not confirmed");
    if (unsolicited) {
      // It is tried again as it stands, with its own sequence number, so that a master that has it already can tell.
      talk_.unsolicited_from = Now() + confirm_timeout_;
      // The events stay in flight while they wait in retry. As unconfirmed is now empty, the
      // AbandonResponse below does not release them.
      talk_.retry = {*std::exchange(talk_.unconfirmed, std::nullopt), *talk_.last_unsolicited};
    }
    AbandonResponse();
    AnswerDeferredRead();
  }
  // This check comes last because a deferred read answered just above may be waiting for a
  // confirmation of its own. With a timeout of 5 seconds, a response sent at 0 expires at 5 and
  // goes again at 10 at the earliest.
  if (!talk_.unconfirmed && HasUnsolicited() && Now() >= talk_.unsolicited_from) SendUnsolicited();
}

// Must agree with Poll: while a response waits, nothing unsolicited can go out, so its deadline is
// the only one that counts.
TimePoint Outstation::NextDeadline(bool) const {
  if (talk_.unconfirmed) return talk_.unconfirmed->deadline;
  return HasUnsolicited() ? talk_.unsolicited_from : kNever;
}

// The announcement is due even if the master has switched every class off; only an empty
// configuration silences it.
bool Outstation::HasUnsolicited() const {
  return configured_classes_ != 0 &&
         (talk_.retry || !talk_.announced || (database_.events().unreported() & talk_.unsolicited_classes) != 0);
}

void Outstation::SendUnsolicited() {
  if (talk_.retry) {
    // The stored fragment goes out unchanged; only the deadline is new.
    talk_.unconfirmed = talk_.retry->waiting;
    talk_.unconfirmed->deadline = Now() + confirm_timeout_;
    Send(std::exchange(talk_.retry, std::nullopt)->fragment);
    return;
  }
  ResponsePart part;
  // Until the master has confirmed the first unsolicited response, the part stays empty and no
  // events are sent.
  if (talk_.announced) part = OldestEvents(database_, talk_.unsolicited_classes, object_room_);
  database_.events().SetInFlight(part.events, true);
  const std::uint8_t sequence = std::exchange(unsolicited_sequence_, NextSequence(unsolicited_sequence_));
  talk_.unconfirmed = {true, sequence, Now() + confirm_timeout_, std::move(part.events)};
  talk_.last_unsolicited = {.function = Function::UNSOLICITED_RESPONSE,
                            .sequence = sequence,
                            .objects = std::move(part.objects),
                            .iin = Indications(),
                            .confirm = true,
                            .unsolicited = true};
  Send(*talk_.last_unsolicited);
}

void Outstation::Respond(Apdu response) {
  // The indications are taken at the time of sending, after the request has had its effect. A
  // repeat goes out with those stored here.
  response.iin |= Indications();
  Send(response);
  talk_.last_response = std::move(response);
}

Iin Outstation::Indications() {
  return database_.events().unreported() | (database_.events().overflowed() ? iin::kEventOverflow : 0) |
         (handler_.NeedsTime() ? iin::kNeedTime : 0) | (restarted_ ? iin::kRestart : 0);
}

}  // namespace quorin::dnp3
