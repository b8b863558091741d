// A small HTTP/1.1 server on 127.0.0.1 (a free port) for the HTTP layer's
// tests and benchmark. Each connection is served by a thread of its own; the
// server records every request it read (method, path, headers, body, and how
// many other requests were still being answered when it came) in arrival
// order and the most connections it had open at once.
//
// Paths: /size/N (N bytes of 'a'..'z'), /echo (the body's length as text),
// /status/N (status N, body "missing"), /redirect (302 to /size/5, body
// "moved"), /headers (the header X-Twice twice), /silent (reads the request
// and never answers until the server stops), /drip/N (announces N bytes and
// sends one a second until done or the server stops), /stream/N (N bytes as
// for /size/N, with no length: the end of the connection ends the body),
// /announce/N (announces N bytes, sends 5 and closes), /trailers/N (a chunked
// "abc" followed by N trailer lines), /header-lines/N ("abc" after N header
// lines), a path given bytes with Put (200 with those bytes and any extra
// header lines); anything else 200 "ok".
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httptest {

struct Received {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;
  std::string body;
  int answering = 0;  // other requests whose reply was not yet sent whole
};

class Server {
 public:
  Server() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 64);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }

  ~Server() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int fd : open_) shutdown(fd, SHUT_RDWR);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  std::vector<Received> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  int MostOpenAtOnce() const { return mostOpen_; }
  // Serves `body` at `path` (set before the requests for it are made), with
  // `extra` sent as it is after the usual header lines.
  void Put(const std::string& path, std::string body, std::string extra = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = {std::move(body), std::move(extra)};
  }

 private:
  void Accept() {
    while (!stopping_) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      open_.push_back(fd);
      mostOpen_ = std::max(mostOpen_.load(), static_cast<int>(open_.size()));
      workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Reads one request; false when the peer closed first.
  static bool ReadRequest(int fd, Received* request) {
    std::string data;
    char chunk[65536];
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      data.append(chunk, static_cast<size_t>(n));
    }
    std::string head = data.substr(0, end);
    std::string rest = data.substr(end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    size_t space = first.find(' ');
    request->method = first.substr(0, space);
    request->path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
    size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
      size_t next = head.find("\r\n", at);
      if (next == std::string::npos) next = head.size();
      std::string line = head.substr(at, next - at);
      size_t colon = line.find(": ");
      if (colon != std::string::npos) request->headers[line.substr(0, colon)] = line.substr(colon + 2);
      at = next + 2;
    }
    size_t want = 0;
    // Header names compare without case, as a real server's do.
    for (const auto& [name, value] : request->headers)
      if (strcasecmp(name.c_str(), "Content-Length") == 0) want = static_cast<size_t>(strtoul(value.c_str(), nullptr, 10));
    while (rest.size() < want) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      rest.append(chunk, static_cast<size_t>(n));
    }
    request->body = rest.substr(0, want);
    return true;
  }

  static void Send(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  static void Reply(int fd, int status, const std::string& body, const std::string& extra = "") {
    Send(fd, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nContent-Type: text/plain\r\n" + extra + "\r\n" + body);
  }

  // `count` bytes 'a'..'z' over and over, sent from one block (a large body
  // is never built whole, so it starts at once).
  static void SendLetters(int fd, size_t count) {
    static const std::string block = [] {
      std::string b(26 * 4096, 'a');
      for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + i % 26);
      return b;
    }();
    for (size_t sent = 0; sent < count; sent += block.size())
      Send(fd, count - sent >= block.size() ? block : block.substr(0, count - sent));
  }
  // `count` copies of `line`, sent a block at a time (a peer that stops
  // reading ends the sending).
  static void SendLines(int fd, const std::string& line, size_t count) {
    const size_t perBlock = 4096;
    std::string block;
    for (size_t i = 0; i < perBlock; ++i) block += line;
    for (size_t sent = 0; sent < count; sent += perBlock) {
      const std::string& part = count - sent >= perBlock ? block : block.substr(0, (count - sent) * line.size());
      if (send(fd, part.data(), part.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(part.size())) return;
    }
  }

  void Serve(int fd) {
    Received request;
    // A reply counts as answering until its last byte is sent.
    struct Answering {
      Server* server;
      explicit Answering(Server* s) : server(s) {}
      ~Answering() {
        std::lock_guard<std::mutex> lock(server->mutex_);
        --server->answering_;
      }
    };
    while (ReadRequest(fd, &request)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        request.answering = answering_++;
        requests_.push_back(request);
      }
      Answering answering(this);
      const std::string& path = request.path;
      std::pair<std::string, std::string> file;
      bool put = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files_.find(path);
        if ((put = it != files_.end())) file = it->second;
      }
      if (put) {
        Reply(fd, 200, file.first, file.second);
      } else if (path.rfind("/size/", 0) == 0) {
        const size_t count = strtoul(path.c_str() + 6, nullptr, 10);
        Send(fd, "HTTP/1.1 200 X\r\nContent-Length: " + std::to_string(count) + "\r\nContent-Type: text/plain\r\n\r\n");
        SendLetters(fd, count);
      } else if (path.rfind("/stream/", 0) == 0) {
        Send(fd, "HTTP/1.1 200 X\r\nConnection: close\r\n\r\n");
        SendLetters(fd, strtoul(path.c_str() + 8, nullptr, 10));
        break;
      } else if (path.rfind("/announce/", 0) == 0) {
        Send(fd, "HTTP/1.1 200 X\r\nContent-Length: " + std::string(path.c_str() + 10) + "\r\n\r\nabcde");
        break;
      } else if (path == "/echo") {
        Reply(fd, 200, std::to_string(request.body.size()));
      } else if (path.rfind("/status/", 0) == 0) {
        Reply(fd, atoi(path.c_str() + 8), "missing");
      } else if (path == "/redirect") {
        Reply(fd, 302, "moved", "Location: /size/5\r\n");
      } else if (path.rfind("/trailers/", 0) == 0) {
        Send(fd, "HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n");
        SendLines(fd, "X-Late: 1\r\n", strtoul(path.c_str() + 10, nullptr, 10));
        Send(fd, "\r\n");
      } else if (path.rfind("/header-lines/", 0) == 0) {
        Send(fd, "HTTP/1.1 200 X\r\nContent-Length: 3\r\n");
        SendLines(fd, "X-Many: 1\r\n", strtoul(path.c_str() + 14, nullptr, 10));
        Send(fd, "\r\nabc");
      } else if (path == "/trailers") {
        // An interim reply, then a chunked body followed by trailer lines.
        Send(fd, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\nX-Head: 1\r\n\r\n"
                 "3\r\nabc\r\n0\r\nContent-Length: 999\r\nSet-Cookie: late=1\r\n\r\n");
      } else if (path == "/headers") {
        Reply(fd, 200, "two", "X-Twice: first\r\nX-Twice: second\r\n");
      } else if (path.rfind("/drip/", 0) == 0) {
        const size_t total = strtoul(path.c_str() + 6, nullptr, 10);
        std::string head = "HTTP/1.1 200 X\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
        send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        bool stopped = false;
        for (size_t i = 0; i < total && !stopped; ++i) {
          if (send(fd, "d", 1, MSG_NOSIGNAL) != 1 || i + 1 == total) break;
          std::unique_lock<std::mutex> lock(mutex_);
          stopped = wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
        }
        break;
      } else if (path == "/silent") {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_.load(); });
        break;
      } else {
        Reply(fd, 200, "ok");
      }
      request = Received();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(std::find(open_.begin(), open_.end(), fd));
    close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> mostOpen_{0};
  int answering_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::vector<Received> requests_;
  std::map<std::string, std::pair<std::string, std::string>> files_;
  std::thread acceptor_;
};

}  // namespace httptest
