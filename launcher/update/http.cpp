#include "update/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>

#include "platform/library.hpp"
#include "platform/platform.hpp"
#include "support/errors.hpp"
#include "support/text.hpp"

namespace trvs::update {
namespace {

constexpr int MAX_REDIRECTS = 10;
// An error answer's body is read only to tell a rate limit from other refusals.
constexpr std::size_t ERROR_BODY_LIMIT = 64 * 1024;
// A redirect's body is never used; a short one is read so the connection can be reused.
constexpr std::size_t REDIRECT_BODY_LIMIT = 64 * 1024;
// curl's largest receive buffer: far fewer callback rounds on fast links (the default 16 KiB
// costs a noticeable share of a loopback download's speed).
constexpr long RECEIVE_BUFFER = 512 * 1024;
// http_get_text is for small answers; a server sending more is not what we asked for.
constexpr std::size_t TEXT_LIMIT = 32 * 1024 * 1024;

// libcurl is opened at the first address or request, not at the launcher's start: the roles that
// never go to the web (the game's own start among them) do not pay for loading it and all it
// links.
struct Curl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_dup) url_dup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

// The functions of the opened library, after its global start.
Curl curl_functions(const platform::Library& library) {
  const Curl c{
      .global_init = TRVS_LIBRARY_FUNCTION(library, curl_global_init),
      .easy_init = TRVS_LIBRARY_FUNCTION(library, curl_easy_init),
      .easy_cleanup = TRVS_LIBRARY_FUNCTION(library, curl_easy_cleanup),
      .easy_setopt = TRVS_LIBRARY_FUNCTION(library, curl_easy_setopt),
      .easy_getinfo = TRVS_LIBRARY_FUNCTION(library, curl_easy_getinfo),
      .easy_perform = TRVS_LIBRARY_FUNCTION(library, curl_easy_perform),
      .easy_strerror = TRVS_LIBRARY_FUNCTION(library, curl_easy_strerror),
      .slist_append = TRVS_LIBRARY_FUNCTION(library, curl_slist_append),
      .slist_free_all = TRVS_LIBRARY_FUNCTION(library, curl_slist_free_all),
      .url = TRVS_LIBRARY_FUNCTION(library, curl_url),
      .url_dup = TRVS_LIBRARY_FUNCTION(library, curl_url_dup),
      .url_set = TRVS_LIBRARY_FUNCTION(library, curl_url_set),
      .url_get = TRVS_LIBRARY_FUNCTION(library, curl_url_get),
      .url_cleanup = TRVS_LIBRARY_FUNCTION(library, curl_url_cleanup),
      .free = TRVS_LIBRARY_FUNCTION(library, curl_free)};
  const CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) throw IoError(c.easy_strerror(code));
  return c;
}

// The library's functions, opened on the first call (a failure is tried again at the next).
// IoError "cannot start the web client: <reason>" when it cannot be opened or lacks a function.
const Curl& libcurl() {
  // A function-local static is initialised exactly once, even with several threads calling.
  static const Curl functions = platform::open_library(TRVS_CURL_LIBRARY, "start the web client", curl_functions);
  return functions;
}

