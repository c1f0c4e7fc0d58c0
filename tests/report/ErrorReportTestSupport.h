#pragma once
// What the report tests stand on: the development account, completions of the storage client, the
// report's recorded windows and platform, a log capture and a local mail service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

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

// The error a storage operation completes with, or an error of its own when it does not complete
// within a minute; `thread`, when given, learns which thread the completion ran on.
inline ErrorResult run(const std::function<void(std::function<void(ErrorResult)>)>& operation,
                       std::thread::id* thread = nullptr) {
  auto done = std::make_shared<std::promise<std::pair<ErrorResult, std::thread::id>>>();
  auto once = std::make_shared<std::once_flag>();
  operation([done, once](ErrorResult e) {
    std::call_once(*once, [&] { done->set_value({std::move(e), std::this_thread::get_id()}); });
  });
  auto f = done->get_future();
  if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return qvr::Error("test", -1);
  auto [error, on] = f.get();
  if (thread) *thread = on;
  return error;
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

  std::vector<std::string> matching(const std::string& prefix = "") const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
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
  LogCapture() : previous_(qvr::setLogSink([this](const std::string& line) { add(line); })) {}
  ~LogCapture() { qvr::setLogSink(previous_); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool mentions(const std::string& part) const {
    auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  }

 private:
  void add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  qvr::LogSink previous_;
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
