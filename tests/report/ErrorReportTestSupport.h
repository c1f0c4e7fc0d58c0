#pragma once
// What the report tests stand on: the development account, completions of the storage client, the
// report's recorded windows and platform, a log capture and a local mail service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Error.h"
#include "foundation/FileSystem.h"
#include "foundation/Log.h"
#include "report/ErrorReport.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

namespace reporttest {

// The emulator's published development account.
inline const char* kDevKey = "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";
inline std::string devConnectionString(const std::string& blobEndpoint, const std::string& key = kDevKey) {
  return "DefaultEndpointsProtocol=http;AccountName=devstoreaccount1;AccountKey=" + key +
         ";BlobEndpoint=" + blobEndpoint + ";";
}

using ErrorResult = std::optional<qvr::Error>;
using ErrorBoolResult = std::pair<ErrorResult, bool>;

// The first completion of a storage operation, the thread it ran on and how often it ran.
template <typename T>
struct Completion {
  struct State {
    std::mutex mutex;
    std::promise<T> promise;
    int calls = 0;
    std::thread::id thread;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  template <typename... A>
  std::function<void(A...)> handler() {
    return [s = state](A... values) {
      std::lock_guard lock(s->mutex);
      if (++s->calls > 1) return;
      s->thread = std::this_thread::get_id();
      s->promise.set_value(T{std::move(values)...});
    };
  }
  // Empty when the handler did not run within a minute.
  std::optional<T> wait() {
    auto f = state->promise.get_future();
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
    return f.get();
  }
};

// The outcome of an operation that completes with an error or none; an error of its own when it never completes.
inline ErrorResult run(const std::function<void(std::function<void(ErrorResult)>)>& operation) {
  Completion<ErrorResult> done;
  operation(done.handler<ErrorResult>());
  return done.wait().value_or(qvr::Error("test", -1, {{"reason", "no completion"}}));
}

inline int64_t statusOf(const qvr::Error& e) {
  auto it = e.userInfo.find("HTTP Status Code");
  return it == e.userInfo.end() ? -1 : it->second.integer().value_or(-1);
}

// The report's windows as a list of what they were told, in order.
class RecordingWindows : public ErrorReportDelegate, public qvr::ErrorReportWindowHost {
 public:
  void changeErrorTabViewWithIdentifier(const std::string& id, const std::string& title, bool retryHidden) override {
    add("page " + id + " " + title + (retryHidden ? " retry-hidden" : " retry-shown"));
  }
  void changeUploadFileName(const std::string& name) override { add("file " + name); }
  void updatePercentageForErrorUpload(double percentage) override {
    add("percent " + std::to_string(static_cast<int>(percentage)));
    if (onPercentage) onPercentage(percentage);
  }
  void failedUploadWithHeader(const std::string& header) override { add("header " + header); }
  void failedUploadWithHeaderState(bool state) override { add(std::string("header-state ") + (state ? "1" : "0")); }
  void showMessage(const std::string& message, const std::string& image) override {
    add("message " + message + " [" + image + "]");
  }
  void runUploadWindow() override { add("run"); }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  std::string lastPage() const { return matching("page ").empty() ? "" : matching("page ").back(); }

  // Runs on the upload's thread, as a user's click would race with it.
  std::function<void(double)> onPercentage;

 private:
  void add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class FakeReportPlatform : public qvr::ReportPlatform {
 public:
  explicit FakeReportPlatform(std::string logPath) : logPath_(std::move(logPath)) {}
  bool isConnectedToInternet() override { return connected; }
  std::string operatingSystemVersion() override { return "Debian GNU/Linux 12 (bookworm)"; }
  std::string errorLogPath() override { return logPath_; }
  std::atomic<bool> connected{true};

 private:
  std::string logPath_;
};

// Every log line of the test, whoever writes it.
class LogCapture {
 public:
  LogCapture() {
    previous_ = qvr::setLogSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { qvr::setLogSink(previous_); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  size_t count(const std::string& exact) const {
    auto all = lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), exact));
  }
  bool mentions(const std::string& part) const {
    for (const auto& l : lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  qvr::LogSink previous_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline const char* kMailKey = "SG.abcdefghijklmnopqrstuv.0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";
inline const char* kSupportMailbox = "support@quenda.example";

// A mail service that accepts everything it is sent.
inline testsupport::LocalHttpServer::Response acceptMail(const testsupport::LocalHttpServer::Request&) {
  return {202, "", {}};
}
inline qvr::MailSettings mailSettingsFor(const testsupport::LocalHttpServer& server) {
  return qvr::MailSettings{server.baseUrl(), kMailKey, kSupportMailbox};
}
inline std::vector<testsupport::LocalHttpServer::Request> mailRequests(const testsupport::LocalHttpServer& server) {
  std::vector<testsupport::LocalHttpServer::Request> out;
  for (auto& r : server.requests())
    if (r.target == "/v3/mail/send") out.push_back(r);
  return out;
}
inline std::string mailBodyOf(const testsupport::LocalHttpServer::Request& request) {
  return nlohmann::json::parse(request.body).at("content").at(0).at("value").get<std::string>();
}

inline std::vector<uint8_t> patternBytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = 0x9e3779b9u ^ seed;
  for (auto& b : out) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  return out;
}

// A temporary home, a mail service that accepts all, the platform and the windows.
class ReportFixture : public ::testing::Test {
 protected:
  ReportFixture() : mail(acceptMail), platform(dir.file("Desktop/errorlog.txt")) {}
  // A file of pattern bytes in the user's files folder.
  std::string file(const std::string& name, size_t size, uint8_t seed = 1) {
    qvr::fs::createDirectories(dir.path() + "/files");
    testsupport::writeFile(dir.file("files/" + name), patternBytes(size, seed));
    return dir.file("files/" + name);
  }
  std::string errorLog() {
    auto bytes = testsupport::readFile(platform.errorLogPath());
    return std::string(bytes.begin(), bytes.end());
  }

  testsupport::TempDir dir;
  testsupport::LocalHttpServer mail;
  FakeReportPlatform platform;
  RecordingWindows windows;
};

}  // namespace reporttest
