/*
 * Serves HTTP/1.1 over plain TCP or TLS, with ordinary routes and long-lived event streams. An
 * accepted socket is counted against the connection limits and given to a Session, which reads a
 * head, checks it, finds the route, runs the handler and writes the answer, then starts again or
 * closes. A session lives as long as a pending handler holds it, and its state is touched only on
 * its own strand; slow handlers run in a separate pool and post their answer back. Routes must be
 * added before start, because sessions read them without a lock.
 */
#include "skyweb/http.hpp"

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <zlib.h>

#include "common/text.hpp"

namespace skyweb::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

namespace {

constexpr int kListenBacklog = 256;                 // connections waiting to be accepted
constexpr std::size_t kBufferBytes = 16 * 1024;     // a connection's read buffer at most
constexpr std::size_t kDrainBytes = 256 * 1024;     // read and dropped after a refusal, at most
constexpr auto kDrainTime = std::chrono::seconds(1);  // ... for at most this long
constexpr auto kAcceptPause = std::chrono::milliseconds(50);  // after a failed accept (no descriptors)
constexpr const char* kJson = "application/json";

// These texts repeat limits that are enforced through kMaxHeadBytes, kMaxHeadLines and
// kMaxBodyBytes; they have to be changed together.
const char* const kHeadTooLarge = "request line and headers over 8 KiB";
const char* const kTooManyLines = "more than 100 header lines";
const char* const kBodyTooLarge = "request body over 64 KiB";
const char* const kNeedsLength = "a request body needs Content-Length (chunked bodies are refused)";
const char* const kWrongHost = "the Host header does not name this server";
const char* const kTooManyStreams = "too many event-stream clients";
const char* const kTooManyConnections = "too many connections from this address";

// Headers of every answer.
const std::pair<const char*, const char*> kDefaultHeaders[] = {
    {"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}, {"Cache-Control", "no-cache"}};

using common::lowerCase;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result points into the given text and must not outlive it; for header fields that means the
// parser's current message.
std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}

// The answer to a connection refused before it is read.
std::string busyAnswer() {
  // Written by hand because no request has been parsed that a normal answer could be built for.
  // The length is taken from the body, so the message can change freely.
  const std::string body = errorResponse(503, kTooManyConnections).body;
  return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nRetry-After: 10\r\nConnection: close\r\n\r\n" + body;
}

// A single byte range "bytes=A-B", "bytes=A-" or "bytes=-N" of a body of `size` bytes: [first,
// last], or nothing when the header is not one range (then the whole body is served); `bad` when it
// is one range that cannot be satisfied.
std::optional<std::pair<std::size_t, std::size_t>> singleRange(std::string_view text, std::size_t size, bool& bad) {
  bad = false;
  constexpr std::string_view unit = "bytes=";
  if (text.substr(0, unit.size()) != unit) return std::nullopt;
  text.remove_prefix(unit.size());
  if (text.find(',') != std::string_view::npos) return std::nullopt;
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // At most 15 digits are taken, so the value stays below 10^15 and cannot overflow a 64-bit
  // size_t.
  auto number = [](std::string_view digits) -> std::optional<std::size_t> {
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    std::size_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    return v;
  };
  const std::optional<std::size_t> a = number(text.substr(0, dash));
  const std::optional<std::size_t> b = number(text.substr(dash + 1));
  if (!a && !b) return std::nullopt;
  std::size_t first = 0, last = 0;
  if (!a) {  // the last N bytes
    // "bytes=-0" asks for no bytes at all, which cannot be satisfied.
    if (*b == 0) return bad = true, std::nullopt;
    // For 1000 bytes, "bytes=-500" gives 500 to 999, and "bytes=-2000" is cut to the whole body
    // instead of wrapping below zero.
    first = *b >= size ? 0 : size - *b;
    last = size - 1;
  } else {
    first = *a;
    // An end beyond the body is pulled back: "bytes=0-4999" of 1000 bytes gives 0 to 999.
    last = b ? std::min(*b, size - 1) : size - 1;
    // A reversed range such as "bytes=5-2" is not a range at all, so the header is ignored rather
    // than answered with 416.
    if (b && *b < *a) return std::nullopt;
  }
  // For an empty body, size - 1 has wrapped around above; this test returns before that value is
  // used. It also catches a start at or past the end, such as "bytes=1000-" of 1000 bytes.
  if (size == 0 || first >= size) return bad = true, std::nullopt;
  return std::make_pair(first, last);
}

constexpr std::size_t kLeastCompressed = 1024;  // bodies shorter than this are sent as they are

// `body` in gzip's format (RFC 1952), or nothing when zlib fails.
std::optional<std::string> gzipped(const std::string& body) {
  // The zeroed struct matters: zlib reads its allocator fields in deflateInit2, and null there
  // selects its own allocator.
  z_stream z{};
  constexpr int kGzipWindow = 15 + 16;  // the largest window, with gzip's header and trailer
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  // deflateBound needs the initialised stream and gives the largest possible result, so a single
  // deflate call with Z_FINISH can complete the output without a loop.
  std::string out(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  // Cuts the buffer from the upper bound to the bytes really written. total_out is read before
  // deflateEnd ends the stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// The answer gzip-compressed where the client takes it: text and JSON of 1 KiB or more, not a byte
// range (a range counts the bytes as they are).
void compress(Response& response, const Request& request) {
  const std::string accepted = lowerCase(request.header("accept-encoding").value_or(""));
  const bool text = response.contentType.rfind("application/json", 0) == 0 || response.contentType.rfind("text/", 0) == 0;
  if (accepted.find("gzip") == std::string::npos || !text || response.body.size() < kLeastCompressed ||
      request.header("range"))
    return;
  // When compression fails the response goes out unchanged. Vary tells caches that the answer
  // depends on what the client accepts.
  if (std::optional<std::string> packed = gzipped(response.body)) {
    response.body = std::move(*packed);
    response.headers.emplace_back("Content-Encoding", "gzip");
    response.headers.emplace_back("Vary", "Accept-Encoding");
  }
}

// The connections of each address and of all of them, held while a connection lives.
struct Counters {
  // Guards perAddress and total, which must change together. streams is atomic and is changed
  // without the lock.
  std::mutex mutex;
  std::map<std::string, int> perAddress;
  std::size_t total = 0;
  std::atomic<int> streams{0};  // event streams being served
};

// Gives back one connection's place when it is destroyed. It does not take the place: admit raises
// both counts first and then creates the Slot. Copying is forbidden, since a second copy would
// lower the counts twice.
class Slot {
 public:
  Counters& counters() { return *counters_; }
  Slot(std::shared_ptr<Counters> counters, std::string address)
      : counters_(std::move(counters)), address_(std::move(address)) {}
  ~Slot() {
    std::lock_guard lock(counters_->mutex);
    // The entry is removed at zero, so the map holds addresses with live connections only and does
    // not grow with each address ever seen.
    if (--counters_->perAddress[address_] <= 0) counters_->perAddress.erase(address_);
    --counters_->total;
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  std::shared_ptr<Counters> counters_;
  std::string address_;
};

// What the server's list of streams sees of a stream connection.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual void send(std::shared_ptr<const std::string> text) = 0;
  // Chooses which text broadcast sends to this stream. It is set before the stream enters the
  // server's list and not changed afterwards, so broadcast can read it without a lock.
  double key = 0;
};

}  // namespace

// Compares exactly, and onHead stores the names in lower case, so the name asked for must be lower
// case too. The first of several equal headers is returned.
std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::nullopt;
}

// Decodes "%41" to "A". A plus sign becomes a space only where plusIsSpace is set, as for queries;
// in a path it stays a plus.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Two digits must follow the percent sign: "%4" at the end of the text makes the whole text
      // invalid.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
  }
  return out;
}

