/*
 * Fakes a tunnel relay on loopback, with one io_context thread running every coroutine. Each
 * connection to the control port first sends a NUL-ended JSON frame. A Hello frame makes it a
 * control: depending on the test's greeting, it gets its own public port, a Hello answer and a
 * heartbeat, and each outside client on that port is parked under a fresh id and announced to it.
 * A connection whose first frame is an Accept naming that id is piped both ways with the parked
 * client. The test thread sets behaviour and reads counts under State's mutex.
 */
#include "fake_relay.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "common/endpoints.hpp"
#include "common/json.hpp"
#include "fake_services.hpp"

namespace korvanta::fakes {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using SharedSocket = std::shared_ptr<tcp::socket>;
using Greeting = FakeRelay::Greeting;

struct FakeRelay::State {
  // First: destroying it ends the coroutines, which use the members below.
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::thread thread;
  std::mt19937_64 random{std::random_device{}()};

  // Shared with the test thread.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Greeting greeting = Greeting::hello;
  std::string greeting_text;
  bool upper_case_ids = false;
  bool hello_released = false;
  std::uint16_t last_public_port = 0;
  int open_tunnels = 0;
  std::vector<std::string> first_frames;

  // The relay's own thread only.
  std::map<std::string, SharedSocket> waiting;  // outside clients by connection id
  // Weak, so a control that has ended receives nothing from send_to_controls and is not kept alive
  // by it.
  std::vector<std::weak_ptr<tcp::socket>> controls;

  // Changes shared fields under the lock, then wakes wait_until after the lock is released.
  template <class Change>
  void update(Change change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  // Produces 32 random lowercase hex digits with dashes before the 9th, 13th, 17th and 21st, 36
  // characters in all.
  std::string new_uuid() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
      id += kHex[random() % 16];
    }
    return id;
  }
};

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Every frame ends with a NUL byte; a write error is ignored here.
asio::awaitable<void> write_frame(tcp::socket& socket, std::string text) {
  text.push_back('\0');
  co_await asio::async_write(socket, asio::buffer(text), kNoThrow);
}

asio::awaitable<void> copy_one_way(SharedSocket from, SharedSocket to) {
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    auto [error, count] = co_await from->async_read_some(asio::buffer(chunk), kNoThrow);
    if (error) break;
    auto [write_error, written] = co_await asio::async_write(*to, asio::buffer(chunk.data(), count), kNoThrow);
    if (write_error) break;
  }
  boost::system::error_code ignored;
  // When one direction ends, only the sending half of the other socket is closed, so the opposite
  // copy can still finish.
  to->shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> pipe_both_ways(SharedSocket a, SharedSocket b) {
  using namespace asio::experimental::awaitable_operators;
  auto there = copy_one_way(a, b);
  auto back = copy_one_way(b, a);
  co_await (std::move(there) && std::move(back));
}

asio::awaitable<void> announce_clients(FakeRelay::State& state, std::shared_ptr<tcp::acceptor> public_port,
                                       SharedSocket control) {
  for (;;) {
    auto client = std::make_shared<tcp::socket>(state.context);
    // Closing the public acceptor when its control ends makes this accept fail and ends the loop.
    auto [error] = co_await public_port->async_accept(*client, kNoThrow);
    if (error) co_return;
    std::string id = state.new_uuid();
    // The id is stored before any upper-casing, so an Accept must name the lowercase form to find
    // the client.
    state.waiting[id] = client;
    bool upper;
    {
      std::lock_guard lock(state.mutex);
      upper = state.upper_case_ids;
    }
    if (upper)
      for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string announcement = to_compact_json(Json{{"Connection", id}});
    co_await write_frame(*control, std::move(announcement));
  }
}

asio::awaitable<void> drain_until_closed(tcp::socket& socket) {
  std::array<char, 512> chunk;
  for (;;) {
    auto [error, count] = co_await socket.async_read_some(asio::buffer(chunk), kNoThrow);
    if (error) co_return;
  }
}

