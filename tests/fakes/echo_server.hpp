#pragma once
// A local stand-in for a game server's port on 127.0.0.1: echoes each connection's bytes back and
// ends its side when the client ends its own.

#include <cstdint>
#include <memory>

namespace korvanta::fakes {

class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  std::uint16_t port() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace korvanta::fakes
