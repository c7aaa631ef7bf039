// The web client against the loopback test server: what arrives, redirects, error answers,
// refused addresses, time-outs and exceptions thrown by the caller's callbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "fixtures/http_server.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "update/http.hpp"

namespace trvs::test {
namespace {

using update::http_get;
using update::http_get_text;
using update::HttpRequest;
using update::HttpResponse;
using update::HttpStatusError;

// The default of 10 s gives ordinary requests ample time, while tests that wait for a failure pass
// 1 or 2 s so that they end quickly. The limit counts silence, as the message expected in the
// stall test below shows.
HttpRequest get(std::string url, std::chrono::seconds timeout = std::chrono::seconds(10)) {
  HttpRequest r;
  r.url = std::move(url);
  r.timeout = timeout;
  return r;
}

// A body long enough to arrive in many pieces, not the same byte everywhere.
std::string pattern(std::size_t size) {
  // The i / 7 term breaks the 256-byte cycle that i * 131 alone would have, so losing or repeating
  // 256 bytes shows up in a comparison. Byte 7, for example, is 917 + 1 = 918, which the mask cuts
  // to 150. A shorter pattern is a prefix of a longer one, which the stall test uses.
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

// Everything a request handed over, in the order it came.
struct Received {
  int headers_calls = 0;
  HttpResponse seen;
  std::string body;
  bool body_before_headers = false;
  int pieces = 0;
};

// Records what both callbacks get and also returns the response from http_get, so a test can
// compare the two. The callbacks hold r by reference, so r must outlive the call.
HttpResponse fetch(const HttpRequest& request, Received& r) {
  return http_get(
      request,
      [&](const HttpResponse& response) {
        ++r.headers_calls;
        r.seen = response;
      },
      [&](std::string_view piece) {
        // The order is judged at each piece: one that comes while the header count is still 0 sets
        // the flag, and nothing clears it again.
        if (r.headers_calls == 0) r.body_before_headers = true;
        ++r.pieces;
        r.body.append(piece);
      });
}

TEST(HttpGet, BodyHeadersAndRequestHeadersArrive) {
  HttpServer server;
  HttpReply reply;
  reply.body = "hello, world";
  reply.headers = {{"X-Release", "v1.2"}, {"Content-Type", "text/plain"}};
  server.serve("/hello", reply);

  HttpRequest request = get(server.url("/hello"));
  request.headers = {{"User-Agent", "trvs-test"}, {"Accept", "application/vnd.github+json"}};
  Received r;
  const HttpResponse response = fetch(request, r);

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(r.body, "hello, world");
  EXPECT_EQ(r.headers_calls, 1);
  EXPECT_FALSE(r.body_before_headers);
  EXPECT_EQ(r.seen.status, 200);
  EXPECT_EQ(r.seen.headers, response.headers);
  // The keys are looked up in lower case although the server was given "X-Release", so the client
  // has to fold header names. The length 12 is that of "hello, world".
  EXPECT_EQ(response.headers.at("x-release"), "v1.2");
  EXPECT_EQ(response.headers.at("content-type"), "text/plain");
  EXPECT_EQ(response.headers.at("content-length"), "12");

  const auto sent = server.last_headers("/hello");
  EXPECT_EQ(sent.at("user-agent"), "trvs-test");
  EXPECT_EQ(sent.at("accept"), "application/vnd.github+json");
}

TEST(HttpGet, BodiesOfEveryShapeArriveWhole) {
  TempDir dir;
  const std::string big = pattern(5 * 1024 * 1024 + 17);
  write_bytes(dir / "big.bin", big);

  struct Case {
    const char* name;
    HttpReply reply;
    std::string expected;
    bool has_length;
  };
  HttpReply from_file;
  from_file.file = dir / "big.bin";
  HttpReply until_close;
  // Without a Content-Length the closing of the connection is the only sign that the body is over,
  // and the client must take that as success.
  until_close.body = big;
  until_close.content_length = false;
  HttpReply empty;
  const Case cases[] = {
      {"streamed file", from_file, big, true},
      {"ended by closing", until_close, big, false},
      {"empty", empty, "", true},
  };
  HttpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve("/body", c.reply);
    Received r;
    const HttpResponse response = fetch(get(server.url("/body")), r);
    EXPECT_EQ(r.headers_calls, 1);
    EXPECT_FALSE(r.body_before_headers);
    // Comparing inside EXPECT_TRUE keeps megabytes of binary data out of the output on a failure;
    // the two sizes are printed instead.
    EXPECT_TRUE(r.body == c.expected) << r.body.size() << " bytes instead of " << c.expected.size();
    if (c.has_length) {
      EXPECT_EQ(response.headers.at("content-length"), std::to_string(c.expected.size()));
    } else {
      EXPECT_EQ(response.headers.count("content-length"), 0u);
    }
    // A second request for the same path checks that the text variant yields the same bytes as the
    // callbacks did.
    EXPECT_EQ(http_get_text(get(server.url("/body"))), c.expected);
  }
}

TEST(HttpGet, RedirectsAreFollowedWithoutHandingOverTheirBodies) {
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    // A fresh server for each status starts with an empty request log, which the exact comparison
    // at the end needs.
    HttpServer server;
    server.redirect("/start", "/middle?x=1", status);             // relative
    server.redirect("/middle", server.url("/end"), status);       // absolute
    server.serve("/end", HttpReply{.body = "arrived"});
    Received r;
    const HttpResponse response = fetch(get(server.url("/start")), r);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(r.body, "arrived");
    EXPECT_EQ(r.headers_calls, 1);
    // The log proves the order of the hops and that the query of the relative target survives. The
    // header count of 1 above means that the two redirect answers were not reported to the caller.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/start", "/middle?x=1", "/end"}));
  }
}

TEST(HttpGet, EndlessRedirectsStop) {
  HttpServer server;
  server.redirect("/loop", "/loop");
  try {
    http_get_text(get(server.url("/loop")));
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("too many redirects"), std::string::npos) << e.what();
  }
  // The bound leaves the client free to choose its own limit, as long as it gives up within 20
  // requests.
  EXPECT_LE(server.requests().size(), 20u);
}