// "a=1&&b=%zz&a=2" gives just a = "1": the empty part is skipped, b is dropped because it cannot
// be decoded, and the second a does not replace the first. A name without "=" gets an empty value.
Query parseQuery(std::string_view text) {
  Query query;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view part = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    const std::optional<std::string> name = percentDecoded(part.substr(0, eq), true);
    const std::optional<std::string> value =
        eq == std::string_view::npos ? std::string() : percentDecoded(part.substr(eq + 1), true);
    if (name && value) query.emplace(*name, *value);  // the first of each name
  }
  return query;
}

// The colons of an IPv6 address are not the port's, so a bracketed host is cut at the bracket:
// "[::1]:8080" gives "::1" and "LocalHost:8080" gives "localhost".
std::string hostName(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    return lowerCase(host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  const std::size_t colon = host.find(':');
  return lowerCase(host.substr(0, colon));
}

// ---------------------------------------------------------------------------------------------

struct Server::Impl {
  // With neither TLS file set the server speaks plain HTTP. If just one is set the setup still
  // runs and fails on the missing one. Errors are kept in tlsError rather than thrown, so the
  // caller has to ask for it before starting.
  explicit Impl(Settings s) : settings(std::move(s)) {
    if (settings.tlsCertificate.empty() && settings.tlsKey.empty()) return;
    tls.emplace(net::ssl::context::tls_server);
    // With the older protocols switched off, TLS 1.2 and later remain.
    tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                     net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                     net::ssl::context::single_dh_use);
    error_code ec;
    tls->use_certificate_chain_file(settings.tlsCertificate, ec);
    if (ec) {
      tlsError = "--tls-cert: cannot use " + settings.tlsCertificate + ": " + ec.message();
      return;
    }
    tls->use_private_key_file(settings.tlsKey, net::ssl::context::pem, ec);
    if (ec) tlsError = "--tls-key: cannot use " + settings.tlsKey + ": " + ec.message();
  }

  void accept();
  void admit(tcp::socket socket);
  template <class Stream>
  void serve(Stream stream, std::string address);

  // Compares names without their port, so hostNames must hold lower-case names without brackets or
  // port.
  bool hostAllowed(std::string_view host) const {
    const std::string name = hostName(host);
    return std::find(settings.hostNames.begin(), settings.hostNames.end(), name) != settings.hostNames.end();
  }

  Settings settings;
  std::optional<net::ssl::context> tls;
  std::string tlsError;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer acceptPause{ioc};
  std::vector<std::thread> threads;
  std::unique_ptr<net::thread_pool> workers;
  // Counts jobs from the moment they are queued, not from when they begin to run.
  std::atomic<int> busyWorkers{0};
  // Sessions keep pointers to routes across asynchronous steps. Map nodes do not move, but
  // replacing or removing a route while the server runs would still pull it from under them.
  std::map<std::string, Route> routes;
  std::map<std::string, StreamHandler> streamRoutes;
  // Shared with each Slot because sessions can outlast this member: those held by pending handlers
  // are destroyed with ioc, which is declared earlier and therefore destroyed later.
  std::shared_ptr<Counters> counters = std::make_shared<Counters>();

  std::mutex streamsMutex;
  // Weak, so that the list does not keep a closed connection alive; expired entries are removed
  // when the next stream joins.
  std::vector<std::weak_ptr<StreamSink>> streamSinks;
};

