// The relay protocol: message text, frame limits, and reading frames off a real connection.

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "servers/tunnel/tunnel_connection.hpp"
#include "servers/tunnel/tunnel_messages.hpp"
#include "support/run_task.hpp"

namespace korvanta {
namespace {

using testing::run_task;
using Kind = TunnelServerMessage::Kind;

// The runner needs a default-constructible result; a socket is not.
Task<std::optional<FramedConnection>> connect_framed(std::uint16_t port) {
  // Gives an empty optional when the connect fails, so the caller only needs to check for a value.
  auto socket = co_await tunnel_connect("127.0.0.1", port);
  if (!socket) co_return std::nullopt;
  co_return tunnel_framed(std::move(*socket));
}

// Gives an empty string on success and the connect error text on failure.
Task<std::string> connect_failure(std::uint16_t port) {
  auto socket = co_await tunnel_connect("127.0.0.1", port);
  co_return socket ? std::string() : socket.error();
}

// The defaults let invalid and none cases list only the frame and the outcome.
struct ParseCase {
  std::string frame;
  ParsedFrame outcome;
  Kind kind = Kind::heartbeat;
  std::uint16_t port = 0;
  std::string text = {};
};

// A Hello port must be an integer from 0 to 65535, and whitespace around the tokens is allowed.
// Connection and Challenge ids are accepted in upper case, without hyphens, braced or with a urn
// prefix, and all come out as lower-case hyphenated text. "null" gives none. Two values, two keys,
// an empty object or an Accept, which the client sends, are invalid.
TEST(TunnelMessages, RelayMessagesAreReadStrictly) {
  const std::string lower = "1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1b";
  const ParseCase cases[] = {
      {R"({"Hello":41234})", ParsedFrame::message, Kind::hello, 41234},
      {" { \"Hello\" :\n 0 } ", ParsedFrame::message, Kind::hello, 0},
      {R"({"Hello":65535})", ParsedFrame::message, Kind::hello, 65535},
      {R"({"Hello":65536})", ParsedFrame::invalid},
      {R"({"Hello":-1})", ParsedFrame::invalid},
      {R"({"Hello":1.5})", ParsedFrame::invalid},
      {R"({"Hello":"1"})", ParsedFrame::invalid},
      {R"("Hello")", ParsedFrame::invalid},
      {R"("Heartbeat")", ParsedFrame::message, Kind::heartbeat},
      {R"({"Heartbeat":null})", ParsedFrame::message, Kind::heartbeat},
      {R"({"Heartbeat":1})", ParsedFrame::invalid},
      {R"({"Connection":"1F2E3D4C-5B6A-4798-8A7B-6C5D4E3F2A1B"})", ParsedFrame::message, Kind::connection, 0, lower},
      {R"({"Connection":"1f2e3d4c5b6a47988a7b6c5d4e3f2a1b"})", ParsedFrame::message, Kind::connection, 0, lower},
      {R"({"Connection":"{1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1b}"})", ParsedFrame::message, Kind::connection, 0, lower},
      {R"({"Connection":"urn:uuid:1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1b"})", ParsedFrame::message, Kind::connection, 0,
       lower},
      {R"({"Connection":"1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1"})", ParsedFrame::invalid},
      {R"({"Connection":"1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1g"})", ParsedFrame::invalid},
      {R"({"Challenge":"1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1b"})", ParsedFrame::message, Kind::challenge, 0, lower},
      {R"({"Error":"port already in use"})", ParsedFrame::message, Kind::error, 0, "port already in use"},
      {R"({"Error":5})", ParsedFrame::invalid},
      {"null", ParsedFrame::none},
      {R"({"Hello":1} {"Hello":2})", ParsedFrame::invalid},
      {R"({"Hello":1,"Error":"x"})", ParsedFrame::invalid},
      {R"({"Accept":"1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1b"})", ParsedFrame::invalid},
      {"{}", ParsedFrame::invalid},
      {"not json", ParsedFrame::invalid},
      {"", ParsedFrame::invalid},
  };
  // kind, port and text are compared only when a message was parsed.
  for (const auto& c : cases) {
    TunnelServerMessage message;
    EXPECT_EQ(parse_server_message(c.frame, message), c.outcome) << c.frame;
    if (c.outcome != ParsedFrame::message) continue;
    EXPECT_EQ(message.kind, c.kind) << c.frame;
    EXPECT_EQ(message.port, c.port) << c.frame;
    EXPECT_EQ(message.text, c.text) << c.frame;
  }
}

TEST(TunnelMessages, ClientMessagesAreCompactJson) {
  EXPECT_EQ(encode_client_message({TunnelClientMessage::Kind::hello, 0, {}}), R"({"Hello":0})");
  EXPECT_EQ(encode_client_message({TunnelClientMessage::Kind::accept, 0, "1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1b"}),
            R"({"Accept":"1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1b"})");
}

// A frame ends at a zero byte, which is taken off along with the frame. A frame may hold 256
// bytes: 256 bytes with no terminator is still incomplete, while 257 before the terminator is too
// long.
TEST(TunnelMessages, AFrameHoldsAtMost256Bytes) {
  std::string frame;
  std::string buffer = std::string(256, 'a') + '\0' + "rest";
  EXPECT_EQ(take_frame(buffer, frame), FrameScan::complete);
  EXPECT_EQ(frame, std::string(256, 'a'));
  EXPECT_EQ(buffer, "rest");

  buffer = std::string(256, 'a');
  EXPECT_EQ(take_frame(buffer, frame), FrameScan::incomplete);
  buffer = std::string(257, 'a') + '\0';
  EXPECT_EQ(take_frame(buffer, frame), FrameScan::too_long);
}

// A peer that writes raw bytes to the client's connection.
class TunnelFrames : public ::testing::Test {
 protected:
  // Connecting before accept works because the listening socket completes the connection into its
  // backlog.
  void SetUp() override {
    client_ = run_task(connect_framed(acceptor_.local_endpoint().port()));
    ASSERT_TRUE(client_);
    acceptor_.accept(peer_);
  }