struct EasyFree {
  void operator()(CURL* easy) const { libcurl().easy_cleanup(easy); }
};
struct UrlFree {
  void operator()(CURLU* url) const { libcurl().url_cleanup(url); }
};
struct ListFree {
  void operator()(curl_slist* list) const { libcurl().slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyFree>;
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;
using ListPtr = std::unique_ptr<curl_slist, ListFree>;

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (libcurl().url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
  std::string out(value);
  libcurl().free(value);
  return out;
}

// 127.0.0.0/8 in plain dotted decimal (curl hands numeric hosts over in that form).
bool loopback_ipv4(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (true) {
    std::size_t digits = 0;
    int value = 0;
    while (digits < host.size() && std::isdigit(static_cast<unsigned char>(host[digits]))) {
      value = value * 10 + (host[digits] - '0');
      if (++digits > 3) return false;
    }
    if (digits == 0 || value > 255) return false;
    if (parts++ == 0) first = value;
    host.remove_prefix(digits);
    if (host.empty()) break;
    if (host.front() != '.') return false;
    host.remove_prefix(1);
  }
  return parts == 4 && first == 127;
}

bool loopback_host(const std::string& host) {
  const std::string h = ascii_lower(host);
  return h == "localhost" || h == "[::1]" || loopback_ipv4(h);
}

// An address the client may connect to: HTTPS anywhere, plain HTTP only to this machine (and,
// after a redirect, only when the request itself started there). Anything else is refused
// before a connection is made.
struct Address {
  UrlPtr url;
  std::string text;
  bool loopback = false;  // the host is this machine: never sent through a proxy
  bool plain_http = false;
};

Address check_address(UrlPtr url, bool plain_http_allowed, const std::string& shown) {
  Address a;
  a.text = url_part(url.get(), CURLUPART_URL);
  const std::string scheme = ascii_lower(url_part(url.get(), CURLUPART_SCHEME));
  a.loopback = loopback_host(url_part(url.get(), CURLUPART_HOST));
  a.plain_http = scheme == "http";
  if (scheme != "https" && !(a.plain_http && a.loopback && plain_http_allowed))
    throw NetworkError("refused address (only https://, or http:// to this computer): " + shown);
  a.url = std::move(url);
  return a;
}

// Schemes this build of libcurl does not speak still parse, so that the rules above refuse them
// with the same words whatever the build supports.
constexpr unsigned int PARSE_FLAGS = CURLU_NON_SUPPORT_SCHEME;

Address parse_address(const std::string& text) {
  UrlPtr url(libcurl().url());
  if (!url) throw IoError("out of memory");
  if (libcurl().url_set(url.get(), CURLUPART_URL, text.c_str(), PARSE_FLAGS) != CURLUE_OK)
    throw NetworkError("not a valid address: " + text);
  return check_address(std::move(url), true, text);
}

Address redirect_address(const Address& from, const std::string& location, bool plain_http_allowed) {
  // Set on a copy of the current address, a relative Location is resolved against it.
  UrlPtr url(libcurl().url_dup(from.url.get()));
  if (!url) throw IoError("out of memory");
  if (libcurl().url_set(url.get(), CURLUPART_URL, location.c_str(), PARSE_FLAGS) != CURLUE_OK)
    throw NetworkError("not a valid redirect address: " + location);
  const std::string shown = url_part(url.get(), CURLUPART_URL);
  return check_address(std::move(url), plain_http_allowed, shown);
}

bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request-and-answer on the easy handle. The callbacks run inside C code: they catch
// everything, stop the transfer and leave the exception here for http_get to rethrow.
struct Transfer {
  CURL* curl = nullptr;
  const HeadersSeen* headers_seen = nullptr;
  const BodySink* sink = nullptr;

  HttpResponse response;
  std::string location;
  bool headers_done = false;
  bool redirect = false;
  bool error_status = false;
  std::string kept_body;  // of an error answer or a redirect, never the sink's
  bool stopped = false;   // the transfer was ended on purpose, not by a failure
  std::exception_ptr failure;
  // Nothing received for this long ends the transfer.
  std::chrono::steady_clock::duration timeout{};
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
  bool stalled = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t.last_byte = std::chrono::steady_clock::now();
  try {
    if (t.headers_done) return length;  // trailers of a chunked body
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {  // a new response: an interim one may come first
      t.response = {};
      t.location.clear();
      return length;
    }
    const std::string_view field = trim(line);
    if (field.empty()) {
      long status = 0;
      libcurl().easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200) {  // 1xx: the real answer follows
        t.response.headers.clear();
        t.location.clear();
        return length;
      }
      t.response.status = status;
      t.headers_done = true;
      if (redirect_status(status) && !t.location.empty())
        t.redirect = true;
      else if (status < 200 || status > 299)
        t.error_status = true;
      else if (t.headers_seen && *t.headers_seen)
        (*t.headers_seen)(t.response);
      return length;
    }
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string name = ascii_lower(trim(field.substr(0, colon)));
    const std::string value(trim(field.substr(colon + 1)));
    if (name == "location") t.location = value;
    auto [it, fresh] = t.response.headers.emplace(name, value);
    if (!fresh) it->second += ", " + value;  // a repeated field is one comma-separated list
    return length;
  } catch (...) {
    t.failure = std::current_exception();
    return 0;
  }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length == 0) return 0;
  t.last_byte = std::chrono::steady_clock::now();
  if (t.redirect || t.error_status) {
    const std::size_t limit = t.redirect ? REDIRECT_BODY_LIMIT : ERROR_BODY_LIMIT;
    t.kept_body.append(data, std::min(length, limit - t.kept_body.size()));
    if (t.kept_body.size() < limit) return length;
    t.stopped = true;
    return 0;
  }
  try {
    if (t.sink && *t.sink) (*t.sink)(std::string_view(data, length));
    return length;
  } catch (...) {
    t.failure = std::current_exception();
    return 0;
  }
}