namespace {

// One connection: requests read one at a time, each bounded before anything is done for it.
template <class Stream>
class Session : public StreamSink, public std::enable_shared_from_this<Session<Stream>> {
 public:
  // keepAlive_ is built on the stream's executor, so its handler runs on the same strand as the
  // reads and writes. It needs stream_ to be initialised first, which the order of the members
  // ensures.
  Session(Server::Impl& server, Stream stream, std::string address, std::unique_ptr<Slot> slot)
      : server_(server),
        stream_(std::move(stream)),
        address_(std::move(address)),
        slot_(std::move(slot)),
        keepAlive_(stream_.get_executor()) {}

  ~Session() override {
    // Only a session that was granted a stream place gives one back. The counter is reached
    // through the slot, which is still held while this body runs.
    if (streaming_) slot_->counters().streams.fetch_sub(1);
  }

  // Must be called on an object owned by a shared_ptr, since shared_from_this is used. From here
  // on the pending handlers own the session, and it is destroyed when the last of them is gone.
  void start() {
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
      if constexpr (kTls) {
        // The handshake gets a deadline of its own, so a client that connects and then says
        // nothing does not hold its place for long.
        self->socket().expires_after(kHeadDeadline);
        self->stream_.async_handshake(net::ssl::stream_base::server, [self](const error_code& ec) {
          if (ec) return self->close();
          self->waitForRequest();
        });
      } else {
        self->waitForRequest();
      }
    });
  }

  // An event: written unless the previous one is still being written (a slow reader skips events).
  void send(std::shared_ptr<const std::string> text) override {
    // broadcast may run on any thread; posting to the strand keeps writing_ and chunkHead_ free of
    // concurrent access.
    net::post(stream_.get_executor(), [self = this->shared_from_this(), text] { self->writeEvent(text); });
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  beast::tcp_stream& socket() { return beast::get_lowest_layer(stream_); }

  // May run more than once, for example from a failed write and from the wait that watches a
  // stream's client. Errors are therefore ignored. Closing makes pending operations finish with an
  // error, which releases their hold on the session.
  void close() {
    error_code ec;
    keepAlive_.cancel();
    socket().socket().shutdown(tcp::socket::shutdown_both, ec);
    socket().close();
  }

  // Reads a request's head into the buffer, kMaxHeadBytes at most: an idle connection waits
  // kIdleTimeout for its first byte, the whole head must come within kHeadDeadline of that byte.
  void waitForRequest() {
    // The buffer is kept as it is: it may already hold the beginning of the next request, which
    // readHead looks at before it reads from the socket.
    request_ = Request{};
    headStarted_ = false;
    socket().expires_after(kIdleTimeout);
    readHead();
  }

  void readHead() {
    const std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const std::size_t end = data.find("\r\n\r\n");
    if (end != std::string_view::npos && end + 4 <= kMaxHeadBytes) return parseHead(data.substr(0, end + 4));
    // Besides refusing a long head, this keeps the subtraction in the read below from reaching
    // zero or wrapping.
    if (data.size() >= kMaxHeadBytes) return refuse(431, kHeadTooLarge);
    // The deadline is set once, at the first byte. Renewing it with each read would let a client
    // send a head byte by byte without end.
    if (!data.empty() && !headStarted_) {
      headStarted_ = true;
      socket().expires_after(kHeadDeadline);
    }
    stream_.async_read_some(buffer_.prepare(kMaxHeadBytes - data.size()),
                            [self = this->shared_from_this()](const error_code& ec, std::size_t n) {
                              if (ec) return self->close();  // gone, or too slow
                              self->buffer_.commit(n);
                              self->readHead();
                            });
  }

  void parseHead(std::string_view head) {
    std::size_t lines = 0;
    // A request line, one header and the blank line give three line ends, so 100 headers give 102,
    // the most that is accepted.
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) ++lines;
    if (lines > kMaxHeadLines + 2) return refuse(431, kTooManyLines);  // besides the request line and the blank one
    // A parser serves one message, so each request gets a new one. Its header limit lies one byte
    // above the limit that readHead has already applied.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxHeadBytes + 1));
    parser_->body_limit(kMaxBodyBytes);
    error_code ec;
    std::size_t used = 0;
    // put may stop before it has used all it was given, so it is called again with the rest until
    // the header is done.
    while (!ec && used < head.size() && !parser_->is_header_done())
      used += parser_->put(net::buffer(head.data() + used, head.size() - used), ec);
    // Only the head is removed; body bytes that arrived with it stay in the buffer for the body
    // read. head points into this buffer and must not be used from here on.
    buffer_.consume(used);
    // If the parser reports no error and yet has no complete header, an error is set so that the
    // request ends in a 400.
    if (!ec && !parser_->is_header_done()) ec = bhttp::error::bad_version;
    onHead(ec);
  }

  // Checks run from the message itself to its route, and the first failure answers. Body errors
  // can appear already here, because a Content-Length over the limit is noticed with the head.
  void onHead(const error_code& ec) {
    if (ec == bhttp::error::header_limit) return refuse(431, kHeadTooLarge);
    if (ec == bhttp::error::body_limit) return refuse(413, kBodyTooLarge);
    if (ec) return refuse(400, "bad request");
    const auto& head = parser_->get();
    // Decides later whether a refused request may keep its connection: an unread body would
    // otherwise be taken for the next request.
    const bool hasBody = parser_->content_length().value_or(0) > 0;
    const bool needsBody = head.method() == bhttp::verb::post || head.method() == bhttp::verb::put ||
                           head.method() == bhttp::verb::patch;
    if (head.count(bhttp::field::transfer_encoding) > 0 || (needsBody && !parser_->content_length()))
      return refuse(411, kNeedsLength);

    request_.method = std::string(view(head.method_string()));
    request_.remoteAddress = address_;
    // Names and values are copied, as the parser is replaced with the next request.
    for (const auto& field : head) request_.headers.emplace_back(lowerCase(view(field.name_string())), std::string(view(field.value())));
    const std::optional<std::string> host = request_.header("host");
    if (!host || !server_.hostAllowed(*host)) return refuse(421, kWrongHost);
    const std::string_view target = view(head.target());
    const std::size_t question = target.find('?');
    // The query is split off before decoding, so "%3F" in a path becomes a question mark of the
    // path and does not begin a query.
    const std::optional<std::string> path = percentDecoded(target.substr(0, question), false);
    if (!path || path->empty() || path->front() != '/') return refuse(400, "bad request");
    request_.path = *path;
    if (question != std::string_view::npos) request_.query = parseQuery(target.substr(question + 1));

    const bool read = request_.method == "GET" || request_.method == "HEAD";
    // Stream routes are looked up first, so a path registered in both maps is served as a stream.
    if (const auto s = server_.streamRoutes.find(request_.path); s != server_.streamRoutes.end()) {
      if (!read) return refuse(405, "method not allowed: " + request_.method, {{"Allow", "GET, HEAD"}}, hasBody);
      return readBody(hasBody, [this, admit = &s->second] { startStream(*admit); });
    }
    const auto r = server_.routes.find(request_.path);
    if (r == server_.routes.end()) return refuse(404, "no such path: " + request_.path, {}, hasBody);
    route_ = &r->second;
    std::string allow;
    bool allowed = false;
    // HEAD is allowed wherever GET is. For GET and POST the Allow header reads "GET, HEAD, POST".
    for (const std::string& m : route_->methods) {
      allowed = allowed || m == request_.method || (m == "GET" && request_.method == "HEAD");
      allow += (allow.empty() ? "" : ", ") + m + (m == "GET" ? ", HEAD" : "");
    }
    if (!allowed) return refuse(405, "method not allowed: " + request_.method, {{"Allow", allow}}, hasBody);
    readBody(hasBody, [this] { dispatch(); });
  }

  template <class Next>
  void readBody(bool hasBody, Next next) {
    // Without a body next runs at once. Otherwise the completion handler holds self while it calls
    // next, which is why the callers can capture a bare this.
    if (!hasBody) return next();
    socket().expires_after(kBodyDeadline);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = this->shared_from_this(), next](const error_code& ec, std::size_t) {
                        if (ec == bhttp::error::body_limit) return self->refuse(413, kBodyTooLarge);
                        if (ec) return self->close();
                        self->request_.body = std::move(self->parser_->get().body());
                        next();
                      });
  }

  void dispatch() {
    const Handler& handler = route_->handler;
    // Quick handlers run on the I/O thread and hold up the other connections it serves, so
    // anything that waits or computes for long belongs in the pool.
    if (route_->work == Work::Quick) {
      Response response = call(handler, request_);
      compress(response, request_);
      return answer(std::move(response));
    }
    // Raised before the job is posted, so that workersIdle cannot report idle while a job is still
    // queued.
    server_.busyWorkers.fetch_add(1);
    // A copy (64 KiB of body at most): the answer still reads the request's method and headers.
    net::post(*server_.workers, [self = this->shared_from_this(), &handler, request = request_] {
      Response response = call(handler, request);
      compress(response, request);
      self->server_.busyWorkers.fetch_sub(1);
      // The worker does not touch the session's own state; it hands the finished response to the
      // strand. The busy count has dropped by then, so idle workers do not mean that the answers
      // have been sent.
      net::post(self->stream_.get_executor(),
                [self, response = std::move(response)]() mutable { self->answer(std::move(response)); });
    });
  }

  static Response call(const Handler& handler, const Request& request) {
    // An exception would otherwise leave the I/O thread or worker. The client gets a plain 500
    // without the exception's text.
    try {
      return handler(request);
    } catch (const std::exception&) {
      return errorResponse(500, "internal error");
    }
  }

  void prepare(bhttp::response<bhttp::string_body>& response, const Response& answer) {
    // A request refused before its head was parsed has no version, so HTTP/1.1 is used. The
    // default headers are set first and the handler's after them, so a route can replace a default
    // such as Cache-Control.
    response.version(parser_->is_header_done() ? parser_->get().version() : 11);
    response.result(static_cast<unsigned>(answer.status));
    for (const auto& [name, value] : kDefaultHeaders) response.set(name, value);
    response.set(bhttp::field::content_type, answer.contentType);
    for (const auto& [name, value] : answer.headers) response.set(name, value);
  }

  void answer(Response answer, bool close = false) {
    auto response = std::make_shared<bhttp::response<bhttp::string_body>>();
    prepare(*response, answer);
    std::string body = std::move(answer.body);
    // Ranges apply to successful answers of routes that allow them. The offsets count uncompressed
    // bytes, which holds because compress leaves requests with a Range header alone.
    if (route_ && route_->ranges && answer.status == 200) {
      if (const std::optional<std::string> range = request_.header("range")) {
        bool bad = false;
        const auto span = singleRange(*range, body.size(), bad);
        if (bad) {
          response->result(bhttp::status::range_not_satisfiable);
          response->set(bhttp::field::content_range, "bytes */" + std::to_string(body.size()));
          response->set(bhttp::field::content_type, kJson);
          body = errorResponse(416, "range not satisfiable").body;
        } else if (span) {
          response->result(bhttp::status::partial_content);
          response->set(bhttp::field::content_range, "bytes " + std::to_string(span->first) + "-" +
                                                          std::to_string(span->second) + "/" +
                                                          std::to_string(body.size()));
          // Both ends are included: 0 to 99 of 1000 bytes sends 100 bytes, with "bytes 0-99/1000"
          // in the header.
          body = body.substr(span->first, span->second - span->first + 1);
        }
      }
    }
    // The answer that brings served_ to kKeepAliveRequests is the last one on this connection.
    const bool keep = !close && parser_->get().keep_alive() && ++served_ < kKeepAliveRequests;
    response->keep_alive(keep);
    // The length is set before the body is left out, so a HEAD request learns the size that GET
    // would send.
    response->content_length(body.size());
    if (request_.method != "HEAD") response->body() = std::move(body);
    socket().expires_after(kWriteDeadline);
    // The handler captures response to keep it alive until the write ends; async_write only refers
    // to it.
    bhttp::async_write(stream_, *response,
                       [self = this->shared_from_this(), response, keep](const error_code& ec, std::size_t) {
                         if (ec) return self->close();
                         if (!keep) return self->drainAndClose();
                         // Cleared so that an answer to the next request cannot use the range
                         // setting of the previous route.
                         self->route_ = nullptr;
                         self->waitForRequest();
                       });
  }

  // A request beyond a limit, or one not served: answered, and (unless it may go on) the connection
  // closed at once.
  void refuse(int status, const std::string& message, std::vector<std::pair<std::string, std::string>> headers = {},
              bool close = true) {
    route_ = nullptr;
    // A head that is too large can be refused before any parser exists, and answer reads from the
    // parser.
    if (!parser_) parser_.emplace();
    Response r = errorResponse(status, message);
    r.headers = std::move(headers);
    answer(std::move(r), close);
  }

  // The answer is sent: the rest of what the client sends is read and dropped for a moment (so
  // that the client reads the answer rather than a reset), then the connection is closed.
  void drainAndClose() {
    error_code ec;
    // On a plain connection the sending side is closed at once, so the client sees the end of the
    // answer while its own data is still being read. A TLS connection skips this step.
    if constexpr (!kTls) socket().socket().shutdown(tcp::socket::shutdown_send, ec);
    // One deadline covers the whole drain, since drain does not renew it; together with
    // kDrainBytes it limits both time and amount.
    socket().expires_after(kDrainTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(scratch_), [self = this->shared_from_this()](const error_code& ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kDrainBytes) return self->close();
      self->drain();
    });
  }

  // ---- the event stream

  void startStream(const StreamHandler& admit) {
    StreamAdmission admission;
    try {
      admission = admit(request_);
    } catch (const std::exception&) {
      admission.response = errorResponse(500, "internal error");
    }
    if (admission.response.status != 200) return answer(std::move(admission.response));
    if (request_.method == "HEAD") return answer(std::move(admission.response), true);  // the head alone
    // The place is taken first and checked afterwards, so two sessions cannot both get the last
    // one. With a limit of 10 and 10 streams running, fetch_add returns 10, and the place is given
    // back.
    if (slot_->counters().streams.fetch_add(1) >= server_.settings.maxStreams) {
      slot_->counters().streams.fetch_sub(1);
      Response busy = errorResponse(503, kTooManyStreams);
      busy.headers.emplace_back("Retry-After", "10");
      return answer(std::move(busy));
    }
    streaming_ = true;
    key = admission.key;
    bhttp::response<bhttp::empty_body> head;
    head.version(11);
    head.result(bhttp::status::ok);
    for (const auto& [name, value] : kDefaultHeaders) head.set(name, value);
    head.set(bhttp::field::content_type, admission.response.contentType);
    for (const auto& [name, value] : admission.response.headers) head.set(name, value);
    head.chunked(true);
    std::ostringstream text;
    // The head is turned into text so that it can go out in the same write as the first event.
    text << head.base();
    chunkHead_ = text.str();
    {
      std::lock_guard lock(server_.streamsMutex);
      auto& sinks = server_.streamSinks;
      sinks.erase(std::remove_if(sinks.begin(), sinks.end(), [](const auto& w) { return w.expired(); }), sinks.end());
      // The stream joins the list before its first write. An event broadcast in between is posted
      // to this strand and runs after this function, where it finds writing_ set and is dropped.
      sinks.push_back(this->weak_from_this());
    }
    writeChunk(std::make_shared<const std::string>(std::move(admission.first)));
    // The client sends nothing more: anything it sends, or its leaving, ends the stream. (A wait on
    // the socket itself: the stream's timeouts are those of its writes.)
    socket().socket().async_wait(tcp::socket::wait_read,
                                 [self = this->shared_from_this()](const error_code& ec) {
                                   // An aborted wait means that the session closed its own socket,
                                   // so there is nothing left to close.
                                   if (ec != net::error::operation_aborted) self->close();
                                 });
  }

  // One event as a chunk: its size line, the text shared with every stream of its key, the line end.
  void writeEvent(std::shared_ptr<const std::string> text) {
    // Events are not queued. A stream whose last write is unfinished misses this one and gets the
    // next, so each event should make sense without the one before it.
    if (!streaming_ || writing_ || !socket().socket().is_open()) return;
    // Cleared only when no write is running, because the buffers of a write point into this
    // string.
    chunkHead_.clear();
    writeChunk(std::move(text));
  }

  void writeChunk(std::shared_ptr<const std::string> text) {
    static const std::shared_ptr<const std::string> comment = std::make_shared<const std::string>(":\n\n");
    static constexpr std::string_view lineEnd = "\r\n";
    event_ = std::move(text);
    // An empty text gets no size line, since a chunk of size 0 would end the body; just the head
    // is sent then. For 26 bytes the size line is "1a".
    if (!event_->empty()) {
      std::ostringstream size;
      size << std::hex << event_->size() << lineEnd;
      chunkHead_ += size.str();
    }
    const std::array<net::const_buffer, 3> buffers = {
        net::buffer(chunkHead_), net::buffer(*event_),
        net::buffer(lineEnd.data(), event_->empty() ? 0 : lineEnd.size())};
    writing_ = true;
    // Each write stops the keep-alive timer and its completion starts it again, so comments are
    // sent only after a quiet period of kStreamKeepAlive.
    keepAlive_.cancel();
    socket().expires_after(kWriteDeadline);
    net::async_write(stream_, buffers, [self = this->shared_from_this()](const error_code& ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->close();
      self->keepAlive_.expires_after(kStreamKeepAlive);
      self->keepAlive_.async_wait([self](const error_code& e) {
        // A cancelled timer arrives with an error and writes nothing. The comment line it would
        // send is ignored by event-stream clients but keeps the connection in use.
        if (!e) self->writeEvent(comment);
      });
    });
  }

  Server::Impl& server_;
  Stream stream_;
  std::string address_;
  std::unique_ptr<Slot> slot_;
  beast::flat_buffer buffer_{kBufferBytes};
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Request request_;
  const Route* route_ = nullptr;
  int served_ = 0;
  std::array<char, 4096> scratch_{};
  std::size_t drained_ = 0;
  bool headStarted_ = false;
  bool streaming_ = false;
  bool writing_ = false;
  std::string chunkHead_;                    // the answer's head (first) and the chunk's size line
  // Owns the text during the write, which broadcast shares among streams and may have let go of.
  std::shared_ptr<const std::string> event_;  // the event being written
  net::steady_timer keepAlive_;
};

}  // namespace

