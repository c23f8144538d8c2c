#include "element_record.hpp"
#include "frame_assembler.hpp"
#include "master_tasks.hpp"

using namespace quorin;

// A series of reads, each a length and its bytes. Those of an odd length get a valid frame round them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  iec103::FrameAssembler assembler;
  iec103::MasterTasks tasks(0);
  for (ByteReader in({data, size}); !in.empty();) {
    const std::size_t length = in.U8();
    const ByteView bytes = in.Take(std::min(length, in.remaining()));
    assembler.Append(length % 2 ? quorin::iec10x::ft12::VariableFrame(bytes) : ToBytes(bytes));
    while (const auto frame = assembler.Next()) {
      if (tasks.NeedsCommand()) tasks.SetCommand({});
      tasks.MakeRequest();
      tasks.OnTelegramSent();
      tasks.OnResponse(*frame) == iec103::ResponseResult::OK ? tasks.StartNextTask(frame->sq()) : tasks.RetryTask();
      for (unsigned index = 0; index < frame->element_count(); ++index) iec103::ElementRecord(*frame, index, {}, 0);
    }
  }
  return 0;
}