void set(CURL* curl, CURLoption option, auto value) {
  const CURLcode code = libcurl().easy_setopt(curl, option, value);
  if (code != CURLE_OK) throw IoError(std::string("web client setting refused: ") + libcurl().easy_strerror(code));
}

// Ends a transfer that has received nothing for its time-out. curl's own low-speed limit looks at
// a moving average and fires seconds late; this is asked about once a second while waiting.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() - t.last_byte < t.timeout) return 0;
  t.stalled = true;
  return 1;
}

}  // namespace

HttpStatusError::HttpStatusError(long status_code, std::string answer, const std::string& url)
    : NetworkError("HTTP " + std::to_string(status_code) + " from " + url), status(status_code), body(std::move(answer)) {}

HttpResponse http_get(const HttpRequest& request, const HeadersSeen& headers_seen, const BodySink& sink) {
  Address address = parse_address(request.url);  // refused addresses fail before anything starts
  const bool plain_http_allowed = address.plain_http;

  EasyPtr easy(libcurl().easy_init());
  if (!easy) throw IoError("cannot start the web client");
  CURL* curl = easy.get();

  ListPtr headers;
  for (const auto& [name, value] : request.headers) {
    curl_slist* longer = libcurl().slist_append(headers.get(), (name + ": " + value).c_str());
    if (!longer) throw IoError("out of memory");
    headers.release();
    headers.reset(longer);
  }

  char error_text[CURL_ERROR_SIZE] = {};
  const long seconds = std::max<long>(1, static_cast<long>(request.timeout.count()));
  set(curl, CURLOPT_ERRORBUFFER, error_text);
  set(curl, CURLOPT_NOSIGNAL, 1L);  // several threads may download at once
  set(curl, CURLOPT_HTTPGET, 1L);
  set(curl, CURLOPT_HTTPHEADER, headers.get());
  // Redirects are followed here, not by curl, so each new address is checked before use.
  set(curl, CURLOPT_FOLLOWLOCATION, 0L);
  set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  set(curl, CURLOPT_CONNECTTIMEOUT, seconds);
  // No byte for `seconds` ends the transfer (on_progress); a slow but moving download goes on.
  set(curl, CURLOPT_NOPROGRESS, 0L);
  set(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Windows has no certificate bundle for curl: its own certificate store serves instead.
  if (platform::WINDOWS) set(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  set(curl, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER);
  set(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(curl, CURLOPT_HEADERFUNCTION, &on_header);
  set(curl, CURLOPT_WRITEFUNCTION, &on_body);

  for (int redirects = 0;; ++redirects) {
    Transfer t;
    t.curl = curl;
    t.headers_seen = &headers_seen;
    t.sink = &sink;
    error_text[0] = '\0';
    set(curl, CURLOPT_HEADERDATA, &t);
    set(curl, CURLOPT_WRITEDATA, &t);
    set(curl, CURLOPT_XFERINFODATA, &t);
    t.timeout = std::chrono::seconds(seconds);
    set(curl, CURLOPT_CURLU, address.url.get());
    // This machine is reached directly, never through a proxy from the environment.
    set(curl, CURLOPT_PROXY, address.loopback ? "" : static_cast<const char*>(nullptr));

    const CURLcode code = libcurl().easy_perform(curl);
    if (t.failure) std::rethrow_exception(t.failure);
    if (t.error_status) throw HttpStatusError(t.response.status, t.kept_body, request.url);
    if (t.stalled)
      throw NetworkError("timed out: nothing received for " + std::to_string(seconds) + " s (" + request.url + ")");
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.stopped)) {
      std::string message = error_text[0] ? error_text : libcurl().easy_strerror(code);
      throw NetworkError(message + " (" + request.url + ")");
    }
    if (!t.headers_done) throw NetworkError("no answer from " + request.url);
    if (!t.redirect) return std::move(t.response);
    if (redirects == MAX_REDIRECTS) throw NetworkError("too many redirects from " + request.url);
    address = redirect_address(address, t.location, plain_http_allowed);
  }
}

std::string http_get_text(const HttpRequest& request) {
  std::string body;
  http_get(request, {}, [&](std::string_view piece) {
    if (piece.size() > TEXT_LIMIT - body.size()) throw NetworkError("answer too large from " + request.url);
    body.append(piece);
  });
  return body;
}

}  // namespace trvs::update
