// An agent core for tests: keeps every message it is given (with its body in
// JSON form) and answers with scripted results, in order; after the script
// it answers 200. Safe to use from several tasks at once.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "agent/client.h"

namespace vmwp::registration::testing {

// One message as the agent core would have got it. The string views of the call are copied into
// strings, so an entry stays valid after the call that made it.
struct SentMessage {
  std::string method;  // the Client operation used
  std::string txid;
  std::string path;
  // Tells a call without a body from one whose body is the empty text, which has the JSON form "".
  bool hasBody = false;
  std::string body;  // JSON form
  protocol::HeaderMap headers;
};

// An answer that did arrive, with the given status and nothing else set. A send that failed is a
// runtime::Error in the same Result type.
inline runtime::Result<protocol::Response> Status(int status) {
  protocol::Response r;
  r.status = status;
  return r;
}

// The sending methods differ only in the SentMessage they build; they all hand it to Record, which
// stores it and chooses the answer. An answer set for the message's host comes first, then the
// script, then 200.
class RecordingAgentClient final : public agent::Client {
 public:
  // Answers given in order to the next messages.
  void Script(std::vector<runtime::Result<protocol::Response>> answers) {
    std::lock_guard lock(mu_);
    for (auto& a : answers) answers_.push_back(std::move(a));
  }
  // Answers every message whose Esxi host header is `hostID` with `answer`.
  void AnswerHost(std::string hostID, runtime::Result<protocol::Response> answer) {
    // The answer is not used up: it serves all later messages for that host and takes nothing from
    // the script. If one host is given twice, the earlier answer wins.
    std::lock_guard lock(mu_);
    byHost_.emplace_back(std::move(hostID), std::move(answer));
  }
  std::vector<SentMessage> Sent() const {
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // sending.
    std::lock_guard lock(mu_);
    return sent_;
  }

  void DataPersist(bool) override {}
  runtime::Result<protocol::Response> Send(std::string_view txid, std::string_view path,
                                           std::string_view raw) override {
    // The raw text is kept exactly as given, with no encoding step, and counts as a body even when
    // it is empty.
    SentMessage m{"Send", std::string(txid), std::string(path), true, std::string(raw), {}};
    return Record(std::move(m));
  }
  runtime::Result<protocol::Response> SendHeartBeatToAgentCore(
      std::string_view txid, std::string_view path, const agent::Body& body,
      const protocol::HeaderMap& headers) override {
    return Record(Make("SendHeartBeatToAgentCore", txid, path, body, headers));
  }
  runtime::Result<protocol::Response> SendJSON(std::string_view txid, std::string_view path,
                                               const agent::Body& body) override {
    return Record(Make("SendJSON", txid, path, body, {}));
  }
  runtime::Result<protocol::Response> SendJSONWithExtraHeader(
      std::string_view txid, std::string_view path, const agent::Body& body,
      const protocol::HeaderMap& headers) override {
    return Record(Make("SendJSONWithExtraHeader", txid, path, body, headers));
  }
  runtime::Result<protocol::Response> SendRequest(std::string_view txid, std::string_view path,
                                                  const protocol::Request&) override {
    // The request's own content is not recorded; a test sees the method, the transaction id and
    // the path.
    return Record(Make("SendRequest", txid, path, agent::Body(), {}));
  }
  void SetUserAgent(std::string) override {}

 private:
  static SentMessage Make(std::string method, std::string_view txid, std::string_view path,
                          const agent::Body& body, const protocol::HeaderMap& headers) {
    SentMessage m{
        std::move(method), std::string(txid), std::string(path), body.present(), {}, headers};
    // An encoding failure is written into the recorded body, so a test that compares bodies shows
    // the reason and the message is still counted.
    if (auto err = body.EncodeTo(&m.body)) m.body = "encode error: " + err.Text();
    return m;
  }

  runtime::Result<protocol::Response> Record(SentMessage m) {
    // One lock covers both the storing and the choice of the answer, so with several senders the
    // script is handed out in the same order as Sent() lists the messages.
    std::lock_guard lock(mu_);
    auto host = m.headers.find("Lumora-Esxi-Host-Id");
    sent_.push_back(std::move(m));
    if (host != sent_.back().headers.end()) {
      for (const auto& [id, answer] : byHost_) {
        if (id == host->second) return answer;
      }
    }
    if (answers_.empty()) return Status(200);
    // Copied before the pop, which destroys the element in the queue.
    auto answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  mutable std::mutex mu_;
  std::deque<runtime::Result<protocol::Response>> answers_;
  std::vector<std::pair<std::string, runtime::Result<protocol::Response>>> byHost_;
  std::vector<SentMessage> sent_;
};

}  // namespace vmwp::registration::testing