// The greeting is read when a Hello frame arrives, so greet_with affects only Hello frames read
// after the call.
asio::awaitable<void> serve_control(FakeRelay::State& state, SharedSocket control) {
  Greeting greeting;
  std::string text;
  {
    std::lock_guard lock(state.mutex);
    greeting = state.greeting;
    text = state.greeting_text;
  }
  switch (greeting) {
    case Greeting::hello:
      break;
    case Greeting::error: {
      std::string report = to_compact_json(Json{{"Error", text}});
      co_await write_frame(*control, std::move(report));
      break;
    }
    // Raw text is written as is, without a NUL, so the peer receives no frame end.
    case Greeting::raw:
      co_await asio::async_write(*control, asio::buffer(text), kNoThrow);
      break;
    case Greeting::close:
      co_return;
    // A held greeting polls every 10 ms until release_held_hello(), then carries on as hello does.
    case Greeting::held:
      // Polled: the relay's thread never blocks on the test.
      for (asio::steady_timer timer(state.context);;) {
        {
          std::lock_guard lock(state.mutex);
          if (state.hello_released) break;
        }
        timer.expires_after(std::chrono::milliseconds(10));
        co_await timer.async_wait(kNoThrow);
      }
      break;
    // Nothing more is sent for challenge; its frame already went out in serve_connection before
    // the Hello was read.
    case Greeting::challenge:
    case Greeting::silent:
      break;
  }
  // Error, raw, challenge and silent stop here: the connection stays open and is only read until
  // the peer closes, and no public port is made.
  if (greeting != Greeting::hello && greeting != Greeting::held) {
    co_await drain_until_closed(*control);
    co_return;
  }
  // Each control gets a fresh port chosen by the system; last_public_port keeps only the newest
  // one.
  auto public_port = std::make_shared<tcp::acceptor>(state.context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto port = public_port->local_endpoint().port();
  state.controls.push_back(control);
  state.update([&] {
    state.last_public_port = port;
    ++state.open_tunnels;
  });
  std::string hello = to_compact_json(Json{{"Hello", port}});
  co_await write_frame(*control, std::move(hello));
  // The heartbeat frame is a bare JSON string, quotes included.
  std::string heartbeat = "\"Heartbeat\"";
  co_await write_frame(*control, std::move(heartbeat));
  // Announcing runs separately so this coroutine can watch the control; once the control closes,
  // the public port is closed, which ends announce_clients.
  asio::co_spawn(state.context, announce_clients(state, public_port, control), asio::detached);
  co_await drain_until_closed(*control);
  public_port->close();
  state.update([&] { --state.open_tunnels; });
}

asio::awaitable<void> serve_connection(FakeRelay::State& state, SharedSocket socket) {
  bool challenge;
  {
    std::lock_guard lock(state.mutex);
    challenge = state.greeting == Greeting::challenge;
  }
  if (challenge) {
    // With the challenge greeting the relay speaks first, sending a random id before it reads
    // anything.
    std::string demand = to_compact_json(Json{{"Challenge", state.new_uuid()}});
    co_await write_frame(*socket, std::move(demand));
  }
  std::string buffered;
  auto reading = asio::dynamic_buffer(buffered);
  // Reads up to the first NUL. `length` includes the NUL, and any bytes read past it stay in
  // `buffered`.
  auto [error, length] = co_await asio::async_read_until(*socket, reading, '\0', kNoThrow);
  if (error) co_return;
  // If "AB\0CD" arrives in one read, length is 3, the frame is "AB" and "CD" is left over; on
  // Accept the leftover goes to the outside client before piping starts.
  const std::string frame = buffered.substr(0, length - 1);
  buffered.erase(0, length);
  state.update([&] { state.first_frames.push_back(frame); });
  // Parsed without throwing; a frame that is not a JSON object matches neither branch and the
  // connection ends.
  const Json message = Json::parse(frame, nullptr, false);
  if (message.contains("Hello")) {
    co_await serve_control(state, socket);
  } else if (message.contains("Accept") && message["Accept"].is_string()) {
    const auto it = state.waiting.find(message["Accept"].get<std::string>());
    // An unknown or already used id ends this connection and leaves the parked clients untouched.
    if (it == state.waiting.end()) co_return;
    SharedSocket client = it->second;
    state.waiting.erase(it);
    if (!buffered.empty()) co_await asio::async_write(*client, asio::buffer(buffered), kNoThrow);
    co_await pipe_both_ways(socket, client);
  }
}

asio::awaitable<void> accept_connections(FakeRelay::State& state) {
  for (;;) {
    auto socket = std::make_shared<tcp::socket>(state.context);
    auto [error] = co_await state.acceptor.async_accept(*socket, kNoThrow);
    if (error) co_return;
    socket->set_option(tcp::no_delay(true));
    asio::co_spawn(state.context, serve_connection(state, socket), asio::detached);
  }
}

}  // namespace

