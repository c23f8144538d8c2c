#pragma once

#include <netdb.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// For the protocols that hold a plain descriptor rather than a transport.
namespace quorin::protocols {

// False, with errno set, for a rate that terminals do not offer.
bool SetSpeed(termios& options, long baudrate);

// Like poll() on one descriptor, but a signal does not end the wait.
int WaitFor(int fd, short events, std::chrono::milliseconds timeout, void (*on_signal)() = nullptr);

// The stream addresses of a host, or null. An IPv6 host must be numeric.
std::shared_ptr<addrinfo> Resolve(int family, const std::string& host, std::uint16_t port);

}  // namespace quorin::protocols