TEST(HttpGet, ErrorStatusesNameStatusAndAddressAndNeverReachTheCallbacks) {
  const std::pair<int, std::string> cases[] = {
      {404, "not here"},
      {500, "oops"},
      {403, R"({"message":"API rate limit exceeded for 192.0.2.7."})"},  // only the feed's caller reads it so
      {500, pattern(3 * 1024 * 1024)},  // a long error body is not read to its end
  };
  for (const auto& [status, body] : cases) {
    SCOPED_TRACE(status);
    HttpServer server;
    server.serve("/x", HttpReply{.status = status, .body = body});
    const std::string url = server.url("/x");
    Received r;
    try {
      fetch(get(url), r);
      FAIL() << "no error";
    } catch (const HttpStatusError& e) {
      // The message is compared whole, so the body must stay out of it and is reachable through
      // e.body alone. That field keeps at most 64 KiB: the 3 MiB body is cut to 65536 bytes, while
      // "oops" stays complete because substr stops at the end.
      EXPECT_EQ(std::string(e.what()), "HTTP " + std::to_string(status) + " from " + url);
      EXPECT_EQ(e.status, status);
      EXPECT_EQ(e.body, body.substr(0, 64 * 1024));
    }
    EXPECT_EQ(r.headers_calls, 0);
    EXPECT_EQ(r.pieces, 0);
  }
}

TEST(HttpGet, ErrorAfterRedirectIsReported) {
  HttpServer server;
  // Nothing is served under "/gone", so the test relies on the server answering 404 for an unknown
  // path.
  server.redirect("/old", "/gone");
  try {
    http_get_text(get(server.url("/old")));
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("HTTP 404 from"), std::string::npos) << e.what();
  }
}

TEST(HttpGet, AddressesOutsideTheRulesAreRefusedBeforeAnyConnection) {
  HttpServer server;
  const std::string port = std::to_string(server.port());
  // Some entries only look local: in "127.0.0.1.example.com" the loopback address is just the
  // start of another host name, and in the one with "@" it is user information in front of the
  // real host, example.com.
  const std::string refused[] = {
      "http://example.com/x",
      "http://10.0.0.1:" + port + "/x",
      "ftp://127.0.0.1:" + port + "/x",
      "file:///etc/hostname",
      "gopher://127.0.0.1:" + port + "/",
      "http://127.0.0.1.example.com:" + port + "/x",
      "http://127.0.0.1:" + port + "@example.com/x",
      "not an address",
      "",
  };
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    int calls = 0;
    try {
      // Both callbacks raise the same counter, so a single check covers them. The short limit
      // keeps the test brief if an address should get past the rules.
      http_get(get(url, std::chrono::seconds(1)), [&](const HttpResponse&) { ++calls; },
               [&](std::string_view) { ++calls; });
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      // Refused by the rules, not by a failed attempt to connect.
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with("refused address") || message.starts_with("not a valid address")) << message;
    }
    EXPECT_EQ(calls, 0);
  }
  EXPECT_TRUE(server.requests().empty());

  // This machine by name is fine over plain HTTP.
  server.serve("/x", HttpReply{.body = "local"});
  // The empty log had to be checked before this request, which adds an entry of its own.
  EXPECT_EQ(http_get_text(get("http://localhost:" + port + "/x")), "local");
}

TEST(HttpGet, RedirectsMayNotLeaveTheRules) {
  HttpServer server;
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string to;
    bool refused;  // by the rules, before a connection; else allowed but failing to connect
  };
  const Case cases[] = {
      {"http://example.com/x", true},
      {"http://10.0.0.1:" + port + "/x", true},
      {"ftp://127.0.0.1:" + port + "/x", true},
      {"file:///etc/hostname", true},
      {"//example.com/x", true},            // scheme-relative: plain HTTP elsewhere
      {"https://127.0.0.1:1/x", false},     // nothing listens there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    server.redirect("/away", c.to);
    try {
      http_get_text(get(server.url("/away"), std::chrono::seconds(1)));
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      // The comparison works both ways: a refused target must give the message of the rules, and
      // the https one must fail with another message, which shows that it passed the rules and
      // failed later.
      EXPECT_EQ(std::string(e.what()).starts_with("refused address"), c.refused) << e.what();
    }
  }
  // The server only ever saw the redirecting requests.
  for (const std::string& path : server.requests()) EXPECT_EQ(path, "/away");
}

