/*
 * Carries out the requests other than reads and confirmations, and returns the indications and
 * objects that OnApdu puts into the answer. Some requests depend on the one just before: SELECT
 * and RECORD_CURRENT_TIME leave themselves with their time of arrival in talk_.prelude, and
 * OPERATE or a write of the recorded time needs to find them there. OnApdu has already emptied
 * talk_.prelude and passes the old value in, so a prelude set here is the next request's.
 */
#include "quorin/dnp3/outstation.hpp"

namespace quorin::dnp3 {

Outstation::Answer Outstation::Execute(const Apdu& request, const std::optional<Prelude>& prelude) {
  Answer answer;
  switch (request.function) {
    case Function::SELECT:
    case Function::OPERATE:
    case Function::DIRECT_OPERATE:
    case Function::DIRECT_OPERATE_NR:
      return Control(request, prelude);
    case Function::WRITE:
      // A block that is refused adds its fault but does not keep the following ones from being
      // written.
      for (const ObjectBlock& block : ReadBlocks(request)) answer.iin |= Write(block, prelude);
      return answer;
    case Function::ENABLE_UNSOLICITED:
    case Function::DISABLE_UNSOLICITED:
      return {SwitchUnsolicited(request)};
    case Function::DELAY_MEASURE: {
      if (!request.objects.empty()) return {iin::kParameterError};
      ByteWriter out;
      // One object with a delay of 0, as OnApdu sends the answer within the same call.
      return {0, WriteHeader(out, group::kDelay, 2, Qualifier::COUNT_8).U8(1).U16Le(0).Release()};
    }
    case Function::RECORD_CURRENT_TIME:
      if (!request.objects.empty()) return {iin::kParameterError};
      talk_.prelude = {request, Now()};
      return answer;
    default:
      return {iin::kFunctionNotSupported};
  }
}

Outstation::Answer Outstation::Control(const Apdu& request, const std::optional<Prelude>& prelude) {
  const std::vector<CommandObject> objects = ReadCommands(request);
  // What we could not echo we must not do.
  if (objects.empty() || request.objects.size() > object_room_) return {iin::kParameterError};

  // An OPERATE is judged once as a whole: if it does not match its SELECT, each command gets the
  // same refusal and none reaches the handler.
  const CommandStatus verdict =
      request.function == Function::OPERATE ? MatchSelect(request, prelude) : CommandStatus::SUCCESS;
  // The answer echoes the request byte for byte, so status_offset points to the same place in the
  // copy, where only the status is overwritten.
  Answer answer{0, request.objects};
  bool all_accepted = true;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    CommandStatus status = verdict;
    if (status == CommandStatus::SUCCESS) {
      // Commands from position kMaxControls on are refused one by one, while those before them
      // still run.
      status = i < kMaxControls ? RunCommand(request.function, objects[i].command) : CommandStatus::TOO_MANY_OPS;
    }
    answer.objects[objects[i].status_offset] = static_cast<std::uint8_t>(status);
    if (status == CommandStatus::NOT_SUPPORTED) answer.iin |= iin::kParameterError;
    all_accepted = all_accepted && status == CommandStatus::SUCCESS;
  }
  // If the second of three selected commands is refused, nothing is stored, and a following
  // OPERATE gets NO_SELECT for all three.
  if (request.function == Function::SELECT && all_accepted) talk_.prelude = {request, Now()};
  return answer;
}

// The OPERATE must carry the next sequence number and identical objects: a SELECT with sequence 3
// is matched by 4 alone. An age of exactly select_timeout_ still passes. A repeated SELECT does
// not renew the time, as it is answered from the stored response.
CommandStatus Outstation::MatchSelect(const Apdu& operate, const std::optional<Prelude>& prelude) const {
  if (!prelude || prelude->request.function != Function::SELECT ||
      NextSequence(prelude->request.sequence) != operate.sequence || prelude->request.objects != operate.objects) {
    return CommandStatus::NO_SELECT;
  }
  return Now() - prelude->received <= select_timeout_ ? CommandStatus::SUCCESS : CommandStatus::TIMEOUT;
}

CommandStatus Outstation::RunCommand(Function function, const Command& command) {
  if (function == Function::SELECT) return handler_.Select(command);
  if (function == Function::OPERATE) return handler_.Operate(command, OperateType::kSelectBeforeOperate);
  return handler_.Operate(command,
                          function == Function::DIRECT_OPERATE ? OperateType::kDirect : OperateType::kDirectNoAck);
}

Iin Outstation::Write(const ObjectBlock& block, const std::optional<Prelude>& prelude) {
  if (block.Is(group::kTime, 1) || block.Is(group::kTime, 3)) return WriteTime(block, prelude);
  if (block.Is(group::kTime, 4)) return iin::kFunctionNotSupported;
  if (!block.Is(group::kIndications, 1)) return iin::kObjectUnknown;
  // The restart bit is the only one that a master may write, and only to clear it.
  if (!block.is_range() || block.start != 7 || block.count != 1 || (ByteReader(block.data).U8() & 1) != 0) {
    return iin::kParameterError;
  }
  // Respond adds the indications afterwards, so the answer to this very write no longer shows the
  // restart.
  restarted_ = false;
  return 0;
}

Iin Outstation::WriteTime(const ObjectBlock& block, const std::optional<Prelude>& prelude) {
  if (!accepts_time_) return iin::kFunctionNotSupported;
  if (!block.is_count() || block.count != 1) return iin::kParameterError;
  Timestamp time = ByteReader(block.data).UintLe(kTimestampSize);
  // Variation 3 holds the time at which RECORD_CURRENT_TIME arrived, so the time since then is
  // added: a written 1000 that comes 40 ticks later sets 1040. Any other request in between has
  // used up the prelude.
  if (block.variation == 3) {
    if (!prelude || prelude->request.function != Function::RECORD_CURRENT_TIME) return iin::kParameterError;
    time += (Now() - prelude->received).count();
  }
  return handler_.WriteTime(time) ? 0 : iin::kParameterError;
}

Iin Outstation::SwitchUnsolicited(const Apdu& request) {
  if (configured_classes_ == 0) return iin::kFunctionNotSupported;
  Iin faults = 0;
  for (const ObjectBlock& block : ReadBlocks(request)) {
    // Variations 2 to 4 stand for event classes 1 to 3, hence the minus one below. Variation 1 is
    // class 0, the static values, which are not reported as events. A faulty block does not stop
    // the others from taking effect.
    if (block.group != group::kClass || block.variation < 2 || block.variation > 4) {
      faults |= iin::kObjectUnknown;
    } else if (block.qualifier != Qualifier::ALL) {
      faults |= iin::kParameterError;
    } else if (request.function == Function::ENABLE_UNSOLICITED) {
      talk_.unsolicited_classes |= ClassBit(block.variation - 1);
    } else {
      talk_.unsolicited_classes &= ~ClassBit(block.variation - 1);
    }
  }
  // Events are no longer offered without a request once the master has said no: it will read them itself.
  if (request.function == Function::DISABLE_UNSOLICITED) {
    // A response without events is the announcement, which goes on waiting for its confirmation
    // even now.
    if (talk_.unconfirmed && talk_.unconfirmed->unsolicited && !talk_.unconfirmed->events.empty()) AbandonResponse();
    if (talk_.retry && !talk_.retry->waiting.events.empty()) AbandonRetry();
  }
  return faults;
}

}  // namespace quorin::dnp3
