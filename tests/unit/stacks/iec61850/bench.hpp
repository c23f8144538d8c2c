/*
 * Puts a server on a bench: Station is the listener of its own Server and joins it to a parsed
 * model and a ManualClock, whose time moves by Advance. Exchange plays the network between two
 * ends that write to MemoryWire buffers. A control that reaches Operate stays pending until Finish
 * is called.
 */
#pragma once

#include <utility>

#include "quorin/iec61850/server.hpp"

// A server in memory, with a clock and wires that the test or the fuzzer moves by hand.
namespace quorin::iec61850::bench {

inline constexpr std::string_view kModel = R"(MODEL(IED){
LD(LD){
LN(LLN0){
DS(Data){
DE(GGIO1$ST$A);
DE(GGIO1$ST$B);
DE(GGIO1$ST$Trip);
DE(GGIO1$MX$Har$har 1);
}
RC(b - 1 Data 1 31 255 100 0);
RC(u - 0 Data 1 31 4 0 0);
}
LN(GGIO1){
DO(A 0){
DA(stVal 0 3 0 1 0);
}
DO(B 0){
DA(stVal 0 3 0 4 0);
}
DO(Trip 0){
DA(general 0 0 0 129 0);
}
DO(Har 0){
DA(har 2 10 1 1 0);
}
DO(Pos 0){
DA(SBO 0 19 12 0 0);
DA(SBOw 0 27 12 0 0){
DA(ctlVal 0 0 12 0 0);
DA(operTm 0 22 12 0 0);
}
DA(Oper 0 27 12 0 0){
DA(ctlVal 0 0 12 0 0);
DA(operTm 0 22 12 0 0);
}
DA(Cancel 0 27 12 0 0){
DA(ctlVal 0 0 12 0 0);
DA(operTm 0 22 12 0 0);
}
DA(ctlModel 0 12 4 0 0)=4;
DA(sboTimeout 0 9 4 0 0)=2000;
}
}
}
}
)";

struct ManualClock : Clock {
  Millis Steady() const override { return now; }
  std::uint64_t UtcMs() const override { return 1'700'000'000'000 + static_cast<std::uint64_t>(now.count()); }
  // Keeps the earliest of the requested times, so a later request cannot put off an earlier one.
  void WakeBy(Millis time) override { next = std::min(next, time); }

  // Wakes only when that was asked for, so that a forgotten request shows.
  template <typename Woken>
  void Advance(Millis duration, Woken& woken) {
    now += duration;
    if (next > now) return;
    // Cleared before Wake, so that a time which Wake asks for is not wiped out afterwards.
    next = Millis::max();
    woken.Wake();
  }

  Millis now{0};
  Millis next = Millis::max();
};

struct MemoryWire : Wire {
  void Send(ByteView bytes) override { ber::Append(sent, bytes); }
  bool Congested() const override { return congested; }
  void Close(const std::string&) override { closed = true; }

  Bytes sent;
  bool congested = false;
  bool closed = false;
};

// Carries bytes both ways until neither end has more to say.
template <typename A, typename B>
void Exchange(A& a, MemoryWire& a_wire, B& b, MemoryWire& b_wire) {
  // Each wire is emptied before its bytes are delivered, so new ones written meanwhile are kept
  // for the next turn. An end may be called with no bytes when only the other has sent.
  while (!a_wire.sent.empty() || !b_wire.sent.empty()) {
    b.Receive(std::exchange(a_wire.sent, {}));
    a.Receive(std::exchange(b_wire.sent, {}));
  }
}

struct Station : ServerListener {
  void OnPasswordChecked(bool) override {}
  bool CheckControl(const Variable&) override { return true; }
  Outcome Operate(const Variable&, const ControlRequest&) override {
    ++operates;
    return {Outcome::kPending};
  }

  void Set(const std::string& reference, Value value) {
    server.Update({{model.FindByReference("IEDLD/GGIO1." + reference), std::move(value)}});
  }
  void Finish() { server.FinishControl(*model.Find({"IEDLD", "GGIO1$CO$Pos"}), std::nullopt); }
  void Advance(int ms) { clock.Advance(Millis(ms), server); }

  Model model = ParseModel(kModel, Edition::k2);
  ManualClock clock;
  // Takes model and clock, which are declared above it so that they are built first and destroyed
  // last.
  Server server{model, {.buffered_size = 200, .unbuffered_size = 200}, clock, *this};
  int operates = 0;
};

}  // namespace quorin::iec61850::bench
