// Answers of the plugin's operation routes: a JSON body, and on failure a
// JSON object {"error": "<cause>"} with the error-code header naming it.
#pragma once

#include <string>

#include "protocol/response.h"
#include "runtime/error.h"

namespace vmwp::server {

protocol::ResponseResult JsonAnswer(protocol::ResponseStatus status, std::string json);
protocol::ResponseResult ErrorAnswer(protocol::ResponseStatus status, const runtime::Error& err);

}  // namespace vmwp::server