TEST(HttpGet, RefusedConnectionIsAnIoError) {
  for (const char* url : {"https://127.0.0.1:1/", "http://127.0.0.1:1/"}) {
    SCOPED_TRACE(url);
    try {
      http_get_text(get(url, std::chrono::seconds(2)));
      FAIL() << "no error";
    } catch (const IoError& e) {
      // The error has to name the address, whichever scheme was used.
      EXPECT_NE(std::string(e.what()).find(url), std::string::npos) << e.what();
    }
  }
}

TEST(HttpGet, LoopbackIgnoresProxiesFromTheEnvironment) {
  HttpServer server;
  server.serve("/x", HttpReply{.body = "direct"});
  // Both variables point to a port where nothing listens, so a client that used either of them
  // could not fetch "direct".
  test::ScopedEnv proxies({{"http_proxy", "http://127.0.0.1:1"}, {"ALL_PROXY", "http://127.0.0.1:1"}});
  EXPECT_EQ(http_get_text(get(server.url("/x"))), "direct");
}

TEST(HttpGet, SilentServerTimesOut) {
  HttpServer server;
  // The answer would come after 8 s, far beyond the limit of 1 s, so a slow machine does not blur
  // the result.
  server.serve("/slow", HttpReply{.body = "late", .delay = std::chrono::seconds(8)});
  EXPECT_THROW(http_get_text(get(server.url("/slow"), std::chrono::seconds(1))), IoError);
}

TEST(HttpGet, ABodyThatStopsComingTimesOut) {
  HttpServer server;
  server.serve("/stall", HttpReply{.body = pattern(100000), .stall_after = 30000});
  std::string got;
  try {
    // An empty header callback is allowed when the caller wants only the body.
    http_get(get(server.url("/stall"), std::chrono::seconds(1)), {}, [&](std::string_view piece) { got.append(piece); });
    ADD_FAILURE() << "a stalled body must fail";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "timed out: nothing received for 1 s (" + server.url("/stall") + ")");
  }
  // The 30000 bytes that came before the silence must have been handed over already, so a caller
  // has to expect a partial body when the request fails.
  EXPECT_EQ(got, pattern(100000).substr(0, 30000));
}

TEST(HttpGet, TruncatedBodyIsAnIoError) {
  HttpServer server;
  server.serve("/cut", HttpReply{.body = pattern(100000), .cut_after = 40000});
  std::string got;
  EXPECT_THROW(http_get(get(server.url("/cut")), {}, [&](std::string_view piece) { got.append(piece); }), IoError);
  // Only an upper bound holds here, because bytes sent just before the connection is cut may not
  // reach the callback.
  EXPECT_LE(got.size(), 40000u);
}

// Not derived from std::exception, so it comes through only if the client carries exceptions of
// any type.
struct Stop {
  int code;
};

TEST(HttpGet, ExceptionsFromCallbacksComeBackUnchanged) {
  TempDir dir;
  write_bytes(dir / "big.bin", pattern(4 * 1024 * 1024));
  HttpServer server;
  server.serve("/big", HttpReply{.file = dir / "big.bin"});
  const HttpRequest request = get(server.url("/big"));

  int pieces = 0;
  try {
    http_get(request, {}, [&](std::string_view) {
      ++pieces;
      throw Stop{42};
    });
    FAIL() << "no exception";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.code, 42);
  }
  // A body of 4 MiB arrives in many pieces, so a count of 1 shows that the callback is not called
  // again once it has thrown.
  EXPECT_EQ(pieces, 1);

  pieces = 0;
  try {
    http_get(request, [](const HttpResponse&) { throw std::invalid_argument("headers refused"); },
             [&](std::string_view) { ++pieces; });
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "headers refused");
  }
  EXPECT_EQ(pieces, 0);

  try {
    // IoError is also the client's own error type, so the exact text shows that the caller's error
    // was not wrapped or replaced.
    http_get(request, {}, [](std::string_view) { throw IoError("disk full"); });
    FAIL() << "no exception";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
}

TEST(HttpGet, SeveralThreadsAtOnce) {
  HttpServer server;
  const std::string body = pattern(2 * 1024 * 1024);
  // Each path gets its own last digit, so bodies mixed up between threads would be noticed.
  for (int i = 0; i < 6; ++i) server.serve("/f" + std::to_string(i), HttpReply{.body = body + std::to_string(i)});
  // The vector has its full size before the threads start, so each one writes to its own element
  // and no lock is needed.
  std::vector<std::string> got(6);
  std::vector<std::thread> threads;
  // i is copied because the loop changes it; the rest is captured by reference and stays alive
  // until the joins below.
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] { got[i] = http_get_text(get(server.url("/f" + std::to_string(i)))); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(got[i] == body + std::to_string(i)) << i;
}

}  // namespace
}  // namespace trvs::test