  void send(std::string_view bytes) { boost::asio::write(peer_, boost::asio::buffer(bytes.data(), bytes.size())); }

  // Each read is bounded by the runner's 10-second limit, so a hang fails the test instead of
  // blocking.
  Result<std::optional<TunnelServerMessage>> receive() { return run_task(tunnel_recv(*client_), std::chrono::seconds(10)); }

  boost::asio::io_context context_;
  boost::asio::ip::tcp::acceptor acceptor_{context_, {boost::asio::ip::address_v4::loopback(), 0}};
  boost::asio::ip::tcp::socket peer_{context_};
  std::optional<FramedConnection> client_;
};

// A single write carries two whole frames and the start of a third. The rest arrives in two
// delayed writes, so the third receive has to wait across segments.
TEST_F(TunnelFrames, ReadsEachFrameWhateverTheSegments) {
  using namespace std::string_literals;
  // The string literal suffix keeps the embedded zero bytes that end the frames.
  send("{\"Hello\":7}\0\"Heartbeat\"\0{\"Conn"s);
  auto first = receive();
  ASSERT_TRUE(first && *first) << (first ? "none" : first.error());
  EXPECT_EQ((*first)->port, 7);
  auto second = receive();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->kind, Kind::heartbeat);

  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    send("ection\":\"1f2e3d4c-5b6a-4798-");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The length of 21 keeps the closing zero byte.
    send(std::string("8a7b-6c5d4e3f2a1b\"}\0", 21));
  });
  auto third = receive();
  rest.join();
  ASSERT_TRUE(third && *third);
  EXPECT_EQ((*third)->kind, Kind::connection);
  EXPECT_EQ((*third)->text, "1f2e3d4c-5b6a-4798-8a7b-6c5d4e3f2a1b");
}

// Bytes left without a terminator when the peer ends are returned as a final frame. The next
// receive succeeds with no message, which marks the end.
TEST_F(TunnelFrames, LeftoverBytesAtTheEndAreOneLastFrame) {
  send("{\"Hello\":9}");
  peer_.shutdown(boost::asio::ip::tcp::socket::shutdown_send);
  auto last = receive();
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->port, 9);
  auto end = receive();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

// Three hundred bytes with no terminator fail as soon as they pass the 256-byte limit, without
// waiting for more data.
TEST_F(TunnelFrames, AnOverlongFrameFails) {
  send(std::string(300, ' '));
  auto result = receive();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "frame error, invalid byte length");
}

// The peer sends nothing, so this passes only if the initial-message limit is shorter than the
// runner's 10 seconds.
TEST_F(TunnelFrames, TheFirstReplyHasATimeLimit) {
  auto result = run_task(tunnel_recv_timeout(*client_), std::chrono::seconds(10));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "timed out waiting for initial message");
}

// Closing an acceptor bound to port 0 leaves a port with no listener. The error names both the
// host and that port.
TEST(TunnelConnect, AFailedConnectNamesTheAddress) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor closed(context, {boost::asio::ip::address_v4::loopback(), 0});
  const auto port = closed.local_endpoint().port();
  closed.close();
  EXPECT_EQ(run_task(connect_failure(port)), "could not connect to 127.0.0.1:" + std::to_string(port));
}

}  // namespace
}  // namespace korvanta
