#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileSystem.h"
#include "foundation/Log.h"
#include "report/ErrorReport.h"
#include "report/ReportTestSupport.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

namespace reporttest {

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
  std::string lastPage() const {
    std::string page;
    for (const auto& e : events())
      if (e.rfind("page ", 0) == 0) page = e;
    return page;
  }
  std::vector<std::string> matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }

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
    size_t n = 0;
    for (const auto& l : lines()) n += l == exact ? 1 : 0;
    return n;
  }
  bool mentions(const std::string& text) const {
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) return true;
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

// The one plain-text body of a mail request, after checking the document's shape.
inline std::string mailBodyOf(const testsupport::LocalHttpServer::Request& request, std::string* subject = nullptr,
                              std::string* sender = nullptr) {
  auto doc = nlohmann::json::parse(request.body);
  if (subject) *subject = doc.at("subject").get<std::string>();
  if (sender) *sender = doc.at("from").at("email").get<std::string>();
  return doc.at("content").at(0).at("value").get<std::string>();
}

// Plain character-class checks: std::regex recurses per character and overflows the stack on long texts.
inline bool onlyOf(const std::string& text, const std::string& alphabet) {
  return text.find_first_not_of(alphabet) == std::string::npos;
}
inline const std::string kAlphanumerics = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline bool isReportId(const std::string& id) { return id.size() == 32 && onlyOf(id, "0123456789abcdef"); }
inline bool isReportSubject(const std::string& subject) {
  const std::string prefix = "Hollin Video Repair Tool Mac - Error Report x";
  return subject.size() == prefix.size() + 10 && subject.compare(0, prefix.size(), prefix) == 0 &&
         onlyOf(subject.substr(prefix.size()), kAlphanumerics);
}

inline std::vector<uint8_t> patternBytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = 0x9e3779b9u ^ seed;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

// What each report test stands on: a temporary home, a mail service that accepts all, the platform and windows.
class ReportFixture : public ::testing::Test {
 protected:
  ReportFixture() : mail(acceptMail), platform(dir.file("Desktop/errorlog.txt")) {}

  // A file of pattern bytes in the user's files folder.
  std::string file(const std::string& name, size_t size, uint8_t seed = 1) {
    qvr::fs::createDirectories(dir.path() + "/files");
    std::string path = dir.path() + "/files/" + name;
    testsupport::writeFile(path, patternBytes(size, seed));
    return path;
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