FakeRelay::FakeRelay() : state_(std::make_shared<State>()) {
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  asio::co_spawn(state_->context, accept_connections(*state_), asio::detached);
  // The thread holds a raw State pointer, which is enough because the destructor stops and joins
  // it before state_ is freed.
  state_->thread = std::thread([state = state_.get()] {
    // Named, so that figures can tell the relay's work from the host's.
    ::pthread_setname_np(::pthread_self(), "fake relay");
    state->context.run();
  });
}

FakeRelay::~FakeRelay() {
  state_->context.stop();
  state_->thread.join();
}

std::uint16_t FakeRelay::control_port() const { return state_->acceptor.local_endpoint().port(); }

// Writes a JSON file named after the process id. It copies the table KORVANTA_ENDPOINTS pointed to
// and adds tunnel_relay as this control port. It then points the variable at the file and reloads
// the endpoints.
void FakeRelay::use_as_tunnel_relay() const {
  // The shared fakes set KORVANTA_ENDPOINTS on first use; they come first so this entry stays.
  (void)shared_fakes();
  Json table = Json::object();
  if (const char* current = std::getenv("KORVANTA_ENDPOINTS"); current && *current) {
    std::ifstream in(current);
    table = Json::parse(in, nullptr, false);
    if (!table.is_object()) table = Json::object();
  }
  table["tunnel_relay"] = "tcp://127.0.0.1:" + std::to_string(control_port());
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("korvanta-relay-endpoints-" + std::to_string(::getpid()) + ".json");
  // Registers the file's removal at exit once per process, however many relays call this.
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    });
    return true;
  }();
  (void)cleanup;
  std::ofstream(file) << to_pretty_json(table);
  ::setenv("KORVANTA_ENDPOINTS", file.c_str(), 1);
  reload_endpoints();
}

void FakeRelay::greet_with(Greeting greeting, std::string text) {
  state_->update([&] {
    state_->greeting = greeting;
    state_->greeting_text = std::move(text);
  });
}

void FakeRelay::release_held_hello() {
  state_->update([&] { state_->hello_released = true; });
}

void FakeRelay::announce_upper_case(bool upper) {
  state_->update([&] { state_->upper_case_ids = upper; });
}

// Posted to the relay's thread so these writes run between the coroutines' steps. Each open
// control gets the bytes raw, with no NUL added, written synchronously.
void FakeRelay::send_to_controls(std::string bytes) {
  asio::post(state_->context, [state = state_.get(), bytes = std::move(bytes)] {
    for (const auto& weak : state->controls) {
      if (auto control = weak.lock(); control && control->is_open()) {
        boost::system::error_code ignored;
        asio::write(*control, asio::buffer(bytes), ignored);
      }
    }
  });
}

std::uint16_t FakeRelay::public_port() const {
  std::lock_guard lock(state_->mutex);
  return state_->last_public_port;
}

int FakeRelay::open_tunnels() const {
  std::lock_guard lock(state_->mutex);
  return state_->open_tunnels;
}

std::vector<std::string> FakeRelay::first_frames() const {
  std::lock_guard lock(state_->mutex);
  return state_->first_frames;
}

// Calls `done` for up to 10 s, sleeping at most 20 ms on `changed` between tries. The lock is
// released before each call, because the getters take it again. One final check runs at the
// deadline.
bool FakeRelay::wait_until(const std::function<bool(const FakeRelay&)>& done) const {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    if (done(*this)) return true;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(20));
  }
  return done(*this);
}

}  // namespace korvanta::fakes
