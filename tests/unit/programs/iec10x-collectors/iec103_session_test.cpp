/*
 * Drives the master side of the link through its sequence of requests by feeding it prepared
 * answers. A request is made, marked as sent and answered, and the outcome decides whether the
 * next task starts or the same one is retried. The control octets show both the function and the
 * alternating frame count bit (FCB), so a wrong order or a missed flip changes the expected text.
 * The assembler of received bytes and the conversion of elements to records are tested on their
 * own.
 */
#include <gtest/gtest.h>

#include "element_record.hpp"
#include "frame_assembler.hpp"
#include "master_tasks.hpp"

namespace quorin::iec103 {
namespace {

// The low four bits of the octet are the function; 0x10 is DFC, 0x20 is ACD, which asks for a
// class 1 poll, and 0x40 marks a primary station.
Frame Answer(std::uint8_t control, std::uint8_t type = 0) {
  Frame frame;
  frame.control.octet = control;
  frame.link_address = 1;
  frame.type = type;
  return frame;
}

// Returns the control octet of the request, and its type if it has one.
std::string Exchange(MasterTasks& tasks, const Frame& answer, bool command_pending = false,
                     std::optional<ResponseResult>* result = nullptr) {
  // The command has to be supplied before the request is made from it.
  if (tasks.NeedsCommand()) tasks.SetCommand({160, 16, 2});
  const Bytes frame = tasks.MakeRequest();
  // An answer counts only after this call; without it OnResponse returns nothing.
  tasks.OnTelegramSent();
  const std::optional<ResponseResult> outcome = tasks.OnResponse(answer);
  outcome == ResponseResult::OK ? tasks.StartNextTask(command_pending) : tasks.RetryTask();
  if (result) *result = outcome;
  // A short frame starts with 10 and has its control octet next. In a long one the octet follows
  // the four-byte header, and the type comes after the address.
  return frame[0] == 0x10 ? ToHex(Bytes{frame[1]}) : ToHex(Bytes{frame[4], frame[6]}, " ");
}

class MasterTasksTest : public testing::Test {
 protected:
  MasterTasksTest() {
    // Five acknowledged exchanges complete the start-up: 40, 7B, 49, 53 06 and 73 07. The next
    // request is then the class 1 poll 5A.
    for (int step = 0; step < 5; ++step) Exchange(Answer(0));
  }

  std::string Exchange(const Frame& answer, bool command_pending = false) {
    return iec103::Exchange(tasks, answer, command_pending, &result);
  }