void Server::Impl::accept() {
  // Each connection gets its own strand, so its handlers do not overlap even though several
  // threads run ioc. The next accept is started from the handler, which leaves one accept pending
  // at a time.
  acceptor.async_accept(net::make_strand(ioc), [this](const error_code& ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {  // out of descriptors, say: a pause, not a spin
      acceptPause.expires_after(kAcceptPause);
      acceptPause.async_wait([this](const error_code&) { accept(); });
      return;
    }
    admit(std::move(socket));
    accept();
  });
}

void Server::Impl::admit(tcp::socket socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  // The peer has already gone; returning destroys the socket before anything was counted.
  if (ec) return;
  std::string address = peer.address().to_string();
  bool admitted = false;
  {
    std::lock_guard lock(counters->mutex);
    // The lookup creates an entry of zero for a new address. If the total limit then refuses the
    // connection, the branch below removes that entry again.
    int& count = counters->perAddress[address];
    if (count < kMaxConnectionsPerAddress && counters->total < settings.maxConnections) {
      ++count;
      ++counters->total;
      admitted = true;
    } else if (count == 0) {
      counters->perAddress.erase(address);
    }
  }
  if (!admitted) {
    // Answered without reading, and closed.
    static const std::string busy = busyAnswer();
    // The handler holds the stream until the short answer is written. No Session or Slot exists
    // for it, so it does not appear in the counts.
    auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    stream->expires_after(std::chrono::seconds(2));
    net::async_write(*stream, net::buffer(busy), [stream](const error_code&, std::size_t) {
      error_code e;
      stream->socket().shutdown(tcp::socket::shutdown_both, e);
      stream->close();
    });
    return;
  }
  // Created right after the counts were raised; from here its destructor lowers them, whichever
  // way the session ends.
  auto slot = std::make_unique<Slot>(counters, address);
  if (tls) {
    std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
        *this, beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls), std::move(address), std::move(slot))
        ->start();
  } else {
    std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), std::move(address),
                                                 std::move(slot))
        ->start();
  }
}

