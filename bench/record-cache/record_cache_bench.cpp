// Prints how many records per second RecordCache::Set stores and announces.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <iostream>

#include "quorin/log/log.hpp"
#include "quorin/record_cache.hpp"
#include "quorin/record_conventions.hpp"

int main() {
  constexpr int kRecords = 30000;
  quorin::log::set_output_level(quorin::log::kNowhere);
  boost::asio::io_context io;
  quorin::redis::LocalClient client(io);
  quorin::RecordCache cache(client);

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRecords; ++i) cache.Set("bench/point", quorin::StatusRecord(i), 1, true);
  std::cout << kRecords / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << "\n";
}
