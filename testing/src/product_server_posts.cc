// The product server's posts of the modes note, message and article: upload
// addresses, uploads, creation, tasks and posts (see product_server.h).

#include <nlohmann/json.hpp>

#include "testing/product_server.h"

namespace qmtest {
namespace {

void unprocessable(ServerResponse& response, const std::string& message) {
  response.status = 422;
  response.setBody(nlohmann::json{{"statusCode", 422}, {"message", message}}.dump(), "application/json");
}

}  // namespace

void ProductServer::addPostRoutes() {
  server_.post("/posts/generate-upload-url", route(&ProductServer::serveUploadURL));
  server_.put("/uploads/([^/]+)", route(&ProductServer::serveUpload));
  server_.post("/posts", route(&ProductServer::serveCreateQuill));
  server_.get("/posts/tasks/([^/]+)", route(&ProductServer::serveTask));
  server_.get("/posts/([^/]+)", route(&ProductServer::servePost));
}

void ProductServer::setTaskScript(TaskScript script) {
  std::lock_guard lock(mutex_);
  taskScript_ = std::move(script);
}

void ProductServer::setPostParagraphs(std::vector<std::string> paragraphs, std::vector<std::string> grammarParagraphs) {
  std::lock_guard lock(mutex_);
  paragraphs_ = std::move(paragraphs);
  grammarParagraphs_ = std::move(grammarParagraphs);
}

void ProductServer::addPost(const std::string& postId, std::string json) {
  std::lock_guard lock(mutex_);
  posts_[postId] = std::move(json);
}

std::vector<ProductServer::Quill> ProductServer::quills() const {
  std::lock_guard lock(mutex_);
  return quills_;
}

void ProductServer::serveUploadURL(const ReceivedRequest& request, ServerResponse& response) {
  if (!authorize(request)) return unauthorized(response);
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("filename") || !body["filename"].is_string()) {
    return unprocessable(response, "filename must be a string");
  }
  std::lock_guard lock(mutex_);
  const std::uint64_t n = ++counter_;
  const std::string filename = "upload-" + std::to_string(n) + ".m4a";
  PendingUpload upload{1765432100.125 + static_cast<double>(n), "sig-" + std::to_string(n * 7919), std::nullopt};
  uploads_[filename] = upload;
  response.setBody(nlohmann::json{{"url", server_.url("/uploads/" + filename) + "?signature=" + upload.signature},
                                  {"timestamp", upload.timestamp},
                                  {"filename", filename}}
                       .dump(),
                   "application/json");
}

void ProductServer::serveUpload(const ReceivedRequest& request, ServerResponse& response) {
  std::lock_guard lock(mutex_);
  auto upload = uploads_.find(request.matches.at(0));
  if (upload == uploads_.end() || request.queryValue("signature") != upload->second.signature) {
    response.status = 403;
    return response.setBody("<Error>SignatureDoesNotMatch</Error>", "application/xml");
  }
  upload->second.audio = request.body;
}

void ProductServer::serveCreateQuill(const ReceivedRequest& request, ServerResponse& response) {
  if (!authorize(request)) return unauthorized(response);
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    return body[key].get<std::string>();
  };
  const auto filename = text("filename"), locale = text("keyboardLocale"), style = text("style"),
             source = text("source");
  if (!filename || !locale || !style || !source || !body.contains("timestamp") || !body["timestamp"].is_number()) {
    return unprocessable(response, "filename, timestamp, keyboardLocale, style and source are required");
  }
  if (*style != "NOTE" && *style != "MESSAGE" && *style != "ARTICLE") return unprocessable(response, "unknown style");
  if (*source != "DESKTOP") return unprocessable(response, "unknown source");
  std::lock_guard lock(mutex_);
  auto upload = uploads_.find(*filename);
  if (upload == uploads_.end() || !upload->second.audio || upload->second.timestamp != body["timestamp"].get<double>()) {
    return unprocessable(response, "no upload with this filename and timestamp");
  }
  const std::uint64_t n = ++counter_;
  Quill quill{*filename, upload->second.timestamp, *locale, *style, *source, *upload->second.audio,
              "task-" + std::to_string(n), "post-" + std::to_string(n)};
  uploads_.erase(upload);
  tasks_[quill.taskId] = Task{quill.postId, taskScript_, 0};
  posts_[quill.postId] = nlohmann::json{{"id", quill.postId},
                                        {"style", quill.style},
                                        {"paragraphs", paragraphs_},
                                        {"grammarParagraphs", grammarParagraphs_},
                                        {"mimicParagraphs", {"not this"}}}
                             .dump();
  quills_.push_back(quill);
  response.status = 201;
  response.setBody(nlohmann::json{{"taskId", quill.taskId}}.dump(), "application/json");
}

void ProductServer::serveTask(const ReceivedRequest& request, ServerResponse& response) {
  if (!authorize(request)) return unauthorized(response);
  std::lock_guard lock(mutex_);
  auto task = tasks_.find(request.matches.at(0));
  if (task == tasks_.end()) {
    response.status = 404;
    return response.setBody(R"({"message":"no such task"})", "application/json");
  }
  Task& state = task->second;
  const bool pending = state.polls++ < state.script.pendingPolls;
  nlohmann::json reply{{"id", task->first}, {"status", pending ? state.script.pendingStatus : state.script.finalStatus}};
  if (!pending) {
    if (!state.script.data) {
      reply["data"] = {{"postId", state.postId}};
    } else if (!state.script.data->empty()) {
      reply["data"] = nlohmann::json::parse(*state.script.data);
    }
  }
  response.setBody(reply.dump(), "application/json");
}

void ProductServer::servePost(const ReceivedRequest& request, ServerResponse& response) {
  if (!authorize(request)) return unauthorized(response);
  std::lock_guard lock(mutex_);
  auto post = posts_.find(request.matches.at(0));
  if (post == posts_.end()) {
    response.status = 404;
    return response.setBody(R"({"message":"no such post"})", "application/json");
  }
  response.setBody(post->second, "application/json");
}

}  // namespace qmtest
