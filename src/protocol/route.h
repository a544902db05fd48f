// A route binds a request path to the handler that answers it.
#pragma once

#include <functional>
#include <string>

#include "protocol/response.h"

namespace vmwp::protocol {

struct Request;

// Answers one request. The error travels beside the response because a
// handler may fail after it has already filled part of its answer.
using HandleRoute = std::function<ResponseResult(const Request&)>;

struct Route {
  std::string path;
  HandleRoute handle;
};

}  // namespace vmwp::protocol