Server::Server(Settings settings) : impl_(std::make_shared<Impl>(std::move(settings))) {}

// The I/O threads end first, then the jobs in the pool are waited for. An answer posted by a job
// after that is not run, but the job can still use the server's members.
Server::~Server() {
  stop();
  joinWorkers();
}

std::string Server::tlsError() const {
  return impl_->tlsError;
}

void Server::add(Route route) {
  // The path is copied before route is moved from. A second route with the same path replaces the
  // first.
  std::string path = route.path;
  impl_->routes[path] = std::move(route);
}

void Server::addStream(std::string path, StreamHandler admit) {
  impl_->streamRoutes[std::move(path)] = std::move(admit);
}

int Server::bind(const std::string& host, int port) {
  error_code ec;
  // Only numeric addresses are parsed and no name is looked up; "localhost" is mapped to the IPv4
  // loopback address by hand.
  const net::ip::address address = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) return -1;
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  // Each step runs only if the ones before it succeeded, so ec holds the first error.
  if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(kListenBacklog, ec);
  if (ec) {
    a.close(ec);
    return -1;
  }
  // Port 0 lets the system choose, so the real port is read back from the socket.
  return a.local_endpoint().port();
}

void Server::start() {
  Impl& s = *impl_;
  // The pool must exist before the first connection is accepted, because dispatch posts to it. The
  // accept comes before the threads, as run returns at once when there is no work.
  s.workers = std::make_unique<net::thread_pool>(static_cast<std::size_t>(std::max(1, s.settings.workers)));
  s.accept();
  for (int i = 0; i < std::max(1, s.settings.ioThreads); ++i) s.threads.emplace_back([&s] { s.ioc.run(); });
}

