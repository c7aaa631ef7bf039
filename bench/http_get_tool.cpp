// Downloads one address into a file with the launcher's web client and prints the seconds it
// took; bench/download_bench.sh compares that with curl's own command line tool.
// Usage: http_get_tool <url> <file>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>

#include "update/http.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: http_get_tool <url> <file>\n";
    return 2;
  }
  try {
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out) throw trvs::IoError(std::string("cannot write ") + argv[2]);
    trvs::update::HttpRequest request;
    request.url = argv[1];
    request.headers = {{"User-Agent", "trvs-launcher"}};
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    trvs::update::http_get(request, {}, [&](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      if (!out) throw trvs::IoError(std::string("cannot write ") + argv[2]);
      bytes += piece.size();
    });
    out.close();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %zu\n", took.count(), bytes);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
