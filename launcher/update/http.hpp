#pragma once
// The launcher's one web client: GET requests over HTTPS (plain HTTP only to this machine, for
// tests), redirects followed, time-outs, the body handed over in pieces as it arrives.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/errors.hpp"

namespace trvs::update {

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  // For the connection, and for each read: no byte for this long ends the request.
  std::chrono::seconds timeout{30};
};

struct HttpResponse {
  long status = 0;
  std::map<std::string, std::string> headers;  // of the final response; names in lower case
};

// A final status outside 200-299. The message names the status and the address; the start of
// the answer's body is kept for callers that tell refusals apart (a feed's rate limit).
struct HttpStatusError : NetworkError {
  HttpStatusError(long status, std::string body, const std::string& url);
  long status;
  std::string body;
};

// Called once the final response's headers are in, before any of its body.
using HeadersSeen = std::function<void(const HttpResponse&)>;
// Called with each piece of the body, in order.
using BodySink = std::function<void(std::string_view piece)>;

// GET `request.url`. Throws NetworkError with the system's message for network failures,
// time-outs and a refused address (IoError when this machine fails), and HttpStatusError for a final status outside 200-299 (neither
// callback sees such a response's body). A time-out ends the request within about a second of
// its time. An exception thrown by a callback
// ends the request and is passed on unchanged.
HttpResponse http_get(const HttpRequest& request, const HeadersSeen& headers_seen, const BodySink& sink);

// The whole body of a GET, for small answers such as the release feed.
std::string http_get_text(const HttpRequest& request);

}  // namespace trvs::update