// Must not be called from a handler on an I/O thread, which would then wait for itself. A second
// call finds no threads and does nothing more, so the destructor may follow an explicit stop. The
// worker pool is left running for joinWorkers.
void Server::stop() {
  Impl& s = *impl_;
  net::post(s.ioc, [&s] {
    error_code ec;
    s.acceptor.close(ec);
  });
  s.ioc.stop();
  for (std::thread& t : s.threads)
    if (t.joinable()) t.join();
  s.threads.clear();
}

bool Server::workersIdle() const {
  return impl_->busyWorkers.load() == 0;
}

void Server::joinWorkers() {
  // There is no pool before start. The call returns when queued jobs have finished as well as
  // running ones.
  if (impl_->workers) impl_->workers->join();
}

void Server::broadcast(const std::function<std::string(double key)>& textFor) {
  // The live streams are collected under the lock and served after it is released, so a slow
  // textFor does not block streams that are joining.
  std::vector<std::shared_ptr<StreamSink>> sinks;
  {
    std::lock_guard lock(impl_->streamsMutex);
    for (const auto& w : impl_->streamSinks)
      if (auto s = w.lock()) sinks.push_back(std::move(s));
  }
  std::map<double, std::shared_ptr<const std::string>> texts;
  for (const auto& sink : sinks) {
    // The text is made once for each key and shared: 50 streams with two different keys call
    // textFor twice.
    auto& text = texts[sink->key];
    if (!text) text = std::make_shared<const std::string>(textFor(sink->key));
    sink->send(text);
  }
}

int Server::streams() const {
  return impl_->counters->streams.load();
}

}  // namespace skyweb::http
