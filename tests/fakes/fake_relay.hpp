#pragma once
// A fake public tunnel relay on 127.0.0.1, speaking the relay's side of the tunnel protocol.
//
//   korvanta::fakes::FakeRelay relay;        // listens on an ephemeral control port
//   relay.use_as_tunnel_relay();             // endpoint("tunnel_relay") now reaches it
//
// A control connection that says {"Hello":0} gets a public port on 127.0.0.1 (public_port());
// every client connecting there is announced as {"Connection":"<uuid>"}, and the connection that
// answers {"Accept":"<uuid>"} is piped to it both ways. Closing the control connection closes
// the public port; joined connections go on. greet_with() makes the relay answer the hello
// otherwise, to show the client's failures.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvanta::fakes {

class FakeRelay {
 public:
  enum class Greeting {
    hello,      // a public port
    challenge,  // demands authentication before reading anything
    error,      // {"Error": text}
    raw,        // the bytes of `text` as they are
    close,      // closes the connection
    silent,     // says nothing
    held,       // a public port once release_held_hello() is called
  };

  FakeRelay();
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  std::uint16_t control_port() const;
  // Rewrites KORVANTA_ENDPOINTS so that the "tunnel_relay" endpoint names this relay.
  void use_as_tunnel_relay() const;

  void greet_with(Greeting greeting, std::string text = {});
  void release_held_hello();
  // Announces connection ids in upper case.
  void announce_upper_case(bool upper);
  // Sends raw bytes on every open control connection.
  void send_to_controls(std::string bytes);

  // The last public port assigned, 0 before the first.
  std::uint16_t public_port() const;
  // Control connections with a public port that are still open.
  int open_tunnels() const;
  // The first frame of every connection, as text.
  std::vector<std::string> first_frames() const;
  // Waits, bounded, until `done` holds; true when it did.
  bool wait_until(const std::function<bool(const FakeRelay&)>& done) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace korvanta::fakes