  MasterTasks tasks{1};
  std::optional<ResponseResult> result;
};

TEST_F(MasterTasksTest, ClassOneIsPolledUntilTheInterrogationEnds) {
  EXPECT_EQ(Exchange(Answer(0x09)), "5A");
  // Type 8 ends the interrogation, and the polls change from class 1 (A) to class 2 (B). After
  // that a class 1 poll needs the ACD bit, as in 0x29 below.
  EXPECT_EQ(Exchange(Answer(0x08, 8)), "7A");
  EXPECT_EQ(Exchange(Answer(0x29)), "5B");
  EXPECT_EQ(Exchange(Answer(0x09)), "7A");
}

TEST_F(MasterTasksTest, InterrogationGoesBeforeSynchronisationAndCommands) {
  tasks.SetTimeSyncDue();
  tasks.SetGiDue();
  // The first poll was already chosen before the flags were set, so they take effect one request
  // later. 07 is the interrogation, 06 the clock synchronisation and 14 the command.
  for (const char* request : {"5A", "73 07", "53 06", "73 14"}) EXPECT_EQ(Exchange(Answer(0), true), request);
}

// A refusal (NACK) and an overflow (DFC) are answers too; a frame of a primary station, or of another, is none.
TEST_F(MasterTasksTest, EveryAnswerToASentRequestFlipsTheFcb) {
  EXPECT_FALSE(tasks.OnResponse(Answer(0x08)));
  Frame foreign = Answer(0);
  foreign.link_address = 2;
  // Each pair holds an answer and the request it was given to, so its effect shows in the next
  // row. After 0x48 and the foreign frame 5A is repeated with the same FCB; after 0x0E it flips to
  // 7A.
  for (const auto& [answer, request] : {std::pair{Answer(0x01), "5A"},
                                        {Answer(0x18), "7A"},
                                        {Answer(0x48), "5A"},
                                        {foreign, "5A"},
                                        {Answer(0x0E), "5A"}}) {
    EXPECT_EQ(Exchange(answer), request);
  }
  EXPECT_EQ(Exchange(Answer(0)), "7A");
}

TEST_F(MasterTasksTest, APollWithTheNextFcbFollowsARefusedCommand) {
  Exchange(Answer(0), true);
  // The refused command isn't sent again at once: a poll goes between, and the FCB runs 1, 0, 1
  // over the three requests.
  EXPECT_EQ(Exchange(Answer(0x01), true), "73 14");
  EXPECT_EQ(Exchange(Answer(0x09), true), "5A");
  EXPECT_EQ(Exchange(Answer(0)), "73 14");
}

// DFC in an answer: the station took the frame, but has no room for further user data. It is polled until an answer
// clears DFC; only then do the command, interrogation and clock synchronisation that wait go out.
TEST_F(MasterTasksTest, UserDataWaitsWhileTheStationHasNoRoom) {
  Exchange(Answer(0x08, 8), true);
  EXPECT_EQ(Exchange(Answer(0x10), true), "73 14");
  EXPECT_EQ(result, ResponseResult::OK);
  tasks.SetGiDue();
  tasks.SetTimeSyncDue();
  EXPECT_EQ(Exchange(Answer(0x18, 1), true), "5B");
  EXPECT_EQ(result, ResponseResult::OK);
  for (const char* request : {"7B", "53 07", "73 06"}) EXPECT_EQ(Exchange(Answer(0x00), true), request);

  // A refusal with DFC (an overflow) is still a refusal.
  EXPECT_EQ(Exchange(Answer(0x11), true), "53 14");
  EXPECT_EQ(result, ResponseResult::ERROR_BAD_RESPONSE);
  // The polls are of class 1 again, because the interrogation sent above hasn't ended yet.
  for (const char* request : {"7A", "5A"}) EXPECT_EQ(Exchange(Answer(0x19), true), request);
  EXPECT_EQ(Exchange(Answer(0x09), true), "7A");
  EXPECT_EQ(Exchange(Answer(0x09), true), "53 14");
}

TEST(MasterTasks, TheStartUpWaitsForRoomToo) {
  MasterTasks tasks{1};
  std::vector<std::string> requests;
  // 0x10 accepts the clock synchronisation but reports no room, so the interrogation 73 07 waits
  // through two polls, until 0x09 comes without DFC.
  for (const int answer : {0x00, 0x09, 0x0B, 0x10, 0x19, 0x09, 0x00, 0x09}) {
    requests.push_back(Exchange(tasks, Answer(static_cast<std::uint8_t>(answer))));
  }
  EXPECT_EQ(requests, (std::vector<std::string>{"40", "7B", "49", "53 06", "7B", "5B", "73 07", "5A"}));
}

TEST_F(MasterTasksTest, ALateFrameStillEndsTheInterrogationAndDemandsAccess) {
  // Nothing was sent, so this is no answer, yet its contents are still used.
  EXPECT_FALSE(tasks.OnResponse(Answer(0x08, 8)));
  EXPECT_EQ(Exchange(Answer(0)), "5B");
  EXPECT_FALSE(tasks.OnResponse(Answer(0x28)));
  EXPECT_EQ(Exchange(Answer(0)), "7A");
}

TEST(FrameAssembler, DeliversWholeFramesAndFlushesOnAnythingElse) {
  // A wrong check octet, as 0B for 09 + 01, a length pair that differs or a stray E5 discards what
  // is buffered, including a good frame behind it. Frames ahead of the fault are still delivered,
  // and bytes appended afterwards are read normally.
  for (const auto& [hex, frames] : {std::pair{"10 09 01 0A 16  10 00 02 02 16", 2},
                                    {"10 09 01 0A 16  68 05 06 68 00  10 00 02 02 16", 1},
                                    {"10 09 01 0B 16  10 00 02 02 16", 0},
                                    {"E5  10 00 02 02 16", 0}}) {
    FrameAssembler assembler;
    assembler.Append(FromHex(hex));
    int count = 0;
    while (assembler.Next()) ++count;
    EXPECT_EQ(count, frames) << hex;
    assembler.Append(FromHex("10 00 02 02 16"));
    EXPECT_TRUE(assembler.Next()) << hex;
  }
}

TEST(ElementRecord, AnElementThatIsCutShortGivesNone) {
  Frame frame = Answer(0x08, 3);
  frame.vsq = 2;
  frame.cause = 2;
  frame.elements = FromHex("0280 00");
  // 0280 is 0x8002. The value is in the upper 13 bits, here the lowest possible, -4096, and the
  // bit with value 2 gives "er".
  EXPECT_EQ(ElementRecord(frame, 0, {}, 7).value().Str(), "-4096.000000,7,asdu=0,cot=1,er,ioa=0,type=int");
  // The second element has one byte of its two.
  EXPECT_FALSE(ElementRecord(frame, 1, {}, 7));
}

}  // namespace
}  // namespace quorin::iec103
